/*
 * Builds the table of acceptance thresholds and does the rows of a pass one site at a time. A pass
 * goes chunk by chunk: the random numbers of the chunk's blocks are made first, then each site is
 * tried with the number belonging to its place in the lattice.
 */
#include "batch/kernels/CheckerboardPass.h"

#include <Random123/philox.h>

#include <cmath>

#include "core/ModelRules.h"

namespace ising::batch::kernels::checkerboard {

ThresholdTable thresholdsFor(double t, double h) {
    ThresholdTable table;
    table.fill(-1);
    forEachSpinAndSum([&](std::int32_t s, std::int32_t sum) {
        const long double rise = energyRise(s, sum + static_cast<long double>(h));
        // For p = 0.5 the threshold is 2^30 - 1, which accepts exactly half of the 2^31 halved
        // numbers. For p = 1 the product 2^31 exceeds 32 bits, hence the subtraction in 64.
        const double p = rise > 0 ? acceptanceProbability(rise, t) : 1.0;
        // ceil(p 2^31) - 1, from -1 (p = 0) to 2^31 - 1 (p = 1).
        table[static_cast<std::size_t>(thresholdIndex(s, sum))] =
            static_cast<std::int32_t>(static_cast<std::int64_t>(std::ceil(std::ldexp(p, 31))) - 1);
    });
    return table;
}

namespace {

// The numbers of a chunk's blocks.
void fillChunkNumbers(const Pass& pass, const Chunk& chunk, std::uint32_t* numbers) {
    const philox4x32_key_t key = {{static_cast<std::uint32_t>(pass.key), static_cast<std::uint32_t>(pass.key >> 32)}};
    const auto sweepLow = static_cast<std::uint32_t>(pass.sweep);
    const auto sweepHigh = static_cast<std::uint32_t>(pass.sweep >> 32);
    std::uint32_t n = chunk.firstCounter;
    for (std::int32_t block = chunk.firstBlock; block < chunk.endBlock; ++block, numbers += BlockSites)
        for (std::int32_t l = 0; l < BlockCounters; ++l) {
            const philox4x32_ctr_t counter = {{sweepLow, n++, sweepHigh, 0}};
            const philox4x32_ctr_t words = philox4x32(counter, key);
            // Counter 3's word 2 becomes number 35 of its block.
            for (std::int32_t w = 0; w < 4; ++w) numbers[BlockCounters * w + l] = words.v[w];
        }
}

}  // namespace

void fillNumbersScalar(const Pass& pass, std::int32_t firstRow, std::int32_t endRow, std::uint32_t* numbers) {
    for (std::int32_t first = firstRow; first < endRow;) {
        const Chunk chunk = chunkFrom(pass, first, endRow);
        fillChunkNumbers(pass, chunk, numbers);
        first = chunk.endRow;
    }
}

void updateRowsScalar(const Pass& pass, std::int32_t firstRow, std::int32_t endRow, Tally& tally) {
    std::uint32_t numbers[ChunkNumbers];
    const std::int32_t width = pass.lattice->rowWidth();
    const std::int32_t* const thresholds = pass.thresholds;
    for (std::int32_t first = firstRow; first < endRow;) {
        const Chunk chunk = chunkFrom(pass, first, endRow);
        // A block straddling two chunks is made for both, with equal numbers, since its counters
        // follow from its position alone.
        fillChunkNumbers(pass, chunk, numbers);
        // Counted here, where no spin written can alias the counts.
        Tally counts;
        for (std::int32_t j = chunk.firstRow; j < chunk.endRow; ++j) {
            const RowView row = rowView(pass, j);
            // With 100 sites a row, a chunk from row 5 starts in block 7 (site 448), so the row's
            // numbers begin at 500 - 448 = 52.
            const std::uint32_t* const rowNumbers = numbers + (j * width - chunk.firstBlock * BlockSites);
            for (std::int32_t k = 0; k < width; ++k) updateSite(row, k, rowNumbers[k], thresholds, counts);
            // The other colour's pass reads these end copies as neighbours, so they must be
            // current before it starts.
            finishRow(row);
        }
        tally += counts;
        first = chunk.endRow;
    }
}

}  // namespace ising::batch::kernels::checkerboard
