// The verdict on a point's blocks, on blocks made up so that the answer is known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/analysis/Convergence.h"
#include "batch/analysis/Observables.h"
#include "core/RandomStream.h"

namespace ising::batch::analysis {
namespace {

using Verdict = Convergence::Verdict;

// `count` blocks of a lattice of 16 sites whose every moment scatters by 1 % about
// a fixed value (seeded), each block passed through `change` (its index, the block).
template <class Change>
std::vector<BlockRecord> blocksOf(std::size_t count, std::uint64_t seed, Change change) {
    RandomStream draws;
    draws.seed(seed);
    std::vector<BlockRecord> blocks(count);
    for (std::size_t k = 0; k < count; ++k) {
        const auto near = [&](double value) { return value * (1.0 + 0.02 * (draws.nextReal() - 0.5)); };
        BlockRecord& block = blocks[k];
        block.energy = near(-1.5);
        block.energySquared = near(2.3);
        block.magnetisation = near(0.3);
        block.magnetisationSquared = near(0.4);
        block.meanAbsM = near(10.0);
        block.meanM4 = near(40000.0);
        block.meanF = near(20.0);
        change(k, block);
    }
    return blocks;
}
const auto unchanged = [](std::size_t, BlockRecord&) {};

TEST(Convergence, BlocksOfOneDistributionPassAndAStepInAnyMomentIsNamed) {
    // A step of 2 % in any one moment over the second half (twice a block's largest
    // deviation, some ten times the halves' combined error) is found and named.
    struct Case {
        double BlockRecord::*member;
        DriftMoment moment;
        bool inField;
    };
    const Case cases[] = {
        {&BlockRecord::energy, DriftMoment::Energy, false},
        {&BlockRecord::energySquared, DriftMoment::EnergySquared, false},
        {&BlockRecord::meanAbsM, DriftMoment::AbsMagnetisation, false},
        {&BlockRecord::magnetisationSquared, DriftMoment::MagnetisationSquared, false},
        {&BlockRecord::meanM4, DriftMoment::MagnetisationFourth, false},
        {&BlockRecord::meanF, DriftMoment::FourierPower, false},
        {&BlockRecord::magnetisation, DriftMoment::Magnetisation, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(DriftMomentNames[static_cast<std::size_t>(c.moment)]));
        const auto stepped = blocksOf(40, 3, [&](std::size_t k, BlockRecord& block) {
            if (k >= 20) block.*c.member *= 1.02;
        });
        const Convergence drifted = convergenceOf(stepped, 16.0, c.inField);
        EXPECT_EQ(drifted.verdict, Verdict::Drifted);
        EXPECT_EQ(drifted.moment, c.moment);
        EXPECT_EQ(drifted.compared, c.inField ? 7 : 6);
        EXPECT_NEAR(drifted.secondHalf / drifted.firstHalf, 1.02, 0.005);
        EXPECT_GT(std::fabs(drifted.t), 5.0);
        EXPECT_LT(drifted.p, FamilyWiseRate / drifted.compared);
        EXPECT_EQ(verdictName(drifted.verdict), "no");
    }
    const Convergence steady = convergenceOf(blocksOf(40, 3, unchanged), 16.0, true);
    EXPECT_EQ(steady.verdict, Verdict::Converged);
    EXPECT_EQ(verdictName(steady.verdict), "yes");
    EXPECT_GT(steady.p, FamilyWiseRate / 7);
}

TEST(Convergence, ReportsTheHalvesPerSiteAsTheColumnsDo) {
    const auto stepped = blocksOf(8, 5, [](std::size_t k, BlockRecord& block) { block.meanAbsM = k < 4 ? 8.0 : 12.0; });
    const Convergence drifted = convergenceOf(stepped, 16.0, false);
    EXPECT_EQ(drifted.moment, DriftMoment::AbsMagnetisation);
    EXPECT_DOUBLE_EQ(drifted.firstHalf, 0.5);
    EXPECT_DOUBLE_EQ(drifted.secondHalf, 0.75);
    // Both halves without scatter: t is infinite, p 0.
    EXPECT_EQ(drifted.p, 0.0);
    EXPECT_EQ(drifted.verdict, Verdict::Drifted);
}

TEST(Convergence, EdgesOfTheBlocksAndOfTheField) {
    // Below 8 blocks there is no verdict.
    EXPECT_EQ(convergenceOf(blocksOf(7, 1, unchanged), 16.0, false).verdict, Verdict::TooFewBlocks);
    EXPECT_EQ(verdictName(Verdict::TooFewBlocks), "too_few_blocks");
    EXPECT_EQ(convergenceOf({}, 16.0, false).verdict, Verdict::TooFewBlocks);
    EXPECT_EQ(convergenceOf(blocksOf(8, 1, unchanged), 16.0, false).verdict, Verdict::Converged);
    // Of an odd number the middle block is in neither half.
    const auto wildMiddle = blocksOf(41, 2, [](std::size_t k, BlockRecord& block) {
        if (k == 20) block.energy = 100.0;
    });
    EXPECT_EQ(convergenceOf(wildMiddle, 16.0, false).verdict, Verdict::Converged);
    // Blocks that never change (a frozen lattice) converged: 0 against 0 is no drift.
    const auto frozen = blocksOf(10, 1, [](std::size_t, BlockRecord& block) { block = BlockRecord{}; });
    EXPECT_EQ(convergenceOf(frozen, 16.0, true).verdict, Verdict::Converged);
    // At H = 0 the sign of M flipping between the halves is not a drift; in a field it is.
    const auto flipped = blocksOf(40, 4, [](std::size_t k, BlockRecord& block) {
        if (k >= 20) block.magnetisation = -block.magnetisation;
    });
    EXPECT_EQ(convergenceOf(flipped, 16.0, false).verdict, Verdict::Converged);
    const Convergence inField = convergenceOf(flipped, 16.0, true);
    EXPECT_EQ(inField.verdict, Verdict::Drifted);
    EXPECT_EQ(inField.moment, DriftMoment::Magnetisation);
}

}  // namespace
}  // namespace ising::batch::analysis
