#include "batch/run/Scheduler.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "batch/files/Checkpoint.h"
#include "batch/simulation/PointRun.h"

namespace ising::batch::run {

using simulation::finishedCheckpoint;
using simulation::finishedSummary;
using simulation::pointSeed;
using simulation::runPoint;
using simulation::seriesPositionOf;

void namingPointFailures(std::size_t index, const PointParameters& point, const std::function<void()>& work) {
    const auto named = [&](const std::exception& failure, bool fromAround) {
        return PointFailure(pointName(index, point) + ": " + failure.what(), fromAround);
    };
    try {
        work();
    } catch (const PointFailure&) {
        throw;
    } catch (const files::FileError& failure) {
        throw named(failure, true);
    } catch (const std::system_error& failure) {
        throw named(failure, true);
    } catch (const std::bad_alloc& failure) {
        throw named(failure, true);
    } catch (const std::exception& failure) {
        throw named(failure, false);
    }
}

void runInOrder(std::size_t count, int threads, std::size_t window, const std::function<void(std::size_t)>& work,
                const std::function<void(std::size_t from, std::size_t to)>& deliver) {
    // A window of 0 would let no job start, and j % window would divide by zero.
    window = std::max<std::size_t>(window, 1);
    std::mutex mutex;
    std::condition_variable room;
    std::size_t waiting = 0;     // workers waiting for room
    std::size_t next = 0;        // the next j to hand out
    std::size_t delivered = 0;   // deliveries made
    bool delivering = false;     // a worker is delivering (outside the lock)
    std::size_t stopAt = count;  // no work is handed out from here on
    std::size_t failedAt = count;
    std::exception_ptr failure;
    std::vector<char> finished(std::min(window, count), 0);  // by slot

    // Call with the lock held. The smallest failing j wins: if 7 fails and then 5, the error of 5
    // is kept and 6 is not delivered. Jobs are handed out in order, so stopping at next still lets
    // everything before j finish.
    const auto fail = [&](std::size_t j, std::exception_ptr error) {
        if (j < failedAt) {
            failedAt = j;
            failure = std::move(error);
        }
        stopAt = std::min(stopAt, next);
        room.notify_all();
    };
    const auto worker = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            ++waiting;
            // With a window of 20 and 3 delivered, job 22 may start but 23 has to wait, as it
            // would reuse the slot of 3.
            room.wait(lock, [&] { return next >= stopAt || next < delivered + window; });
            --waiting;
            if (next >= stopAt) return;
            const std::size_t j = next++;
            lock.unlock();
            std::exception_ptr error;
            try {
                work(j);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (error) {
                fail(j, error);
                continue;
            }
            finished[j % window] = 1;
            // No result is lost here: the delivering worker looks at the flags again under the
            // lock before it clears delivering.
            if (delivering) continue;  // that worker delivers this one too
            // Delivers every result that is ready in order, in runs, outside the
            // lock; results that become ready meanwhile join the next run.
            delivering = true;
            // If 1 and 2 finish while 0 still runs, the worker that finishes 0 calls deliver(0,
            // 3). The flags are cleared before the call, but delivered moves only after it, so no
            // new job can write to these slots meanwhile.
            for (;;) {
                const std::size_t from = delivered;
                std::size_t to = from;
                while (to < failedAt && to < next && finished[to % window]) finished[to++ % window] = 0;
                if (to == from) break;
                lock.unlock();
                try {
                    deliver(from, to);
                } catch (...) {
                    // The lock must be held again for fail and for clearing delivering below. As
                    // delivered stays at from, which is now failedAt, no later batch goes out.
                    lock.lock();
                    fail(from, std::current_exception());
                    break;
                }
                lock.lock();
                delivered = to;
                if (waiting > 0) room.notify_all();
            }
            delivering = false;
        }
    };
    std::vector<std::thread> helpers;
    // The calling thread is one of the workers, hence the loop from 1. With a count of 0 no helper
    // starts and worker() returns at once.
    const auto wanted = std::min<std::size_t>(static_cast<std::size_t>(std::max(1, threads)), count);
    for (std::size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back(worker);
        } catch (const std::system_error&) {
            break;  // the threads that did start do the work
        }
    }
    worker();
    // The helpers use this function's locals by reference, so all must have ended before it
    // returns or throws.
    for (std::thread& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
}

int usableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0) return std::max(1, CPU_COUNT(&cores));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int threadsPerPoint(std::size_t points, int threads) {
    // 8 threads for 3 points give 2 each, the remainder staying unused; 8 points or more give 1
    // each.
    return points > 0 && points < static_cast<std::size_t>(threads) ? threads / static_cast<int>(points) : 1;
}

namespace {

// A point that ran this long before it finished keeps a checkpoint of its result
// until it is delivered.
constexpr std::chrono::seconds WorthKeeping{1};

// Runs point `index`, or takes it up from its checkpoint.
analysis::PointSummary runOrTakeUp(const PointsToRun& run, const PointParameters& point, std::size_t index,
                                   int threads) {
    const Checkpoints* const checkpoints = run.checkpoints;
    const PointProgress& progress = run.progress;
    std::optional<std::string> body;
    std::optional<files::SeriesStore::Recorder::Position> position;
    if (checkpoints) {
        body = checkpoints->read(index);
        const std::string name = checkpoints->nameOf(index);
        if (body) {
            if (const auto done = finishedSummary(*body, name)) return *done;
            position = seriesPositionOf(*body, name);
        }
    }
    const auto recorder = run.recorderOf ? run.recorderOf(index, position ? &*position : nullptr) : nullptr;
    const auto start = std::chrono::steady_clock::now();
    const std::function<void(double)> share = [&](double done) { progress(index, done); };
    const analysis::PointSummary summary = runPoint(
        run.settings.forSize(point.size), point, pointSeed(run.runSeed, index), threads,
        {recorder.get(), checkpoints, index, body ? &*body : nullptr, progress ? &share : nullptr, run.seriesDiscarded});
    if (recorder) recorder->finish();
    if (!checkpoints) return summary;
    // The point's running checkpoint, if it saved one, no longer matches its side
    // file (now complete under its final name): it gives way to a checkpoint of the
    // finished point, or goes. (A resumed run that finds it all the same, after a
    // kill just here, goes on from it with the complete side file.) The finished
    // checkpoint is only a shortcut for a run cut short later: one that cannot be
    // written is done without.
    if (checkpoints->saving() && std::chrono::steady_clock::now() - start >= WorthKeeping) {
        try {
            checkpoints->write(index, finishedCheckpoint(summary));
            return summary;
        } catch (const std::exception&) {
        }
    }
    checkpoints->remove(index);
    return summary;
}

}  // namespace

void runPointsInOrder(const PointsToRun& run, const std::function<void(const std::vector<FinishedPoint>&)>& deliver) {
    const Checkpoints* const checkpoints = run.checkpoints;
    const std::size_t count = run.count;
    const int threads = run.threads;
    // A few slots per thread keep the threads busy when points take unequal times.
    const std::size_t window = 4 * static_cast<std::size_t>(std::max(1, threads)) + 16;
    std::vector<FinishedPoint> slots(std::min(window, count));
    const int threadsEach = threadsPerPoint(count, threads);
    std::vector<FinishedPoint> ready;
    runInOrder(
        count, threads, window,
        [&](std::size_t j) {
            if (checkpoints && checkpoints->saving() && Checkpoints::stopSignal() != 0) throw Stopped{};
            const std::size_t index = run.shard.index + (run.first + j) * run.shard.count;
            FinishedPoint& slot = slots[j % window];
            slot.index = index;
            slot.point = run.points[index];
            namingPointFailures(index, slot.point, [&] {
                slot.summary = runOrTakeUp(run, slot.point, index, threadsEach);
            });
        },
        [&](std::size_t from, std::size_t to) {
            ready.clear();
            for (std::size_t j = from; j < to; ++j) ready.push_back(std::move(slots[j % window]));
            deliver(ready);
            if (checkpoints)
                for (const FinishedPoint& done : ready) checkpoints->remove(done.index);
        });
}

}  // namespace ising::batch::run
