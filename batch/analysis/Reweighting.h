#pragma once
// Histogram reweighting (Ferrenberg and Swendsen) of runs at H = 0: the averages
// of one lattice size at any temperature near those simulated, from the energy
// histograms of its runs, with jackknife errors over the runs' blocks.
//
// One run at beta0 gives <O>(beta) = sum O exp(-(beta - beta0) E) / sum exp(-(beta - beta0) E)
// over its sweeps. Several runs k (beta_k, n_k sweeps) are combined into one
// estimate of the density of states: every sweep with energy E counts with the
// weight exp(-beta E) / D(E), D(E) = sum_k n_k exp(-beta_k E - F_k), where the
// free energies F_k = ln Z(beta_k) solve F_k = ln sum_sweeps exp(-beta_k E) / D(E)
// and are found by iterating that equation to convergence. One run is the case
// K = 1. Everything is summed as logarithms (log-sum-exp), since beta E reaches
// millions on large lattices.
#include <cstdint>
#include <functional>
#include <vector>

#include "batch/analysis/EnergyHistogram.h"
#include "batch/analysis/Estimators.h"

namespace ising::batch::analysis {

// One run of a lattice size at H = 0: its temperature and its sweeps' histograms,
// one per part of its blocks (see SeriesHistogrammer), and its lattice.
struct PointHistograms {
    std::int32_t size = 0;
    double temperature = 0.0;
    std::vector<EnergyHistogram> groups;
    // 2 sin(|k| / 2) at the lattice's shortest non-zero wave vector k, when the
    // histograms hold the Fourier power F (for xi); 0 when they do not.
    double waveFactor = 0.0;
    lattice::LatticeKind lattice = lattice::DefaultLattice;
};

// What reweighting gives at one temperature (m = M / N^2, N^2 the lattice's sites).
enum class Observable {
    AbsMagnetisation,         // <|m|>
    MagnetisationSquared,     // <m^2>
    MagnetisationFourth,      // <m^4>
    Binder,                   // U4 = 1 - <m^4> / (3 <m^2>^2)
    Susceptibility,           // chi_m2 = N^2 <m^2> / T
    ConnectedSusceptibility,  // chi = N^2 (<m^2> - <|m|>^2) / T, the result files' chi
    BinderSlope,              // dU4/dbeta, from <E m^2> and <E m^4>
    AbsMagnetisationSlope,    // d<|m|>/dbeta = -(<E |m|> - <E> <|m|>)
    Energy,                   // <E> / N^2
    SpecificHeat,             // c = beta^2 (<E^2> - <E>^2) / N^2
    // xi / L with the second-moment xi = sqrt(<M^2> / <F> - 1) / (2 sin(|k| / 2))
    // (with the sign of <M^2> / <F> - 1 where that falls below 0 by chance), as
    // the result files' xi; NaN when the runs do not all hold F.
    CorrelationLengthOverSize,
    // d ln<|m|>/dbeta and d ln<m^2>/dbeta: their peaks grow as L^(1/nu) (Ferrenberg
    // and Landau 1991), wherever T_c lies.
    LogAbsMagnetisationSlope,
    LogMagnetisationSquaredSlope,
};

// A value counts as trusted while the sweeps that carry it are not too few: the
// effective number of sweeps exp(2 ln sum w - ln sum w^2) of the weights w at that
// temperature is at least this fraction of the sweeps of the largest run. For one
// run with a Gaussian energy histogram of width sigma this allows
// |beta - beta0| sigma <= sqrt(ln 100) = 2.1: a shift of the mean energy by about
// two widths of the sampled histogram.
inline constexpr double TrustedSampleFraction = 0.01;
// And only near a run: where some run k with the energy histogram's width sigma_k
// at its own beta_k has |beta - beta_k| sigma_k <= TrustedEnergyWidths, a shift of
// its mean energy (sigma_k^2 |beta - beta_k| to first order) by at most this many
// widths. The fraction alone trusts far too much of a small lattice's broad and
// bounded histogram: L = 8 runs at T = 2.24 to 2.30 from T = 0.56 up, where a few
// hundred sweeps near the ground state carry every average, and L = 16 runs there
// up to T = 2.6, where the specific heat reweighted from their tails lies 3 to 5
// of its errors below Kaufman's from 2.5 on. Within 1.5 widths it keeps within 3.
inline constexpr double TrustedEnergyWidths = 1.5;

struct TemperatureRange {
    double low = 0.0, high = 0.0;
};

// The runs of one size combined, from all their sweeps or with one part of every
// run's blocks left out: averages at any temperature.
class Reweighted {
public:
    double value(Observable observable, double temperature) const;
    // Several observables at one temperature, in the order asked.
    std::vector<double> values(const std::vector<Observable>& observables, double temperature) const;

    double effectiveSweeps(double temperature) const;
    // How far the temperature lies from the nearest run, in that run's energy
    // widths: the least |beta - beta_k| sigma_k over the runs k.
    double widthsFromRuns(double temperature) const;
    bool trusted(double temperature) const;
    // The temperatures at which values are trusted, ascending, as found by walking
    // out from the simulated temperatures in steps of a quarter of the reweighted
    // energy histogram's width (up to 4 times the highest and down to a quarter of
    // the lowest simulated temperature) and bisecting each edge.
    std::vector<TemperatureRange> trustedRanges() const;

    std::int32_t size() const { return size_; }
    lattice::LatticeKind lattice() const { return lattice_; }
    // ln Z(beta_k) - ln Z(beta_0) of the runs in the order given, and the
    // iterations of the self-consistent equations it took.
    std::vector<double> freeEnergies() const;
    int iterations() const { return iterations_; }

private:
    friend class HistogramCombination;
    struct Sums;
    Sums sumsAt(double beta) const;

    std::int32_t size_ = 0;
    lattice::LatticeKind lattice_ = lattice::DefaultLattice;
    double sites_ = 0.0;
    double reference_ = 0.0;             // the energy the bins' energies are taken from
    std::vector<double> energy_;         // E - reference of each bin
    std::vector<double> logCount_;       // ln (sweeps in the bin)
    std::vector<double> count_, absM_, m2_, m4_, f_;
    double waveFactor_ = 0.0;  // of the runs, 0 when they do not all hold F
    std::vector<double> logBase_;        // -ln D(E) of each bin
    std::vector<double> betas_, logSweeps_, free_;
    double trustedSweeps_ = 0.0;
    std::vector<double> runWidths_;  // each run's energy histogram's standard deviation, at its beta
    int iterations_ = 0;
};

// The runs of one size. The runs must have the same lattice, the same size and the
// same number of parts (at least 2); they may share temperatures.
class HistogramCombination {
public:
    // Throws std::invalid_argument for runs that do not fit together, and
    // std::runtime_error when the free energies do not converge.
    explicit HistogramCombination(std::vector<PointHistograms> runs);

    std::int32_t size() const { return size_; }
    lattice::LatticeKind lattice() const { return lattice_; }
    std::int32_t groups() const { return groups_; }
    // Whether every run holds the Fourier power (and so xi / L can be reweighted).
    bool holdsFourierPower() const { return waveFactor_ > 0.0; }
    const std::vector<double>& temperatures() const { return temperatures_; }

    // From all sweeps.
    const Reweighted& whole() const { return whole_; }
    // With part `group` of every run left out (started from the whole's free energies).
    Reweighted leavingOut(std::int32_t group) const;

    // The jackknife estimate of f over the parts.
    Estimate estimate(const std::function<double(const Reweighted&)>& f) const;
    Estimate estimate(Observable observable, double temperature) const;

private:
    // The sweeps of all parts but `leftOut` (-1: all), the free energies started from
    // `start`, given for energies taken from `startReference`.
    Reweighted combine(std::int32_t leftOut, const std::vector<double>& start, double startReference) const;
    static void solveFreeEnergies(Reweighted& r);

    std::int32_t size_ = 0;
    lattice::LatticeKind lattice_ = lattice::DefaultLattice;
    std::int32_t groups_ = 0;
    std::vector<double> temperatures_;
    double waveFactor_ = 0.0;  // see PointHistograms
    std::vector<std::int64_t> bonds_;  // the union of the bond sums met, ascending
    // The sums over all runs, on bonds_; and each part's sums over all runs, as
    // (index into bonds_, bin) pairs; and each run's sweeps in each part.
    std::vector<EnergyBin> total_;
    std::vector<std::vector<std::pair<std::size_t, EnergyBin>>> parts_;
    std::vector<std::vector<std::int64_t>> sweeps_;  // [run][part]
    Reweighted whole_;
};

}  // namespace ising::batch::analysis
