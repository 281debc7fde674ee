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

namespace ising::batch::analysis {
namespace {

// Generalised least squares against closed forms: a straight line with
// independent errors is GSL's weighted line; a constant through two correlated
// values is 1^T C^-1 y / 1^T C^-1 1 with variance 1 / 1^T C^-1 1; a law that is not
// linear in its parameters is found from a start off its values.
TEST(Fitting, FitsAModelByGeneralisedLeastSquares) {
    const std::vector<double> x = {1.0, 2.0, 3.0, 4.0}, y = {1.1, 2.9, 5.2, 6.8}, sigma = {0.1, 0.2, 0.15, 0.3};
    Covariance independent(4, std::vector<double>(4, 0.0));
    for (std::size_t k = 0; k < 4; ++k) independent[k][k] = sigma[k] * sigma[k];
    const Model line = [](const std::vector<double>& p, double v) { return p[0] + p[1] * v; };
    const ModelFit fit = fitModel(line, x, y, independent, {0.0, 0.0});
    const LineFit gsl = fitLine(x, y, sigma);
    ASSERT_TRUE(fit.converged);
    EXPECT_NEAR(fit.parameters[0], gsl.intercept, 1e-8);
    EXPECT_NEAR(fit.parameters[1], gsl.slope, 1e-8);
    EXPECT_NEAR(fit.chiSquared, gsl.chiSquared, 1e-8);
    EXPECT_NEAR(fit.covariance[0][0], gsl.interceptVariance, 1e-8);
    EXPECT_NEAR(fit.covariance[0][1], gsl.covariance, 1e-8);
    EXPECT_EQ(fit.degreesOfFreedom, 2);

    // C = [[1, 0.5], [0.5, 2]]: C^-1 = [[2, -0.5], [-0.5, 1]] / 1.75.
    const Covariance correlated = {{1.0, 0.5}, {0.5, 2.0}};
    const Model constant = [](const std::vector<double>& p, double) { return p[0]; };
    const ModelFit mean = fitModel(constant, {0.0, 1.0}, {1.0, 2.0}, correlated, {0.0});
    ASSERT_TRUE(mean.converged);
    EXPECT_NEAR(mean.parameters[0], (1.5 * 1.0 + 0.5 * 2.0) / 2.0, 1e-9);
    EXPECT_NEAR(mean.covariance[0][0], 1.75 / 2.0, 1e-9);
    // Residuals (-0.25, 0.75).
    EXPECT_NEAR(mean.chiSquared, (2.0 * 0.25 * 0.25 + 2.0 * 0.5 * 0.25 * 0.75 + 0.75 * 0.75) / 1.75, 1e-9);

    // 2 L^1.75 (1 - 3 L^-2) at L = 4 ... 64, from a start at a pure power law.
    const Model corrected = [](const std::vector<double>& p, double L) {
        return p[0] * std::pow(L, p[1]) * (1.0 + p[2] / (L * L));
    };
    std::vector<double> sizes, values;
    for (double L = 4; L <= 64; L *= 2) {
        sizes.push_back(L);
        values.push_back(2.0 * std::pow(L, 1.75) * (1.0 - 3.0 / (L * L)));
    }
    Covariance small(sizes.size(), std::vector<double>(sizes.size(), 0.0));
    for (std::size_t k = 0; k < sizes.size(); ++k) small[k][k] = 1e-6 * values[k] * values[k];
    const ModelFit law = fitModel(corrected, sizes, values, small, {1.0, 2.0, 0.0});
    ASSERT_TRUE(law.converged);
    EXPECT_NEAR(law.parameters[1], 1.75, 1e-6);
    EXPECT_NEAR(law.parameters[2], -3.0, 1e-4);
    EXPECT_LT(law.chiSquared, 1e-10);
}

TEST(Fitting, RefusesAModelFitItCannotMake) {
    const Model line = [](const std::vector<double>& p, double v) { return p[0] + p[1] * v; };
    // Fewer points than parameters; a covariance that is not positive definite.
    EXPECT_THROW(fitModel(line, {1.0}, {1.0}, {{1.0}}, {0.0, 0.0}), std::invalid_argument);
    EXPECT_THROW(fitModel(line, {1.0, 2.0}, {1.0, 2.0}, {{1.0, 2.0}, {2.0, 1.0}}, {0.0, 0.0}), std::invalid_argument);
}

}  // namespace
}  // namespace ising::batch::analysis
