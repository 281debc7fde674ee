#pragma once
#include <cstdint>
#include <functional>

#include "batch/kernels/ColourLattice.h"

#include "batch/analysis/Observables.h"
#include "batch/run/Points.h"
#include "batch/run/RunOptions.h"

namespace ising::batch::run {

// The seed of point `index` of a run seeded with `runSeed`. For one run seed,
// different indices give different seeds.
std::uint64_t pointSeed(std::uint64_t runSeed, std::size_t index);

// From this size on, a checkerboard point runs in bands of rows on the threads it
// is given.
inline constexpr std::int32_t BandedSize = 512;

// Called after every measured sweep with the lattice's exact bond sum B and
// magnetisation M (E = -B - H M).
using SweepSink = std::function<void(const kernels::LatticeCounts&)>;

// Runs one point: a fresh random start lattice from a stream seeded with `seed`,
// `discard` blocks to equilibrate, `blocks` measured blocks. Metropolis runs on the
// desktop program's core (initialise and its measurement blocks); checkerboard and
// Wolff on the batch tool's own lattice, checkerboard with its random numbers keyed
// by `seed` and, from BandedSize on, on `threads` threads. Failures of the core
// (ising::Failure) pass through. The lattice size is settings.size.
analysis::PointSummary runPoint(const RunSettings& settings, const PointParameters& point, std::uint64_t seed,
                                int threads = 1, const SweepSink& perSweep = {});

}  // namespace ising::batch::run
