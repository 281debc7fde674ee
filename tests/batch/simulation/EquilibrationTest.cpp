// The convergence verdict on real runs: equilibrated points pass with every
// algorithm, and a random start quenched far below T_c and measured at once is
// caught drifting.
#include <gtest/gtest.h>

#include <string>

#include "batch/simulation/PointRun.h"
#include "core/NumberFormat.h"
#include "tests/batch/simulation/RunLengths.h"

namespace ising::batch::simulation {
namespace {

using Verdict = analysis::Convergence::Verdict;

PointParameters point(double t, double h, std::int32_t size) {
    return {plainRealFormat(t), plainRealFormat(h), t, h, size};
}

class Equilibration : public ::testing::TestWithParam<Algorithm> {};

TEST_P(Equilibration, AnEquilibratedPointIsNotFlagged) {
    // Ordered, critical and disordered, with and without a field; below T_c at H = 0
    // single flips reverse M rarely, which the verdict leaves aside.
    struct Case {
        double t, h;
        std::int32_t size;
    };
    const Case cases[] = {{1.8, 0.0, 8}, {2.27, 0.0, 12}, {2.6, 0.3, 8}, {3.5, -0.1, 16}};
    const RunSettings settings{1000 / RunShortening, 40, 10, GetParam()};
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE("L=" + std::to_string(c.size) + " T=" + plainRealFormat(c.t) + " H=" + plainRealFormat(c.h));
        const analysis::PointSummary run = runPoint(settings, point(c.t, c.h, c.size), 300 + k);
        EXPECT_EQ(run.convergence.verdict, Verdict::Converged)
            << analysis::DriftMomentNames[static_cast<std::size_t>(run.convergence.moment)] << " t = " << run.convergence.t;
        EXPECT_EQ(run.convergence.compared, c.h != 0.0 ? 7 : 6);
    }
    // Fewer than 8 blocks give no verdict.
    EXPECT_EQ(runPoint({100, 7, 2, GetParam()}, point(2.5, 0.0, 8), 5).convergence.verdict, Verdict::TooFewBlocks);
}

INSTANTIATE_TEST_SUITE_P(EveryAlgorithm, Equilibration,
                         ::testing::Values(Algorithm::Metropolis, Algorithm::Checkerboard, Algorithm::Wolff),
                         [](const auto& info) { return std::string(algorithmName(info.param)); });

TEST(Equilibration, ARandomStartMeasuredAtOnceFarBelowTcDrifts) {
    // The domains of a random start coarsen over thousands of local sweeps: the 400
    // (Metropolis, L = 64) or 200 (checkerboard, L = 128) sweeps measured are all
    // relaxation, and more order shows in the second half. (Wolff orders such a
    // lattice within a few sweeps.)
    struct Case {
        Algorithm algorithm;
        std::int32_t size, sweeps;
    };
    for (const Case& c : {Case{Algorithm::Metropolis, 64, 10}, Case{Algorithm::Checkerboard, 128, 5}}) {
        SCOPED_TRACE(std::string(algorithmName(c.algorithm)));
        const analysis::PointSummary run = runPoint({c.sweeps, 40, 0, c.algorithm}, point(1.5, 0.0, c.size), 3);
        const analysis::Convergence& verdict = run.convergence;
        EXPECT_EQ(verdict.verdict, Verdict::Drifted);
        EXPECT_LT(verdict.p, analysis::FamilyWiseRate / 6);
        EXPECT_EQ(verdict.compared, 6);
        EXPECT_NE(verdict.moment, analysis::DriftMoment::Magnetisation);
    }
}

}  // namespace
}  // namespace ising::batch::simulation
