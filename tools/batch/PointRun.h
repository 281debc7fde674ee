#pragma once
#include <cstdint>

#include "tools/analysis/Statistics.h"
#include "tools/batch/BatchOptions.h"

namespace ising::batch {

// The seed of point `index` of a run seeded with `runSeed`.
std::uint64_t pointSeed(std::uint64_t runSeed, std::size_t index);

// Runs one point: initialise, a fresh random start lattice from the stream seeded
// with `seed`, `discard` blocks to equilibrate, `blocks` measured blocks.
// Failures of the core (ising::Failure) pass through.
PointSummary runPoint(const RunSettings& settings, const PointParameters& point, std::uint64_t seed);

}  // namespace ising::batch
