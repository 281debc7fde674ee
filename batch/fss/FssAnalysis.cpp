#include "batch/fss/FssAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <tuple>

#include "batch/analysis/ExactSolutions.h"
#include "batch/fss/FssReport.h"
#include "core/NumberFormat.h"

namespace ising::batch::fss {

namespace {

using analysis::Estimate;
using analysis::Observable;
using analysis::Reweighted;

// Points per trusted range when scanning for crossings and peaks.
constexpr int scanSteps = 200;

std::string temperatureText(double t) { return formatGeneral(t, 6); }

// A quantity's value on all data (index 0) and with each part left out (1..J).
using Samples = std::vector<double>;

// Splits the shared layout into the central value and the leave-one-out values. The vector must
// hold at least entry 0.
Estimate estimateOf(const Samples& samples) {
    return analysis::jackknifeOf(samples[0], Samples(samples.begin() + 1, samples.end()));
}

// The line through (x, y_s) for every sample s, weighted by the jackknife errors of
// the y: the fit of all data with its chi^2, and the parameters' jackknife errors;
// `intercepts` receives the intercept of every sample.
FittedLine fitSamples(const std::vector<double>& x, const std::vector<Samples>& y, Samples* intercepts = nullptr) {
    std::vector<double> sigma;
    // The weights come from each point's own jackknife error and are computed once, so every
    // sample is fitted with the same weights and the refits differ through their y values alone.
    for (const Samples& s : y) {
        const Estimate e = estimateOf(s);
        // A point whose samples all agree has error 0, which would give it an infinite weight. The
        // floor, 2.27e-14 for a value of 2.27, keeps the weight finite for a nonzero value.
        sigma.push_back(std::max(e.error, 1e-14 * std::fabs(e.value)));
    }
    Samples starts, slopes;
    FittedLine line;
    // Each pass takes entry s of every point, so one fit combines numbers with the same part left
    // out and correlations between the points survive. This needs at least one point and sample
    // vectors of equal length.
    for (std::size_t s = 0; s < y.front().size(); ++s) {
        std::vector<double> values;
        for (const Samples& point : y) values.push_back(point[s]);
        const analysis::LineFit fit = analysis::fitLine(x, values, sigma);
        // The fit of all data is kept for its chi^2. The parameter errors below come from the
        // scatter of the refits, not from this fit's variances.
        if (s == 0) line.fit = fit;
        starts.push_back(fit.intercept);
        slopes.push_back(fit.slope);
    }
    line.intercept = estimateOf(starts);
    line.slope = estimateOf(slopes);
    if (intercepts) *intercepts = starts;
    return line;
}

// A line through measured points with their errors (no samples): GSL's errors.
FittedLine fitMeasured(const std::vector<double>& x, const std::vector<Estimate>& y) {
    std::vector<double> values, sigma;
    for (const Estimate& e : y) {
        values.push_back(e.value);
        sigma.push_back(std::max(e.error, 1e-14 * std::fabs(e.value)));
    }
    FittedLine line;
    line.fit = analysis::fitLine(x, values, sigma);
    // These errors are the square roots of the fit's variances, which treat the points as
    // independent, unlike the refits in fitSamples.
    line.intercept = {line.fit.intercept, std::sqrt(line.fit.interceptVariance)};
    line.slope = {line.fit.slope, std::sqrt(line.fit.slopeVariance)};
    return line;
}

// Declared ahead of the class because run calls it, while the definition follows the member
// functions.
void sortRows(std::vector<ResultRow>& rows);

// The row of the analysis chosen among the trials, with every trial and the
// systematic error from their spread; `extra` is added to the chosen trial's sizes
// (the larger size of the last pair of crossings).
std::optional<ResultRow> chosenRow(const std::string& quantity, const std::string& method, std::vector<Trial> trials,
                                   std::optional<std::int32_t> extra = std::nullopt) {
    if (trials.empty()) return std::nullopt;
    const Choice choice = choose(trials);
    const Trial& chosen = trials[choice.chosen];
    ResultRow row{quantity, chosen.estimate, method, chosen.sizes, std::nan(""), chosen.fit.degreesOfFreedom,
                  chosen.pValue, choice.systematic, chosen.description, {}};
    if (extra) {
        row.sizes.push_back(*extra);
        for (Trial& trial : trials) trial.sizes.push_back(*extra);
    }
    if (chosen.fit.degreesOfFreedom > 0) row.chi2PerDof = chosen.fit.chiSquared / chosen.fit.degreesOfFreedom;
    row.trials = std::move(trials);
    return row;
}

// An exponent as the extrapolations take it: to three decimals, so that the laws'
// names say what they fit (its error is far larger).
double rounded(double exponent) { return std::round(exponent * 1000.0) / 1000.0; }

// What crosses between successive sizes: U4 and (from series that hold the Fourier
// power) xi/L, both reweighted, with the rows they give.
struct CrossingKind {
    Observable observable;
    const char* shown;          // in notes
    const char* method;         // of its rows
    const char* valueQuantity;  // the row of its value at the crossing
    const char* valueName;      // in the analyses of that value
};
const CrossingKind BinderCrossing{Observable::Binder, "U4", "binder_crossing", "binder_at_Tc", "U*"};
const CrossingKind XiCrossing{Observable::CorrelationLengthOverSize, "xi/L", "xi_crossing", "xi_over_L_at_Tc", "xi/L*"};

// The method of the row that combines the T_c of both crossings.
constexpr const char* CombinedMethod = "binder_and_xi_crossings";

class Analysis {
public:
    Analysis(const Study& study, const XiPoints& xi, const FssSettings& settings)
        : study_(study),
          xi_(xi),
          settings_(settings),
          samples_(static_cast<std::size_t>(study.parts) + 1),
          dimension_(lattice::latticeInfo(study.lattice).dimension),
          exact_(*analysis::exactResultsOf(study.lattice)),
          omega_(settings.omega.value_or(2.0)) {}

    FssResult run() {
        result_.lattice = study_.lattice;
        result_.dimension = dimension_;
        result_.parts = study_.parts;
        result_.tcGiven = settings_.tc.has_value();
        result_.xiReweighted = study_.reweightsXi();
        prepare();
        crossingsAndPeaks();
        if (dimension_ == 3) threeDimensionalExponents();
        result_.omega = omega_;
        result_.oneOverNu = oneOverNu_;
        extrapolateCrossings();
        valuesAtTc();
        powerLaws();
        xiCrossings();
        combineTc();
        curves();
        collapseCurves();
        sortRows(result_.rows);
        return std::move(result_);
    }

private:
    std::size_t sizeCount() const { return study_.sizes.size(); }
    std::int32_t sizeOf(std::size_t i) const { return study_.sizes[i].size(); }

    // The combination of every size for sample s (0: all data; j: part j - 1 left out).
    std::vector<Reweighted> reweightedSample(std::size_t s) const {
        // The same part is left out of every size together: s = 1 drops part 0 everywhere. Mixing
        // parts between sizes would lose the correlation between crossings that share a size.
        std::vector<Reweighted> sample;
        for (const auto& size : study_.sizes)
            sample.push_back(s == 0 ? size.whole() : size.leavingOut(static_cast<std::int32_t>(s - 1)));
        return sample;
    }

    static std::function<double(double)> gapOf(Observable observable, const Reweighted& smaller, const Reweighted& larger) {
        return [&, observable](double t) { return larger.value(observable, t) - smaller.value(observable, t); };
    }
    static std::function<double(double)> curveOf(const Reweighted& r, Observable observable) {
        return [&r, observable](double t) { return r.value(observable, t); };
    }

    void prepare();
    void crossingsAndPeaks();
    void threeDimensionalExponents();
    void extrapolateCrossings();
    void combineTc();
    void valuesAtTc();
    void powerLaws();
    // `background`: chi at T_c, also tried with its analytic background;
    // `peaksBeyondRuns` (by size): values at each size's peak, fitted with the peak's
    // correction (see peakCorrection), those beyond their runs marked.
    void addPowerLaw(const std::string& quantity, const std::string& method, double sign,
                     const std::vector<std::size_t>& sizes, const std::vector<Samples>& values, bool background = false,
                     const std::vector<bool>* peaksBeyondRuns = nullptr);
    // The exponent of the correction that a peak's shift brings: 1/nu (1 in two
    // dimensions; in three the fitted one once known, the published one for the
    // peaks it is fitted from).
    double peakCorrection() const { return dimension_ == 3 && !oneOverNuFitted_ ? rounded(exact_.oneOverNu) : oneOverNu_; }
    // Whether size i's peak at T lies beyond its runs (see MeasuredPeakWidths).
    bool beyondRuns(std::size_t i, double temperature) const {
        const SizeResult& size = result_.sizes[i];
        return (temperature < size.lowest || temperature > size.highest) &&
               study_.sizes[i].whole().widthsFromRuns(temperature) > MeasuredPeakWidths;
    }
    // The note on the peaks of `name` beyond their runs (at `at`), if any.
    void noteBeyondRuns(const std::string& name, const std::string& method, const std::vector<bool>& beyond,
                        const std::vector<double>& at);
    void xiCrossings();
    // The exponents (plus `shift`: 1/nu for the crossing temperatures) of the other
    // corrections to scaling a crossing's approach may carry besides L^-omega, tried
    // beside it (see CrossingCorrections2D); in three dimensions the published
    // omega where omega was fitted or given.
    std::vector<double> otherCorrections(double shift) const {
        std::vector<double> others;
        if (dimension_ == 2) {
            for (const double w : CrossingCorrections2D)
                if (std::fabs(w - omega_) > 1e-9) others.push_back(shift + w);
        } else if (!std::isnan(exact_.omega) && std::fabs(exact_.omega - omega_) > 1e-3) {
            others.push_back(shift + exact_.omega);
        }
        return others;
    }
    void curves();
    void collapseCurves();

    const Study& study_;
    const XiPoints& xi_;
    const FssSettings& settings_;
    const std::size_t samples_;
    const int dimension_;
    const analysis::ExactResults& exact_;
    // The exponents of the extrapolations: given or 2D Ising's, or fitted in 3D.
    double omega_, oneOverNu_ = 1.0;
    bool oneOverNuFitted_ = false;
    FssResult result_;

    struct Pair {
        std::size_t smaller;
        TemperatureRange cell;
        std::vector<TemperatureRange> overlap;
        Samples temperature, value;
        // ln(S'/S) / ln(L'/L) of dU4/dbeta of the two sizes at the crossing.
        Samples slopeQuotient;
    };
    // The peaks of a derivative that grows as L^(1/nu), per size (three dimensions).
    struct SlopePeaks {
        Observable observable;
        std::string name, method;
        std::vector<std::optional<TemperatureRange>> cells;
        std::vector<Samples> values;
        std::vector<bool> beyond;  // the peak lies beyond the size's runs
        std::vector<double> at;    // where it lies
    };
    std::vector<SlopePeaks> slopePeaks_;
    // The pairs of one kind of crossing, what they give, and the samples of the
    // chosen estimate of T_c from them (empty: none).
    struct CrossingSet {
        const CrossingKind& kind;
        std::vector<Pair>& pairs;
        std::vector<PairCrossing>& crossings;
        Extrapolation& extrapolation;
        Samples& tc;
    };
    // U4's, and xi/L's when every size reweights it.
    std::vector<CrossingSet> crossingSets() {
        std::vector<CrossingSet> sets = {
            {BinderCrossing, pairs_, result_.binderCrossings, result_.binderExtrapolation, binderTc_}};
        if (study_.reweightsXi())
            sets.push_back({XiCrossing, xiPairs_, result_.xiCrossings, result_.xiExtrapolation, xiTc_});
        return sets;
    }

    // The jackknife estimates of `observables` of size i at each of `temperatures`
    // ([temperature][observable]), each part left out once for all of them.
    std::vector<std::vector<Estimate>> estimatesAt(std::size_t i, const std::vector<double>& temperatures,
                                                   const std::vector<Observable>& observables) const {
        std::vector<std::vector<Estimate>> estimates(temperatures.size());
        if (temperatures.empty()) return estimates;
        const analysis::HistogramCombination& size = study_.sizes[i];
        std::vector<Reweighted> leftOut;
        for (std::int32_t g = 0; g < size.groups(); ++g) leftOut.push_back(size.leavingOut(g));
        for (std::size_t k = 0; k < temperatures.size(); ++k) {
            const std::vector<double> whole = size.whole().values(observables, temperatures[k]);
            std::vector<Samples> parts(observables.size());
            for (const Reweighted& part : leftOut) {
                const std::vector<double> values = part.values(observables, temperatures[k]);
                for (std::size_t o = 0; o < observables.size(); ++o) parts[o].push_back(values[o]);
            }
            for (std::size_t o = 0; o < observables.size(); ++o)
                estimates[k].push_back(analysis::jackknifeOf(whole[o], parts[o]));
        }
        return estimates;
    }

    void findPairs(const CrossingSet& set);
    void extrapolate(const CrossingSet& set);
    std::vector<Pair> pairs_, xiPairs_;
    Samples binderTc_, xiTc_;
    std::vector<std::optional<TemperatureRange>> peakCells_;
    std::vector<Samples> peakTemperature_, peakValue_;
    Samples tc_;  // the temperature of the values at T_c, per sample
    std::vector<Samples> chi_, absM_, binderSlope_;
};

void Analysis::noteBeyondRuns(const std::string& name, const std::string& method, const std::vector<bool>& beyond,
                              const std::vector<double>& at) {
    std::string sizes, where, ends;
    const auto count = std::ranges::count(beyond, true);
    for (std::size_t i = 0; i < sizeCount(); ++i) {
        if (!beyond[i]) continue;
        const SizeResult& size = result_.sizes[i];
        for (auto& [text, item] : {std::pair{&sizes, std::to_string(size.size)}, {&where, temperatureText(at[i])},
                                   {&ends, temperatureText(at[i] > size.highest ? size.highest : size.lowest)}})
            *text += (text->empty() ? "" : ", ") + item;
    }
    if (count == 0) return;
    result_.notes.push_back(std::string(count > 1 ? "the peaks of " + name + " for L = " + sizes + " lie"
                                                  : "the peak of " + name + " for L = " + sizes + " lies") +
                            " beyond the runs (at T = " + where + "; the nearest runs at " + ends +
                            "): reweighted there, not measured, and marked * in the " + method + " row; runs near " +
                            (count > 1 ? "those temperatures measure them" : "that temperature measure it"));
}

// On all data: where each size is trusted, where the U4 curves of successive
// sizes cross, where chi peaks.
void Analysis::prepare() {
    if (sizeCount() < 2) {
        if (study_.belowMinSize.empty()) throw StudyError("fss needs at least two lattice sizes; the series hold one");
        std::string smaller;
        for (const std::int32_t size : study_.belowMinSize) smaller += (smaller.empty() ? "" : ", ") + std::to_string(size);
        throw StudyError("fss needs at least two lattice sizes; --min-size " + std::to_string(study_.minSize) +
                         " leaves " + (sizeCount() == 1 ? "only L = " + std::to_string(sizeOf(0)) : std::string("none")) +
                         " (it leaves out L = " + smaller + ")");
    }
    for (const auto& combination : study_.sizes) {
        const auto& temperatures = combination.temperatures();
        const auto [low, high] = std::ranges::minmax(temperatures);
        result_.sizes.push_back({combination.size(), temperatures.size(), low, high, combination.whole().trustedRanges(),
                                 {}, {}, {}, {}, {}, false});
    }
    peakCells_.resize(sizeCount());
    for (std::size_t i = 0; i < sizeCount(); ++i) {
        const Reweighted& r = study_.sizes[i].whole();
        const auto peak = peakOn(curveOf(r, Observable::ConnectedSusceptibility), result_.sizes[i].trusted, scanSteps);
        SizeResult& size = result_.sizes[i];
        if (peak && peak->inside) {
            peakCells_[i] = peak->cell;
            size.peakBeyondRuns = beyondRuns(i, peak->temperature);
        } else if (peak) {
            result_.notes.push_back("the peak of chi for L = " + std::to_string(sizeOf(i)) +
                                    " lies beyond the temperatures its runs cover (it rises up to T = " +
                                    temperatureText(peak->temperature) + "); L = " + std::to_string(sizeOf(i)) +
                                    " is left out of the fit of chi peaks");
        }
    }
    std::vector<double> peakAt(sizeCount(), 0.0);
    std::vector<bool> beyond(sizeCount(), false);
    for (std::size_t i = 0; i < sizeCount(); ++i) {
        beyond[i] = result_.sizes[i].peakBeyondRuns;
        if (peakCells_[i])
            peakAt[i] = peakIn(curveOf(study_.sizes[i].whole(), Observable::ConnectedSusceptibility), *peakCells_[i])
                            .temperature;
    }
    noteBeyondRuns("chi", "chi_peak", beyond, peakAt);

    if (dimension_ == 3) {
        slopePeaks_ = {{Observable::LogAbsMagnetisationSlope, "d ln<|m|>/dbeta", "dln_abs_m_dbeta_peak", {}, {}, {}, {}},
                       {Observable::LogMagnetisationSquaredSlope, "d ln<m^2>/dbeta", "dln_m2_dbeta_peak", {}, {}, {}, {}}};
        for (SlopePeaks& peaks : slopePeaks_) {
            peaks.cells.resize(sizeCount());
            peaks.values.resize(sizeCount());
            peaks.beyond.assign(sizeCount(), false);
            peaks.at.assign(sizeCount(), 0.0);
            for (std::size_t i = 0; i < sizeCount(); ++i) {
                const auto peak = peakOn(curveOf(study_.sizes[i].whole(), peaks.observable), result_.sizes[i].trusted,
                                         scanSteps);
                if (peak && peak->inside) {
                    peaks.cells[i] = peak->cell;
                    peaks.beyond[i] = beyondRuns(i, peak->temperature);
                    peaks.at[i] = peak->temperature;
                } else if (peak) {
                    result_.notes.push_back("the peak of " + peaks.name + " for L = " + std::to_string(sizeOf(i)) +
                                            " lies beyond the temperatures its runs cover (it rises up to T = " +
                                            temperatureText(peak->temperature) + "); L = " + std::to_string(sizeOf(i)) +
                                            " is left out of the fit of its peaks");
                }
            }
            noteBeyondRuns(peaks.name, peaks.method, peaks.beyond, peaks.at);
        }
    }
    for (const CrossingSet& set : crossingSets()) findPairs(set);
}

// The pairs of successive sizes whose curves cross where both are trusted.
void Analysis::findPairs(const CrossingSet& set) {
    for (std::size_t i = 0; i + 1 < sizeCount(); ++i) {
        const auto both = overlap(result_.sizes[i].trusted, result_.sizes[i + 1].trusted);
        const auto cell = crossingCell(gapOf(set.kind.observable, study_.sizes[i].whole(), study_.sizes[i + 1].whole()),
                                       both, scanSteps);
        if (cell)
            set.pairs.push_back({i, *cell, both, {}, {}, {}});
        else
            result_.notes.push_back(std::string(set.kind.shown) + " of L = " + std::to_string(sizeOf(i)) + " and L = " +
                                    std::to_string(sizeOf(i + 1)) + " do not cross within the temperatures both cover");
    }
}

// For every sample: the crossing of each pair and the peak of chi of each size.
void Analysis::crossingsAndPeaks() {
    peakTemperature_.assign(sizeCount(), {});
    peakValue_.assign(sizeCount(), {});
    const std::vector<CrossingSet> sets = crossingSets();
    std::vector<std::set<std::size_t>> lost(sets.size());
    for (std::size_t s = 0; s < samples_; ++s) {
        const std::vector<Reweighted> r = reweightedSample(s);
        for (std::size_t k = 0; k < sets.size(); ++k)
            for (std::size_t p = 0; p < sets[k].pairs.size(); ++p) {
                Pair& pair = sets[k].pairs[p];
                const Observable observable = sets[k].kind.observable;
                const auto t = crossingNear(gapOf(observable, r[pair.smaller], r[pair.smaller + 1]), pair.cell, pair.overlap);
                if (!t) {
                    lost[k].insert(p);
                    pair.temperature.push_back(0.0);
                    pair.value.push_back(0.0);
                    pair.slopeQuotient.push_back(0.0);
                    continue;
                }
                pair.temperature.push_back(*t);
                pair.value.push_back(r[pair.smaller + 1].value(observable, *t));
                // The quotient of dU4/dbeta at U4's crossings (for 1/nu in three dimensions).
                if (observable != Observable::Binder) continue;
                const double smallerSlope = r[pair.smaller].value(Observable::BinderSlope, *t),
                             largerSlope = r[pair.smaller + 1].value(Observable::BinderSlope, *t);
                pair.slopeQuotient.push_back(smallerSlope > 0.0 && largerSlope > 0.0
                                                 ? std::log(largerSlope / smallerSlope) /
                                                       std::log(static_cast<double>(sizeOf(pair.smaller + 1)) /
                                                                sizeOf(pair.smaller))
                                                 : std::nan(""));
            }
        for (SlopePeaks& peaks : slopePeaks_)
            for (std::size_t i = 0; i < sizeCount(); ++i)
                if (peaks.cells[i]) peaks.values[i].push_back(peakIn(curveOf(r[i], peaks.observable), *peaks.cells[i]).value);
        for (std::size_t i = 0; i < sizeCount(); ++i) {
            if (!peakCells_[i]) continue;
            const Peak peak = peakIn(curveOf(r[i], Observable::ConnectedSusceptibility), *peakCells_[i]);
            peakTemperature_[i].push_back(peak.temperature);
            peakValue_[i].push_back(peak.value);
        }
    }
    // A crossing that some part's data do not have is too weak to use.
    for (std::size_t k = 0; k < sets.size(); ++k) {
        std::vector<Pair>& pairs = sets[k].pairs;
        for (auto p = lost[k].rbegin(); p != lost[k].rend(); ++p) {
            const std::size_t i = pairs[*p].smaller;
            result_.notes.push_back("the crossing of " + std::string(sets[k].kind.shown) + " for L = " +
                                    std::to_string(sizeOf(i)) + " and L = " + std::to_string(sizeOf(i + 1)) +
                                    " vanishes when parts of the runs are left out");
            pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(*p));
        }
        for (const Pair& pair : pairs)
            sets[k].crossings.push_back(
                {sizeOf(pair.smaller), sizeOf(pair.smaller + 1), estimateOf(pair.temperature), estimateOf(pair.value)});
    }

    for (std::size_t i = 0; i < sizeCount(); ++i)
        if (peakCells_[i]) {
            result_.sizes[i].chiPrimePeak = estimateOf(peakValue_[i]);
            result_.sizes[i].peakTemperature = estimateOf(peakTemperature_[i]);
        }
}

// In three dimensions: omega (given, or fitted from the approach of the U4 crossings
// to U*, or the lattice's published value), then 1/nu from the peaks of the
// logarithmic derivatives and from the quotients of dU4/dbeta at the crossings; the
// 1/nu of the crossings' extrapolation is that of the row with the smallest total
// error among those whose fit is good (else among those without degrees of freedom).
void Analysis::threeDimensionalExponents() {
    const double published = std::isnan(exact_.omega) ? 1.0 : exact_.omega;
    if (settings_.omega) {
        omega_ = *settings_.omega;
    } else {
        std::optional<ResultRow> fitted;
        if (pairs_.size() >= 4) {
            ScalingPoints points;
            for (const Pair& pair : pairs_) {
                points.sizes.push_back(sizeOf(pair.smaller));
                points.x.push_back(sizeOf(pair.smaller));
                points.y.push_back(pair.value);
            }
            ScalingLaw law = approach("U*", published, true);
            law.estimate = 2;  // the exponent, not U*
            law.name = "w of U*+aL^-w";
            fitted = chosenRow("omega", "binder_crossing", tryLaws(points, {{law, 0}}), sizeOf(pairs_.back().smaller + 1));
        }
        if (fitted && fitted->verdict() != FitVerdict::Poor && fitted->estimate.error < 0.5 * fitted->estimate.value) {
            omega_ = rounded(fitted->estimate.value);
        } else {
            omega_ = published;
            result_.notes.push_back(
                (fitted ? "omega from the approach of the U4 crossings, " + withError(fitted->estimate) +
                              (fitted->verdict() == FitVerdict::Poor ? ", fits poorly" : ", is too uncertain") + "; "
                        : std::string(pairs_.size() >= 4 ? "omega does not fit the approach of the U4 crossings to U* "
                                                           "(no exponent in (0, 10] for every part left out); "
                                                         : "omega needs 4 pairs of crossings of U4 to be fitted; ")) +
                "the extrapolations take the published omega = " + plainRealFormat(published) + " (--omega sets it)");
        }
        if (fitted) result_.rows.push_back(std::move(*fitted));
    }
    std::vector<std::size_t> all(sizeCount());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    for (const SlopePeaks& peaks : slopePeaks_)
        addPowerLaw("one_over_nu", peaks.method, 1.0, all, peaks.values, false, &peaks.beyond);
    const bool quotients = !pairs_.empty() && std::ranges::none_of(pairs_, [](const Pair& pair) {
        return std::ranges::any_of(pair.slopeQuotient, [](double q) { return !std::isfinite(q); });
    });
    if (quotients && pairs_.size() == 1) {
        result_.rows.push_back({"one_over_nu", estimateOf(pairs_[0].slopeQuotient), "binder_slope_quotient",
                                {sizeOf(pairs_[0].smaller), sizeOf(pairs_[0].smaller + 1)}});
    } else if (quotients) {
        ScalingPoints points;
        for (const Pair& pair : pairs_) {
            points.sizes.push_back(sizeOf(pair.smaller));
            points.x.push_back(sizeOf(pair.smaller));
            points.y.push_back(pair.slopeQuotient);
        }
        if (auto row = chosenRow("one_over_nu", "binder_slope_quotient",
                                 tryLaws(points, approachPlans("1/nu", omega_, pairs_.size(), otherCorrections(0.0))),
                                 sizeOf(pairs_.back().smaller + 1)))
            result_.rows.push_back(std::move(*row));
    }
    // A fit that its degrees of freedom test before one that nothing tests.
    const ResultRow* best = nullptr;
    for (const FitVerdict wanted : {FitVerdict::Good, FitVerdict::NoDegreesOfFreedom}) {
        for (const ResultRow& row : result_.rows)
            if (row.quantity == "one_over_nu" && row.verdict() == wanted && row.totalError() > 0.0 &&
                (!best || row.totalError() < best->totalError()))
                best = &row;
        if (best) break;
    }
    oneOverNuFitted_ = true;
    if (best) {
        oneOverNu_ = rounded(best->estimate.value);
    } else {
        oneOverNu_ = rounded(exact_.oneOverNu);
        result_.notes.push_back("no fit of 1/nu to take for the extrapolation of the crossings; it takes the "
                                "published 1/nu = " + plainRealFormat(oneOverNu_));
    }
}

// T_c and U4* (and xi/L*) from the crossings: extrapolated in L with two pairs or
// more. The values at T_c are taken at the U4 crossings' T_c.
void Analysis::extrapolateCrossings() {
    for (const CrossingSet& set : crossingSets()) extrapolate(set);
    if (pairs_.empty()) result_.notes.push_back("no crossing of U4: no estimate of T_c from it");
    if (settings_.tc)
        tc_.assign(samples_, *settings_.tc);
    else if (!binderTc_.empty())
        tc_ = binderTc_;
}

void Analysis::extrapolate(const CrossingSet& set) {
    const CrossingKind& kind = set.kind;
    if (set.pairs.empty()) return;
    std::vector<double> xT, xV;
    std::vector<Samples> temperatures, values;
    std::vector<std::int32_t> sizes;
    for (const Pair& pair : set.pairs) {
        xT.push_back(temperatureShift(sizeOf(pair.smaller), omega_, oneOverNu_));
        xV.push_back(valueShift(sizeOf(pair.smaller), omega_));
        temperatures.push_back(pair.temperature);
        values.push_back(pair.value);
        if (sizes.empty() || sizes.back() != sizeOf(pair.smaller)) sizes.push_back(sizeOf(pair.smaller));
        sizes.push_back(sizeOf(pair.smaller + 1));
    }
    if (set.pairs.size() == 1) {
        set.tc = temperatures.front();
        result_.rows.push_back({"Tc", estimateOf(temperatures.front()), kind.method, sizes});
        result_.rows.push_back({kind.valueQuantity, estimateOf(values.front()), kind.method, sizes});
        return;
    }
    const FittedLine t = fitSamples(xT, temperatures), u = fitSamples(xV, values);
    set.extrapolation = {t, u};
    ScalingPoints points;
    for (const Pair& pair : set.pairs) {
        points.sizes.push_back(sizeOf(pair.smaller));
        points.x.push_back(sizeOf(pair.smaller));
    }
    const std::int32_t largest = sizes.back();
    points.y = temperatures;
    std::optional<ResultRow> tc =
        chosenRow("Tc", kind.method, tryLaws(points, approachPlans("Tc", oneOverNu_ + omega_, set.pairs.size(), otherCorrections(oneOverNu_))),
                  largest);
    points.y = values;
    std::optional<ResultRow> value = chosenRow(
        kind.valueQuantity, kind.method, tryLaws(points, approachPlans(kind.valueName, omega_, set.pairs.size(), otherCorrections(0.0))),
        largest);
    if (tc) {
        for (const Trial& trial : tc->trials)
            if (trial.description == tc->analysis) set.tc = trial.samples;
        result_.rows.push_back(std::move(*tc));
    } else {
        result_.notes.push_back("the extrapolation of the " + std::string(kind.shown) + " crossings to T_c fails");
    }
    if (value) result_.rows.push_back(std::move(*value));
}

// chi, <|m|> and dU4/dbeta of every size at each sample's T_c.
void Analysis::valuesAtTc() {
    chi_.assign(sizeCount(), {});
    absM_.assign(sizeCount(), {});
    binderSlope_.assign(sizeCount(), {});
    // The three members already hold an empty vector per size here, so later lookups by size stay
    // valid.
    if (tc_.empty()) return;
    result_.tc = tc_[0];
    std::vector<bool> trusted(sizeCount());
    for (std::size_t i = 0; i < sizeCount(); ++i) {
        // Trust is decided once, at the T_c of all data, so that a size has a value in every
        // sample or in none. The jackknife and the fits need vectors of equal length.
        trusted[i] = study_.sizes[i].whole().trusted(tc_[0]);
        if (!trusted[i])
            result_.notes.push_back("T_c = " + temperatureText(tc_[0]) + " lies beyond the temperatures the runs of L = " +
                                    std::to_string(sizeOf(i)) + " cover; L = " + std::to_string(sizeOf(i)) +
                                    " is left out of the fits at T_c");
    }
    for (std::size_t s = 0; s < samples_; ++s) {
        const std::vector<Reweighted> r = reweightedSample(s);
        for (std::size_t i = 0; i < sizeCount(); ++i) {
            if (!trusted[i]) continue;
            // Each sample is evaluated at its own T_c, which is how the uncertainty of T_c enters
            // the errors of these values. The results are read in the order of the request.
            const std::vector<double> v = r[i].values(
                {Observable::Susceptibility, Observable::AbsMagnetisation, Observable::BinderSlope}, tc_[s]);
            chi_[i].push_back(v[0]);
            absM_[i].push_back(v[1]);
            binderSlope_[i].push_back(v[2]);
        }
    }
    for (std::size_t i = 0; i < sizeCount(); ++i)
        if (trusted[i]) {
            result_.sizes[i].chi = estimateOf(chi_[i]);
            result_.sizes[i].absM = estimateOf(absM_[i]);
            result_.sizes[i].binderSlope = estimateOf(binderSlope_[i]);
        }
}

void Analysis::addPowerLaw(const std::string& quantity, const std::string& method, double sign,
                           const std::vector<std::size_t>& sizes, const std::vector<Samples>& values, bool background,
                           const std::vector<bool>* peaksBeyondRuns) {
    const bool peak = peaksBeyondRuns != nullptr;
    std::vector<std::size_t> used;
    for (std::size_t i : sizes)
        if (!values[i].empty()) used.push_back(i);
    if (used.size() < 2) {
        result_.notes.push_back(quantity + " from " + method + ": fewer than two sizes; no fit");
        return;
    }
    PowerLaw law{quantity, method, {}, {}, {}, sign, {}};
    ScalingPoints points;
    for (std::size_t i : used) {
        law.sizes.push_back(sizeOf(i));
        law.values.push_back(estimateOf(values[i]));
        points.sizes.push_back(sizeOf(i));
        points.x.push_back(std::log(static_cast<double>(sizeOf(i))));
        Samples logValues;
        for (double v : values[i]) logValues.push_back(std::log(v));
        points.y.push_back(logValues);
    }
    law.line = fitSamples(points.x, points.y);
    // The analyses tried, in the order of preference: all sizes with a pure power
    // law, with a correction (and for chi its analytic background), then without
    // the smallest sizes, then with the correction's exponent fitted.
    const std::size_t n = used.size();
    std::vector<TrialPlan> plans;
    const double leading = std::min(peakCorrection(), omega_);
    if (peak) {
        // A peak sits at T - T_c ~ L^-1/nu, which brings analytic corrections of
        // that order besides the L^-omega of the scaling fields: the laws with
        // either come first (the leading one, the smaller exponent, first), and
        // the pure laws, which lack them, are fallbacks.
        // But the peaks that 1/nu itself is fitted from (on the cubic lattice) keep
        // the pure law first while the corrected one has no degree of freedom (three
        // sizes), their corrections in the spread: there a correction L^-0.83 is
        // nearly degenerate with the exponent, and its wide estimate would become the
        // 1/nu of the extrapolations. With more sizes the corrected law comes first:
        // over 8 seeds of L = 8 to 32 the pure laws passed their p-values 0.03 (up
        // to 9 of their errors) above 1/nu.
        const bool pureFirst = dimension_ == 3 && !oneOverNuFitted_ && n <= 3;
        const double first = leading, second = std::max(peakCorrection(), omega_);
        if (pureFirst) plans.push_back({powerLaw(sign), 0});
        plans.push_back({correctedPowerLaw(sign, first, false), 0});
        if (second != first) plans.push_back({correctedPowerLaw(sign, second, false), 0});
        if (!pureFirst) plans.push_back({powerLaw(sign), 0, true});
        if (n >= 3) plans.push_back({powerLaw(sign), 1, !pureFirst});
        if (n >= 4) plans.push_back({correctedPowerLaw(sign, first, false), 1});
        if (n >= 5) plans.push_back({powerLaw(sign), 2, true});
        if (n >= 5) plans.push_back({correctedPowerLaw(sign, first, true), 0});
    } else if (dimension_ == 3) {
        // In three dimensions omega is small (0.83) and its correction large at the
        // sizes a study reaches: the corrected law comes first and the pure laws,
        // which lack it, are fallbacks (over seeds of L = 8 to 32 the pure laws of
        // the peaks of d ln<|m|>/dbeta pass their p-values 0.03 above 1/nu). The
        // peaks of the logarithmic derivatives are fitted so too, before 1/nu is
        // known for the correction their shift brings.
        plans = {{correctedPowerLaw(sign, omega_, false), 0}, {powerLaw(sign), 0, true}};
        if (background) plans.push_back({backgroundPowerLaw(sign), 0});
        if (n >= 3) plans.push_back({powerLaw(sign), 1, true});
        if (n >= 4) plans.push_back({correctedPowerLaw(sign, omega_, false), 1});
        if (n >= 5) plans.push_back({powerLaw(sign), 2, true});
        if (n >= 5) plans.push_back({correctedPowerLaw(sign, omega_, true), 0});
    } else {
        plans = {{powerLaw(sign), 0}, {correctedPowerLaw(sign, omega_, false), 0}};
        if (background) plans.push_back({backgroundPowerLaw(sign), 0});
        if (n >= 3) plans.push_back({powerLaw(sign), 1});
        if (n >= 4) plans.push_back({correctedPowerLaw(sign, omega_, false), 1});
        if (n >= 5) plans.push_back({powerLaw(sign), 2});
        if (n >= 5) plans.push_back({correctedPowerLaw(sign, omega_, true), 0});
    }
    std::vector<Trial> trials = tryLaws(points, plans);
    // Peaks beyond their runs are extrapolated: the row marks them, and the same
    // laws through the measured peaks alone (two sizes or more) join the analyses,
    // so that the spread says how far the extrapolated ones pull.
    std::vector<std::int32_t> extrapolated;
    if (peak) {
        ScalingPoints measured;
        for (std::size_t k = 0; k < used.size(); ++k) {
            if ((*peaksBeyondRuns)[used[k]]) {
                extrapolated.push_back(sizeOf(used[k]));
                continue;
            }
            measured.sizes.push_back(points.sizes[k]);
            measured.x.push_back(points.x[k]);
            measured.y.push_back(points.y[k]);
        }
        if (!extrapolated.empty() && measured.sizes.size() >= 2) {
            std::string without;
            for (const std::int32_t size : extrapolated) without += (without.empty() ? " without L=" : ",") + std::to_string(size);
            for (Trial& trial : tryLaws(measured, {{correctedPowerLaw(sign, leading, false), 0},
                                                   {powerLaw(sign), 0, dimension_ != 3 || oneOverNuFitted_}})) {
                trial.description += without;
                trials.push_back(std::move(trial));
            }
        }
    }
    std::optional<ResultRow> row = chosenRow(quantity, method, std::move(trials));
    if (!row) {
        result_.notes.push_back(quantity + " from " + method + ": no fit succeeds");
        return;
    }
    row->extrapolated = extrapolated;
    for (const Trial& trial : row->trials)
        if (trial.description == row->analysis) law.chosen = trial;
    result_.rows.push_back(std::move(*row));
    result_.powerLaws.push_back(std::move(law));
}

void Analysis::powerLaws() {
    std::vector<std::size_t> all(sizeCount());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    // The names stay with --tc, for scripts keyed on them; the table says which T_c.
    if (!tc_.empty()) addPowerLaw("gamma_over_nu", "chi_m2_at_Tc", 1.0, all, chi_, true);
    std::vector<bool> beyond;
    for (const SizeResult& size : result_.sizes) beyond.push_back(size.peakBeyondRuns);
    addPowerLaw("gamma_over_nu", "chi_peak", 1.0, all, peakValue_, false, &beyond);
    if (!tc_.empty()) {
        addPowerLaw("beta_over_nu", "abs_m_at_Tc", -1.0, all, absM_);
        addPowerLaw("one_over_nu", "dbinder_dbeta_at_Tc", 1.0, all, binderSlope_);
    }
}

// The crossings of xi/L of successive sizes among the result rows, extrapolated
// like those of U4 (with the fits' errors: the rows have no parts to leave out),
// where the series cannot reweight xi/L (files of series format 1).
void Analysis::xiCrossings() {
    if (study_.reweightsXi()) {
        if (!xi_.empty())
            result_.notes.push_back("xi/L is reweighted from the series; the xi of the result files given is not used");
        return;
    }
    std::string without;
    for (const std::string& file : study_.withoutFourierPower) without += (without.empty() ? "'" : ", '") + file + "'";
    if (xi_.empty()) {
        result_.notes.push_back("no estimate from xi/L: the series " + without +
                                " hold no Fourier power (series format 1, of ising-batch 1.1.0 or before) and "
                                "no result files with xi are given");
        return;
    }
    result_.notes.push_back("xi/L from the result files given (local fits, without the jackknife): the series " +
                            without + " hold no Fourier power (series format 1)");
    std::vector<std::int32_t> sizes;

    for (const auto& [size, points] : xi_) sizes.push_back(size);
    std::vector<double> xT, xV;
    std::vector<Estimate> temperatures, values;
    std::vector<std::int32_t> used;
    for (std::size_t k = 0; k + 1 < sizes.size(); ++k) {
        const std::int32_t a = sizes[k], b = sizes[k + 1];
        const std::vector<CurvePoint>& pa = xi_.at(a);
        const std::vector<CurvePoint>& pb = xi_.at(b);
        double guess = 0.5 * (std::max(pa.front().temperature, pb.front().temperature) +
                              std::min(pa.back().temperature, pb.back().temperature));
        if (tc_.size() > 0) guess = tc_[0];
        for (const PairCrossing& c : result_.binderCrossings)
            if (c.smaller == a && c.larger == b) guess = c.temperature.value;
        const auto crossing = measuredCrossing(pa, pb, guess);
        if (!crossing) {
            result_.notes.push_back("xi/L of L = " + std::to_string(a) + " and L = " + std::to_string(b) +
                                    " do not cross within their measured points (or too few of them)");
            continue;
        }
        result_.xiCrossings.push_back({a, b, crossing->temperature, crossing->value});
        for (const auto& [size, fit, window] : {std::tuple{a, crossing->smaller, crossing->smallerWindow},
                                                std::tuple{b, crossing->larger, crossing->largerWindow}}) {
            Curve curve{size, gridOf(window, 40), {}};
            for (const double t : curve.temperatures) curve.values.push_back(fit.at(t));
            result_.xiCurves.push_back(std::move(curve));
        }
        xT.push_back(temperatureShift(a, omega_, oneOverNu_));
        xV.push_back(valueShift(a, omega_));
        temperatures.push_back(crossing->temperature);
        values.push_back(crossing->value);
        if (used.empty() || used.back() != a) used.push_back(a);
        used.push_back(b);
    }
    if (temperatures.empty()) return;
    if (temperatures.size() == 1) {
        result_.rows.push_back({"Tc", temperatures[0], "xi_crossing", used});
        result_.rows.push_back({"xi_over_L_at_Tc", values[0], "xi_crossing", used});
        return;
    }
    const FittedLine t = fitMeasured(xT, temperatures), v = fitMeasured(xV, values);
    result_.xiExtrapolation = {t, v};
    ScalingPoints points;
    for (const PairCrossing& c : result_.xiCrossings) {
        points.sizes.push_back(c.smaller);
        points.x.push_back(c.smaller);
    }
    for (const auto& [rows, quantity, name, shift] :
         {std::tuple{&temperatures, "Tc", "Tc", oneOverNu_}, std::tuple{&values, "xi_over_L_at_Tc", "xi/L*", 0.0}}) {
        points.y.clear();
        points.errors.clear();
        for (const Estimate& e : *rows) {
            points.y.push_back({e.value});
            points.errors.push_back(std::max(e.error, 1e-14 * std::fabs(e.value)));
        }
        if (auto row = chosenRow(quantity, "xi_crossing", tryLaws(points, approachPlans(name, shift + omega_, rows->size(), otherCorrections(shift))),
                                 used.back()))
            result_.rows.push_back(std::move(*row));
    }
}

// The T_c of the U4 and the xi/L crossings in one estimate (see combineCorrelated);
// its systematic error is the weighted sum |w_k| syst_k of theirs.
void Analysis::combineTc() {
    if (binderTc_.empty() || xiTc_.empty()) return;
    const auto rowOf = [&](const char* method) -> const ResultRow* {
        for (const ResultRow& row : result_.rows)
            if (row.quantity == "Tc" && row.method == method) return &row;
        return nullptr;
    };
    const ResultRow* binder = rowOf(BinderCrossing.method);
    const ResultRow* xi = rowOf(XiCrossing.method);
    if (!binder || !xi) return;
    const std::optional<Combination> both = combineCorrelated(binderTc_, xiTc_);
    if (!both) {
        result_.notes.push_back("the T_c of the U4 and the xi/L crossings cannot be combined: their difference has no "
                                "jackknife error");
        return;
    }
    std::vector<std::int32_t> sizes = binder->sizes;
    sizes.insert(sizes.end(), xi->sizes.begin(), xi->sizes.end());
    std::ranges::sort(sizes);
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    char weights[96];
    std::snprintf(weights, sizeof weights, "gls_mean w_U4=%.3f w_xi=%.3f corr=%.2f", both->weightA, both->weightB,
                  both->correlation);
    result_.rows.push_back({"Tc", both->estimate, CombinedMethod, sizes, both->chiSquared, 1,
                            analysis::chiSquaredPValue(both->chiSquared, 1),
                            std::fabs(both->weightA) * binder->systematic + std::fabs(both->weightB) * xi->systematic,
                            weights, {}});
}

// U4 of every size around T_c on all data, and the xi/L points there, for the picture.
void Analysis::curves() {
    std::vector<double> crossings;
    for (const auto* list : {&result_.binderCrossings, &result_.xiCrossings})
        for (const PairCrossing& c : *list) crossings.push_back(c.temperature.value);
    if (crossings.empty() && !result_.tc) return;
    const double centre = result_.tc ? *result_.tc : crossings.front();
    double spread = 0.0;
    for (double t : crossings) spread = std::max(spread, std::fabs(t - centre));
    const double half = std::max(3.0 * spread, 0.01 * centre);
    for (std::size_t i = 0; i < sizeCount(); ++i) {
        const Reweighted& r = study_.sizes[i].whole();
        // Near the size's runs only (a tenth of the picture's range beyond them),
        // where the reweighting is trusted.
        Curve curve{sizeOf(i), {}, {}};
        const SizeResult& size = result_.sizes[i];
        for (int k = 0; k <= 120; ++k) {
            const double t = centre - half + 2.0 * half * k / 120;
            const bool shown = r.trusted(t) && t >= size.lowest - 0.2 * half && t <= size.highest + 0.2 * half;
            curve.temperatures.push_back(t);
            curve.values.push_back(shown ? r.value(Observable::Binder, t) : std::nan(""));
        }
        if (study_.reweightsXi()) {
            Curve xi{sizeOf(i), curve.temperatures, {}};
            for (std::size_t k = 0; k < xi.temperatures.size(); ++k)
                xi.values.push_back(std::isnan(curve.values[k]) ? std::nan("")
                                                                : r.value(Observable::CorrelationLengthOverSize,
                                                                          xi.temperatures[k]));
            result_.xiCurves.push_back(std::move(xi));
        }
        result_.binderCurves.push_back(std::move(curve));
        // Each run's U4 (and xi/L) at its own temperature.
        std::vector<double> near;
        for (const double t : study_.sizes[i].temperatures())
            if (std::fabs(t - centre) <= half) near.push_back(t);
        const std::vector<Observable> observables = {Observable::Binder, Observable::CorrelationLengthOverSize};
        const auto estimates = estimatesAt(i, near, study_.reweightsXi() ? observables : std::vector{Observable::Binder});
        for (std::size_t k = 0; k < near.size(); ++k) {
            result_.binderPoints[sizeOf(i)].push_back({near[k], estimates[k][0].value, estimates[k][0].error});
            if (study_.reweightsXi())
                result_.xiPoints[sizeOf(i)].push_back({near[k], estimates[k][1].value, estimates[k][1].error});
        }
    }
    if (study_.reweightsXi()) return;
    for (const auto& [size, points] : xi_)
        for (const CurvePoint& p : points)
            if (std::fabs(p.temperature - centre) <= half) result_.xiPoints[size].push_back(p);
}

// The data collapse: U4 and chi_m2 of every size over all its runs' temperatures
// (a collapse shows each size over its whole window, however wide), where the
// reweighting is trusted, and at every run. Needs T_c.
void Analysis::collapseCurves() {
    if (!result_.tc) return;
    for (std::size_t i = 0; i < sizeCount(); ++i) {
        const Reweighted& r = study_.sizes[i].whole();
        const SizeResult& size = result_.sizes[i];
        Curve binder{sizeOf(i), {}, {}}, chi{sizeOf(i), {}, {}};
        for (int k = 0; k <= 120; ++k) {
            const double t = size.lowest + (size.highest - size.lowest) * k / 120;
            for (auto& [curve, observable] : {std::pair{&binder, Observable::Binder}, {&chi, Observable::Susceptibility}}) {
                curve->temperatures.push_back(t);
                curve->values.push_back(r.trusted(t) ? r.value(observable, t) : std::nan(""));
            }
        }
        result_.collapse.binder.push_back(std::move(binder));
        result_.collapse.chi.push_back(std::move(chi));
        const std::vector<double>& runs = study_.sizes[i].temperatures();
        const auto estimates = estimatesAt(i, runs, {Observable::Binder, Observable::Susceptibility});
        for (std::size_t k = 0; k < runs.size(); ++k) {
            result_.collapse.binderPoints[sizeOf(i)].push_back({runs[k], estimates[k][0].value, estimates[k][0].error});
            result_.collapse.chiPoints[sizeOf(i)].push_back({runs[k], estimates[k][1].value, estimates[k][1].error});
        }
    }
}

// The rows in a fixed order of quantities, each quantity's methods as they came.
void sortRows(std::vector<ResultRow>& rows) {
    const std::vector<std::string> order = {"Tc", "binder_at_Tc", "xi_over_L_at_Tc", "gamma_over_nu", "beta_over_nu",
                                            "one_over_nu", "omega"};
    std::ranges::stable_sort(rows, {}, [&](const ResultRow& row) { return std::ranges::find(order, row.quantity) - order.begin(); });
}

}  // namespace

double temperatureShift(double smaller, double omega, double oneOverNu) {
    return std::pow(smaller, -(oneOverNu + omega));
}

// With omega = 2, L = 16 gives 16^-2 = 0.0039, so the values approach their limit more slowly than
// the temperatures.
double valueShift(double smaller, double omega) { return std::pow(smaller, -omega); }

std::optional<Combination> combineCorrelated(const Samples& a, const Samples& b) {
    if (a.size() != b.size() || a.size() < 3) return std::nullopt;
    const std::size_t parts = a.size() - 1;
    const auto mean = [&](const Samples& x) {
        double sum = 0.0;
        for (std::size_t j = 1; j <= parts; ++j) sum += x[j];
        return sum / static_cast<double>(parts);
    };
    // The jackknife covariance of the leave-one-out samples, as jackknifeOf's variance.
    const auto covariance = [&](const Samples& x, const Samples& y) {
        const double mx = mean(x), my = mean(y);
        double sum = 0.0;
        for (std::size_t j = 1; j <= parts; ++j) sum += (x[j] - mx) * (y[j] - my);
        return sum * static_cast<double>(parts - 1) / static_cast<double>(parts);
    };
    const double vaa = covariance(a, a), vbb = covariance(b, b), vab = covariance(a, b);
    const double difference = vaa + vbb - 2.0 * vab;  // Var(a - b)
    if (!(difference > 1e-300) || !(vaa > 0.0) || !(vbb > 0.0)) return std::nullopt;
    Combination c;
    c.weightA = (vbb - vab) / difference;
    c.weightB = 1.0 - c.weightA;
    c.correlation = vab / std::sqrt(vaa * vbb);
    c.chiSquared = (a[0] - b[0]) * (a[0] - b[0]) / difference;
    for (std::size_t s = 0; s < a.size(); ++s) c.samples.push_back(c.weightA * a[s] + c.weightB * b[s]);
    c.estimate = estimateOf(c.samples);
    return c;
}

FssResult analyse(const Study& study, const XiPoints& xi, const FssSettings& settings) {
    return Analysis(study, xi, settings).run();
}

}  // namespace ising::batch::fss
