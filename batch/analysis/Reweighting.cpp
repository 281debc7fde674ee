#include "batch/analysis/Reweighting.h"

#include <gsl/gsl_linalg.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <numeric>
#include <stdexcept>
#include <string>

#include "batch/analysis/Gsl.h"

namespace ising::batch::analysis {

namespace {

constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

// ln sum exp(terms[k]), without overflow; -inf for no terms.
template <class Term>
double logSumExp(std::size_t count, Term term) {
    double largest = minusInfinity;
    for (std::size_t k = 0; k < count; ++k) largest = std::max(largest, term(k));
    if (largest == minusInfinity) return largest;
    double sum = 0.0;
    for (std::size_t k = 0; k < count; ++k) sum += std::exp(term(k) - largest);
    return largest + std::log(sum);
}

// The free energies are solved when no F_k moves by more than this (plus a
// relative part for large ones), and fail after so many iterations.
constexpr double freeEnergyTolerance = 1e-11;
constexpr int mostIterations = 1000;

// ln Z_b / Z_a for runs a, b from their own histograms, half from each side:
// ln <exp(-(b - a) E)>_a and -ln <exp((b - a) E)>_b.
double freeEnergyStep(const EnergyHistogram& a, double betaA, const EnergyHistogram& b, double betaB) {
    const double delta = betaB - betaA;
    const auto logMean = [](const EnergyHistogram& h, double d) {
        const auto& bins = h.bins();
        return logSumExp(bins.size(), [&](std::size_t i) {
                   return std::log(static_cast<double>(bins[i].count)) + d * static_cast<double>(bins[i].bonds);
               }) -
               std::log(static_cast<double>(h.sweeps()));
    };
    // E = -B, so exp(-delta E) = exp(delta B).
    return 0.5 * (logMean(a, delta) - logMean(b, -delta));
}

}  // namespace

struct Reweighted::Sums {
    double weight = 0.0, weightSquares = 0.0;
    double e = 0.0, e2 = 0.0, absM = 0.0, eAbsM = 0.0, m2 = 0.0, eM2 = 0.0, m4 = 0.0, eM4 = 0.0, f = 0.0;
};

Reweighted::Sums Reweighted::sumsAt(double beta) const {
    const std::size_t bins = energy_.size();
    double largest = minusInfinity;
    for (std::size_t i = 0; i < bins; ++i) largest = std::max(largest, logCount_[i] + logBase_[i] - beta * energy_[i]);
    Sums s;
    for (std::size_t i = 0; i < bins; ++i) {
        // Each sweep of the bin weighs w; the bin's sums together count * w.
        const double w = std::exp(logBase_[i] - beta * energy_[i] - largest);
        const double e = energy_[i];
        s.weight += count_[i] * w;
        s.weightSquares += count_[i] * w * w;
        s.e += count_[i] * w * e;
        s.e2 += count_[i] * w * e * e;
        s.absM += absM_[i] * w;
        s.eAbsM += absM_[i] * w * e;
        s.m2 += m2_[i] * w;
        s.eM2 += m2_[i] * w * e;
        s.m4 += m4_[i] * w;
        s.eM4 += m4_[i] * w * e;
        s.f += f_[i] * w;
    }
    for (double* mean : {&s.e, &s.e2, &s.absM, &s.eAbsM, &s.m2, &s.eM2, &s.m4, &s.eM4, &s.f}) *mean /= s.weight;
    return s;
}

std::vector<double> Reweighted::values(const std::vector<Observable>& observables, double temperature) const {
    const double beta = 1.0 / temperature;
    const Sums s = sumsAt(beta);
    const double sites = sites_;
    // d<O>/dbeta = -(<E O> - <E> <O>)
    const double dM2 = -(s.eM2 - s.e * s.m2), dM4 = -(s.eM4 - s.e * s.m4);
    std::vector<double> result;
    result.reserve(observables.size());
    for (const Observable observable : observables) {
        switch (observable) {
            case Observable::AbsMagnetisation: result.push_back(s.absM); break;
            case Observable::MagnetisationSquared: result.push_back(s.m2); break;
            case Observable::MagnetisationFourth: result.push_back(s.m4); break;
            case Observable::Binder: result.push_back(1.0 - s.m4 / (3.0 * s.m2 * s.m2)); break;
            case Observable::Susceptibility: result.push_back(sites * s.m2 * beta); break;
            case Observable::ConnectedSusceptibility:
                result.push_back(sites * (s.m2 - s.absM * s.absM) * beta);
                break;
            case Observable::BinderSlope:
                result.push_back(-(dM4 * s.m2 - 2.0 * s.m4 * dM2) / (3.0 * s.m2 * s.m2 * s.m2));
                break;
            case Observable::AbsMagnetisationSlope: result.push_back(-(s.eAbsM - s.e * s.absM)); break;
            case Observable::Energy: result.push_back((s.e + reference_) / sites); break;
            // Both moments are of E less the reference, which leaves the variance as it is.
            case Observable::SpecificHeat: result.push_back(beta * beta * (s.e2 - s.e * s.e) / sites); break;
            case Observable::CorrelationLengthOverSize: {
                if (!(waveFactor_ > 0.0) || !(s.f > 0.0)) {
                    result.push_back(std::nan(""));
                    break;
                }
                const double ratio = s.m2 / s.f - 1.0;
                result.push_back(std::copysign(std::sqrt(std::fabs(ratio)), ratio) / (waveFactor_ * size_));
                break;
            }
            case Observable::LogAbsMagnetisationSlope: result.push_back(-(s.eAbsM - s.e * s.absM) / s.absM); break;
            case Observable::LogMagnetisationSquaredSlope: result.push_back(dM2 / s.m2); break;
        }
    }
    return result;
}

double Reweighted::value(Observable observable, double temperature) const {
    return values({observable}, temperature).front();
}

double Reweighted::effectiveSweeps(double temperature) const {
    const Sums s = sumsAt(1.0 / temperature);
    return s.weight * s.weight / s.weightSquares;
}

double Reweighted::widthsFromRuns(double temperature) const {
    const double beta = 1.0 / temperature;
    double least = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < runWidths_.size(); ++k) least = std::min(least, std::fabs(beta - betas_[k]) * runWidths_[k]);
    return least;
}

bool Reweighted::trusted(double temperature) const {
    const Sums s = sumsAt(1.0 / temperature);
    if (!(s.weight * s.weight / s.weightSquares >= trustedSweeps_)) return false;
    return widthsFromRuns(temperature) <= TrustedEnergyWidths;
}

std::vector<TemperatureRange> Reweighted::trustedRanges() const {
    const auto [lowestIt, highestIt] = std::ranges::minmax_element(betas_);
    const double lowest = *lowestIt, highest = *highestIt;
    const double floor = lowest / 4.0, ceiling = highest * 4.0;
    const auto trustedAt = [&](double beta) { return trusted(1.0 / beta); };
    // A quarter of the reweighted energy histogram's width, at most 5% of beta.
    const auto step = [&](double beta) {
        const Sums s = sumsAt(beta);
        const double sigma = std::sqrt(std::max(0.0, s.e2 - s.e * s.e));
        return sigma > 0.0 ? std::min(0.25 / sigma, 0.05 * beta) : 0.05 * beta;
    };
    const auto edge = [&](double in, double out) {
        for (int k = 0; k < 50; ++k) {
            const double middle = 0.5 * (in + out);
            (trustedAt(middle) ? in : out) = middle;
        }
        return in;
    };
    // Down from the lowest beta to the high-temperature edge.
    bool inside = trustedAt(lowest);
    double open = lowest;
    if (inside)
        for (double beta = lowest;;) {
            const double next = std::max(floor, beta - step(beta));
            if (!trustedAt(next)) {
                open = edge(beta, next);
                break;
            }
            if (next == floor) {
                open = floor;
                break;
            }
            beta = next;
        }
    // Up through the runs and past the highest beta, noting every edge.
    std::vector<TemperatureRange> ranges;
    double beta = lowest;
    while (beta < ceiling) {
        const double next = std::min(ceiling, beta + step(beta));
        const bool now = trustedAt(next);
        if (now != inside) {
            if (now)
                open = edge(next, beta);
            else
                ranges.push_back({1.0 / edge(beta, next), 1.0 / open});
            inside = now;
        }
        beta = next;
        if (!now && beta > highest) break;
    }
    if (inside) ranges.push_back({1.0 / beta, 1.0 / open});
    std::reverse(ranges.begin(), ranges.end());
    return ranges;
}

std::vector<double> Reweighted::freeEnergies() const {
    // free_ holds them for energies taken from the reference.
    std::vector<double> f = free_;
    for (std::size_t k = 0; k < f.size(); ++k) f[k] -= (betas_[k] - betas_[0]) * reference_;
    return f;
}

HistogramCombination::HistogramCombination(std::vector<PointHistograms> runs) {
    if (runs.empty()) throw std::invalid_argument("no runs to combine");
    size_ = runs.front().size;
    lattice_ = runs.front().lattice;
    groups_ = static_cast<std::int32_t>(runs.front().groups.size());
    if (groups_ < 2) throw std::invalid_argument("reweighting needs at least 2 parts of the blocks for its errors");
    std::vector<EnergyHistogram> wholeRuns;
    for (const PointHistograms& run : runs) {
        if (run.size != size_) throw std::invalid_argument("runs of different sizes cannot be combined");
        if (run.lattice != lattice_) throw std::invalid_argument("runs of different lattices cannot be combined");
        if (static_cast<std::int32_t>(run.groups.size()) != groups_)
            throw std::invalid_argument("runs split into different numbers of parts cannot be combined");
        if (!(run.temperature > 0.0) || !std::isfinite(run.temperature))
            throw std::invalid_argument("a run at a temperature that is not positive");
        temperatures_.push_back(run.temperature);
        // xi only when every run holds F, of one lattice.
        if (&run == &runs.front()) waveFactor_ = run.waveFactor;
        if (run.waveFactor != waveFactor_) waveFactor_ = 0.0;
        EnergyHistogram whole;
        for (const EnergyHistogram& part : run.groups) {
            if (part.sweeps() == 0) throw std::invalid_argument("a part of a run without sweeps");
            whole.add(part);
        }
        wholeRuns.push_back(std::move(whole));
    }
    // The union of the bond sums, the totals on it and each part's bins on it.
    EnergyHistogram all;
    for (const EnergyHistogram& whole : wholeRuns) all.add(whole);
    total_ = all.bins();
    for (const EnergyBin& bin : total_) bonds_.push_back(bin.bonds);
    parts_.resize(static_cast<std::size_t>(groups_));
    sweeps_.resize(runs.size());
    for (std::size_t k = 0; k < runs.size(); ++k)
        for (std::int32_t g = 0; g < groups_; ++g) {
            const EnergyHistogram& part = runs[k].groups[static_cast<std::size_t>(g)];
            sweeps_[k].push_back(part.sweeps());
            for (const EnergyBin& bin : part.bins()) {
                const auto at = static_cast<std::size_t>(std::ranges::lower_bound(bonds_, bin.bonds) - bonds_.begin());
                parts_[static_cast<std::size_t>(g)].emplace_back(at, bin);
            }
        }
    // A start for the free energies: the steps between runs adjacent in beta.
    std::vector<std::size_t> order(runs.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::sort(order, [&](std::size_t a, std::size_t b) { return temperatures_[a] > temperatures_[b]; });
    std::vector<double> start(runs.size(), 0.0);
    for (std::size_t k = 1; k < order.size(); ++k) {
        const std::size_t a = order[k - 1], b = order[k];
        start[b] = start[a] + freeEnergyStep(wholeRuns[a], 1.0 / temperatures_[a], wholeRuns[b], 1.0 / temperatures_[b]);
    }
    whole_ = combine(-1, start, 0.0);
}

Reweighted HistogramCombination::leavingOut(std::int32_t group) const {
    if (group < 0 || group >= groups_) throw std::invalid_argument("no such part");
    return combine(group, whole_.free_, whole_.reference_);
}

Reweighted HistogramCombination::combine(std::int32_t leftOut, const std::vector<double>& start,
                                         double startReference) const {
    std::vector<EnergyBin> bins = total_;
    if (leftOut >= 0)
        for (const auto& [at, bin] : parts_[static_cast<std::size_t>(leftOut)]) bins[at] -= bin;
    std::erase_if(bins, [](const EnergyBin& bin) { return bin.count == 0; });

    Reweighted r;
    r.size_ = size_;
    r.lattice_ = lattice_;
    r.sites_ = static_cast<double>(lattice::sitesOf(lattice_, size_));
    double sweeps = 0.0, energySum = 0.0;
    for (const EnergyBin& bin : bins) {
        sweeps += static_cast<double>(bin.count);
        energySum -= static_cast<double>(bin.count) * static_cast<double>(bin.bonds);
    }
    r.reference_ = std::round(energySum / sweeps);
    for (const EnergyBin& bin : bins) {
        r.energy_.push_back(-static_cast<double>(bin.bonds) - r.reference_);
        r.count_.push_back(static_cast<double>(bin.count));
        r.logCount_.push_back(std::log(static_cast<double>(bin.count)));
        // Left-out parts leave sums that should be 0 as tiny rounding remainders.
        r.absM_.push_back(std::max(0.0, bin.absM));
        r.m2_.push_back(std::max(0.0, bin.m2));
        r.m4_.push_back(std::max(0.0, bin.m4));
        r.f_.push_back(std::max(0.0, bin.f));
    }
    r.waveFactor_ = waveFactor_;
    double largestRun = 0.0;
    for (std::size_t k = 0; k < sweeps_.size(); ++k) {
        std::int64_t n = 0;
        for (std::int32_t g = 0; g < groups_; ++g)
            if (g != leftOut) n += sweeps_[k][static_cast<std::size_t>(g)];
        r.betas_.push_back(1.0 / temperatures_[k]);
        r.logSweeps_.push_back(std::log(static_cast<double>(n)));
        largestRun = std::max(largestRun, static_cast<double>(n));
    }
    r.trustedSweeps_ = TrustedSampleFraction * largestRun;
    // The free energies with energies taken from another reference: F_k + beta_k * (new - old).
    r.free_ = start;
    for (std::size_t k = 0; k < r.free_.size(); ++k) r.free_[k] += r.betas_[k] * (r.reference_ - startReference);
    for (std::size_t k = r.free_.size(); k-- > 0;) r.free_[k] -= r.free_[0];
    solveFreeEnergies(r);
    // Each run's energy histogram as the combination has it at the run's temperature.
    for (const double beta : r.betas_) {
        const Reweighted::Sums s = r.sumsAt(beta);
        r.runWidths_.push_back(std::sqrt(std::max(0.0, s.e2 - s.e * s.e)));
    }
    return r;
}

namespace {

// The equations for the free energies f_k of runs (ln n_k, beta_k) over bins
// (energy e_i, count H_i): sum_i H_i p_ki = n_k, with the share of run k in bin i
// p_ki = n_k exp(-beta_k e_i - f_k) / D_i. They make the convex function
// A(f) = sum_i H_i ln D_i + sum_k n_k f_k stationary: its gradient is
// n_k - sum_i H_i p_ki, its Hessian sum_i H_i (p_ki delta_kl - p_ki p_li).
struct FreeEnergyEquations {
    const std::vector<double>& energy;
    const std::vector<double>& count;
    const std::vector<double>& betas;
    const std::vector<double>& logSweeps;

    double logD(std::size_t i, const std::vector<double>& f) const {
        return logSumExp(betas.size(), [&](std::size_t k) { return logSweeps[k] - betas[k] * energy[i] - f[k]; });
    }

    double objective(const std::vector<double>& f) const {
        double a = 0.0;
        for (std::size_t i = 0; i < energy.size(); ++i) a += count[i] * logD(i, f);
        for (std::size_t k = 0; k < betas.size(); ++k) a += std::exp(logSweeps[k]) * f[k];
        return a;
    }

    // The gradient of A and its Hessian (runs x runs, row by row) at f.
    void derivatives(const std::vector<double>& f, std::vector<double>& gradient, std::vector<double>& hessian) const {
        const std::size_t runs = betas.size();
        std::vector<double> share(runs);
        for (std::size_t k = 0; k < runs; ++k) gradient[k] = std::exp(logSweeps[k]);
        std::fill(hessian.begin(), hessian.end(), 0.0);
        for (std::size_t i = 0; i < energy.size(); ++i) {
            const double d = logD(i, f);
            for (std::size_t k = 0; k < runs; ++k) share[k] = std::exp(logSweeps[k] - betas[k] * energy[i] - f[k] - d);
            for (std::size_t k = 0; k < runs; ++k) {
                gradient[k] -= count[i] * share[k];
                hessian[k * runs + k] += count[i] * share[k];
                for (std::size_t l = 0; l < runs; ++l) hessian[k * runs + l] -= count[i] * share[k] * share[l];
            }
        }
    }
};

// The Newton step -H^-1 grad A for the runs after the first (f_0 stays 0), by
// Cholesky decomposition; none when the Hessian is not positive definite.
std::optional<std::vector<double>> newtonStep(const std::vector<double>& gradient, const std::vector<double>& hessian) {
    const std::size_t runs = gradient.size(), n = runs - 1;
    const GslMatrix matrix = gslMatrix(n, n);
    const GslVector right = gslVector(n), step = gslVector(n);
    for (std::size_t k = 0; k < n; ++k) {
        gsl_vector_set(right.get(), k, -gradient[k + 1]);
        for (std::size_t l = 0; l < n; ++l) gsl_matrix_set(matrix.get(), k, l, hessian[(k + 1) * runs + l + 1]);
    }
    quietGsl();
    if (gsl_linalg_cholesky_decomp1(matrix.get()) != GSL_SUCCESS ||
        gsl_linalg_cholesky_solve(matrix.get(), right.get(), step.get()) != GSL_SUCCESS)
        return std::nullopt;
    std::vector<double> result(runs, 0.0);
    for (std::size_t k = 0; k < n; ++k) result[k + 1] = gsl_vector_get(step.get(), k);
    return result;
}

}  // namespace

// Newton's method on A, each step halved until A does not rise (beyond rounding);
// where the Hessian fails, a step of the self-consistent iteration
// f_k <- f_k + ln(sum_i H_i p_ki / n_k) instead. Both converge to the same f.
void HistogramCombination::solveFreeEnergies(Reweighted& r) {
    const std::size_t bins = r.energy_.size(), runs = r.betas_.size();
    std::vector<double>& f = r.free_;
    const FreeEnergyEquations equations{r.energy_, r.count_, r.betas_, r.logSweeps_};
    std::vector<double> gradient(runs), hessian(runs * runs);
    for (r.iterations_ = 1; runs > 1; ++r.iterations_) {
        equations.derivatives(f, gradient, hessian);
        // At the solution to within rounding: sum_i H_i p_ki = n_k.
        double residual = 0.0;
        for (std::size_t k = 0; k < runs; ++k) residual = std::max(residual, std::fabs(gradient[k]) / std::exp(r.logSweeps_[k]));
        if (residual <= 1e-14) break;
        std::optional<std::vector<double>> step = newtonStep(gradient, hessian);
        if (step) {
            const double before = equations.objective(f);
            const auto rises = [&] {
                std::vector<double> trial = f;
                for (std::size_t k = 0; k < runs; ++k) trial[k] += (*step)[k];
                return equations.objective(trial) > before + 1e-12 * std::fabs(before);
            };
            for (int halvings = 0; step && rises(); ++halvings)
                if (halvings == 40)
                    step.reset();
                else
                    for (double& x : *step) x *= 0.5;
        }
        if (!step) {
            // sum_i H_i p_ki = n_k - gradient_k
            step.emplace(runs);
            for (std::size_t k = 0; k < runs; ++k) (*step)[k] = std::log1p(-gradient[k] / std::exp(r.logSweeps_[k]));
            for (std::size_t k = runs; k-- > 0;) (*step)[k] -= (*step)[0];
        }
        bool converged = true;
        double change = 0.0;
        for (std::size_t k = 0; k < runs; ++k) {
            f[k] += (*step)[k];
            change = std::max(change, std::fabs((*step)[k]));
            converged = converged && std::fabs((*step)[k]) <= freeEnergyTolerance * (1.0 + 1e-3 * std::fabs(f[k]));
        }
        if (converged) break;
        if (r.iterations_ >= mostIterations)
            throw std::runtime_error("the free energies of the runs of L = " + std::to_string(r.size_) +
                                     " did not converge (still moving by " + std::to_string(change) + ")");
    }
    r.logBase_.resize(bins);
    for (std::size_t i = 0; i < bins; ++i) r.logBase_[i] = -equations.logD(i, f);
}

Estimate HistogramCombination::estimate(const std::function<double(const Reweighted&)>& f) const {
    std::vector<double> samples;
    for (std::int32_t g = 0; g < groups_; ++g) samples.push_back(f(leavingOut(g)));
    return jackknifeOf(f(whole_), samples);
}

Estimate HistogramCombination::estimate(Observable observable, double temperature) const {
    return estimate([&](const Reweighted& r) { return r.value(observable, temperature); });
}

}  // namespace ising::batch::analysis
