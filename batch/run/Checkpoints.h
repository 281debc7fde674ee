#pragma once
// Checkpoints inside points. Every so often, and when the run is asked to stop
// (SIGINT, SIGTERM, SIGHUP, or SIGUSR1 as Slurm sends before a time limit), each
// running point saves what it needs to go on into a folder of its own beside the
// output's temporary (.FILE.checkpoints/point-INDEX); so does a long point that has
// finished but waits for the points before it. --resume takes the points up from
// there and gives the very bytes of a run never interrupted.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/files/PosixIo.h"
#include "batch/simulation/CheckpointStore.h"

namespace ising::batch::run {

using simulation::Stopped;

class Checkpoints final : public simulation::CheckpointStore {
public:
    // The checkpoints of the run `identity` in `folder` (made when missing), each
    // point saving one every `interval` (more than 0 seconds).
    Checkpoints(std::string folder, std::uint64_t identity, std::chrono::duration<double> interval);

    // From now on SIGINT, SIGTERM, SIGHUP and SIGUSR1 (those not inherited as
    // ignored) ask every running point to save its checkpoint and stop.
    static void stopOnSignals();
    // The signal that asked the run to stop; 0 while none has.
    static int stopSignal() { return stopSignal_.load(std::memory_order_relaxed); }

    std::chrono::duration<double> interval() const override { return interval_; }
    // Whether points save checkpoints (an interval of 0 saves none; those an earlier
    // run left can still be taken up).
    bool saving() const override { return interval_.count() > 0.0; }
    bool stopping() const override { return stopSignal() != 0; }
    const std::string& folder() const { return folder_; }

    // Point `index`'s checkpoint; none when it has none. Throws
    // files::CheckpointRefused for one that is damaged or not of this run.
    std::optional<std::string> read(std::size_t index) const;
    void write(std::size_t index, std::string_view body) const override;
    std::string nameOf(std::size_t index) const override;
    void remove(std::size_t index) const;

    // Before a resumed run starts: checks every checkpoint of a point still to run
    // (`pending`) and returns those points, changing nothing. Throws
    // files::CheckpointRefused for the first that cannot be taken up.
    std::vector<std::size_t> takeUp(const std::function<bool(std::size_t index)>& pending) const;
    // Once everything a resumed run found has been checked: removes the checkpoints
    // of points already written and any file a checkpoint's writing left.
    void removeUnwanted(const std::function<bool(std::size_t index)>& pending) const;
    // Removes every checkpoint (a run that starts afresh).
    void discard() const;
    // Removes the folder when it holds nothing (a run refused before it began).
    void removeIfEmpty() const;
    // Removes every checkpoint and the folder (a run that is complete).
    void removeAll() const;

private:
    static std::atomic<int> stopSignal_;
    std::string folder_;
    files::Folder parent_, opened_;  // folder_'s and folder_, every name used through them
    std::uint64_t identity_;
    std::chrono::duration<double> interval_;
};

}  // namespace ising::batch::run
