#pragma once
// Scaling laws in L fitted in each of the analyses a careful physicist would try
// (all sizes or the smallest left out, with and without a correction to scaling, its
// exponent given or fitted, with and without an analytic background), one of them
// chosen, and a systematic error from how far the others' estimates lie from it.
//
// Every fit is a generalised least-squares fit with the jackknife covariance of
// its points (which share data: crossings share a size, values at T_c share the
// estimate of T_c), redone for every jackknife sample with that covariance, so that
// the estimate's error is the jackknife error.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batch/analysis/Estimators.h"
#include "batch/analysis/Fitting.h"

namespace ising::batch::fss {

// A fit is doubtful below this p-value.
inline constexpr double PoorFitPValue = 0.01;

// What a fit's chi^2 says of it: nothing without degrees of freedom (a line through
// two points, an estimate without a fit), poor below PoorFitPValue.
enum class FitVerdict { Good, Poor, NoDegreesOfFreedom };
FitVerdict verdictOf(int dof, double pValue);
// "good", "poor", "no_dof": as the CSV writes it.
const char* verdictName(FitVerdict verdict);

// A quantity's value on all data (index 0) and with each part left out (1..J).
using Samples = std::vector<double>;

// The points of a law, one per size (ascending): x, and y with its samples, or
// (for measured points without parts) y alone in the samples and its error.
struct ScalingPoints {
    std::vector<std::int32_t> sizes;
    std::vector<double> x;
    std::vector<Samples> y;
    std::vector<double> errors;  // only for points without parts

    bool measured() const { return !errors.empty(); }
};

// A law y(p, x): its model, where its fit starts from the points, and which
// parameter (times `sign`) is the estimate.
struct ScalingLaw {
    std::string name;  // as the analyses are named: "L^x(1+bL^-2)", "T*+aL^-3"
    analysis::Model model;
    std::function<std::vector<double>(const std::vector<double>& x, const std::vector<double>& y)> start;
    std::size_t estimate = 0;
    double sign = 1.0;
    // A fitted parameter that must lie within (0, 10] (a fitted correction exponent).
    std::optional<std::size_t> exponent;
};

// ln Q = A + x ln L against ln L (estimate x).
ScalingLaw powerLaw(double sign);
// ln Q = A + x ln L + ln(1 + b L^-omega), omega given or (none) fitted from `omega`.
ScalingLaw correctedPowerLaw(double sign, double omega, bool fitted);
// Q = a L^x + c: ln Q = A + x ln L + ln(1 + c L^-x) (the analytic background of chi).
ScalingLaw backgroundPowerLaw(double sign);
// y = y* + a L^-exponent against L (estimate y*), the exponent given or fitted.
ScalingLaw approach(const std::string& name, double exponent, bool fitted);

// An analysis to try: a law fitted to the points from the `dropped`-th on. A
// fallback is a law that lacks a correction the points are known to carry (the
// pure power law of peaks, which carry L^-1/nu): it is chosen only when no other
// analysis is not poor, and its estimate still counts among the spread.
struct TrialPlan {
    ScalingLaw law;
    std::size_t dropped = 0;
    bool fallback = false;
};

// The corrections to scaling that the crossings of U4 and xi/L of successive sizes
// carry in two dimensions, as exponents omega of L: L^-2 of the irrelevant fields,
// L^-7/4 of the analytic background of chi (L^-(2-eta) relative to its singular
// part), and L^-1, the order of a shift of the effective length (T*(L) - T_c then
// goes as L^-(1/nu+omega)). Three sizes leave the extrapolation no degree of
// freedom to tell them apart (a study of L = 8, 16, 32 crosses as L^-2 in T and
// L^-1.4 in the values, not L^-3 and L^-2): each is an analysis of its own.
inline constexpr double CrossingCorrections2D[] = {2.0, 1.75, 1.0};

// The analyses of the crossings' approach to their limit y* + a L^-exponent
// (`name` y*) from `pairs` crossings: all pairs, without the smallest (while two
// remain) or two smallest (while three remain), the exponent given, and fitted
// where four pairs leave a degree of freedom; then all pairs with each of `others`
// (the exponents of the other corrections the approach may carry).
std::vector<TrialPlan> approachPlans(const std::string& name, double exponent, std::size_t pairs,
                                     const std::vector<double>& others);

// One analysis tried.
struct Trial {
    std::string description;  // the law, and "from L=16" when sizes are left out
    std::vector<std::int32_t> sizes;
    analysis::Estimate estimate;
    Samples samples;  // of the estimate; its value alone for measured points
    // Measured points: how far the estimate moves when each point of the study
    // (all of them, 0 for those left out) moves by its error, to first order.
    std::vector<double> response;
    analysis::ModelFit fit;  // of all data
    double pValue = std::nan("");
    FitVerdict verdict = FitVerdict::NoDegreesOfFreedom;
    ScalingLaw law;
    bool fallback = false;  // see TrialPlan

    // The law's value at x with the parameters of all data.
    double at(double x) const { return law.model(fit.parameters, x); }
};

// Each plan's fit, in the plans' order; plans with fewer points than parameters,
// and those whose fit fails for any sample, are left out.
std::vector<Trial> tryLaws(const ScalingPoints& points, const std::vector<TrialPlan>& plans);

// The chosen trial, among those that are no fallback while one of them is not poor
// (else among all): the first whose fit is good; else the first that is not poor;
// else the first. Its systematic error: the largest distance of another trial's
// estimate that is not poor beyond what the statistics of their difference allow,
// sqrt(max(0, delta^2 - sigma_delta^2)) (sigma_delta the jackknife error of the
// difference; for measured points, whose errors are independent, the root of the
// sum over the points of the squared differences of the two trials' responses).
struct Choice {
    std::size_t chosen = 0;
    double systematic = 0.0;
};
// Needs at least one trial.
Choice choose(const std::vector<Trial>& trials);

}  // namespace ising::batch::fss
