#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/ExactIsing.h"
#include "tools/analysis/Statistics.h"

namespace ising::batch {
namespace {

TEST(MeanWithError, IsTheMeanAndTheStandardErrorOfTheMean) {
    // Values 1..5: mean 3, sample variance 2.5, standard error sqrt(2.5 / 5).
    const Estimate estimate = meanWithError({1, 2, 3, 4, 5});
    EXPECT_DOUBLE_EQ(estimate.value, 3.0);
    EXPECT_DOUBLE_EQ(estimate.error, std::sqrt(0.5));
    EXPECT_THROW(meanWithError({1.0}), std::invalid_argument);
}

TEST(Jackknife, OfTheMeanEqualsTheStandardError) {
    const std::vector<double> values = {0.3, -1.2, 2.5, 0.7, 0.1, 1.9};
    const Estimate direct = meanWithError(values);
    const Estimate jack = jackknife({values}, [](const std::vector<double>& mean) { return mean[0]; });
    EXPECT_DOUBLE_EQ(jack.value, direct.value);
    EXPECT_NEAR(jack.error, direct.error, 1e-14);
}

TEST(Jackknife, OfANonlinearFunctionMatchesAHandCalculation) {
    // f = <x^2> - <x>^2 over blocks of (x, x^2) means; three blocks.
    const std::vector<double> x = {1.0, 2.0, 4.0};
    const std::vector<double> x2 = {2.0, 5.0, 17.0};
    const auto f = [](const std::vector<double>& mean) { return mean[1] - mean[0] * mean[0]; };
    // Whole: 8 - (7/3)^2. Leave-one-out: (11 - 9) = 2, (9.5 - 6.25) = 3.25, (3.5 - 2.25) = 1.25.
    const Estimate estimate = jackknife({x, x2}, f);
    EXPECT_DOUBLE_EQ(estimate.value, 8.0 - 49.0 / 9.0);
    const double average = (2.0 + 3.25 + 1.25) / 3.0;
    const double squares = std::pow(2.0 - average, 2) + std::pow(3.25 - average, 2) + std::pow(1.25 - average, 2);
    EXPECT_NEAR(estimate.error, std::sqrt(2.0 / 3.0 * squares), 1e-12);
}

TEST(Summarise, GivesSpecificHeatAndSusceptibilityFromFluctuations) {
    // Per-sweep energies and magnetisations on a lattice with N = 10 at T = 2,
    // around a large offset that would ruin <E^2> - <E>^2 formed from raw sums.
    const double offset = 3.0e8;
    const std::vector<std::vector<double>> energies = {{1, 3}, {2, 6}, {0, 4}, {5, 1}};
    const std::vector<std::vector<double>> magnetisations = {{-10, 12}, {14, 8}, {-6, -12}, {10, 4}};
    std::vector<BlockRecord> blocks;
    SweepMoments moments;
    moments.setReference(offset + 2.0, 11.0);
    std::vector<double> allE, allA;
    for (std::size_t b = 0; b < energies.size(); ++b) {
        moments.clear();
        for (std::size_t s = 0; s < 2; ++s) {
            moments.add(offset + energies[b][s], magnetisations[b][s]);
            allE.push_back(energies[b][s]);
            allA.push_back(std::fabs(magnetisations[b][s]));
        }
        BlockRecord record;
        moments.fill(record);
        blocks.push_back(record);
    }
    const auto variance = [](const std::vector<double>& v) {
        double mean = 0, squares = 0;
        for (double x : v) mean += x / v.size();
        for (double x : v) squares += (x - mean) * (x - mean) / v.size();
        return squares;
    };
    const PointSummary summary = summarise(blocks, 10, 2.0);
    EXPECT_NEAR(summary.c.value, variance(allE) / (100 * 4.0), 1e-12);
    EXPECT_NEAR(summary.chi.value, variance(allA) / (100 * 2.0), 1e-12);
    double meanA = 0;
    for (double a : allA) meanA += a / allA.size();
    EXPECT_NEAR(summary.absM.value, meanA / 100, 1e-15);
    EXPECT_GT(summary.c.error, 0.0);
    EXPECT_GT(summary.chi.error, 0.0);
}

TEST(ExactEnumeration, MatchesHandCountsOnA3By3Lattice) {
    // At infinite-like temperature every state is equally likely: <E> = 0, <M> = 0,
    // and in a strong field at low temperature the lattice is all up.
    const exact::Averages hot = exact::enumerate(3, 1e9, 0.0);
    EXPECT_NEAR(hot.e, 0.0, 1e-6);
    EXPECT_NEAR(hot.m, 0.0, 1e-12);
    const exact::Averages cold = exact::enumerate(3, 0.05, 1.0);
    EXPECT_NEAR(cold.e, -3.0, 1e-9);  // 2 bonds and 1 field unit per site
    EXPECT_NEAR(cold.m, 1.0, 1e-9);
}

}  // namespace
}  // namespace ising::batch
