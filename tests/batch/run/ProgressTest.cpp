#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "batch/run/Progress.h"

using ising::batch::run::ProgressBar;
using ising::batch::run::TimeLeft;

namespace {

// A run played back on recorded timings: each point's time is its cost at one
// thread's pace with a seeded spread of ±30 %; `threads` points run at once, taken
// in order. Every simulated second the running points report their share and the
// estimate is held against the time actually left.
struct Playback {
    std::vector<double> costs;
    int threads = 2;
    std::size_t done = 0;  // points an earlier run finished

    // The worst ratio (estimate / truth, or its inverse) once a tenth of the work is done.
    double worstRatio() const {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> spread(0.7, 1.3);
        std::vector<double> seconds(costs.size());
        for (std::size_t j = 0; j < costs.size(); ++j) seconds[j] = costs[j] * 1e-6 * spread(random);
        // Start and end of each point.
        std::vector<double> start(costs.size()), end(costs.size());
        std::vector<double> free(static_cast<std::size_t>(threads), 0.0);
        for (std::size_t j = done; j < costs.size(); ++j) {
            auto thread = std::min_element(free.begin(), free.end());
            start[j] = *thread;
            end[j] = *thread += seconds[j];
        }
        const double finish = *std::max_element(free.begin(), free.end());
        TimeLeft left(costs, done, static_cast<std::size_t>(threads));
        double worst = 1.0;
        for (double now = 1.0; now < finish; now += 1.0) {
            for (std::size_t j = done; j < costs.size(); ++j)
                if (start[j] < now) left.progress(j, std::min(1.0, (now - start[j]) / seconds[j]));
            if (left.shareDone() - shareBefore() < 0.1 * (1 - shareBefore())) continue;
            const auto estimate = left.seconds(now);
            if (!estimate) return 1e9;
            const double truth = finish - now;
            worst = std::max({worst, *estimate / truth, truth / *estimate});
        }
        return worst;
    }

    // The share of the work an earlier run did.
    double shareBefore() const {
        double all = 0, before = 0;
        for (std::size_t j = 0; j < costs.size(); ++j) (j < done ? before : all) += costs[j];
        return before / (before + all);
    }
};

// Costs L^2 x sweeps for sizes in the order given, `temperatures` points each.
std::vector<double> costsOf(const std::vector<int>& sizes, int temperatures, double sweeps) {
    std::vector<double> costs;
    for (const int size : sizes)
        for (int t = 0; t < temperatures; ++t) costs.push_back(double(size) * size * sweeps);
    return costs;
}

}  // namespace

// Points differ by L^2 x sweeps: an average per point is wrong by several times
// in such runs, the cost-weighted estimate stays within 1.5 x of the time left
// once a tenth of the work is done.
TEST(TimeLeft, HoldsWithinOneAndAHalfTimesOfTheTimeLeftInMixedRuns) {
    const struct {
        const char* name;
        Playback run;
    } cases[] = {
        {"sizes 64, 128, 256 on 2 threads", {costsOf({64, 128, 256}, 7, 20000), 2}},
        {"sizes 256, 128, 64 on 2 threads", {costsOf({256, 128, 64}, 7, 20000), 2}},
        {"sizes 32 to 512 on 4 threads", {costsOf({32, 64, 128, 256, 512}, 5, 4000), 4}},
        {"one point of L = 1024", {costsOf({1024}, 1, 2000), 1}},
        {"resumed after 10 of 21 points", {costsOf({64, 128, 256}, 7, 20000), 2, 10}},
    };
    for (const auto& [name, run] : cases) EXPECT_LT(run.worstRatio(), 1.5) << name;
}

TEST(TimeLeft, SaysNothingBeforeWorkIsDoneAndCountsEarlierRunsAsDone) {
    TimeLeft left({100, 300, 600}, 1);
    EXPECT_DOUBLE_EQ(left.shareDone(), 0.1);
    EXPECT_FALSE(left.seconds(5.0).has_value());
    left.progress(1, 0.5);  // 150 of 900 left-over units in 5 s
    EXPECT_DOUBLE_EQ(left.shareDone(), 0.25);
    ASSERT_TRUE(left.seconds(5.0).has_value());
    EXPECT_DOUBLE_EQ(*left.seconds(5.0), 5.0 / 150 * 750);
    left.progress(1, 0.25);  // shares never go back
    EXPECT_DOUBLE_EQ(left.shareDone(), 0.25);
    left.finished(1);
    left.finished(2);
    EXPECT_DOUBLE_EQ(left.shareDone(), 1.0);
    EXPECT_FALSE(left.seconds(9.0).has_value());
}

TEST(ProgressBar, LineShowsPointsShareAndTimeLeft) {
    EXPECT_EQ(ProgressBar::line(5, 20, 0.31, 63.4), "[######--------------] 5/20 points, 31 %, about 1:03 left");
    EXPECT_EQ(ProgressBar::line(0, 1, 0.5, 3725.0), "[##########----------] 0/1 points, 50 %, about 1:02:05 left");
    EXPECT_EQ(ProgressBar::line(3, 3, 1.0, std::nullopt), "[####################] 3/3 points, 100 %");
}
