#pragma once
// Checkerboard Metropolis on the bit lattice: 64 sites a word, their neighbours'
// disagreements added in bit-sliced adders, and each trial decided by comparing the
// site's 32-bit uniform number with its bound lazily, from the top bit down.
//
// Random bits (of every bit lattice's checkerboard): the sites of a colour come in
// blocks of eight words (512 sites). Block b of colour c (B blocks per colour) owns
// the counters 256 (c B + b) + t of Philox4x32-R with key (seed low, seed high) and
// counter (sweep low, that number, sweep high, 0). The top DensePlanes bits of
// every site's number u come in bit planes (plane d holds bit 31 - d): plane d of
// the block's word l is x0 | x1 << 32 of counter t = 4 d + l, of word 4 + l its
// x2 | x3 << 32. A site whose top bits equal its bound's is still undecided. Those
// n sites, ranked in the order of the block's bits, take the rest of their numbers
// from the block's stream of bits, G = ceil(n / 64) words of 64 bits a bit: bit
// 31 - DensePlanes - m of rank i's number is bit 64 G m + i of the stream, for
// m = 0, 1, ... while one of them is undecided; bit P of the stream is bit P mod 128
// of the words x0, x1, x2, x3 (x0's bit 0 first) of counter t = 32 + P / 128. So every word is a pure function of (seed, sweep,
// colour, block, counter), and which site takes which bit follows from the lattice
// and those words alone: the lattice after any sweeps is the same for any vector
// width, any number of threads and any resume.
//
// Decision: the flip is accepted when u < bound, bound = 2 (threshold + 1) for the
// thresholds of CheckerboardPass.h (floor(u / 2) <= threshold, the same decision):
// 0 (never) to 2^32 (always).
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "batch/kernels/BitLattice.h"
#include "batch/kernels/Checkerboard.h"

namespace ising::batch::kernels {

namespace bits {

inline constexpr std::int32_t BlockWords = 8;
// The bits of every site's number drawn as planes.
inline constexpr std::int32_t DensePlanes = 4;
// A block's counters, and the first of its stream's.
inline constexpr std::uint32_t BlockCounters = 256, StreamCounter = 32;
static_assert(4 * DensePlanes <= static_cast<std::int32_t>(StreamCounter) &&
                  128 * (BlockCounters - StreamCounter) >= 64 * BlockWords * (32 - DensePlanes),
              "room for the planes and for the most bits the stream can give");
// Philox rounds of the words.
inline constexpr int PhiloxRounds = 10;

// The sites of one class: spin s (+1 or -1) and a = 0..z neighbours that disagree
// (z of them, 3 to 6), so that the spin sum around is s (z - 2 a). Their bounds,
// and the classes sorted for the vector loops: those always accepted and those
// decided lazily, with their bounds' bits as whole words (planeBits[k][d] is all
// ones when bit 31 - d of lazy class k's bound is set). Classes never accepted are
// in neither list. Both spins of one a make one class where their bounds are equal
// (always so without a field).
struct Decisions {
    static constexpr std::int32_t MaxNeighbours = 6;
    static constexpr std::int32_t MaxClasses = 2 * (MaxNeighbours + 1);
    enum class Spins : std::uint8_t { Both, Up, Down };
    struct Class {
        std::int32_t a;
        Spins spins;
    };

    std::int32_t neighbours = 4;
    // bound[index(s, a)]
    std::array<std::uint64_t, MaxClasses> bound{};
    std::int32_t lazy = 0, always = 0;
    Class lazyClasses[MaxClasses] = {};
    Class alwaysClasses[MaxClasses] = {};
    alignas(64) std::uint64_t planeBits[MaxClasses][32] = {};
    // The sites' bits the lazy classes are told by: 1, 2, 4 for those of a set in
    // some class's a, 8 for the spin when a class holds one spin only.
    std::uint32_t restUses = 0;

    // The square lattice's, from the thresholds of CheckerboardPass.h.
    static Decisions of(const checkerboard::ThresholdTable& thresholds);
    // For z neighbours at temperature t and field h, by the same rule: the bound is
    // 2 ceil(p 2^31) for the acceptance p = min(1, exp(-2 s (sum + h) / t)).
    static Decisions forNeighbours(std::int32_t z, double t, double h);
    static std::size_t index(std::int32_t s, std::int32_t a) {
        return static_cast<std::size_t>((s > 0 ? MaxNeighbours + 1 : 0) + a);
    }

private:
    // The class lists from the bounds.
    void sort();
};

// Everything one colour's pass over some blocks needs.
struct Pass {
    BitLattice* lattice = nullptr;
    std::int32_t colour = 0;
    std::uint64_t sweep = 0;
    std::uint64_t key = 0;
    const Decisions* decisions = nullptr;
    // For colour c: masks over its words (room for whole blocks): sites in rows of
    // parity 0 ((j + c) even: side neighbour at p - 1), sites at a row's start in
    // those rows and at a row's end in the others (side neighbour across the row's
    // end), and the words' sites that exist.
    const std::uint64_t* evenRows = nullptr;
    const std::uint64_t* rowStarts = nullptr;
    const std::uint64_t* rowEnds = nullptr;
    const std::uint64_t* present = nullptr;
};

// What a pass did: its flips, and over the flipped sites the number with s = +1 and
// the sum of a (before the flip): M changes by 2 (flips - 2 up), B by 4 a - 8 a flip.
struct Tally {
    std::int64_t flips = 0;
    std::int64_t up = 0;
    std::int64_t disagreeing = 0;

    Tally& operator+=(const Tally& other) {
        flips += other.flips;
        up += other.up;
        disagreeing += other.disagreeing;
        return *this;
    }
};

// The bits of a block's stream drawn so far: counter StreamCounter + j's words in
// words[2 j] (x0 | x1 << 32) and words[2 j + 1] (x2 | x3 << 32).
struct Stream {
    alignas(64) std::uint64_t words[2 * (BlockCounters - StreamCounter)];
    std::int32_t counters = 0;  // drawn
};

// The words of one pass's blocks: its sweep, its colour of B blocks, the key.
struct BlockWordsOf {
    std::uint64_t key = 0, sweep = 0;
    std::int32_t colour = 0;
    std::int64_t blocks = 0;
};

// Draws counter StreamCounter + j of block b into the stream (Random123's Philox).
void drawStreamCounter(const BlockWordsOf& of, std::int64_t b, std::int32_t j, Stream& stream);

// The site-by-site loops' decisions of block b's sites, their numbers made and
// compared in full by the rule above (Random123's Philox): bounds[i] is site i's
// (count of them, in the order of the block's bits); flips[i] set where it flips.
void decideBlockScalar(const BlockWordsOf& of, std::int64_t b, const std::uint64_t* bounds, std::int64_t count,
                       bool* flips);

// Blocks [firstBlock, endBlock) of the pass's colour, site by site with Random123's
// Philox (the reference of the vector loops).
void updateBlocksScalar(const Pass& pass, std::int64_t firstBlock, std::int64_t endBlock, Tally& tally);
// The same with the widest vectors this processor has (runtime dispatch).
void updateBlocksVector(const Pass& pass, std::int64_t firstBlock, std::int64_t endBlock, Tally& tally);

// Lattices whose colour fits in two words (L <= SmallSize) sweep with a loop of
// their own: both passes at once, with the widest vectors this processor has, the
// lattice and tally of the two passes of updateBlocksScalar. It reads and renews
// no halo (nor the last word's bits past the string).
inline constexpr std::int32_t SmallSize = 16;
// What that loop keeps of the decisions: whether they are those without a field
// at any temperature but the lowest (a >= 2 always accepted, a = 0 and 1 lazily,
// whatever the spin), and where the first two lazy classes' bounds differ.
struct SmallTable {
    bool plain = false;
    std::uint64_t differ[32] = {};  // planeBits[0][d] ^ planeBits[1][d]

    explicit SmallTable(const Decisions& table);
};
void sweepSmallVector(BitLattice& lattice, const Decisions& decisions, const SmallTable& small, std::uint64_t sweep,
                      std::uint64_t key, Tally& tally);

// The decisions of one block's words by the vector loops' lazy comparison (of any
// lattice's), with the words given instead of drawn (planes[8 d + w]: plane d of
// word w; the stream, all the bits it may take): spins, the three bits of a
// (a0 + 2 a1 + 4 a2) and which sites exist, per word. Returns the planes of the
// stream taken (m = 0, 1, ...). For the test that holds it to the full comparison.
std::int32_t decideBlockVector(const Decisions& decisions, const std::uint64_t* spins, const std::uint64_t* a0,
                               const std::uint64_t* a1, const std::uint64_t* a2, const std::uint64_t* present,
                               const std::uint64_t* planes, const Stream& stream, std::uint64_t* flips);

const char* vectorTargetName();
std::vector<std::int64_t> vectorTargets();

}  // namespace bits

// The checkerboard update on a bit lattice, with the acceptance of the desktop
// program's core (see CheckerboardUpdate, whose interface it has).
class BitCheckerboardUpdate : public SweepCounts {
public:
    BitCheckerboardUpdate(BitLattice& lattice, double temperature, double field, std::uint64_t key, int threads = 1,
                          KernelPath path = KernelPath::Vector);
    ~BitCheckerboardUpdate();
    BitCheckerboardUpdate(const BitCheckerboardUpdate&) = delete;
    BitCheckerboardUpdate& operator=(const BitCheckerboardUpdate&) = delete;

    void sweep();

    // What a checkpoint keeps of it besides the lattice (SweepCounts::keepCounts). Any
    // bits are a lattice; the copies in its halo are renewed before they are read.
    template <class Archive>
    void keep(Archive& archive) { keepCounts(archive, *lattice_); }

private:
    void pass(std::int32_t colour, std::int64_t firstBlock, std::int64_t endBlock, bool first, bool last,
              bits::Tally& tally);

    BitLattice* lattice_;
    std::uint64_t key_;
    KernelPath path_;
    bits::Decisions decisions_;
    std::int64_t blocks_;
    // Read beside the colours' words, as they are from a line's start.
    using Words = std::vector<std::uint64_t, bits::LineAllocator<std::uint64_t>>;
    Words masks_[2][3];
    Words present_;
    std::unique_ptr<BandTeam> team_;
    std::vector<bits::Tally> bandTallies_;
    std::unique_ptr<bits::SmallTable> small_;  // for the small lattices' loop
};

}  // namespace ising::batch::kernels
