#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "tests/support/ExactIsing.h"
#include "batch/analysis/Observables.h"

namespace ising::batch::analysis {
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
            moments.add(offset + energies[b][s], magnetisations[b][s], 0.0);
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
    double meanA = 0, meanM2 = 0, meanM4 = 0;
    for (double a : allA) {
        meanA += a / allA.size();
        meanM2 += a * a / allA.size();
        meanM4 += a * a * a * a / allA.size();
    }
    EXPECT_NEAR(summary.absM.value, meanA / 100, 1e-15);
    EXPECT_NEAR(summary.m4.value, meanM4 / 1e8, 1e-15);
    EXPECT_NEAR(summary.binder.value, 1.0 - meanM4 / (3.0 * meanM2 * meanM2), 1e-14);
    EXPECT_GT(summary.c.error, 0.0);
    EXPECT_GT(summary.chi.error, 0.0);
    EXPECT_GT(summary.m4.error, 0.0);
    EXPECT_GT(summary.binder.error, 0.0);
}

// tau of an AR(1) series x' = phi x + noise, whose autocorrelation is phi^t, so that
// tau = 1/2 + phi / (1 - phi) = (1 + phi) / (2 (1 - phi)); phi = 0 is an independent
// series (tau = 1/2). Long series pass through the bins; a capacity beyond the length
// keeps every value. The tolerance is 4 statistical errors of the estimate, sqrt(2 (2W
// + 1) / n) tau for a window of W values over n: W = 6 tau over every value, or over
// the bins (at least capacity / 2 of them) a window of at least 3.
TEST(CorrelationTime, OfAnAutoregressiveSeriesIsItsExactValue) {
    struct Case {
        const char* name;
        double phi;
        std::size_t capacity;
        std::int64_t length;
    };
    const Case cases[] = {
        {"independent, binned", 0.0, 8192, 1'000'003},
        {"independent, every value", 0.0, 1 << 17, 100'000},
        {"phi 0.5, binned", 0.5, 8192, 1'000'000},
        {"phi 0.9, binned", 0.9, 8192, 1'000'000},
        {"phi 0.9, every value", 0.9, 1 << 21, 1'000'000},
        // Bins of 256 to 512 values, a few tau wide: the window over bins matters.
        {"phi 0.99, bins near tau", 0.99, 8192, 3'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 engine(12345);
        std::normal_distribution<double> noise;
        CorrelationTime series(c.capacity);
        // An offset far above the fluctuations, as the energy of a large lattice has.
        double x = 0.0;
        for (std::int64_t k = 0; k < c.length; ++k) {
            x = c.phi * x + noise(engine);
            series.add(1e4 + x);
        }
        EXPECT_LE(series.bins(), c.capacity);
        EXPECT_GE(series.count(), c.length - series.width());
        const double exact = (1.0 + c.phi) / (2.0 * (1.0 - c.phi));
        const double relative = std::max(std::sqrt(2.0 * (12.0 * exact + 1.0) / static_cast<double>(c.length)),
                                         std::sqrt(2.0 * 7.0 * 2.0 / static_cast<double>(c.capacity)));
        EXPECT_NEAR(series.integratedTime(), exact, 4.0 * relative * exact);
    }
}

// The per-sweep hook's series run on over the blocks: an AR(1) energy with tau =
// 19.5 fed in blocks of 5 sweeps, each block started with clear(), has the time of
// the whole series (within 4 statistical errors of the binned estimate, as above).
TEST(SweepMoments, CorrelationTimesSpanTheBlocks) {
    std::mt19937_64 engine(99);
    std::normal_distribution<double> noise;
    SweepMoments moments;
    moments.setReference(-1000.0, 0.0);
    double x = 0.0;
    for (int block = 0; block < 20'000; ++block) {
        moments.clear();
        for (int sweep = 0; sweep < 5; ++sweep) {
            x = 0.95 * x + noise(engine);
            moments.add(-1000.0 + x, 7.0, 0.0);
        }
    }
    const CorrelationTimes tau = moments.correlationTimes();
    EXPECT_NEAR(tau.energy, 19.5, 4.0 * std::sqrt(28.0 / 8192.0) * 19.5);
    EXPECT_DOUBLE_EQ(tau.absMagnetisation, 0.5);
}

TEST(CorrelationTime, OfASeriesWithoutFluctuationIsOneHalf) {
    CorrelationTime series(16);
    for (int k = 0; k < 1000; ++k) series.add(-512.0);
    EXPECT_DOUBLE_EQ(series.integratedTime(), 0.5);
    EXPECT_TRUE(series.estimated());
}

// Too short a series says so instead of giving a time of 0 (two values).
TEST(CorrelationTime, SaysWhenItCannotBeEstimated) {
    const auto of = [](const std::vector<double>& values) {
        CorrelationTime series;
        for (const double v : values) series.add(v);
        return series;
    };
    EXPECT_FALSE(of({}).estimated());
    EXPECT_FALSE(of({3.0}).estimated());
    const CorrelationTime two = of({1.0, 2.0});
    EXPECT_DOUBLE_EQ(two.integratedTime(), 0.0);
    EXPECT_FALSE(two.estimated());
    std::mt19937_64 engine(5);
    std::normal_distribution<double> noise;
    std::vector<double> independent;
    for (int k = 0; k < 2000; ++k) independent.push_back(noise(engine));
    EXPECT_TRUE(of(independent).estimated());
}

TEST(ExactEnumeration, MatchesHandCountsOnA3By3Lattice) {
    // At infinite-like temperature every state is equally likely: <E> = 0, <M> = 0,
    // and in a strong field at low temperature the lattice is all up.
    const oracle::Averages hot = oracle::enumerate(3, 1e9, 0.0);
    EXPECT_NEAR(hot.e, 0.0, 1e-6);
    EXPECT_NEAR(hot.m, 0.0, 1e-12);
    const oracle::Averages cold = oracle::enumerate(3, 0.05, 1.0);
    EXPECT_NEAR(cold.e, -3.0, 1e-9);  // 2 bonds and 1 field unit per site
    EXPECT_NEAR(cold.m, 1.0, 1e-9);
}

}  // namespace
}  // namespace ising::batch::analysis
