// Running points on threads with results handed over in order, in bounded memory.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "batch/run/Scheduler.h"

namespace ising::batch::run {
namespace {

// Work items take scripted, unequal times, so that they finish out of order.
void scriptedPause(std::size_t j) { std::this_thread::sleep_for(std::chrono::microseconds((j * 7 % 5) * 300)); }

// The default number of threads follows the cores the process may run on (taskset,
// a Slurm allocation), not the machine's: fifteen bands on one allowed core took
// 18 times as long. Checked on a thread of its own, whose affinity is narrowed.
TEST(UsableCores, AreThoseOfTheAffinity) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(usableCores(), CPU_COUNT(&all));
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
    std::thread([&] {
        for (std::size_t n = 1; n <= std::min<std::size_t>(2, allowed.size()); ++n) {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (std::size_t k = 0; k < n; ++k) CPU_SET(allowed[k], &some);
            ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
            EXPECT_EQ(usableCores(), static_cast<int>(n));
        }
    }).join();
}

TEST(RunInOrder, DeliversInOrderAndNeverRunsAheadOfItsWindow) {
    for (const int threads : {1, 3, 8})
        for (const std::size_t window : {1, 2, 5}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, window " + std::to_string(window));
            constexpr std::size_t count = 40;
            std::vector<std::size_t> slots(window);
            std::vector<std::size_t> delivered;
            std::atomic<std::size_t> deliveredCount{0};
            std::atomic<bool> ranAhead{false};
            runInOrder(
                count, threads, window,
                [&](std::size_t j) {
                    if (j >= deliveredCount.load() + window) ranAhead = true;
                    scriptedPause(j);
                    slots[j % window] = j;
                },
                [&](std::size_t from, std::size_t to) {
                    for (std::size_t j = from; j < to; ++j) {
                        EXPECT_EQ(slots[j % window], j);
                        delivered.push_back(j);
                    }
                    deliveredCount = to;
                });
            std::vector<std::size_t> expected(count);
            std::iota(expected.begin(), expected.end(), 0);
            EXPECT_EQ(delivered, expected);
            EXPECT_FALSE(ranAhead.load());
        }
}

// A failing item ends the run: everything before it is delivered, nothing after,
// and the first failure in order is the one rethrown, whichever came first.
TEST(RunInOrder, AFailureDeliversWhatCameBeforeItAndIsRethrown) {
    for (const int threads : {1, 4}) {
        std::vector<std::size_t> delivered;
        std::atomic<std::size_t> started{0};
        try {
            runInOrder(
                100, threads, 8,
                [&](std::size_t j) {
                    ++started;
                    if (j == 20) throw std::runtime_error("twenty");
                    scriptedPause(j);
                    if (j == 12) throw std::runtime_error("twelve");
                },
                [&](std::size_t from, std::size_t to) {
                    for (std::size_t j = from; j < to; ++j) delivered.push_back(j);
                });
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& failure) {
            EXPECT_STREQ(failure.what(), "twelve");
        }
        std::vector<std::size_t> expected(12);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(delivered, expected) << threads << " threads";
        EXPECT_LT(started.load(), 40u);
    }
    // A delivery that fails (a full disk, say) ends the run the same way.
    std::size_t calls = 0;
    EXPECT_THROW(runInOrder(
                     50, 3, 4, [](std::size_t j) { scriptedPause(j); },
                     [&](std::size_t, std::size_t to) {
                         ++calls;
                         if (to > 10) throw std::runtime_error("disk full");
                     }),
                 std::runtime_error);
    EXPECT_GE(calls, 1u);
}

// The points the program runs: a shard's share from where an interrupted run
// stopped, delivered in order with their indices in the whole run; a failing point
// ends the run after the points before it, named.
TEST(RunPointsInOrder, DeliversTheSelectedPointsAndNamesTheFirstFailing) {
    const RunSettings settings{10, 2, 0, Algorithm::Metropolis};
    const PointGrid temperatures(ValueSteps(1.0, 0.5, 7), ValueSteps(0.0, 0.0, 1), {4});
    std::vector<std::size_t> indices;
    std::vector<std::string> texts;
    const auto collect = [&](const std::vector<FinishedPoint>& ready) {
        for (const FinishedPoint& done : ready) {
            indices.push_back(done.index);
            texts.push_back(done.point.temperatureText);
        }
    };
    // Shard 1/3 has the points 1, 4; the first is done already.
    runPointsInOrder({.settings = settings, .points = temperatures, .shard = {1, 3}, .first = 1, .count = 1, .runSeed = 7,
                      .threads = 2},
                     collect);
    EXPECT_EQ(indices, std::vector<std::size_t>{4});
    EXPECT_EQ(texts, std::vector<std::string>{"3"});

    indices.clear();
    const PointGrid fields(ValueSteps(1.0, 0.0, 1), ValueSteps(0.0, 1e200, 4), {4});
    try {
        runPointsInOrder({.settings = settings, .points = fields, .count = 4, .runSeed = 1, .threads = 2}, collect);
        ADD_FAILURE() << "no failure";
    } catch (const PointFailure& failure) {
        EXPECT_STREQ(failure.what(), "point 1 (size 4, temperature 1, field 1E200): Floating point overflow");
    }
    EXPECT_EQ(indices, std::vector<std::size_t>{0});
}

}  // namespace
}  // namespace ising::batch::run
