/*
 * Computes a batch of points on several threads that share one counter. Each thread claims the
 * next index, runs that point with a seed made from the run seed and the index, and writes to the
 * slot of that index, so neither seeds nor result order depend on which thread did the work. An
 * exception is parked in a slot of its own and raised by the calling thread after the joins.
 */
#include "tools/batch/Scheduler.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "tools/batch/PointRun.h"

namespace ising::batch {

std::vector<PointSummary> runPoints(const RunSettings& settings, const std::vector<PointParameters>& points,
                                    std::uint64_t runSeed, int threads,
                                    const std::function<void(std::size_t done)>& pointDone) {
    std::vector<PointSummary> results(points.size());
    std::vector<std::exception_ptr> failures(points.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex doneMutex;
    std::size_t done = 0;

    const auto work = [&] {
        for (;;) {
            // This test must stay ahead of the claim. A claimed index is then always run, and
            // indices are handed out in rising order, so when point 5 fails, points 0 to 4 still
            // run to their end and a failure among them is found too.
            if (stop.load()) return;
            const std::size_t index = next.fetch_add(1);
            if (index >= points.size()) return;
            try {
                results[index] = runPoint(settings, points[index], pointSeed(runSeed, index));
            } catch (...) {
                failures[index] = std::current_exception();
                stop.store(true);
                return;
            }
            // The lock covers the callback as well as the count, so `pointDone` sees 1, 2, 3 in
            // that order.
            std::lock_guard lock(doneMutex);
            ++done;
            if (pointDone) pointDone(done);
        }
    };
    const auto count = static_cast<std::size_t>(std::max(1, threads));
    std::vector<std::thread> workers;
    // Starts at 1 because the calling thread works too: 8 threads for 3 points start 2 workers,
    // and no points start none.
    for (std::size_t t = 1; t < std::min(count, points.size()); ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();

    for (std::size_t index = 0; index < points.size(); ++index) {
        if (!failures[index]) continue;
        const std::string where = pointName(points[index]) + ": ";
        try {
            std::rethrow_exception(failures[index]);
        } catch (const std::exception& failure) {
            throw PointFailure(where + failure.what());
        }
    }
    return results;
}

}  // namespace ising::batch
