// The analyses tried for a scaling law, on made points with jackknife samples
// from Gaussian blocks (seeded): which is chosen, and the systematic error from
// the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "batch/fss/ScalingFits.h"

namespace ising::batch::fss {
namespace {

constexpr std::size_t Parts = 20;

// The samples of a mean of Parts blocks about `value` with standard error `error`:
// the mean of all blocks, and the means that leave out one block each.
Samples blockSamples(double value, double error, std::mt19937_64& random) {
    std::normal_distribution<double> block(value, error * std::sqrt(double(Parts)));
    std::vector<double> blocks(Parts);
    double sum = 0.0;
    for (double& b : blocks) sum += b = block(random);
    Samples samples = {sum / Parts};
    for (const double b : blocks) samples.push_back((sum - b) / (Parts - 1));
    return samples;
}

// ln Q at sizes 8 ... 128 for Q = L^1.75 (1 + b L^-2), each Q with a relative error.
ScalingPoints logPoints(double b, double relativeError, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    ScalingPoints points;
    for (std::int32_t L = 8; L <= 128; L *= 2) {
        points.sizes.push_back(L);
        points.x.push_back(std::log(double(L)));
        points.y.push_back(blockSamples(1.75 * std::log(double(L)) + std::log(1.0 + b / (L * L)), relativeError, random));
    }
    return points;
}

std::vector<TrialPlan> plans() {
    return {{powerLaw(1.0), 0}, {correctedPowerLaw(1.0, 2.0, false), 0}, {powerLaw(1.0), 1}, {powerLaw(1.0), 2}};
}

TEST(ScalingFits, ChoosesTheFirstGoodAnalysisAndTakesTheSpreadOfTheOthers) {
    const struct {
        const char* name;
        double b;
        const char* chosen;
        bool pureIsPoor;
    } cases[] = {// A pure power law: the first analysis fits, and the others agree with it.
                 {"pure", 0.0, "L^x", false},
                 // A strong correction: the pure law over all sizes is poor; the corrected one is chosen.
                 {"corrected", -20.0, "L^x(1+bL^-2)", true}};
    for (const auto& c : cases) {
        const ScalingPoints points = logPoints(c.b, 0.002, 11);
        const std::vector<Trial> trials = tryLaws(points, plans());
        ASSERT_EQ(trials.size(), 4u) << c.name;
        EXPECT_EQ(trials[2].description, "L^x from L=16");
        EXPECT_EQ(trials[3].sizes, (std::vector<std::int32_t>{32, 64, 128}));
        EXPECT_EQ(trials[0].verdict == FitVerdict::Poor, c.pureIsPoor) << c.name << ": p = " << trials[0].pValue;
        const Choice choice = choose(trials);
        const Trial& chosen = trials[choice.chosen];
        EXPECT_EQ(chosen.description, c.chosen) << c.name;
        EXPECT_EQ(chosen.verdict, FitVerdict::Good) << c.name;
        EXPECT_NEAR(chosen.estimate.value, 1.75, 3.0 * std::hypot(chosen.estimate.error, choice.systematic)) << c.name;
        EXPECT_GT(chosen.estimate.error, 0.0005) << c.name;
        EXPECT_LT(chosen.estimate.error, 0.01) << c.name;
    }
}

// The spread of analyses that differ by their statistics alone gives no
// systematic error; one that lies off by much more gives about its distance.
TEST(ScalingFits, TheSystematicErrorIsTheSpreadBeyondTheStatistics) {
    const ScalingPoints points = logPoints(0.0, 0.002, 5);
    std::vector<Trial> trials = tryLaws(points, plans());
    ASSERT_EQ(trials.size(), 4u);
    const Choice honest = choose(trials);
    EXPECT_LT(honest.systematic, 0.5 * trials[honest.chosen].estimate.error);
    // An analysis 0.05 off, not poor: the systematic error is about that.
    Trial off = trials[2];
    for (double& s : off.samples) s += 0.05;
    off.estimate.value += 0.05;
    off.verdict = FitVerdict::NoDegreesOfFreedom;
    trials.push_back(off);
    EXPECT_NEAR(choose(trials).systematic, 0.05, 0.005);
    // A poor one is no analysis a careful physicist would keep.
    trials.back().verdict = FitVerdict::Poor;
    EXPECT_DOUBLE_EQ(choose(trials).systematic, honest.systematic);
}

// The chi peaks of L = 8, 16 and 32 of two Wolff studies of 20 x 10000 sweeps a
// point: reweighted from three runs within T_c +- 0.5/L, and with two more runs of
// each size at its peak. They carry a correction L^-1 (a peak lies at
// T - T_c ~ L^-1/nu) that the pure law's p-value cannot see in the first, and
// that pulls its estimate 0.03 up. With the law of the peak's correction tried
// first and the pure laws as fallbacks, every row covers 7/4; chosen the lax way
// (the first good fit, the correction L^-2 only), the first misses it by 11 errors.
TEST(ScalingFits, APeaksPureLawIsAFallbackBehindTheLawWithItsCorrection) {
    const auto peaks = [](const std::vector<std::pair<double, double>>& values) {
        ScalingPoints points;
        std::int32_t L = 8;
        for (const auto& [value, error] : values) {
            points.sizes.push_back(L);
            points.x.push_back(std::log(double(L)));
            points.y.push_back({std::log(value)});
            points.errors.push_back(error / value);
            L *= 2;
        }
        return points;
    };
    const ScalingPoints beyondRuns = peaks({{1.7597, 0.0040}, {6.054, 0.018}, {20.796, 0.089}}),
                        atPeaks = peaks({{1.7571, 0.0028}, {6.0697, 0.0071}, {20.727, 0.034}});
    const std::vector<TrialPlan> peak = {{correctedPowerLaw(1.0, 1.0, false), 0},
                                         {correctedPowerLaw(1.0, 2.0, false), 0},
                                         {powerLaw(1.0), 0, true},
                                         {powerLaw(1.0), 1, true}},
                                 lax = {{powerLaw(1.0), 0}, {correctedPowerLaw(1.0, 2.0, false), 0}, {powerLaw(1.0), 1}};
    const struct {
        const char* name;
        const ScalingPoints& points;
        const std::vector<TrialPlan>& plans;
        const char* chosen;
        bool covers;
    } cases[] = {{"beyond the runs", beyondRuns, peak, "L^x(1+bL^-1)", true},
                 {"beyond the runs, lax", beyondRuns, lax, "L^x", false},
                 {"at the peaks", atPeaks, peak, "L^x(1+bL^-1)", true}};
    for (const auto& c : cases) {
        const std::vector<Trial> trials = tryLaws(c.points, c.plans);
        ASSERT_EQ(trials.size(), c.plans.size()) << c.name;
        const Choice choice = choose(trials);
        const Trial& chosen = trials[choice.chosen];
        const double distance = (chosen.estimate.value - 1.75) / std::hypot(chosen.estimate.error, choice.systematic);
        EXPECT_EQ(chosen.description, c.chosen) << c.name;
        EXPECT_EQ(std::fabs(distance) < 3.0, c.covers) << c.name << ": " << distance << " total errors off";
    }
    // The pure law passes where the peaks lie beyond the runs, and fails at them.
    EXPECT_EQ(tryLaws(beyondRuns, lax)[0].verdict, FitVerdict::Good);
    EXPECT_EQ(tryLaws(atPeaks, lax)[0].verdict, FitVerdict::Poor);
    // A fallback is still chosen when every other analysis is poor.
    std::vector<Trial> trials = tryLaws(beyondRuns, {{correctedPowerLaw(1.0, 1.0, false), 0}, {powerLaw(1.0), 0, true}});
    ASSERT_EQ(trials.size(), 2u);
    trials[0].verdict = FitVerdict::Poor;
    EXPECT_EQ(choose(trials).chosen, 1u);
}

}  // namespace
}  // namespace ising::batch::fss

namespace ising::batch::fss {
namespace {

// Samples of Parts blocks whose mean is `value` and jackknife error `error`
// exactly (the blocks' shape drawn, seeded).
Samples exactSamples(double value, double error, std::mt19937_64& random) {
    std::normal_distribution<double> unit(0.0, 1.0);
    std::vector<double> blocks(Parts);
    double mean = 0.0, squares = 0.0;
    for (double& b : blocks) mean += b = unit(random);
    mean /= Parts;
    for (double& b : blocks) squares += (b - mean) * (b - mean);
    // The jackknife error of the mean of Parts blocks is their spread / sqrt(Parts).
    const double scale = error * std::sqrt(double(Parts) * (Parts - 1) / squares);
    Samples samples = {value};
    for (const double b : blocks) samples.push_back(value - (b - mean) * scale / (Parts - 1));
    return samples;
}

ScalingPoints crossings(const std::vector<std::pair<double, double>>& values, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    ScalingPoints points;
    std::int32_t L = 8;
    for (const auto& [value, error] : values) {
        points.sizes.push_back(L);
        points.x.push_back(L);
        points.y.push_back(exactSamples(value, error, random));
        L *= 2;
    }
    return points;
}

std::vector<double> shifted(double by) {
    std::vector<double> others;
    for (const double w : CrossingCorrections2D)
        if (w != 2.0) others.push_back(by + w);
    return others;
}

// The crossings of L = 8-16 and 16-32 of a Wolff study (20 x 10000 sweeps a point,
// three runs within T_c +- 0.5/L a size), on the seed of 12 where U4* lay furthest
// out (taken as independent here: their errors, not their correlation): two pairs
// leave the extrapolation no degree of freedom. With L^-omega alone
// nothing gives a systematic error, and U* and T_c miss by more than 3 errors; with the
// other corrections of the 2D crossings tried beside it (over 12 seeds these
// crossings approach as L^-2 in T, L^-1.4 in the values) their spread covers it.
// Its xi/L crossings fluctuated together (the gap of its T* is a third of the
// seeds' mean): their spread is small, and the row still misses.
TEST(ScalingFits, TheOtherCorrectionsOfTwoCrossingsGiveTheirSystematicError) {
    const double tc = 2.0 / std::log(1.0 + std::sqrt(2.0));
    const struct {
        const char* name;
        std::vector<std::pair<double, double>> crossings;
        double shift, exact;
        bool coveredBefore, covered;
    } cases[] = {{"U*", {{0.61409, 0.00033}, {0.61307, 0.00045}}, 0.0, 0.61069, false, true},
                 {"T* of U4", {{2.26500, 0.00090}, {2.26696, 0.00053}}, 1.0, tc, false, true},
                 {"xi/L*", {{0.9306, 0.0023}, {0.9251, 0.0030}}, 0.0, 0.905048, false, false}};
    for (const auto& c : cases) {
        const ScalingPoints points = crossings(c.crossings, 3);
        const auto distance = [&](const std::vector<double>& others) {
            const std::vector<Trial> trials = tryLaws(points, approachPlans("y*", c.shift + 2.0, 2, others));
            EXPECT_EQ(trials.size(), 1 + others.size()) << c.name;
            const Choice choice = choose(trials);
            const Trial& chosen = trials[choice.chosen];
            EXPECT_EQ(chosen.description, "y*+aL^-" + std::string(c.shift == 0.0 ? "2" : "3")) << c.name;
            EXPECT_EQ(chosen.verdict, FitVerdict::NoDegreesOfFreedom) << c.name;
            return (chosen.estimate.value - c.exact) / std::hypot(chosen.estimate.error, choice.systematic);
        };
        const double before = distance({}), after = distance(shifted(c.shift));
        EXPECT_EQ(std::fabs(before) < 3.0, c.coveredBefore) << c.name << ": " << before << " errors off";
        EXPECT_EQ(std::fabs(after) < 3.0, c.covered) << c.name << ": " << after << " total errors off";
        EXPECT_LT(std::fabs(after), std::fabs(before)) << c.name;
    }
}

// Many sizes test the corrections: crossings that approach T_c as L^-3 (omega = 2)
// or as L^-2 (omega = 1), at L = 8 ... 256 with errors shrinking as the crossings
// do. A law that fits is chosen (L^-2: the fitted exponent, tried before the
// other corrections), the others fit poorly and add nothing, so the systematic
// error stays below the statistical one.
TEST(ScalingFits, ManyCrossingsKeepTheLawThatFitsAndASmallSystematicError) {
    const double tc = 2.269185;
    for (const double exponent : {3.0, 2.0}) {
        std::vector<std::pair<double, double>> values;
        for (double L = 8; L <= 128; L *= 2) values.push_back({tc - 0.5 * std::pow(L, -exponent) * 8.0, 2e-5});
        const ScalingPoints points = crossings(values, 7);
        const std::vector<Trial> trials = tryLaws(points, approachPlans("Tc", 3.0, points.x.size(), shifted(1.0)));
        ASSERT_EQ(trials.size(), 6u) << exponent;
        const Choice choice = choose(trials);
        const Trial& chosen = trials[choice.chosen];
        EXPECT_EQ(chosen.description, exponent == 3.0 ? "Tc+aL^-3" : "Tc+aL^-w w fitted") << exponent;
        EXPECT_EQ(chosen.verdict, FitVerdict::Good) << exponent;
        EXPECT_LT(choice.systematic, chosen.estimate.error) << exponent;
        EXPECT_NEAR(chosen.estimate.value, tc, 3.0 * chosen.estimate.error) << exponent;
    }
}

// Measured points (xi/L crossings from result rows: errors, no parts) are
// independent, so the statistics of two analyses' difference follow from how each
// estimate moves with each point. Two exponents on the same two crossings differ
// by (c' - c)(V2 - V1), c = 1 / (2^omega - 1), with the error (c' - c) sqrt(s1^2 +
// s2^2); sqrt|sigma_1^2 - sigma_2^2| (right for nested data only) took 0.008 for
// it, above the distance, and gave no systematic error. For a law through nested
// points the two agree.
TEST(ScalingFits, MeasuredPointsGiveTheStatisticsOfADifferenceFromTheirErrors) {
    ScalingPoints two;
    two.sizes = {8, 16};
    two.x = {8.0, 16.0};
    two.y = {{0.9345}, {0.9270}};
    two.errors = {0.0051, 0.0043};
    std::vector<Trial> trials = tryLaws(two, approachPlans("xi/L*", 2.0, 2, {1.0}));
    ASSERT_EQ(trials.size(), 2u);
    const double step = 1.0 - 1.0 / 3.0, distance = step * (0.9270 - 0.9345),
                 noise = step * std::hypot(0.0051, 0.0043);
    EXPECT_NEAR(trials[1].estimate.value - trials[0].estimate.value, distance, 1e-9);
    EXPECT_NEAR(choose(trials).systematic, std::sqrt(distance * distance - noise * noise), 1e-6);

    ScalingPoints three = two;
    three.sizes.push_back(32);
    three.x.push_back(32.0);
    three.y.push_back({0.9150});
    three.errors.push_back(0.0040);
    trials = tryLaws(three, approachPlans("xi/L*", 2.0, 3, {}));
    ASSERT_EQ(trials.size(), 2u);
    ASSERT_EQ(trials[1].description, "xi/L*+aL^-2 from L=16");
    const double nested = std::sqrt(std::fabs(trials[1].estimate.error * trials[1].estimate.error -
                                              trials[0].estimate.error * trials[0].estimate.error)),
                 d = trials[1].estimate.value - trials[0].estimate.value;
    EXPECT_NEAR(choose(trials).systematic, std::sqrt(std::max(0.0, d * d - nested * nested)), 1e-6);
}

}  // namespace
}  // namespace ising::batch::fss
