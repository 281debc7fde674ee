/*
 * Fits scaling laws to values at several lattice sizes and picks one fit, with a systematic error
 * from the spread of the others. A law bundles its model, a way to find starting parameters, the
 * index of the parameter that is the estimate and, if fitted, that of the correction exponent.
 * Each plan pairs a law with a number of leading points to drop; every plan that can be fitted
 * becomes a trial, and the choice is made among the trials. Samples hold the central value at
 * index 0 and the leave-one-part-out values after it, and that order must be the same everywhere.
 */
#include "batch/fss/ScalingFits.h"

#include <algorithm>
#include <stdexcept>

#include "core/NumberFormat.h"

namespace ising::batch::fss {

namespace {

using analysis::Estimate;

// The samples must not be empty. With fewer than two left-out parts there is no spread to take an
// error from, so the error is 0.
Estimate estimateOf(const Samples& samples) {
    if (samples.size() < 3) return {samples.front(), 0.0};
    return analysis::jackknifeOf(samples[0], Samples(samples.begin() + 1, samples.end()));
}

// The straight line through the first and last points: where every law starts.
std::pair<double, double> endLine(const std::vector<double>& x, const std::vector<double>& y) {
    // For the power laws x is ln L and y the logarithm of the value, so the slope is the exponent:
    // values of 100 at L = 16 and 1131 at L = 64 give ln 11.31 / ln 4 = 1.75.
    const double slope = (y.back() - y.front()) / (x.back() - x.front());
    return {y.front() - slope * x.front(), slope};
}

// The jackknife covariance of the points' values: (J - 1) / J times the sum over
// the samples that leave out a part of the products of their deviations.
analysis::Covariance jackknifeCovariance(const std::vector<Samples>& y) {
    // Index 0 is the central value and not a part, hence the 1 taken off. All points need equally
    // many samples, and sample s must leave out the same part in each, or the products below would
    // mix unrelated deviations.
    const std::size_t n = y.size(), parts = y.front().size() - 1;
    std::vector<double> means(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t s = 1; s <= parts; ++s) means[k] += y[k][s];
        means[k] /= static_cast<double>(parts);
    }
    analysis::Covariance c(n, std::vector<double>(n, 0.0));
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t l = 0; l < n; ++l) {
            // Deviations are taken from the mean of the samples, not from the central value. For
            // one point with samples 1.0, 1.1 and 1.2 the sum is 0.02, and times 2/3 the variance
            // is 0.0133.
            for (std::size_t s = 1; s <= parts; ++s) c[k][l] += (y[k][s] - means[k]) * (y[l][s] - means[l]);
            c[k][l] *= static_cast<double>(parts - 1) / static_cast<double>(parts);
        }
    // A value without spread (a size's crossing that a part cannot move) would make
    // the covariance singular: it gets a floor far below any real error.
    for (std::size_t k = 0; k < n; ++k) c[k][k] = std::max(c[k][k], 1e-28 * std::max(1.0, y[k][0] * y[k][0]));
    return c;
}

// Treats the points as independent: squared errors on the diagonal and zeros elsewhere.
analysis::Covariance diagonal(const std::vector<double>& errors) {
    analysis::Covariance c(errors.size(), std::vector<double>(errors.size(), 0.0));
    for (std::size_t k = 0; k < errors.size(); ++k) c[k][k] = errors[k] * errors[k];
    return c;
}

// Decides whether a fit may be used at all, apart from how well it describes the points. A fitted
// correction exponent must lie in (0, 10]: at zero or below, the correction would not die out with
// growing L. NaN fails the test as well.
bool acceptable(const analysis::ModelFit& fit, const ScalingLaw& law) {
    if (!fit.converged) return false;
    if (law.exponent) {
        const double w = fit.parameters[*law.exponent];
        if (!(w > 0.0 && w <= 10.0)) return false;
    }
    return true;
}

}  // namespace

// The missing degrees of freedom are tested first, since a p-value means nothing then. A p-value
// exactly at the limit still counts as good.
FitVerdict verdictOf(int dof, double pValue) {
    if (dof <= 0 || std::isnan(pValue)) return FitVerdict::NoDegreesOfFreedom;
    return pValue < PoorFitPValue ? FitVerdict::Poor : FitVerdict::Good;
}

const char* verdictName(FitVerdict verdict) {
    switch (verdict) {
        case FitVerdict::Good: return "good";
        case FitVerdict::Poor: return "poor";
        case FitVerdict::NoDegreesOfFreedom: return "no_dof";
    }
    return "no_dof";
}

// Works on logarithms, where the power law is a straight line. The sign multiplies the slope when
// it is reported: with -1 a slope of -0.125 becomes 0.125.
ScalingLaw powerLaw(double sign) {
    return {"L^x", [](const std::vector<double>& p, double lnL) { return p[0] + p[1] * lnL; },
            [](const std::vector<double>& x, const std::vector<double>& y) {
                const auto [a, b] = endLine(x, y);
                return std::vector<double>{a, b};
            },
            1, sign, std::nullopt};
}

// The logarithm of A L^x (1 + b L^-w), with parameters ln A, x, b and, if fitted, w. Only the
// fitted form sets the exponent's index, which is what makes its range be checked after each fit.
ScalingLaw correctedPowerLaw(double sign, double omega, bool fitted) {
    ScalingLaw law;
    law.sign = sign;
    law.estimate = 1;
    if (fitted) {
        law.name = "L^x(1+bL^-w) w fitted";
        law.model = [](const std::vector<double>& p, double lnL) {
            // The bracket can turn negative for a large negative b, where the logarithm does not
            // exist. NaN tells the fit that these parameters are no good.
            const double g = 1.0 + p[2] * std::exp(-p[3] * lnL);
            return g > 0.0 ? p[0] + p[1] * lnL + std::log(g) : std::nan("");
        };
        law.exponent = 3;
    } else {
        law.name = "L^x(1+bL^-" + plainRealFormat(omega) + ")";
        // The exponent is captured by value because the law outlives this call.
        law.model = [omega](const std::vector<double>& p, double lnL) {
            const double g = 1.0 + p[2] * std::exp(-omega * lnL);
            return g > 0.0 ? p[0] + p[1] * lnL + std::log(g) : std::nan("");
        };
    }
    // Starts as the pure power law through the end points, with b = 0; a fitted w starts from the
    // given omega.
    law.start = [omega, fitted](const std::vector<double>& x, const std::vector<double>& y) {
        const auto [a, b] = endLine(x, y);
        std::vector<double> p = {a, b, 0.0};
        if (fitted) p.push_back(omega);
        return p;
    };
    return law;
}

// A L^x + c written as A L^x (1 + (c/A) L^-x), so the correction's exponent is the slope itself
// and only three parameters are needed. The third is c/A and not c: for A = 2 and c = 3 it is 1.5.
ScalingLaw backgroundPowerLaw(double sign) {
    return {"L^x+c",
            [](const std::vector<double>& p, double lnL) {
                const double g = 1.0 + p[2] * std::exp(-p[1] * lnL);
                return g > 0.0 ? p[0] + p[1] * lnL + std::log(g) : std::nan("");
            },
            [](const std::vector<double>& x, const std::vector<double>& y) {
                const auto [a, b] = endLine(x, y);
                return std::vector<double>{a, b, 0.0};
            },
            1, sign, std::nullopt};
}

// Here x is L itself, not its logarithm, and the estimate is parameter 0, the limit for infinite
// L.
ScalingLaw approach(const std::string& name, double exponent, bool fitted) {
    ScalingLaw law;
    law.estimate = 0;
    if (fitted) {
        law.name = name + "+aL^-w w fitted";
        law.model = [](const std::vector<double>& p, double L) { return p[0] + p[1] * std::pow(L, -p[2]); };
        law.exponent = 2;
    } else {
        law.name = name + "+aL^-" + plainRealFormat(exponent);
        law.model = [exponent](const std::vector<double>& p, double L) { return p[0] + p[1] * std::pow(L, -exponent); };
    }
    law.start = [exponent, fitted](const std::vector<double>& x, const std::vector<double>& y) {
        // Through the last two points with the given exponent.
        const std::size_t n = x.size();
        // With exponent 1 and values 2.280 at L = 32 and 2.274 at L = 64, the amplitude is 0.006 /
        // 0.015625 = 0.384 and the limit starts at 2.274 - 0.006 = 2.268.
        const double u = std::pow(x[n - 2], -exponent), v = std::pow(x[n - 1], -exponent);
        const double a = (y[n - 2] - y[n - 1]) / (u - v);
        std::vector<double> p = {y[n - 1] - a * v, a};
        if (fitted) p.push_back(exponent);
        return p;
    };
    return law;
}

// The order is a ranking, since the first good fit wins: the given exponent on all points, then
// with one or two of the first dropped, then a fitted exponent, then the other exponents. Dropping
// two needs five points and the fitted exponent four, which leaves each one degree of freedom.
std::vector<TrialPlan> approachPlans(const std::string& name, double exponent, std::size_t pairs,
                                     const std::vector<double>& others) {
    std::vector<TrialPlan> plans = {{approach(name, exponent, false), 0}};
    if (pairs >= 3) plans.push_back({approach(name, exponent, false), 1});
    if (pairs >= 5) plans.push_back({approach(name, exponent, false), 2});
    if (pairs >= 4) plans.push_back({approach(name, exponent, true), 0});
    for (const double other : others) plans.push_back({approach(name, other, false), 0});
    return plans;
}

// Returns the trials in the order of the plans. A plan that drops every point, has fewer points
// than parameters or meets an unacceptable fit is left out without a message, so the result can be
// empty.
std::vector<Trial> tryLaws(const ScalingPoints& points, const std::vector<TrialPlan>& plans) {
    std::vector<Trial> trials;
    const std::size_t samples = points.y.empty() ? 0 : points.y.front().size();
    for (const TrialPlan& plan : plans) {
        if (plan.dropped >= points.x.size()) continue;
        const std::vector<double> x(points.x.begin() + static_cast<std::ptrdiff_t>(plan.dropped), points.x.end());
        const std::vector<Samples> y(points.y.begin() + static_cast<std::ptrdiff_t>(plan.dropped), points.y.end());
        std::vector<double> values;
        for (const Samples& s : y) values.push_back(s[0]);
        const std::vector<double> start = plan.law.start(x, values);
        if (x.size() < start.size() || x.size() < 2) continue;
        // One covariance, from all samples, serves the central fit and every refit, so refits
        // differ only through their values.
        analysis::Covariance covariance =
            points.measured()
                ? diagonal(std::vector<double>(points.errors.begin() + static_cast<std::ptrdiff_t>(plan.dropped),
                                               points.errors.end()))
                : jackknifeCovariance(y);
        Trial trial;
        trial.law = plan.law;
        trial.fallback = plan.fallback;
        trial.sizes.assign(points.sizes.begin() + static_cast<std::ptrdiff_t>(plan.dropped), points.sizes.end());
        // The report finds the chosen trial by this text, so it names the first size kept whenever
        // points were dropped.
        trial.description = plan.law.name + (plan.dropped > 0 ? " from L=" + std::to_string(trial.sizes.front()) : "");
        try {
            trial.fit = analysis::fitModel(plan.law.model, x, values, covariance, start);
        } catch (const std::invalid_argument&) {
            // The jackknife's covariance of nearly dependent points: their errors alone.
            for (std::size_t k = 0; k < covariance.size(); ++k)
                for (std::size_t l = 0; l < covariance.size(); ++l)
                    if (k != l) covariance[k][l] = 0.0;
            // The matrix was changed in place, so the refits below also use the errors alone.
            trial.fit = analysis::fitModel(plan.law.model, x, values, covariance, start);
        }
        if (!acceptable(trial.fit, plan.law)) continue;
        bool failed = false;
        trial.samples.push_back(plan.law.sign * trial.fit.parameters[plan.law.estimate]);
        // Each refit starts from the central parameters, which keeps it near the same minimum. One
        // failure discards the whole trial: a gap would shift the later samples, and trials are
        // compared sample by sample.
        for (std::size_t s = 1; s < samples && !failed; ++s) {
            std::vector<double> v;
            for (const Samples& point : y) v.push_back(point[s]);
            const analysis::ModelFit fit = analysis::fitModel(plan.law.model, x, v, covariance, trial.fit.parameters);
            failed = !acceptable(fit, plan.law);
            if (!failed) trial.samples.push_back(plan.law.sign * fit.parameters[plan.law.estimate]);
        }
        if (failed) continue;
        if (points.measured()) {
            // Measured points carry their errors with them, so the estimate's error comes from the
            // fit's own covariance. The maximum keeps a slightly negative variance from turning
            // the root into NaN.
            const double variance = trial.fit.covariance[plan.law.estimate][plan.law.estimate];
            trial.estimate = {trial.samples[0], std::sqrt(std::max(variance, 0.0))};
            // Central differences of a tenth of each point's error.
            trial.response.assign(plan.dropped, 0.0);
            // The response is the shift of the estimate when one point moves by its whole error.
            // Dropped points got a 0 above, so index k means the same point in every trial.
            for (std::size_t k = 0; k < x.size() && !failed; ++k) {
                const double h = 0.1 * std::sqrt(covariance[k][k]);
                double moved[2];
                for (const int side : {0, 1}) {
                    std::vector<double> v = values;
                    v[k] += side == 0 ? h : -h;
                    const analysis::ModelFit fit = analysis::fitModel(plan.law.model, x, v, covariance, trial.fit.parameters);
                    failed = failed || !acceptable(fit, plan.law);
                    moved[side] = plan.law.sign * fit.parameters[plan.law.estimate];
                }
                // Half the difference is the shift for a tenth of an error, and dividing by 0.1
                // scales it up: 1.7502 and 1.7498 give 0.002.
                trial.response.push_back((moved[0] - moved[1]) / 2.0 / 0.1);
            }
            if (failed) continue;
        } else {
            trial.estimate = estimateOf(trial.samples);
        }
        trial.pValue = analysis::chiSquaredPValue(trial.fit.chiSquared, trial.fit.degreesOfFreedom);
        trial.verdict = verdictOf(trial.fit.degreesOfFreedom, trial.pValue);
        trials.push_back(std::move(trial));
    }
    return trials;
}

Choice choose(const std::vector<Trial>& trials) {
    if (trials.empty()) throw std::invalid_argument("no analysis to choose from");
    Choice choice;
    // Fallback trials can be chosen only if no other trial escapes a poor verdict. They still
    // count towards the systematic error below.
    const bool preferred = std::ranges::any_of(
        trials, [](const Trial& t) { return !t.fallback && t.verdict != FitVerdict::Poor; });
    const auto first = [&](auto&& wanted) {
        const auto at = std::ranges::find_if(trials, [&](const Trial& t) { return (!preferred || !t.fallback) && wanted(t); });
        return at == trials.end() ? std::optional<std::size_t>() : std::optional<std::size_t>(at - trials.begin());
    };
    // First a good fit, then one that is at least not poor, then trial 0. Verdicts poor, no_dof,
    // good choose index 2; poor, no_dof choose 1; all poor choose 0.
    choice.chosen = first([](const Trial& t) { return t.verdict == FitVerdict::Good; })
                        .value_or(first([](const Trial& t) { return t.verdict != FitVerdict::Poor; }).value_or(0));
    const Trial& chosen = trials[choice.chosen];
    double largest = 0.0;
    for (std::size_t k = 0; k < trials.size(); ++k) {
        const Trial& other = trials[k];
        if (k == choice.chosen || other.verdict == FitVerdict::Poor) continue;
        const double delta = other.estimate.value - chosen.estimate.value;
        double noise = 0.0;
        // Trials share points, so their errors must not simply be added. Subtracting the responses
        // point by point cancels the common part, and independent points then add in quadrature.
        if (!other.response.empty() && other.response.size() == chosen.response.size()) {
            for (std::size_t k = 0; k < chosen.response.size(); ++k)
                noise += (other.response[k] - chosen.response[k]) * (other.response[k] - chosen.response[k]);
            noise = std::sqrt(noise);
        } else if (other.samples.size() == chosen.samples.size() && chosen.samples.size() >= 3) {
            // The same idea for jackknife samples: sample s leaves out the same part in both
            // trials, so the error of the differences holds only what they do not share.
            Samples differences;
            for (std::size_t s = 0; s < chosen.samples.size(); ++s) differences.push_back(other.samples[s] - chosen.samples[s]);
            noise = estimateOf(differences).error;
        } else {
            // With nothing to pair, the difference of the variances stands in, as for a fit to
            // part of the other's data: errors of 0.005 and 0.003 give 0.004.
            noise = std::sqrt(std::fabs(other.estimate.error * other.estimate.error -
                                        chosen.estimate.error * chosen.estimate.error));
        }
        // Only what exceeds the noise counts: a distance of 0.005 with noise 0.003 leaves 0.004.
        // Starting from 0 keeps the root real when every distance is within its noise.
        largest = std::max(largest, delta * delta - noise * noise);
    }
    choice.systematic = std::sqrt(largest);
    return choice;
}

}  // namespace ising::batch::fss
