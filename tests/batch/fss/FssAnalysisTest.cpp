// Finite-size scaling of small seeded Wolff studies, run by the program's own run
// command and read back from its series file and result rows: the critical point
// and the exponent ratios of the 2D Ising model within their errors, and what is
// left out when the runs do not cover it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "batch/analysis/ExactSolutions.h"
#include "batch/fss/FssAnalysis.h"
#include "batch/fss/FssCommand.h"
#include "batch/fss/FssReport.h"
#include "core/NumberFormat.h"
#include "core/RandomStream.h"
#include "tests/batch/BatchProgram.h"
#include "tests/batch/fss/StudyFiles.h"

namespace ising::batch::fss {
namespace {

#ifdef ISING_BATCH_SHORT_RUNS
const std::string sweepsPerBlock = "100";
#else
const std::string sweepsPerBlock = "1000";
#endif

// L = 8, 16 and 32 at three temperatures each, in a window about T_c that narrows
// as 1/L (the runs of each size combined by reweighting); 20 blocks each.
const fixture::StudyRun& smallRun() {
    return fixture::studyRun("small", {"--sizes", "8,16,32", "--temperatures", "2.269185+-0.5/L:3", "--field", "0",
                                       "--algorithm", "wolff", "--sweeps", sweepsPerBlock, "--blocks", "20",
                                       "--seed", "42"});
}

const Study& smallStudy() {
    static const Study study = readStudy({smallRun().series}, 1);
    return study;
}

const ResultRow& rowOf(const FssResult& result, const std::string& quantity, const std::string& method) {
    for (const ResultRow& row : result.rows)
        if (row.quantity == quantity && row.method == method) return row;
    throw std::runtime_error("no row " + quantity + " by " + method);
}

void expectWithin4Sigma(const ResultRow& row, double exact) {
    EXPECT_GT(row.estimate.error, 0.0) << row.quantity << " by " << row.method;
    EXPECT_NEAR(row.estimate.value, exact, 4.0 * row.estimate.error) << row.quantity << " by " << row.method;
}

// Within 4 of its total error (statistical and systematic), and of the reference's.
void expectWithin4Total(const ResultRow& row, double reference) {
    EXPECT_GT(row.totalError(), 0.0) << row.quantity << " by " << row.method;
    EXPECT_NEAR(row.estimate.value, reference, 4.0 * row.totalError()) << row.quantity << " by " << row.method;
}

// From the series alone: xi/L too is reweighted from their Fourier power.
TEST(FssAnalysis, FindsTheCriticalPointAndTheExponentsOfTheIsingModel) {
    const FssResult result = analyse(smallStudy(), {}, {});
    ASSERT_EQ(result.binderCrossings.size(), 2u);
    ASSERT_TRUE(result.tc.has_value());
    expectWithin4Sigma(rowOf(result, "Tc", "binder_crossing"), analysis::criticalTemperature());
    expectWithin4Sigma(rowOf(result, "binder_at_Tc", "binder_crossing"), analysis::CriticalBinder);
    expectWithin4Sigma(rowOf(result, "gamma_over_nu", "chi_m2_at_Tc"), 1.75);
    expectWithin4Sigma(rowOf(result, "beta_over_nu", "abs_m_at_Tc"), 0.125);
    expectWithin4Sigma(rowOf(result, "one_over_nu", "dbinder_dbeta_at_Tc"), 1.0);
    // And from xi/L, reweighted.
    EXPECT_TRUE(result.xiReweighted);
    ASSERT_EQ(result.xiCrossings.size(), 2u);
    const ResultRow& binderTc = rowOf(result, "Tc", "binder_crossing");
    const ResultRow& xiTc = rowOf(result, "Tc", "xi_crossing");
    expectWithin4Sigma(xiTc, analysis::criticalTemperature());
    expectWithin4Sigma(rowOf(result, "xi_over_L_at_Tc", "xi_crossing"), analysis::CriticalXiOverL);
    // Both T_c in one, no less precise than the better of them, their agreement tested.
    const ResultRow& combined = rowOf(result, "Tc", "binder_and_xi_crossings");
    expectWithin4Sigma(combined, analysis::criticalTemperature());
    EXPECT_LE(combined.estimate.error, std::min(binderTc.estimate.error, xiTc.estimate.error) * (1.0 + 1e-12));
    EXPECT_EQ(combined.dof, 1);
    EXPECT_EQ(combined.sizes, (std::vector<std::int32_t>{8, 16, 32}));
    EXPECT_GT(combined.pValue, 0.0);
    // The picture's xi/L: every run near T_c and each size's curve, reweighted.
    ASSERT_EQ(result.xiCurves.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::vector<CurvePoint>& points = result.xiPoints.at(result.sizes[i].size);
        EXPECT_FALSE(points.empty());
        for (const CurvePoint& p : points) {
            EXPECT_DOUBLE_EQ(p.value, smallStudy().sizes[i].whole().value(analysis::Observable::CorrelationLengthOverSize,
                                                                         p.temperature));
            EXPECT_GT(p.error, 0.0);
        }
    }
    // The chi peaks lie above T_c, nearer to it for larger lattices.
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(result.sizes[i].peakTemperature.has_value()) << "L = " << result.sizes[i].size;
        EXPECT_GT(result.sizes[i].peakTemperature->value, *result.tc);
    }
    EXPECT_LT(result.sizes[2].peakTemperature->value, result.sizes[0].peakTemperature->value);
    // The picture's U4 points: every run near T_c, at its own temperature.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::vector<CurvePoint>& points = result.binderPoints.at(result.sizes[i].size);
        EXPECT_FALSE(points.empty());
        for (const CurvePoint& p : points) {
            EXPECT_DOUBLE_EQ(p.value, smallStudy().sizes[i].whole().value(analysis::Observable::Binder, p.temperature));
            EXPECT_GT(p.error, 0.0);
        }
    }
    // The collapse's: every run of every size (the outer ones beyond the U4 panel),
    // and each size's curves from its lowest run to its highest, trusted there.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::int32_t L = result.sizes[i].size;
        ASSERT_EQ(result.collapse.binderPoints.at(L).size(), 3u);
        ASSERT_EQ(result.collapse.chiPoints.at(L).size(), 3u);
        for (const CurvePoint& p : result.collapse.chiPoints.at(L))
            EXPECT_DOUBLE_EQ(p.value,
                             smallStudy().sizes[i].whole().value(analysis::Observable::Susceptibility, p.temperature));
        for (const auto* curve : {&result.collapse.binder[i], &result.collapse.chi[i]}) {
            EXPECT_EQ(curve->size, L);
            EXPECT_DOUBLE_EQ(curve->temperatures.front(), result.sizes[i].lowest);
            EXPECT_DOUBLE_EQ(curve->temperatures.back(), result.sizes[i].highest);
            EXPECT_TRUE(std::isfinite(curve->values.front()) && std::isfinite(curve->values.back())) << L;
        }
    }
    // Every size's chi peak lies above its runs (T_c + 0.5/L), at T_c + 2/L and up to
    // 0.9 energy widths beyond: extrapolated, as the one note says and the row marks.
    ASSERT_EQ(result.notes.size(), 1u);
    EXPECT_EQ(result.notes[0].rfind("the peaks of chi for L = 8, 16, 32 lie beyond the runs", 0), 0u) << result.notes[0];
    for (const SizeResult& size : result.sizes) EXPECT_TRUE(size.peakBeyondRuns) << size.size;
    EXPECT_EQ(rowOf(result, "gamma_over_nu", "chi_peak").extrapolated, (std::vector<std::int32_t>{8, 16, 32}));
    EXPECT_TRUE(rowOf(result, "gamma_over_nu", "chi_m2_at_Tc").extrapolated.empty());
    // Every estimate (the chi peaks' too, whose pure power law the corrections of
    // L = 8 pull away) within 3 of its total errors, statistical and systematic,
    // and each from the analyses tried, the chosen one among them.
    for (const ResultRow& row : result.rows) {
        const std::map<std::string, double> exact = {{"Tc", analysis::criticalTemperature()},
                                                     {"binder_at_Tc", analysis::CriticalBinder},
                                                     {"xi_over_L_at_Tc", analysis::CriticalXiOverL},
                                                     {"gamma_over_nu", 1.75},
                                                     {"beta_over_nu", 0.125},
                                                     {"one_over_nu", 1.0}};
        EXPECT_NEAR(row.estimate.value, exact.at(row.quantity), 3.0 * row.totalError()) << row.quantity << " by " << row.method;
        if (&row == &combined) continue;  // a mean of two rows, no fit of its own
        EXPECT_FALSE(row.trials.empty()) << row.quantity << " by " << row.method;
        EXPECT_EQ(std::ranges::count(row.trials, row.analysis, &Trial::description), 1) << row.quantity;
    }
    // The result rows' xi, when given as well, is left aside (and said to be).
    const FssResult withRows = analyse(smallStudy(), readXiPoints({smallRun().results}, 1), {});
    EXPECT_EQ(rowOf(withRows, "Tc", "xi_crossing").estimate.value, xiTc.estimate.value);
    ASSERT_EQ(withRows.notes.size(), 2u);  // and the chi peaks' beyond the runs
    EXPECT_NE(withRows.notes[1].find("the xi of the result files given is not used"), std::string::npos)
        << withRows.notes[1];

    // At a given T_c: the exponents there, from the reweighted values of all data.
    const double tc = analysis::criticalTemperature();
    FssSettings settings;
    settings.tc = tc;
    const FssResult given = analyse(smallStudy(), {}, settings);
    EXPECT_EQ(given.tc, tc);
    // The method keeps its name; the result says which T_c it took.
    expectWithin4Sigma(rowOf(given, "gamma_over_nu", "chi_m2_at_Tc"), 1.75);
    EXPECT_TRUE(given.tcGiven);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(given.sizes[i].chi->value,
                         smallStudy().sizes[i].whole().value(analysis::Observable::Susceptibility, tc));
    // T_c is still estimated, and reported.
    EXPECT_EQ(rowOf(given, "Tc", "binder_crossing").estimate.value, rowOf(result, "Tc", "binder_crossing").estimate.value);
}

// The series of ising-batch 1.1.0 (format 1), which hold no Fourier power.
const Study& olderStudy() {
    static const Study study = readStudy({std::string(ISING_BATCH_TEST_DATA) + "/older-series/study.h5"}, 1);
    return study;
}

// xi/L of sizes 8, 16 and 32 made to scale exactly, f((T - T_c) L), with noise of
// the size of their errors, beside series without the Fourier power: every pair
// crosses at T_c, at f(0).
TEST(FssAnalysis, CrossesTheMeasuredXiOverLOfSuccessiveSizes) {
    const double tc = analysis::criticalTemperature(), error = 0.002;
    RandomStream stream;
    stream.seed(3);
    XiPoints xi;
    for (const std::int32_t size : {8, 16, 32})
        for (int k = 0; k <= 8; ++k) {
            const double t = 2.19 + 0.02 * k, x = (t - tc) * size;
            // A Gaussian draw from two uniform ones (Box-Muller), for the noise.
            const double noise = std::sqrt(-2.0 * std::log(1.0 - stream.nextReal())) * std::cos(2.0 * M_PI * stream.nextReal());
            xi[size].push_back({t, 0.905 - 0.9 * x + 0.2 * x * x + error * noise, error});
        }
    const FssResult result = analyse(olderStudy(), xi, {});
    EXPECT_FALSE(result.xiReweighted);
    ASSERT_EQ(result.xiCrossings.size(), 2u);
    for (const PairCrossing& c : result.xiCrossings) {
        EXPECT_NEAR(c.temperature.value, tc, 4.0 * c.temperature.error) << c.smaller << ", " << c.larger;
        EXPECT_NEAR(c.value.value, 0.905, 4.0 * c.value.error) << c.smaller << ", " << c.larger;
        EXPECT_LT(c.temperature.error, 0.01);
    }
    expectWithin4Sigma(rowOf(result, "Tc", "xi_crossing"), tc);
    expectWithin4Sigma(rowOf(result, "xi_over_L_at_Tc", "xi_crossing"), 0.905);
    EXPECT_EQ(result.xiCurves.size(), 4u);  // each pair's two local fits
    // Crossings without parts are not combined with U4's.
    EXPECT_FALSE(std::ranges::any_of(result.rows, [](const ResultRow& row) { return row.method == "binder_and_xi_crossings"; }));
    const auto noted = [](const FssResult& r, const std::string& text) {
        return std::ranges::any_of(r.notes, [&](const std::string& note) { return note.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(noted(result, "xi/L from the result files given"));
    // Without result rows, xi/L is said to be missing, naming the file.
    const FssResult alone = analyse(olderStudy(), {}, {});
    EXPECT_TRUE(alone.xiCrossings.empty());
    EXPECT_TRUE(noted(alone, "no estimate from xi/L: the series '" + std::string(ISING_BATCH_TEST_DATA) +
                                 "/older-series/study.h5' hold no Fourier power"));
    // Their own result rows give xi/L, as before.
    EXPECT_FALSE(analyse(olderStudy(), readXiPoints({std::string(ISING_BATCH_TEST_DATA) + "/older-series/study.csv"}, 1), {})
                     .xiPoints.empty());
}

// Two estimates of the same runs combined with their jackknife covariance: the
// weights, error and chi^2 of generalised least squares, the error never above the
// better one's, and a negative weight where the correlation exceeds the ratio of
// their errors.
TEST(FssAnalysis, CombinesTwoCorrelatedEstimatesByGeneralisedLeastSquares) {
    struct Case {
        double errorA, errorB, correlation;
    };
    for (const Case& c : {Case{1.0, 1.0, 0.0}, Case{1.0, 3.0, 0.0}, Case{1.0, 2.0, 0.3}, Case{1.0, 2.0, 0.9},
                          Case{2.0, 1.0, 0.9}, Case{1.0, 1.0, -0.7}}) {
        SCOPED_TRACE(testing::Message() << c.errorA << ", " << c.errorB << ", " << c.correlation);
        RandomStream stream;
        stream.seed(9);
        const std::size_t parts = 20;
        // Leave-one-out samples scatter by about error / sqrt(parts - 1).
        const double scale = 1.0 / std::sqrt(static_cast<double>(parts - 1));
        Samples a = {2.0}, b = {2.01};
        for (std::size_t j = 0; j < parts; ++j) {
            const double z1 = stream.nextReal() - 0.5, z2 = stream.nextReal() - 0.5;
            a.push_back(2.0 + c.errorA * scale * z1);
            b.push_back(2.01 + c.errorB * scale * (c.correlation * z1 + std::sqrt(1.0 - c.correlation * c.correlation) * z2));
        }
        const std::optional<Combination> both = combineCorrelated(a, b);
        ASSERT_TRUE(both.has_value());
        // The covariance from the jackknife errors of a, b and a - b.
        Samples difference;
        for (std::size_t s = 0; s < a.size(); ++s) difference.push_back(a[s] - b[s]);
        const auto jackknifeError = [](const Samples& x) {
            return analysis::jackknifeOf(x[0], Samples(x.begin() + 1, x.end())).error;
        };
        const double va = std::pow(jackknifeError(a), 2), vb = std::pow(jackknifeError(b), 2),
                     vd = std::pow(jackknifeError(difference), 2), vab = 0.5 * (va + vb - vd);
        EXPECT_NEAR(both->weightA, (vb - vab) / vd, 1e-9);
        EXPECT_NEAR(both->weightA + both->weightB, 1.0, 1e-12);
        EXPECT_NEAR(both->estimate.value, both->weightA * 2.0 + both->weightB * 2.01, 1e-12);
        EXPECT_NEAR(std::pow(both->estimate.error, 2), (va * vb - vab * vab) / vd, 1e-9 * va);
        EXPECT_LE(both->estimate.error, std::sqrt(std::min(va, vb)) * (1.0 + 1e-12));
        EXPECT_NEAR(both->chiSquared, 0.01 * 0.01 / vd, 1e-9 * both->chiSquared);
        EXPECT_NEAR(both->correlation, vab / std::sqrt(va * vb), 1e-9);
        // Correlated beyond the ratio of the errors: the worse estimate counts negatively.
        const double ratio = std::min(va, vb) / std::sqrt(va * vb);
        EXPECT_EQ(std::min(both->weightA, both->weightB) < 0.0, both->correlation > ratio);
    }
    // The same estimate twice, or one shifted by a constant: nothing to weigh.
    Samples a = {1.0, 1.1, 0.9, 1.05};
    Samples shifted = a;
    for (double& x : shifted) x += 0.5;
    EXPECT_FALSE(combineCorrelated(a, a).has_value());
    EXPECT_FALSE(combineCorrelated(a, shifted).has_value());
    EXPECT_FALSE(combineCorrelated(a, Samples{1.0, 1.0, 1.0, 1.0}).has_value());
}

// L = 32 run far above T_c only: its U4 does not cross L = 16's where both
// are trusted, and T_c lies beyond its runs; it is left out, with notes saying so.
TEST(FssAnalysis, LeavesOutASizeWhoseRunsDoNotCoverTheCriticalPoint) {
    // Two runs, two files: one study.
    const std::vector<std::string> common = {"--field", "0", "--algorithm", "wolff", "--sweeps", sweepsPerBlock,
                                             "--blocks", "20", "--seed", "5"};
    const Study study = readStudy(
        {fixture::studyRun("near", test::with({"--sizes", "8,16", "--temperature", "2.27"}, common)).series,
         fixture::studyRun("far", test::with({"--size", "32", "--temperature", "3.2"}, common)).series},
        1);
    const FssResult result = analyse(study, {}, {});
    ASSERT_EQ(result.binderCrossings.size(), 1u);
    EXPECT_EQ(result.binderCrossings[0].larger, 16);
    EXPECT_FALSE(result.sizes[2].chi.has_value());
    EXPECT_EQ(rowOf(result, "gamma_over_nu", "chi_m2_at_Tc").sizes, (std::vector<std::int32_t>{8, 16}));
    // One crossing: T_c is that crossing, without a fit.
    const ResultRow& tc = rowOf(result, "Tc", "binder_crossing");
    EXPECT_TRUE(std::isnan(tc.chi2PerDof));
    EXPECT_EQ(tc.dof, 0);
    EXPECT_EQ(tc.verdict(), FitVerdict::NoDegreesOfFreedom);
    std::string notes;
    for (const std::string& note : result.notes) notes += note + "\n";
    EXPECT_NE(notes.find("U4 of L = 16 and L = 32 do not cross"), std::string::npos) << notes;
    EXPECT_NE(notes.find("the runs of L = 32 cover; L = 32 is left out of the fits at T_c"), std::string::npos) << notes;
}

// L = 8 runs at T = 2.24 to 2.30: the sweeps that reweighting keeps would trust
// them from T = 0.6 (where a few hundred sweeps near the ground state carry every
// average) to 3.5; values are trusted near the runs only, and there they agree with
// Kaufman's energy and specific heat of the 8 x 8 torus.
TEST(FssAnalysis, TrustsOnlyTemperaturesNearTheRuns) {
    const Study study = readStudy({fixture::studyRun("near-runs", {"--size", "8", "--temperatures", "2.24,2.27,2.30",
                                                                   "--field", "0", "--algorithm", "wolff", "--sweeps",
                                                                   sweepsPerBlock, "--blocks", "20", "--seed", "3"})
                                       .series},
                                  1);
    const analysis::HistogramCombination& runs = study.sizes.at(0);
    const double laxSweeps = analysis::TrustedSampleFraction * static_cast<double>(study.sweeps) / 3.0;
    for (const double t : {0.6, 3.5}) {
        EXPECT_GE(runs.whole().effectiveSweeps(t), laxSweeps) << "T = " << t;
        EXPECT_FALSE(runs.whole().trusted(t)) << "T = " << t;
    }
    const std::vector<analysis::TemperatureRange> ranges = runs.whole().trustedRanges();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_GT(ranges[0].low, 1.7);
    EXPECT_LT(ranges[0].high, 3.1);
    for (int k = 0; k <= 8; ++k) {
        const double t = ranges[0].low + (ranges[0].high - ranges[0].low) * k / 8;
        const analysis::Estimate e = runs.estimate(analysis::Observable::Energy, t),
                                 c = runs.estimate(analysis::Observable::SpecificHeat, t);
        EXPECT_NEAR(e.value, analysis::kaufmanEnergy(8, t), 4.0 * e.error) << "T = " << t;
        EXPECT_NEAR(c.value, analysis::kaufmanSpecificHeat(8, t), 4.0 * c.error) << "T = " << t;
    }
}

// The other lattices: the study's lattice sets the sites and bonds of its
// histograms, the values the estimates are set beside, and in three dimensions
// the exponents of the crossings' extrapolation, which are fitted, not the 2D ones.
#ifdef ISING_BATCH_SHORT_RUNS
const std::string cubicSweeps = "60", honeycombSweeps = "100";
#else
const std::string cubicSweeps = "400", honeycombSweeps = "1000";
#endif

TEST(FssAnalysis, AHoneycombStudyFindsItsOwnCriticalTemperatureWithTheTwoDimensionalExponents) {
    const fixture::StudyRun& run = fixture::studyRun(
        "honeycomb", {"--lattice", "honeycomb", "--sizes", "8,16,32", "--temperatures", "1.5187+-0.4/L:3", "--field",
                      "0", "--algorithm", "wolff", "--sweeps", honeycombSweeps, "--blocks", "20", "--seed", "42"});
    const Study study = readStudy({run.series}, 1);
    EXPECT_EQ(study.lattice, lattice::LatticeKind::Honeycomb);
    const FssResult result = analyse(study, readXiPoints({run.results}, 1, study.lattice), {});
    EXPECT_EQ(result.dimension, 2);
    EXPECT_EQ(result.oneOverNu, 1.0);
    EXPECT_EQ(result.omega, 2.0);
    const double tc = 2.0 / std::log(2.0 + std::sqrt(3.0));
    expectWithin4Sigma(rowOf(result, "Tc", "binder_crossing"), tc);
    expectWithin4Sigma(rowOf(result, "Tc", "xi_crossing"), tc);
    expectWithin4Sigma(rowOf(result, "gamma_over_nu", "chi_m2_at_Tc"), 1.75);
    expectWithin4Sigma(rowOf(result, "beta_over_nu", "abs_m_at_Tc"), 0.125);
    // Beside its own T_c, and no U* of its torus (none in print that we know of).
    const std::string table = fssTable(result, study);
    for (const char* text : {"sizes of the honeycomb lattice at H = 0", "1.518651", "(T_c = 2 / ln(2 + sqrt 3)"})
        EXPECT_NE(table.find(text), std::string::npos) << text << "\n" << table;
    const std::string binderRow = table.substr(table.find("\n  binder_at_Tc"), 200);
    EXPECT_NE(binderRow.find("  -         -"), std::string::npos) << binderRow;
}

TEST(FssAnalysis, ACubicStudyFitsOneOverNuAndFindsThePublishedCriticalPoint) {
    const fixture::StudyRun& run = fixture::studyRun(
        "cubic", {"--lattice", "cubic", "--sizes", "8,12,16", "--temperatures", "4.54+-1.5/L:3", "--field", "0",
                  "--algorithm", "wolff", "--sweeps", cubicSweeps, "--blocks", "20", "--seed", "42"});
    const Study study = readStudy({run.series}, 1);
    const XiPoints xi = readXiPoints({run.results}, 1, study.lattice);
    const FssResult result = analyse(study, xi, {});
    const analysis::ExactResults& published = *analysis::exactResultsOf(lattice::LatticeKind::Cubic);
    EXPECT_EQ(result.dimension, 3);
    expectWithin4Total(rowOf(result, "Tc", "binder_crossing"), published.criticalTemperature());
    expectWithin4Total(rowOf(result, "Tc", "xi_crossing"), published.criticalTemperature());
    expectWithin4Total(rowOf(result, "gamma_over_nu", "chi_m2_at_Tc"), published.gammaOverNu);
    // 1/nu from the peaks of the logarithmic derivatives, fitted without T_c; the
    // extrapolation takes it (near 1.59, not the 2D model's 1), and with too few
    // pairs of crossings to fit omega, the published one, saying so.
    for (const char* method : {"dln_abs_m_dbeta_peak", "dln_m2_dbeta_peak", "dbinder_dbeta_at_Tc"})
        expectWithin4Total(rowOf(result, "one_over_nu", method), published.oneOverNu);
    // The one of the row with the smallest total error (to three decimals).
    const ResultRow* taken = nullptr;
    for (const ResultRow& row : result.rows)
        if (row.quantity == "one_over_nu" && (!taken || row.totalError() < taken->totalError())) taken = &row;
    ASSERT_NE(taken, nullptr);
    EXPECT_NEAR(result.oneOverNu, taken->estimate.value, 0.0005);
    EXPECT_NE(result.oneOverNu, 1.0);
    EXPECT_EQ(result.omega, published.omega);
    // The peaks 1/nu is fitted from keep their pure law first (a correction L^-0.83
    // through three sizes would become a wide 1/nu of the extrapolations); chi's
    // peaks, fitted with the corrections first, have theirs as a fallback.
    const ResultRow& slopes = rowOf(result, "one_over_nu", "dln_abs_m_dbeta_peak");
    ASSERT_FALSE(slopes.trials.empty());
    EXPECT_EQ(slopes.trials.front().description, "L^x");
    EXPECT_FALSE(slopes.trials.front().fallback);
    for (const Trial& trial : rowOf(result, "gamma_over_nu", "chi_peak").trials)
        EXPECT_EQ(trial.fallback, trial.description.starts_with("L^x ") || trial.description == "L^x") << trial.description;
    EXPECT_EQ(rowOf(result, "Tc", "binder_crossing").analysis,
              "Tc+aL^-" + plainRealFormat(result.oneOverNu + published.omega));
    std::string notes;
    for (const std::string& note : result.notes) notes += note + "\n";
    EXPECT_NE(notes.find("the extrapolations take the published omega = 0.82968"), std::string::npos) << notes;
    // --omega is taken as given.
    FssSettings given;
    given.omega = 1.5;
    const FssResult withOmega = analyse(study, xi, given);
    EXPECT_EQ(withOmega.omega, 1.5);
    EXPECT_EQ(rowOf(withOmega, "binder_at_Tc", "binder_crossing").analysis, "U*+aL^-1.5");
    // The table sets the estimates beside the published values, with their errors.
    const std::string table = fssTable(result, study);
    for (const char* text : {"(est-pub)/total", "4.51152326(10)", "0.465467(33)", "Published, not exact",
                             "Phys. Rev. B 82, 174433 (2010)"})
        EXPECT_NE(table.find(text), std::string::npos) << text << "\n" << table;
}

// L = 8 and 32 run about their chi peaks, L = 16 below its peak only (T = 2.22 and
// 2.27, the peak at 2.40, a width beyond): L = 16's peak is extrapolated, with
// about three times the error of one measured at runs about it. The note names L = 16 alone, the
// row marks it, and the laws through the measured peaks of L = 8 and 32 are among
// the analyses whose spread is the systematic error; run at its peak, L = 16 is
// measured and nothing is said.
TEST(FssAnalysis, MarksAPeakBeyondItsRunsAsExtrapolated) {
    const std::vector<std::string> common = {"--field", "0", "--algorithm", "wolff", "--sweeps", sweepsPerBlock,
                                             "--blocks", "20"};
    const auto runOf = [&](const std::string& name, std::int32_t size, const std::string& temperatures, int seed) {
        return fixture::studyRun(name, test::with({"--size", std::to_string(size), "--temperatures", temperatures,
                                                   "--seed", std::to_string(seed)},
                                                  common))
            .series;
    };
    const std::string eight = runOf("peak-8", 8, "2.45,2.55", 5), large = runOf("peak-32", 32, "2.31,2.35", 7);
    const FssResult below = analyse(readStudy({eight, runOf("below-16", 16, "2.22,2.27", 6), large}, 1), {}, {});
    const FssResult at = analyse(readStudy({eight, runOf("peak-16", 16, "2.36,2.42", 8), large}, 1), {}, {});
    ASSERT_EQ(below.sizes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(below.sizes[i].chiPrimePeak && at.sizes[i].chiPrimePeak) << below.sizes[i].size;
        EXPECT_EQ(below.sizes[i].peakBeyondRuns, i == 1) << below.sizes[i].size;
        EXPECT_FALSE(at.sizes[i].peakBeyondRuns) << at.sizes[i].size;
    }
#ifndef ISING_BATCH_SHORT_RUNS
    // (Runs of 20 x 100 sweeps are too short for the errors to say it.)
    EXPECT_GT(below.sizes[1].chiPrimePeak->error, 2.0 * at.sizes[1].chiPrimePeak->error);
#endif
    const ResultRow& marked = rowOf(below, "gamma_over_nu", "chi_peak");
    EXPECT_EQ(marked.extrapolated, (std::vector<std::int32_t>{16}));
    std::string notes;
    for (const std::string& note : below.notes) notes += note + "\n";
    EXPECT_NE(notes.find("the peak of chi for L = 16 lies beyond the runs (at T = 2."), std::string::npos) << notes;
    EXPECT_EQ(notes.find("L = 8"), std::string::npos) << notes;
    const auto without = std::ranges::find(marked.trials, "L^x without L=16", &Trial::description);
    ASSERT_NE(without, marked.trials.end());
    EXPECT_EQ(without->sizes, (std::vector<std::int32_t>{8, 32}));
    EXPECT_TRUE(without->fallback);
    EXPECT_TRUE(rowOf(at, "gamma_over_nu", "chi_peak").extrapolated.empty());
    EXPECT_TRUE(at.notes.empty()) << at.notes.front();
}

TEST(FssAnalysis, NeedsTwoSizes) {
    const Study study = readStudy({fixture::studyRun("one", {"--size", "8", "--temperature", "2.27", "--field", "0",
                                                              "--algorithm", "wolff", "--sweeps", "50", "--blocks",
                                                              "4", "--seed", "1"})
                                       .series},
                                  1);
    EXPECT_THROW(analyse(study, {}, {}), StudyError);
}

}  // namespace
}  // namespace ising::batch::fss
