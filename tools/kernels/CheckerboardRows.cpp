/*
 * Updates the rows of one checkerboard pass site by site, the scalar way. Acceptance probabilities
 * are turned into integer thresholds beforehand, and each site's random number comes from a
 * counter-based generator fed with the key, the sweep and the row's counters, so the numbers do
 * not depend on which rows a call covers.
 */
#include "tools/kernels/CheckerboardRows.h"

#include <Random123/philox.h>

#include <cmath>

#include "core/SimulationTemplates.h"

namespace ising::batch::checkerboard {

ThresholdTable thresholdsFor(double t, double h) {
    ThresholdTable table;
    // Entries the loops below do not reach keep -1, the value for p = 0.
    table.fill(-1);
    for (const std::int32_t s : {-1, 1})
        for (std::int32_t sum = -4; sum <= 4; sum += 2) {
            // The energy rise of flipping s: with h = 0, s = 1 and sum = 4 give 8, while s = -1
            // gives -8 and is accepted with p = 1.
            const long double rise = 2.0L * s * (sum + static_cast<long double>(h));
            const double p = rise > 0 ? acceptanceProbability(rise, t) : 1.0;
            // ceil(p 2^31) - 1, from -1 (p = 0) to 2^31 - 1 (p = 1).
            table[static_cast<std::size_t>(thresholdIndex(s, sum))] =
                static_cast<std::int32_t>(static_cast<std::int64_t>(std::ceil(std::ldexp(p, 31))) - 1);
        }
    return table;
}

namespace {

// The numbers of the row's sites, numbers[k] for site k.
void fillRowNumbers(const Pass& pass, const RowView& row, std::uint32_t* numbers) {
    const philox4x32_key_t key = {{static_cast<std::uint32_t>(pass.key), static_cast<std::uint32_t>(pass.key >> 32)}};
    const auto sweepLow = static_cast<std::uint32_t>(pass.sweep);
    const auto sweepHigh = static_cast<std::uint32_t>(pass.sweep >> 32);
    for (std::int32_t first = 0; first < row.width; first += BlockSites) {
        const std::uint32_t blockCounter = row.firstCounter + static_cast<std::uint32_t>(first / BlockSites * BlockCounters);
        for (std::int32_t l = 0; l < BlockCounters; ++l) {
            const philox4x32_ctr_t counter = {{sweepLow, blockCounter + static_cast<std::uint32_t>(l), sweepHigh, 0}};
            const philox4x32_ctr_t words = philox4x32(counter, key);
            // Word w of counter l goes to site BlockCounters * w + l of the block, so neighbouring
            // sites draw from successive counters. Another order would give the sites other
            // numbers.
            for (std::int32_t w = 0; w < 4; ++w) numbers[first + BlockCounters * w + l] = words.v[w];
        }
    }
}

}  // namespace

void updateRowsScalar(const Pass& pass, std::int32_t firstRow, std::int32_t endRow, Tally& tally) {
    // Whole blocks, so the last one may run past the row.
    std::uint32_t numbers[MaxRowSites + BlockSites];
    for (std::int32_t j = firstRow; j < endRow; ++j) {
        const RowView row = rowView(pass, j);
        fillRowNumbers(pass, row, numbers);
        for (std::int32_t k = 0; k < row.width; ++k) updateSite(row, k, numbers[k], pass.thresholds, tally);
        finishRow(row);
    }
}

}  // namespace ising::batch::checkerboard
