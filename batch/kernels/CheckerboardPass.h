#pragma once
// The inner loops of the checkerboard update, shared by the plain scalar loop
// (CheckerboardScalar.cpp) and the vector loops (CheckerboardVector.cpp).
//
// Random numbers: Philox4x32-10 with key (seed low, seed high) and counter
// (sweep low, n, sweep high, 0). The W sites a row of each colour holds are taken
// row by row, q = j W + k, in blocks of 64: colour c has B = ceil(L W / 64) blocks,
// block b uses the 16 counters n = 16 (c B + b) + l, l = 0..15, and word w of
// counter l is the number of site q = 64 b + 16 w + l. Every site thus has its own
// number, whatever the vector width or the order in which rows are done, and no
// number goes unused however short the rows.
//
// Decision: with u the site's 32-bit number, the flip is accepted when
// floor(u / 2) <= threshold, where threshold = ceil(p 2^31) - 1 for the acceptance
// probability p (-1: never, 2^31 - 1: always). That is r < p for the uniform
// r = floor(u / 2) / 2^31.
#include <array>
#include <cstdint>
#include <vector>

#include "batch/kernels/ColourLattice.h"

namespace ising::batch::kernels::checkerboard {

inline constexpr std::int32_t BlockSites = 64;
inline constexpr std::int32_t BlockCounters = 16;

// Threshold of a site with spin s and neighbour sum `sum` (-4..4, even, for the
// square lattice's 4 neighbours) is entry sum + 4 + (s > 0) (0..9); the entries
// after them are never used and hold -1.
inline constexpr std::int32_t Neighbours = ColourLattice::Geometry::Neighbours;
using ThresholdTable = std::array<std::int32_t, 16>;
static_assert(2 * Neighbours + 2 <= 16, "a threshold for every spin and neighbour sum");

constexpr std::int32_t thresholdIndex(std::int32_t spin, std::int32_t sum) {
    return sum + Neighbours + (spin > 0 ? 1 : 0);
}

// The table for temperature t and field h: acceptance exp(-dE / t) for
// dE = 2 s (sum + h) > 0, else always.
ThresholdTable thresholdsFor(double t, double h);

// Everything one colour's pass over some rows needs.
struct Pass {
    ColourLattice* lattice = nullptr;
    std::int32_t colour = 0;
    std::uint64_t sweep = 0;
    std::uint64_t key = 0;
    const std::int32_t* thresholds = nullptr;  // a ThresholdTable, 64-byte aligned
};

// What a pass did: accepted flips, and over the flipped sites the sum of their
// spins s and of s * sum (both before the flip). A flip changes M by -2 s and B by
// -2 s sum.
struct Tally {
    std::int64_t accepted = 0;
    std::int64_t spins = 0;
    std::int64_t bonds = 0;

    Tally& operator+=(const Tally& other) {
        accepted += other.accepted;
        spins += other.spins;
        bonds += other.bonds;
        return *this;
    }
};

// The three rows a row of colour c reads: the other colour in the rows above, at
// and below it. Site k's horizontal neighbours are beside[k - 1 + shift] and
// beside[k + shift].
struct RowView {
    std::int8_t* self;
    const std::int8_t* above;
    const std::int8_t* beside;
    const std::int8_t* below;
    std::int32_t shift;
    std::int32_t width;
};

inline RowView rowView(const Pass& pass, std::int32_t j) {
    ColourLattice& lattice = *pass.lattice;
    const std::int32_t other = 1 - pass.colour;
    // The rows above and below: those of the neighbours of the row's first site.
    const auto around = lattice.geometry().neighbours({0, j});
    return {lattice.row(pass.colour, j),         lattice.row(other, around[2].j), lattice.row(other, j),
            lattice.row(other, around[3].j),     (j + pass.colour) & 1,          lattice.rowWidth()};
}

// Numbers are made for whole rows at a time, about ChunkSites sites (a longer row
// alone), in the whole blocks that cover them: blocks [firstBlock, endBlock) for rows
// [firstRow, endRow). The number of site (j, k) is then
// numbers[j W + k - 64 firstBlock], and a chunk needs at most ChunkNumbers.
inline constexpr std::int32_t ChunkSites = 512;
inline constexpr std::int32_t ChunkNumbers =
    (ChunkSites > ColourLattice::MaxSize / 2 ? ChunkSites : ColourLattice::MaxSize / 2) + 2 * BlockSites;

struct Chunk {
    std::int32_t firstRow, endRow;
    std::int32_t firstBlock, endBlock;
    std::uint32_t firstCounter;  // n of the first block's first counter
};

// The chunk of rows from `firstRow` on, none at or past `endRow`.
inline Chunk chunkFrom(const Pass& pass, std::int32_t firstRow, std::int32_t endRow) {
    const std::int32_t width = pass.lattice->rowWidth();
    const std::int32_t blocksPerColour = (pass.lattice->size() * width + BlockSites - 1) / BlockSites;
    const std::int32_t rows = width < ChunkSites ? ChunkSites / width : 1;
    const std::int32_t end = firstRow + rows < endRow ? firstRow + rows : endRow;
    const std::int32_t firstBlock = firstRow * width / BlockSites;
    return {firstRow, end, firstBlock, (end * width + BlockSites - 1) / BlockSites,
            static_cast<std::uint32_t>(BlockCounters * (pass.colour * blocksPerColour + firstBlock))};
}

// One site's trial with its number u (the scalar form of the vector loops),
// without a branch on the outcome, which is as good as random.
inline void updateSite(const RowView& row, std::int32_t k, std::uint32_t u, const std::int32_t* thresholds,
                       Tally& tally) {
    const std::int32_t s = row.self[k];
    const std::int32_t sum = row.above[k] + row.below[k] + row.beside[k - 1 + row.shift] + row.beside[k + row.shift];
    const std::int32_t flip = static_cast<std::int32_t>(u >> 1) <= thresholds[thresholdIndex(s, sum)];
    const std::int32_t mask = -flip;  // all ones for a flip
    row.self[k] = static_cast<std::int8_t>(s ^ (mask & -2));  // -s = s ^ -2 for s = +-1
    tally.accepted += flip;
    tally.spins += s & mask;
    tally.bonds += (s * sum) & mask;
}

// Renews the copies across the row's ends after the row changed.
inline void finishRow(const RowView& row) {
    row.self[-1] = row.self[row.width - 1];
    row.self[row.width] = row.self[0];
}

// Rows [firstRow, endRow) of the pass's colour by the plain scalar loop, with the
// reference Philox4x32-10 of Random123.
void updateRowsScalar(const Pass& pass, std::int32_t firstRow, std::int32_t endRow, Tally& tally);

// The same with the widest vectors this processor has (runtime dispatch).
void updateRowsVector(const Pass& pass, std::int32_t firstRow, std::int32_t endRow, Tally& tally);

// The numbers alone, as the scalar and the vector loops make them for the same rows:
// each chunk's numbers into `numbers` (room for ChunkNumbers), over the last
// chunk's. The floor of the loops' speed, for the benchmark.
void fillNumbersScalar(const Pass& pass, std::int32_t firstRow, std::int32_t endRow, std::uint32_t* numbers);
void fillNumbersVector(const Pass& pass, std::int32_t firstRow, std::int32_t endRow, std::uint32_t* numbers);

// The name of the instruction set updateRowsVector uses now ("AVX3", "AVX2", ...).
const char* vectorTargetName();

// Every instruction set compiled into updateRowsVector that this processor runs,
// best first; for tests, which select one with hwy::SetSupportedTargetsForTest.
std::vector<std::int64_t> vectorTargets();

}  // namespace ising::batch::kernels::checkerboard
