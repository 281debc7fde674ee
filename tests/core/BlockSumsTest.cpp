// The block accumulator that both the desktop program's measurement and
// ising-batch's own lattices use.
#include <gtest/gtest.h>

#include <vector>

#include "core/BlockSums.h"
#include "tests/core/CoreTestSupport.h"

namespace ising {
namespace {

using testing::failureOf;

TEST(BlockSums, MeansOfAKnownSeries) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> sweeps;  // (E, M) after each
        std::int32_t nSquared;
        BlockMeans expected;
    };
    const Case cases[] = {
        // 2 x 2 lattice: E = -8, M = 4 (all up), then E = 0, M = 2 (one down).
        {"TwoSweeps", {{-8, 4}, {0, 2}}, 4, {-1.0, 2.0, 0.75, 0.625}},
        {"OneSweep", {{-2, -1}}, 1, {-2.0, 4.0, -1.0, 1.0}},
        {"ThreeSweepsOnNine", {{-18, 9}, {-18, 9}, {-6, 3}}, 9, {-14.0 / 9, 228.0 / 81, 7.0 / 9, 19.0 / 27}},
    };
    for (const Case& c : cases) {
        BlockSums sums;
        for (const auto& [e, m] : c.sweeps) addSweep(sums, e, m);
        const BlockMeans means =
            blockMeans(sums, blockNorm(static_cast<std::int32_t>(c.sweeps.size()), c.nSquared), c.nSquared);
        EXPECT_DOUBLE_EQ(means.energy, c.expected.energy) << c.name;
        EXPECT_DOUBLE_EQ(means.energySquared, c.expected.energySquared) << c.name;
        EXPECT_DOUBLE_EQ(means.magnetisation, c.expected.magnetisation) << c.name;
        EXPECT_DOUBLE_EQ(means.magnetisationSquared, c.expected.magnetisationSquared) << c.name;
    }
}

TEST(BlockSums, ASumBeyondTheDoubleRangeFailsBeforeItIsStored) {
    BlockSums sums;
    addSweep(sums, 1.0, 2.0);
    EXPECT_EQ(failureOf([&] { addSweep(sums, 1e200, 3.0); }), "Floating point overflow");
    EXPECT_EQ(sums.SumE, 1.0 + 1e200);  // formed before the square failed
    EXPECT_EQ(sums.SumE2, 1.0);
    EXPECT_EQ(sums.SumM, 2.0);
    EXPECT_EQ(failureOf([&] { (void)blockNorm(0, 16); }), "Floating point division by zero");
}

}  // namespace
}  // namespace ising
