// Histogram reweighting checked against exact enumeration of the 4 x 4 torus: series
// drawn independently from its Boltzmann distribution (a clean test of the
// reweighting itself) and series of the Wolff kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "batch/analysis/Reweighting.h"
#include "batch/kernels/FourierSums.h"
#include "batch/kernels/Wolff.h"
#include "batch/simulation/lattice/Cubic.h"
#include "batch/simulation/lattice/Honeycomb.h"
#include "core/RandomStream.h"
#include "tests/support/ExactIsing.h"

namespace ising::batch::analysis {
namespace {

#ifdef ISING_BATCH_SHORT_RUNS
constexpr std::int64_t sweepsPerBlock = 500;
#else
constexpr std::int64_t sweepsPerBlock = 5000;
#endif
constexpr std::int32_t blocks = 20;
constexpr int side = 4;
constexpr double sites = side * side;

// Exact averages of the 4 x 4 torus at H = 0, per site; c = (<E^2> - <E>^2) / (N^2 T^2);
// xi / L from <M^2> and the Fourier power <F>.
struct Exact {
    double absM, m2, m4, e, c, xiOverL;
};

// 2 sin(pi / L) of the 4 x 4 torus.
const double waveFactor = 2.0 * std::sin(3.14159265358979323846 / side);

const std::vector<oracle::StateClass>& classes() {
    static const std::vector<oracle::StateClass> all = oracle::stateClasses(side);
    return all;
}

Exact exactAt(double temperature) {
    const oracle::CanonicalSums s = oracle::canonicalSums(classes(), temperature, 0.0);
    const double e = s.e / s.z;
    return {s.absM / s.z / sites, s.m2 / s.z / (sites * sites), s.m4 / s.z / (sites * sites * sites * sites),
            e / sites, (s.e2 / s.z - e * e) / (sites * temperature * temperature),
            std::sqrt(s.m2 / s.f - 1.0) / (waveFactor * side)};
}

// The exact value of an observable, derivatives by central differences in beta.
double exactValue(Observable observable, double temperature) {
    const auto binderAt = [](double t) {
        const Exact x = exactAt(t);
        return 1.0 - x.m4 / (3.0 * x.m2 * x.m2);
    };
    const auto slope = [&](const auto& f) {
        const double beta = 1.0 / temperature, h = 1e-4;
        return (f(1.0 / (beta + h)) - f(1.0 / (beta - h))) / (2.0 * h);
    };
    const Exact x = exactAt(temperature);
    switch (observable) {
        case Observable::AbsMagnetisation: return x.absM;
        case Observable::MagnetisationSquared: return x.m2;
        case Observable::MagnetisationFourth: return x.m4;
        case Observable::Binder: return binderAt(temperature);
        case Observable::Susceptibility: return sites * x.m2 / temperature;
        case Observable::ConnectedSusceptibility: return sites * (x.m2 - x.absM * x.absM) / temperature;
        case Observable::BinderSlope: return slope(binderAt);
        case Observable::AbsMagnetisationSlope: return slope([](double t) { return exactAt(t).absM; });
        case Observable::Energy: return x.e;
        case Observable::SpecificHeat: return x.c;
        case Observable::CorrelationLengthOverSize: return x.xiOverL;
        case Observable::LogAbsMagnetisationSlope: return slope([](double t) { return std::log(exactAt(t).absM); });
        case Observable::LogMagnetisationSquaredSlope: return slope([](double t) { return std::log(exactAt(t).m2); });
    }
    return 0.0;
}

const std::vector<std::pair<Observable, const char*>> everyObservable = {
    {Observable::AbsMagnetisation, "<|m|>"},  {Observable::MagnetisationSquared, "<m^2>"},
    {Observable::MagnetisationFourth, "<m^4>"}, {Observable::Binder, "U4"},
    {Observable::Susceptibility, "chi_m2"},     {Observable::ConnectedSusceptibility, "chi"},
    {Observable::BinderSlope, "dU4/dbeta"},     {Observable::AbsMagnetisationSlope, "d<|m|>/dbeta"},
    {Observable::Energy, "e"},                  {Observable::SpecificHeat, "c"},
    {Observable::CorrelationLengthOverSize, "xi/L"},
    {Observable::LogAbsMagnetisationSlope, "d ln<|m|>/dbeta"}, {Observable::LogMagnetisationSquaredSlope, "d ln<m^2>/dbeta"}};

// Independent states of the 4 x 4 torus drawn from its Boltzmann distribution at
// `temperature`, as one run's histograms of `blocks` parts (each with the mean F of
// the states of its bond sum and magnetisation, which leaves <F> as it is).
PointHistograms exactSamples(double temperature, std::uint64_t seed) {
    std::vector<double> cumulative;
    double total = 0.0;
    for (const oracle::StateClass& c : classes()) {
        total += c.states * std::exp((c.bonds - 32.0) / temperature);
        cumulative.push_back(total);
    }
    RandomStream stream;
    stream.seed(seed);
    SeriesHistogrammer histogrammer(side, sweepsPerBlock, blocks, blocks);
    std::vector<std::int64_t> energies, magnetisations;
    std::vector<double> powers;
    for (std::int64_t k = 0; k < sweepsPerBlock * blocks; ++k) {
        const double u = stream.nextReal() * total;
        const auto at = static_cast<std::size_t>(std::ranges::upper_bound(cumulative, u) - cumulative.begin());
        const oracle::StateClass& drawn = classes()[std::min(at, classes().size() - 1)];
        energies.push_back(-drawn.bonds);
        magnetisations.push_back(drawn.magnetisation);
        powers.push_back(drawn.power / drawn.states);
    }
    histogrammer.add(energies, magnetisations, powers);
    return {side, temperature, histogrammer.finish(), waveFactor};
}

// Every observable at each temperature within 4 standard errors of enumeration.
void expectExact(const HistogramCombination& combination, const std::vector<double>& temperatures) {
    for (const double t : temperatures) {
        EXPECT_TRUE(combination.whole().trusted(t)) << "T = " << t;
        for (const auto& [observable, name] : everyObservable) {
            const Estimate estimate = combination.estimate(observable, t);
            const double exact = exactValue(observable, t);
            EXPECT_GT(estimate.error, 0.0) << name << " at T = " << t;
            EXPECT_NEAR(estimate.value, exact, 4.0 * estimate.error) << name << " at T = " << t;
        }
    }
}

TEST(Reweighting, OneRunOfExactSamplesGivesTheExactAveragesAtNearbyTemperatures) {
    const HistogramCombination combination({exactSamples(2.5, 11)});
    expectExact(combination, {2.0, 2.3, 2.5, 2.8, 3.3});
    // Independent samples: the jackknife error of <|m|> at the run's own temperature
    // is the standard deviation of |m| over the root of the number of samples.
    const Exact x = exactAt(2.5);
    const double expected = std::sqrt((x.m2 - x.absM * x.absM) / (sweepsPerBlock * blocks));
    EXPECT_NEAR(combination.estimate(Observable::AbsMagnetisation, 2.5).error / expected, 1.0, 0.4);
    EXPECT_EQ(combination.whole().iterations(), 1);
}

TEST(Reweighting, RunsAtThreeTemperaturesCombineToTheExactAveragesInBetween) {
    const HistogramCombination combination({exactSamples(2.0, 21), exactSamples(2.7, 22), exactSamples(3.6, 23)});
    expectExact(combination, {2.0, 2.3, 2.7, 3.1, 3.6});
    // The free energies are ln Z(beta_k) - ln Z(beta_0) of the enumeration.
    const auto logZ = [](double t) {
        const oracle::CanonicalSums s = oracle::canonicalSums(classes(), t, 0.0);
        return std::log(s.z) - s.lowest / t;
    };
    const std::vector<double>& t = combination.temperatures();
    for (std::size_t k = 1; k < 3; ++k) {
        const Estimate f = combination.estimate([&](const Reweighted& r) { return r.freeEnergies()[k]; });
        EXPECT_NEAR(f.value, logZ(t[k]) - logZ(t[0]), 4.0 * f.error) << "T = " << t[k];
    }
}

TEST(Reweighting, WolffSeriesReweightsToTheExactAverages) {
    kernels::ColourLattice lattice(side);
    RandomStream stream;
    stream.seed(77);
    lattice.fillRandom(stream);
    const double temperature = 2.4;
    kernels::WolffUpdate wolff(lattice, temperature, 0.0, stream);
    for (int s = 0; s < 200; ++s) wolff.sweep();
    wolff.freeze();
    SeriesHistogrammer histogrammer(side, sweepsPerBlock, blocks, blocks);
    std::vector<std::int64_t> energies, magnetisations;
    std::vector<double> powers;
    kernels::FourierPower fourier(side);
    for (std::int64_t s = 0; s < sweepsPerBlock * blocks; ++s) {
        wolff.sweep();
        energies.push_back(-wolff.totals().bonds);
        magnetisations.push_back(wolff.totals().magnetisation);
        // As the series file keeps it.
        powers.push_back(static_cast<float>(fourier.of(lattice)));
    }
    histogrammer.add(energies, magnetisations, powers);
    const HistogramCombination combination({{side, temperature, histogrammer.finish(), waveFactor}});
    expectExact(combination, {2.1, 2.4, 2.8});
}

// xi / L needs F in every run: runs without it (older series), or of other
// lattices' wave vectors, leave it NaN while the rest reweights as before.
TEST(Reweighting, XiOverLOnlyFromRunsThatAllHoldTheFourierPower) {
    for (const double other : {0.0, 2.0 * waveFactor}) {
        PointHistograms without = exactSamples(2.7, 32);
        without.waveFactor = other;
        const HistogramCombination combination({exactSamples(2.3, 31), without});
        EXPECT_FALSE(combination.holdsFourierPower());
        EXPECT_TRUE(std::isnan(combination.whole().value(Observable::CorrelationLengthOverSize, 2.5)));
        const Estimate binder = combination.estimate(Observable::Binder, 2.5);
        EXPECT_NEAR(binder.value, exactValue(Observable::Binder, 2.5), 4.0 * binder.error);
    }
    EXPECT_TRUE(HistogramCombination({exactSamples(2.3, 31)}).holdsFourierPower());
}

// A histogram far from the origin of the energy, as on a 4096 x 4096 lattice,
// reweighted by a step that makes exp(-beta E) overflow unless summed as logarithms.
TEST(Reweighting, SumsAsLogarithmsOnTheLargestLattices) {
    const std::int32_t size = 4096;
    const std::int64_t ground = 2LL * size * size;
    const std::int64_t b1 = ground - 4'000'000, b2 = b1 + 4000;
    const auto part = [&] {
        return EnergyHistogram::fromBins({{b1, 300, 300 * 0.1, 300 * 0.01, 300 * 1e-4},
                                          {b2, 100, 100 * 0.5, 100 * 0.25, 100 * 0.0625}});
    };
    const double t0 = 2.0;
    const HistogramCombination combination({{size, t0, {part(), part()}}});
    for (const double t : {1.9999, 2.0, 2.0001, 2.01, 1.99}) {
        // <m^2> = (s1 + s2 r) / (c1 + c2 r), r = exp((beta - beta0) (B2 - B1)).
        const double r = std::exp((1.0 / t - 1.0 / t0) * static_cast<double>(b2 - b1));
        const double expected = (3.0 + 25.0 * r) / (300.0 + 100.0 * r);
        EXPECT_NEAR(combination.whole().value(Observable::MagnetisationSquared, t), expected, 1e-12 * expected)
            << "T = " << t;
        EXPECT_NEAR(combination.whole().value(Observable::Energy, t) * size * size,
                    -(300.0 * b1 + 100.0 * r * b2) / (300.0 + 100.0 * r), 1e-3)
            << "T = " << t;
        // Two energies 4000 apart with weights p and 1 - p: the variance p (1 - p) 4000^2.
        const double p = 300.0 / (300.0 + 100.0 * r), variance = p * (1.0 - p) * 4000.0 * 4000.0;
        EXPECT_NEAR(combination.whole().value(Observable::SpecificHeat, t) * size * size * t * t, variance,
                    1e-9 * variance)
            << "T = " << t;
    }
}

// One run with a Gaussian energy histogram of width sigma: trusted while
// |beta - beta0| sigma <= sqrt(ln(1 / TrustedSampleFraction)) (the sweeps it keeps)
// and TrustedEnergyWidths (near the run), whichever is less.
TEST(Reweighting, TrustsValuesWithinTheOverlapOfTheSampledEnergies) {
    const double sigma = 400.0, t0 = 2.3;
    const std::int64_t centre = 2 * 64 * 64 - 2000 * 4;
    std::vector<EnergyBin> bins;
    for (std::int64_t k = -600; k <= 600; ++k) {
        const double x = 4.0 * static_cast<double>(k);
        const auto count = static_cast<std::int64_t>(std::llround(1e7 * std::exp(-0.5 * x * x / (sigma * sigma))));
        if (count > 0) bins.push_back({centre + 4 * k, count, 0.5 * count, 0.25 * count, 0.0625 * count});
    }
    const EnergyHistogram histogram = EnergyHistogram::fromBins(bins);
    const HistogramCombination combination({{64, t0, {histogram, histogram}}});
    const double reach = std::min(std::sqrt(std::log(1.0 / TrustedSampleFraction)), TrustedEnergyWidths) / sigma;
    const std::vector<TemperatureRange> ranges = combination.whole().trustedRanges();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_NEAR(1.0 / ranges[0].high, 1.0 / t0 - reach, 0.01 * reach);
    EXPECT_NEAR(1.0 / ranges[0].low, 1.0 / t0 + reach, 0.01 * reach);
    EXPECT_TRUE(combination.whole().trusted(1.0 / (1.0 / t0 + 0.9 * reach)));
    EXPECT_FALSE(combination.whole().trusted(1.0 / (1.0 / t0 - 1.1 * reach)));
}

// Two runs whose histograms do not overlap leave a gap between them untrusted.
TEST(Reweighting, RunsWithoutOverlapLeaveAGap) {
    const auto gaussianAt = [](std::int64_t centre) {
        std::vector<EnergyBin> bins;
        for (std::int64_t k = -50; k <= 50; ++k) {
            const auto count = static_cast<std::int64_t>(std::llround(1e5 * std::exp(-0.5 * (k * k) / 100.0)));
            if (count > 0) bins.push_back({centre + 4 * k, count, 0.5 * count, 0.25 * count, 0.0625 * count});
        }
        const EnergyHistogram histogram = EnergyHistogram::fromBins(bins);
        return std::vector<EnergyHistogram>{histogram, histogram};
    };
    // sigma = 40: each run is trusted within 0.054 of its beta, 0.5 apart.
    const HistogramCombination combination({{64, 2.0, gaussianAt(6000)}, {64, 4.0, gaussianAt(5000)}});
    const std::vector<TemperatureRange> ranges = combination.whole().trustedRanges();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_LT(ranges[0].high, 2.5);
    EXPECT_GT(ranges[1].low, 3.0);
    EXPECT_FALSE(combination.whole().trusted(2.8));
}

// The window grows both ways as bond sums jump about; the parts take whole blocks,
// and a kept sweep counts in the part of the block it was measured in (with
// --series-every 3 the blocks of 7 sweeps keep sweeps 2, 5, 8, ..., across them).
TEST(SeriesHistogrammer, CountsEveryEnergyIntoItsBlocksPart) {
    const std::int32_t size = 16;
    const std::int64_t perBlock = 7;
    const std::int32_t blockCount = 5, groups = 2;  // blocks 0-2 and 3-4
    for (const std::int64_t every : {1, 3}) {
        RandomStream stream;
        stream.seed(5);
        std::vector<std::int64_t> energies, magnetisations;
        std::vector<std::map<std::int64_t, std::int64_t>> expected(groups);
        for (std::int64_t s = every - 1; s < perBlock * blockCount; s += every) {
            const std::int64_t b = 2 * size * size - 4 * stream.nextInt(2 * size * size / 2 + 1);
            energies.push_back(-b);
            magnetisations.push_back(size * size - 2 * stream.nextInt(size * size + 1));
            ++expected[static_cast<std::size_t>(s / perBlock * groups / blockCount)][b];
        }
        SeriesHistogrammer histogrammer(size, perBlock, blockCount, groups, every);
        EXPECT_EQ(histogrammer.total(), static_cast<std::int64_t>(energies.size()));
        // In uneven pieces, as a reader hands them over.
        histogrammer.add(std::span(energies).first(3), std::span(magnetisations).first(3));
        histogrammer.add(std::span(energies).subspan(3), std::span(magnetisations).subspan(3));
        const std::vector<EnergyHistogram> parts = histogrammer.finish();
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0].sweeps() + parts[1].sweeps(), histogrammer.total());
        for (std::size_t g = 0; g < parts.size(); ++g) {
            std::map<std::int64_t, std::int64_t> found;
            for (const EnergyBin& bin : parts[g].bins()) found[bin.bonds] = bin.count;
            EXPECT_EQ(found, expected[g]) << "part " << g << ", every " << every;
        }
    }
    // 4 blocks of 10 sweeps, every 15th kept: sweeps 14, 29 (blocks 1 and 2). Two
    // parts (blocks 0-1, 2-3) hold one each; three or four would leave one empty.
    EXPECT_EQ(SeriesHistogrammer::mostGroups(10, 4, 15, 20), 2);
    EXPECT_THROW(SeriesHistogrammer(4, 10, 4, 3, 15), std::invalid_argument);
    EXPECT_EQ(SeriesHistogrammer::mostGroups(10, 4, 1, 20), 4);
    EXPECT_EQ(SeriesHistogrammer::mostGroups(10, 4, 41, 20), 0);
}

TEST(SeriesHistogrammer, RefusesSeriesThatDoNotFitTheirBlocksOrLattice) {
    const std::vector<std::int64_t> good = {32, 32}, goodM = {16, -16};
    struct Case {
        const char* what;
        std::vector<std::int64_t> energies, magnetisations;
    };
    for (const Case& c : {Case{"unequal lengths", {32, 32}, {16}}, Case{"E beyond 2 N^2", {-36}, {16}},
                          Case{"odd E", {-31}, {16}}, Case{"E off the steps of 4", {-30}, {16}},
                          Case{"M beyond N^2", {32}, {18}},
                          Case{"M of the wrong parity", {32}, {15}},
                          Case{"E = INT64_MIN", {INT64_MIN}, {16}}, Case{"M = INT64_MIN", {32}, {INT64_MIN}}, Case{"too many sweeps", {32, 32, 32, 32, 32}, {16, 16, 16, 16, 16}}}) {
        SeriesHistogrammer histogrammer(4, 2, 2, 2);
        EXPECT_THROW(histogrammer.add(c.energies, c.magnetisations), std::invalid_argument) << c.what;
    }
    SeriesHistogrammer shortSeries(4, 2, 2, 2);
    shortSeries.add(good, goodM);
    EXPECT_THROW(shortSeries.finish(), std::invalid_argument);
    EXPECT_THROW(SeriesHistogrammer(4, 2, 2, 3), std::invalid_argument);
    // The honeycomb lattice of 2 x 2 cells: 8 sites, 12 bonds, E in steps of 2.
    SeriesHistogrammer honeycomb(2, 2, 2, 2, 1, lattice::LatticeKind::Honeycomb);
    honeycomb.add(std::vector<std::int64_t>{-10, 12}, std::vector<std::int64_t>{8, -2});
    EXPECT_THROW(honeycomb.add(std::vector<std::int64_t>{-13}, std::vector<std::int64_t>{8}), std::invalid_argument);
}

// Independent states of the honeycomb's 2 x 2 cells and the 2 x 2 x 2 cubic torus
// drawn from their Boltzmann distributions, reweighted to nearby temperatures: the
// averages per site of each lattice's own sites (8, not the square lattice's 4).
TEST(Reweighting, OtherLatticesReweightToTheirExactAveragesPerSite) {
    struct Case {
        lattice::LatticeKind kind;
        std::map<std::pair<std::int64_t, std::int64_t>, double> classes;
        double temperature;
    };
    using oracle::latticeClasses;
    for (const Case& c : {Case{lattice::LatticeKind::Honeycomb, latticeClasses(lattice::HoneycombLattice(2)), 1.6},
                          Case{lattice::LatticeKind::Cubic, latticeClasses(lattice::CubicLattice(2)), 4.5}}) {
        SCOPED_TRACE(std::string(lattice::latticeName(c.kind)));
        const double n = static_cast<double>(lattice::sitesOf(c.kind, 2));
        const auto exactAt = [&](double t) {
            double z = 0, e = 0, e2 = 0, absM = 0, m2 = 0, m4 = 0;
            for (const auto& [key, states] : c.classes) {
                const double w = states * std::exp(static_cast<double>(key.first - lattice::bondsOf(c.kind, 2)) / t);
                const double m = static_cast<double>(key.second) / n, energy = -static_cast<double>(key.first);
                z += w, e += w * energy, e2 += w * energy * energy, absM += w * std::abs(m), m2 += w * m * m,
                    m4 += w * m * m * m * m;
            }
            return std::vector<double>{e / z / n, (e2 / z - (e / z) * (e / z)) / (n * t * t), absM / z,
                                       1.0 - m4 / z / (3.0 * (m2 / z) * (m2 / z)), n * m2 / z / t};
        };
        std::vector<double> cumulative;
        std::vector<std::pair<std::int64_t, std::int64_t>> keys;
        double total = 0.0;
        for (const auto& [key, states] : c.classes) {
            total += states * std::exp(static_cast<double>(key.first - lattice::bondsOf(c.kind, 2)) / c.temperature);
            cumulative.push_back(total);
            keys.push_back(key);
        }
        RandomStream stream;
        stream.seed(5);
        SeriesHistogrammer histogrammer(2, sweepsPerBlock, blocks, blocks, 1, c.kind);
        std::vector<std::int64_t> energies, magnetisations;
        for (std::int64_t k = 0; k < sweepsPerBlock * blocks; ++k) {
            const auto at = static_cast<std::size_t>(
                std::ranges::upper_bound(cumulative, stream.nextReal() * total) - cumulative.begin());
            const auto& [b, m] = keys[std::min(at, keys.size() - 1)];
            energies.push_back(-b);
            magnetisations.push_back(m);
        }
        histogrammer.add(energies, magnetisations);
        const HistogramCombination combination({{2, c.temperature, histogrammer.finish(), 0.0, c.kind}});
        for (const double t : {0.9 * c.temperature, c.temperature, 1.1 * c.temperature}) {
            const std::vector<double> exact = exactAt(t);
            const std::vector<Observable> observables = {Observable::Energy, Observable::SpecificHeat,
                                                         Observable::AbsMagnetisation, Observable::Binder,
                                                         Observable::Susceptibility};
            for (std::size_t k = 0; k < observables.size(); ++k) {
                const Estimate estimate = combination.estimate(observables[k], t);
                EXPECT_NEAR(estimate.value, exact[k], 4.0 * estimate.error) << "observable " << k << " at T = " << t;
            }
        }
    }
}

}  // namespace
}  // namespace ising::batch::analysis
