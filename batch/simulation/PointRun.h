#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "batch/analysis/Observables.h"
#include "batch/files/SeriesStore.h"
#include "batch/simulation/CheckpointStore.h"
#include "batch/simulation/PointSeed.h"
#include "batch/simulation/PointSettings.h"

namespace ising::batch::simulation {

// From this size on, a checkerboard point runs in bands of rows on the threads it
// is given.
inline constexpr std::int32_t BandedSize = 512;

// What a point's run may have besides its settings.
struct PointExtras {
    // Gets the exact bond sum B and magnetisation M (as -B, M) of every measured sweep.
    files::SeriesStore::Recorder* series = nullptr;
    // Where the point saves its checkpoints (none: it saves none), as point `index`.
    const CheckpointStore* checkpoints = nullptr;
    std::size_t index = 0;
    // A checkpoint of the point to go on from.
    const std::string* resumeFrom = nullptr;
    // Told the share of the point's sweeps done (0 to 1), about every million
    // sites' worth of sweeps and after every block.
    const std::function<void(double share)>* progress = nullptr;
    // Whether `series` also gets the discarded sweeps, before the measured ones
    // (whose every-th count then starts afresh).
    bool seriesDiscarded = false;
};

// Where the series recorder of a point stood when the checkpoint `body` of a
// running point was taken; none when it had none or the point had finished. Throws
// CheckpointRefused naming `name` when the body is cut short.
std::optional<files::SeriesStore::Recorder::Position> seriesPositionOf(const std::string& body,
                                                                      const std::string& name);

// Where a running point stood when the checkpoint `body` was taken: its block
// (the discarded ones first) and the sweeps done in it; none for a finished
// point's. Throws CheckpointRefused naming `name` when the body is cut short.
struct PointPosition {
    std::int32_t block = 0;
    std::int32_t sweep = 0;
};
std::optional<PointPosition> positionOf(const std::string& body, const std::string& name);

// The checkpoint of a point that has finished (kept while it waits for the points
// before it), and what it measured from such a checkpoint (none: the point was
// still running). Throws files::CheckpointRefused for a damaged body.
std::string finishedCheckpoint(const analysis::PointSummary& summary);
std::optional<analysis::PointSummary> finishedSummary(const std::string& body, const std::string& name);

// Runs one point: a fresh random start lattice from a stream seeded with `seed`,
// `discard` blocks to equilibrate, `blocks` measured blocks, on the engine of the
// algorithm's row (Algorithms.h): Metropolis on the desktop program's core
// (initialise, its sweep and its observables); checkerboard and Wolff on the batch
// tool's own lattice, checkerboard with its random numbers keyed by `seed` and,
// from BandedSize on, on `threads` threads. Failures of the core (ising::Failure)
// pass through. The lattice size is point.size. With
// checkpoints, the point saves one every checkpoints->interval() of its running
// and, when the run is asked to stop, one more before it throws Stopped; from a
// checkpoint it goes on exactly as it would have.
analysis::PointSummary runPoint(const RunSettings& settings, const PointParameters& point, std::uint64_t seed,
                                int threads = 1, const PointExtras& extras = {});

}  // namespace ising::batch::simulation
