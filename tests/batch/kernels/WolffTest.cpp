#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "batch/kernels/Wolff.h"
#include "core/ModelRules.h"
#include "core/RandomStream.h"

namespace ising::batch::kernels {
namespace {

#ifdef ISING_BATCH_SHORT_RUNS
constexpr bool ShortRuns = true;  // Debug and sanitizer builds
#else
constexpr bool ShortRuns = false;
#endif

constexpr double CriticalTemperature = 2.269185314213022;

ColourLattice randomLattice(std::int32_t size, RandomStream& stream) {
    ColourLattice lattice(size);
    stream.seed(12345);
    lattice.fillRandom(stream);
    return lattice;
}

// The documented cluster grown plainly: coordinates, a list of members, a branch
// for every test, and the stream's own nextInt and nextReal.
class PlainWolff {
public:
    PlainWolff(ColourLattice& lattice, double t, double h, const RandomStream& stream)
        : lattice_(lattice),
          bond_(bondProbability(1.0, t)),
          ghost_(bondProbability(std::fabs(h), t)),
          field_(h),
          stream_(stream) {}

    std::int64_t cluster() {
        const std::int32_t n = lattice_.size();
        const std::int32_t i = stream_.nextInt(n), j = stream_.nextInt(n);
        const std::int8_t spin = lattice_.spin(i, j);
        const bool aligned = spin * field_ > 0.0;
        std::vector<bool> member(static_cast<std::size_t>(n) * n, false);
        const auto in = [&](std::int32_t x, std::int32_t y) { return member[static_cast<std::size_t>(y) * n + x]; };
        std::vector<std::pair<std::int32_t, std::int32_t>> members{{i, j}};
        member[static_cast<std::size_t>(j) * n + i] = true;
        bool reached = aligned && stream_.nextReal() < ghost_;
        for (std::size_t m = 0; m < members.size() && !reached; ++m) {
            const auto [x, y] = members[m];
            const std::pair<std::int32_t, std::int32_t> around[4] = {
                {previousOf(x, n), y}, {nextOf(x, n), y}, {x, previousOf(y, n)}, {x, nextOf(y, n)}};
            for (const auto& [u, v] : around) {
                if (in(u, v) || lattice_.spin(u, v) != spin || !(stream_.nextReal() < bond_)) continue;
                member[static_cast<std::size_t>(v) * n + u] = true;
                members.emplace_back(u, v);
                if (aligned && stream_.nextReal() < ghost_) {
                    reached = true;
                    break;
                }
            }
        }
        if (!reached)
            for (const auto& [x, y] : members) lattice_.set(x, y, static_cast<std::int8_t>(-spin));
        return static_cast<std::int64_t>(members.size());
    }

private:
    ColourLattice& lattice_;
    double bond_, ghost_, field_;
    RandomStream stream_;
};

// Sizes that wrap specially (1: the site is its own neighbour; 2: every neighbour
// twice; 3 and 7 and 33, odd: neighbours of one colour across the edges), even ones,
// and fields of both signs that are not whole numbers, so that a wrong sign, a
// missed neighbour or a draw taken out of turn shows at once.
struct Case {
    int size;
    double t, h;
};
const Case Cases[] = {{1, 2.0, 0.0},  {1, 1.0, -0.5}, {2, 2.0, 0.3},      {3, 1.5, -0.7},
                      {7, 2.27, 0.0}, {7, 3.0, 0.45}, {16, 1.8, -0.2},    {33, CriticalTemperature, 0.0},
                      {64, 2.27, 0.05}, {64, 1.2, -1.5}};

std::string caseName(const Case& c) {
    return "N=" + std::to_string(c.size) + " T=" + std::to_string(c.t) + " H=" + std::to_string(c.h);
}

// Cluster by cluster the same sites, sizes and draws as the plain cluster, and B and
// M kept current.
TEST(WolffUpdate, GrowsThePlainClustersAndKeepsBondSumAndMagnetisationCurrent) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(caseName(c));
        RandomStream stream;
        ColourLattice lattice = randomLattice(c.size, stream);
        ColourLattice plainLattice = randomLattice(c.size, stream);
        WolffUpdate wolff(lattice, c.t, c.h, stream);
        PlainWolff plain(plainLattice, c.t, c.h, stream);
        std::int64_t largest = 0;
        for (int k = 0; k < 400; ++k) {
            const std::int64_t size = wolff.cluster();
            ASSERT_EQ(size, plain.cluster()) << "cluster " << k;
            ASSERT_TRUE(lattice.sameSpins(plainLattice)) << "after cluster " << k;
            ASSERT_EQ(wolff.totals(), lattice.count()) << "after cluster " << k;
            largest = std::max(largest, size);
        }
        EXPECT_GT(wolff.flippedSpins(), 0);
        if (c.size > 2) {
            EXPECT_GT(largest, 1);
        }
    }
}

TEST(WolffUpdate, FlipsNSquaredSpinsPerSweepOnAverageWithoutField) {
    for (const double t : {1.5, 2.27, 4.0}) {
        SCOPED_TRACE("T=" + std::to_string(t));
        RandomStream stream;
        ColourLattice lattice = randomLattice(20, stream);
        WolffUpdate wolff(lattice, t, 0.0, stream);
        // Calibrating: the excess of the last cluster is carried over, so the total
        // is within one lattice of sweeps * N^2.
        constexpr int sweeps = 300;
        for (int s = 0; s < sweeps; ++s) wolff.sweep();
        EXPECT_GE(wolff.flippedSpins(), sweeps * 400);
        EXPECT_LT(wolff.flippedSpins(), (sweeps + 1) * 400);
        // Frozen: a fixed number of clusters per sweep that flips N^2 on average.
        wolff.freeze();
        ASSERT_TRUE(wolff.frozen());
        wolff.resetCounts();
        for (int s = 0; s < sweeps; ++s) wolff.sweep();
        EXPECT_EQ(wolff.clusters(), sweeps * wolff.clustersPerSweep());
        EXPECT_NEAR(static_cast<double>(wolff.flippedSpins()) / (sweeps * 400.0), 1.0, 0.2);
    }
}

// The work of a measured sweep does not depend on how long the run calibrated: from
// a random start at the critical temperature, with no discarded block, one and
// sixteen of ten sweeps each (as --discard 0, 1 and 16 with --sweeps 10), the
// measured sweeps flip N^2 spins within a factor of 1.6, and the three agree within
// a factor of 1.6. Counted, not timed; the seeds are fixed.
TEST(WolffUpdate, MeasuredSweepsFlipAboutNSquaredSpinsWhateverTheDiscard) {
    for (const std::int32_t size : ShortRuns ? std::vector<std::int32_t>{8, 32, 64}
                                             : std::vector<std::int32_t>{8, 32, 128, 256}) {
        const double sites = static_cast<double>(size) * size;
        std::vector<double> perSweep;
        for (const int discarded : {0, 10, 160}) {
            SCOPED_TRACE("N=" + std::to_string(size) + ", " + std::to_string(discarded) + " sweeps discarded");
            RandomStream stream;
            ColourLattice lattice = randomLattice(size, stream);
            WolffUpdate wolff(lattice, CriticalTemperature, 0.0, stream);
            for (int s = 0; s < discarded; ++s) wolff.sweep();
            wolff.freeze();
            wolff.resetCounts();
            constexpr int measured = 100;
            for (int s = 0; s < measured; ++s) wolff.sweep();
            perSweep.push_back(static_cast<double>(wolff.flippedSpins()) / measured / sites);
            EXPECT_GT(perSweep.back(), 1.0 / 1.6);
            EXPECT_LT(perSweep.back(), 1.6);
        }
        const auto [least, most] = std::minmax_element(perSweep.begin(), perSweep.end());
        EXPECT_LT(*most / *least, 1.6) << "N=" << size;
    }
}

TEST(WolffUpdate, InAStrongFieldAlignedClustersStayAndOpposedSpinsTurn) {
    // At low temperature in a strong field almost every aligned cluster reaches the
    // ghost and stays; the few opposed spins turn. A lattice started all down in a
    // positive field must end up nearly all up.
    RandomStream stream;
    stream.seed(12345);
    ColourLattice lattice(10);
    lattice.fill(-1);
    WolffUpdate wolff(lattice, 1.0, 2.0, stream);
    ASSERT_EQ(wolff.totals().magnetisation, -100);
    for (int s = 0; s < 50; ++s) wolff.sweep();
    EXPECT_GT(wolff.totals().magnetisation, 90);
    EXPECT_EQ(wolff.totals(), lattice.count());
}

}  // namespace
}  // namespace ising::batch::kernels
