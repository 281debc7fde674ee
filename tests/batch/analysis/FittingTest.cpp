// The fits' verdicts: the p-value of a chi^2 against tabulated quantiles.
#include <gtest/gtest.h>

#include <cmath>

#include "batch/analysis/Fitting.h"

namespace ising::batch::analysis {
namespace {

TEST(Fitting, GivesThePValueOfAChiSquared) {
    const struct {
        double chiSquared;
        int dof;
        double p;
    } cases[] = {{3.841459, 1, 0.05}, {6.634897, 1, 0.01}, {9.210340, 2, 0.01}, {2.0, 2, std::exp(-1.0)},
                 {0.0, 3, 1.0},       {23.20925, 10, 0.01}};
    for (const auto& c : cases) EXPECT_NEAR(chiSquaredPValue(c.chiSquared, c.dof), c.p, 1e-6) << c.chiSquared << ", " << c.dof;
    // Without degrees of freedom there is nothing to test.
    EXPECT_TRUE(std::isnan(chiSquaredPValue(0.0, 0)));
    EXPECT_TRUE(std::isnan(chiSquaredPValue(1.0, -1)));
}

}  // namespace
}  // namespace ising::batch::analysis
