#pragma once
// A block of the batch tool's own engines as a record: the means of its sums.
#include <cstdint>

#include "batch/analysis/Observables.h"
#include "core/BlockSums.h"

namespace ising::batch::simulation {

// The record of a block of `sweeps` sweeps over `sites` sites with these sums: the four
// means as the core forms them (blockMeans), the acceptance left for the engine to set.
inline analysis::BlockRecord blockRecordOf(const BlockSums& sums, std::int32_t sweeps, std::int32_t sites) {
    const BlockMeans means = blockMeans(sums, blockNorm(sweeps, sites), sites);
    analysis::BlockRecord record;
    record.energy = means.energy;
    record.energySquared = means.energySquared;
    record.magnetisation = means.magnetisation;
    record.magnetisationSquared = means.magnetisationSquared;
    return record;
}

}  // namespace ising::batch::simulation
