#pragma once
// Finite-size scaling of a study at H = 0: the critical temperature from the
// crossings of U4 and of xi/L (both reweighted; xi/L from measured points for
// series without the Fourier power) of successive sizes, extrapolated in L, and
// both combined,
// the cumulants at the crossing, and the exponent ratios from power laws in L, all
// with jackknife errors over the parts of the runs' blocks.
//
// The jackknife leaves out part j of every run of every size at once, and redoes
// everything from there (crossings, their extrapolation, the values at that T_c,
// the fits), so that the errors carry the correlations between crossings that
// share a size and the uncertainty of T_c into the exponents.
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "batch/analysis/Estimators.h"
#include "batch/analysis/Fitting.h"
#include "batch/fss/Crossings.h"
#include "batch/fss/ScalingFits.h"
#include "batch/fss/Study.h"

namespace ising::batch::fss {

struct FssSettings {
    std::optional<double> tc;   // the exponents at this temperature instead of the estimate
    // The leading correction to scaling: the crossing temperatures of sizes L and 2L
    // approach T_c as L^-(1/nu + omega) and the values there (U4, xi/L) their
    // universal values as L^-omega. In two dimensions 1/nu = 1 and omega = 2 unless
    // given; in three, 1/nu is fitted, and omega too unless given (see analyse).
    std::optional<double> omega;
};

// A peak is measured where the runs carry it: between a size's lowest and highest
// run, or within this many energy widths of a run (|beta - beta_run| sigma_E,run),
// where reweighting keeps about exp(-1/4) = 78% of that run's sweeps and its
// histogram holds the peak's energies. Further out (still trusted) the peak is
// extrapolated: its value rests on the thin tail of a run's histogram.
inline constexpr double MeasuredPeakWidths = 0.5;

struct SizeResult {
    std::int32_t size = 0;
    std::size_t runs = 0;
    double lowest = 0.0, highest = 0.0;  // the simulated temperatures
    std::vector<TemperatureRange> trusted;
    // At T_c (none: T_c is not trusted for this size).
    std::optional<analysis::Estimate> chi, absM, binderSlope;
    // The peak of chi = N^2 (<m^2> - <|m|>^2) / T, the result files' chi (none when
    // it lies at an end of the trusted temperatures).
    std::optional<analysis::Estimate> chiPrimePeak, peakTemperature;
    bool peakBeyondRuns = false;  // the peak is extrapolated (see MeasuredPeakWidths)
};

struct PairCrossing {
    std::int32_t smaller = 0, larger = 0;
    analysis::Estimate temperature, value;
};

// A fitted line with the jackknife error of its parameters: y = intercept + slope x.
struct FittedLine {
    analysis::LineFit fit;
    analysis::Estimate intercept, slope;
};

// A power law Q ~ L^slope fitted as ln Q against ln L.
struct PowerLaw {
    std::string quantity;  // as in the rows: gamma_over_nu, ...
    std::string method;
    std::vector<std::int32_t> sizes;
    std::vector<analysis::Estimate> values;  // Q at each size
    FittedLine line;    // ln Q against ln L over all sizes
    double sign = 1.0;  // the exponent is sign * slope
    std::optional<Trial> chosen = {};  // the analysis of the row, drawn as its curve
};

// One result: a row of the output.
struct ResultRow {
    std::string quantity;
    analysis::Estimate estimate;
    std::string method;
    std::vector<std::int32_t> sizes;
    double chi2PerDof = std::nan("");  // NaN: no degrees of freedom
    int dof = 0;
    double pValue = std::nan("");
    // From the spread of the analyses tried (none: 0); estimate.error is statistical.
    double systematic = 0.0;
    std::string analysis = {};  // the chosen one, as its trial names it; empty without a fit
    std::vector<Trial> trials = {};  // every analysis tried, the chosen one among them
    // The sizes whose values are extrapolated beyond their runs (peaks beyond them).
    std::vector<std::int32_t> extrapolated = {};

    FitVerdict verdict() const { return verdictOf(dof, pValue); }
    double totalError() const { return std::hypot(estimate.error, systematic); }
};

// A curve drawn in the picture; NaN values where it is not trusted.
struct Curve {
    std::int32_t size = 0;
    std::vector<double> temperatures, values;
};

// The crossings of successive sizes extrapolated in L: the temperatures against
// L^-(1/nu + omega) and the values there against L^-omega, L the smaller size
// (none with fewer than two crossings).
struct Extrapolation {
    std::optional<FittedLine> temperature, value;
};

struct FssResult {
    lattice::LatticeKind lattice = lattice::DefaultLattice;
    int dimension = 2;
    std::vector<SizeResult> sizes;
    std::vector<PairCrossing> binderCrossings, xiCrossings;
    // Whether xi/L was reweighted from the series' Fourier power (else it comes
    // from result rows, if any).
    bool xiReweighted = false;
    Extrapolation binderExtrapolation, xiExtrapolation;
    double omega = 2.0;
    // The 1/nu of the crossings' extrapolation: 1 in two dimensions, fitted in three.
    double oneOverNu = 1.0;
    std::vector<PowerLaw> powerLaws;
    std::vector<ResultRow> rows;
    std::vector<std::string> notes;  // what was left out, and why
    std::optional<double> tc;        // the temperature of the values at T_c
    bool tcGiven = false;
    std::int32_t parts = 0;
    // For the picture: U4 near T_c and the local fits of xi/L with their points.
    std::vector<Curve> binderCurves, xiCurves;
    XiPoints xiPoints;
    XiPoints binderPoints;  // U4 of each run near T_c (reweighted at its own temperature), by size
    // For the data collapse (with T_c): U4 and chi_m2 = N^2 <m^2> / T of every size
    // over its runs' temperatures (NaN where not trusted), and at every run.
    struct Collapse {
        std::vector<Curve> binder, chi;
        XiPoints binderPoints, chiPoints;
    } collapse;
};

// The x against which the crossings of sizes L and L' > L are extrapolated:
// L^-(1/nu + omega) for their temperatures, L^-omega for the values there; 0 for an
// infinite L.
double temperatureShift(double smaller, double omega, double oneOverNu = 1.0);
double valueShift(double smaller, double omega);

// Two estimates of one quantity from the same data, each as its samples (index 0:
// all data; 1..J: one part left out), combined by generalised least squares with
// their jackknife covariance V: w = V^-1 1 / (1' V^-1 1), so w_a = (V_bb - V_ab) /
// (V_aa + V_bb - 2 V_ab). The combination's variance, 1 / (1' V^-1 1) =
// (V_aa V_bb - V_ab^2) / (V_aa + V_bb - 2 V_ab), is never above min(V_aa, V_bb): each
// estimate alone is one of the unbiased combinations that this one is the best of
// (a weight turns negative where the correlation exceeds the ratio of the smaller
// error to the larger). chi^2 = (a - b)^2 / Var(a - b) with one degree of freedom.
struct Combination {
    double weightA = 0.0, weightB = 0.0, correlation = 0.0, chiSquared = 0.0;
    Samples samples;  // w_a a + w_b b, for every sample
    analysis::Estimate estimate;
};
// None when a - b has no jackknife spread (the same estimate twice, or one without errors).
std::optional<Combination> combineCorrelated(const Samples& a, const Samples& b);

// Needs at least two sizes. Throws StudyError when there are fewer.
//
// The study's lattice sets the dimension. In two dimensions 1/nu = 1 and omega = 2
// (or --omega) are taken for the extrapolations. In three nothing of the 2D model
// is assumed: 1/nu is fitted from the peaks of d ln<|m|>/dbeta and d ln<m^2>/dbeta
// (which grow as L^(1/nu) wherever T_c lies) and from the ratio of dU4/dbeta of two
// sizes at their crossing (ln(S'/S) / ln(L'/L) -> 1/nu as L^-omega); omega, unless
// given, is fitted from the approach of the U4 crossings to U* (4 pairs or more),
// and else taken from the lattice's published value, with a note.
FssResult analyse(const Study& study, const XiPoints& xi, const FssSettings& settings);

}  // namespace ising::batch::fss
