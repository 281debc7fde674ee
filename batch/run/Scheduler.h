#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "batch/analysis/Observables.h"
#include "batch/files/SeriesStore.h"
#include "batch/run/Checkpoints.h"
#include "batch/run/Points.h"
#include "batch/run/RunOptions.h"

namespace ising::batch::run {

// A point that failed, with the point named in the message. Its cause is the
// point's own (its numbers: the same seed fails again) unless it came from around
// the point: a file that could not be read or written, a thread that could not be
// started, memory that ran out. After those the point may well go on another time.
class PointFailure : public std::runtime_error {
public:
    PointFailure(const std::string& what, bool fromAround) : std::runtime_error(what), fromAround_(fromAround) {}
    bool fromAround() const { return fromAround_; }

private:
    bool fromAround_;
};

// Calls work(), turning any failure into a PointFailure that names point `index`.
void namingPointFailures(std::size_t index, const PointParameters& point, const std::function<void()>& work);

// Calls work(j) for j = 0 .. count-1 on up to `threads` threads (the calling one
// among them) and delivers the results in the order of j, as soon as they and all
// before them are done: deliver(from, to) hands over the results from .. to-1,
// one call at a time (results that are ready together come in one call). work(j)
// runs only while j is less than the number of results delivered plus `window`,
// so that the caller can hold them in `window` slots (slot j % window) and memory
// stays bounded however many points there are. A thread that cannot be started
// is done without.
// When work(j) throws, no further work starts; the work before j is finished and
// delivered, results after j are dropped, and the exception of the first failing
// j is rethrown. An exception from deliver() stops the run in the same way.
void runInOrder(std::size_t count, int threads, std::size_t window, const std::function<void(std::size_t)>& work,
                const std::function<void(std::size_t from, std::size_t to)>& deliver);

// The cores this process may run on: those of its CPU affinity (narrowed by taskset,
// a Slurm job's allocation or a container's cpuset), else the machine's; at least 1.
// The default number of threads: more threads than cores make the bands of a
// point wait on each other in turn.
int usableCores();

// The threads each of `points` points may use when `threads` run them: those that
// no point of its own would keep busy are shared out (at least 1 each).
int threadsPerPoint(std::size_t points, int threads);

// A point of a run once it is done: its index in the whole run, its parameters and
// what it measured.
struct FinishedPoint {
    std::size_t index = 0;
    PointParameters point;
    analysis::PointSummary summary;
};

using RecorderOf = std::function<std::unique_ptr<files::SeriesStore::Recorder>(
    std::size_t index, const files::SeriesStore::Recorder::Position* from)>;
using PointProgress = std::function<void(std::size_t index, double share)>;

// Which points of a run runPointsInOrder runs, and how.
struct PointsToRun {
    RunSettings settings;
    const PointGrid& points;
    Shard shard = {};
    std::size_t first = 0;  // the shard's point to start from
    std::size_t count = 0;
    std::uint64_t runSeed = 0;
    int threads = 1;
    // For a series: the recorder of each point (see below); none: no series.
    RecorderOf recorderOf = {};
    bool seriesDiscarded = false;  // the recorders get the discarded sweeps too
    const Checkpoints* checkpoints = nullptr;
    // Each running point's share of its sweeps done (see below); none: not told.
    PointProgress progress = {};
};

// Runs `count` points of a run seeded with `runSeed` (the j-th has the index
// shard.index + (first + j) * shard.count in `points`) on `threads` threads (at
// least 1), and delivers them in the order of j as soon as they and all before them
// are done: deliver() gets the points that are ready together, one call at a time.
// At most a few points per thread wait to be delivered, whatever `count`. The
// results do not depend on the number of threads. When a point fails, no further
// point starts, the points before it are delivered and a PointFailure naming it
// is thrown; an exception from deliver() ends the run in the same way.
// With `recorderOf`, each point's exact E = -B and M after every measured sweep go
// to the recorder it gives for the point's index (going on from `from` when the
// point goes on from a checkpoint), finished before the point is delivered. Each
// point runs with its own lattice size.
// With `checkpoints`, a point that has one goes on from it; a running point saves
// its own (see runPoint), and so does a point that ran a second or more and has to
// wait for the points before it; a point's checkpoint goes once it is delivered.
// Once the run is asked to stop (Checkpoints::stopSignal), no further point starts,
// the running ones save their checkpoints, and Stopped is thrown after the points
// before them are delivered. With `progress`, each running point tells the share
// of its sweeps done, with its index (from the point's own thread: the callee
// serialises).
void runPointsInOrder(const PointsToRun& run, const std::function<void(const std::vector<FinishedPoint>&)>& deliver);

}  // namespace ising::batch::run
