#pragma once
// How a point is run with each algorithm (the algorithms' table names them): the
// engine it is made of, on the desktop core or on the tool's own lattice.
#include <cstdint>

#include "batch/simulation/PointRun.h"

namespace ising::batch::simulation {

// The desktop program's core: initialise, its random-site sweep, its block sums
// and observables (the threads are not used).
analysis::PointSummary runMetropolisPoint(const RunSettings& settings, const PointParameters& point,
                                          std::uint64_t seed, int threads, const PointExtras& extras);
// Checkerboard sweeps on the tool's own lattice, in bands of rows on `threads`
// threads from BandedSize on.
analysis::PointSummary runCheckerboardPoint(const RunSettings& settings, const PointParameters& point,
                                            std::uint64_t seed, int threads, const PointExtras& extras);
// Wolff clusters on the tool's own lattice (the threads are not used).
analysis::PointSummary runWolffPoint(const RunSettings& settings, const PointParameters& point, std::uint64_t seed,
                                     int threads, const PointExtras& extras);

}  // namespace ising::batch::simulation
