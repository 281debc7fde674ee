#pragma once
// The observables of the Ising model at one point: what a block leaves, the
// per-sweep moments, and the point's summary with its errors (specific heat,
// susceptibility, Binder cumulant).
#include <cmath>
#include <cstdint>
#include <vector>

#include "batch/analysis/Convergence.h"
#include "batch/analysis/CorrelationTime.h"
#include "batch/analysis/Estimators.h"

namespace ising::batch::analysis {

// What one measurement block leaves behind.
struct BlockRecord {
    // The five values of the block as the desktop program shows them
    // (computeObservables), except that for Wolff updates the acceptance is the
    // block's mean flipped cluster size over N * N.
    double acceptance = 0.0;
    double energy = 0.0;          // <E> / N^2
    double energySquared = 0.0;   // <E^2> / N^4
    double magnetisation = 0.0;   // <M> / N^2
    double magnetisationSquared = 0.0;  // <M^2> / N^4
    // Per-sweep means gathered by the per-sweep hook, taken about fixed reference
    // values (the same for all blocks of a point) so that the fluctuations do not
    // drown in rounding: dE = E - E0, dA = |M| - A0.
    double meanAbsM = 0.0;  // <|M|>
    double meanDE = 0.0;
    double meanDE2 = 0.0;
    double meanDA = 0.0;
    double meanDA2 = 0.0;
    double meanM2 = 0.0;  // <M^2>
    double meanM4 = 0.0;  // <M^4>
    // For the derivatives in beta: <dE M^2>, <dE M^4>, <dE dA>.
    double meanDEM2 = 0.0;
    double meanDEM4 = 0.0;
    double meanDEDA = 0.0;
    // <F>: the power of the lowest Fourier modes (see SweepMoments::add).
    double meanF = 0.0;
};

// Integrated autocorrelation times, in sweeps, of the per-sweep E and |M|.
struct CorrelationTimes {
    double energy = 0.5;
    double absMagnetisation = 0.5;
    // Whether each could be estimated from the series (CorrelationTime::estimated).
    bool energyEstimated = true;
    bool absMagnetisationEstimated = true;
};

struct PointSummary {
    Estimate acceptance, e, e2, m, m2, absM, c, chi, m4, binder;
    CorrelationTimes tau;
    Estimate xi, dBinderDBeta, dAbsMDBeta;
    // The measured blocks the point ran, and (when a cap stopped a point that runs
    // for a target error short) the blocks the target asked; 0 where not known.
    std::int32_t blocks = 0, wantedBlocks = 0;
    // Whether its blocks look equilibrated (convergenceOf; summarise leaves it unset).
    Convergence convergence;
};

// c = (<E^2> - <E>^2) / (N^2 T^2), chi = (<M^2> - <|M|>^2) / (N^2 T) and the Binder
// cumulant U4 = 1 - <M^4> / (3 <M^2>^2), all three by jackknife; m4 = <M^4> / N^8
// and the other quantities as means over blocks with their standard errors. The
// correlation times are left as they are (they come from the whole series).
// Jackknifed as well:
//   xi = sqrt(<M^2> / <F> - 1) / (2 sin(pi / L)), the second-moment correlation
//        length (with the sign of <M^2> / <F> - 1 where that falls below 0 by
//        chance; 0 where it cannot be formed: L = 1, or <F> = 0);
//   dBinderDBeta = dU4/dbeta = -(<M^2> D4 - 2 <M^4> D2) / (3 <M^2>^3) with
//        Dk = d<M^k>/dbeta = -(<E M^k> - <E><M^k>);
//   dAbsMDBeta = d<|M|>/dbeta / N^2 = -(<E |M|> - <E><|M|>) / N^2.
PointSummary summarise(const std::vector<BlockRecord>& blocks, std::int32_t size, double temperature);

// What summarise needs of a lattice: its sites (N^2 above) and 2 sin(|k| / 2) at
// its shortest non-zero wave vector k (2 sin(pi / L) above; 0: xi is 0).
struct Geometry {
    double sites = 1.0;
    double waveFactor = 0.0;
};
// The same on any lattice: N^2 is `geometry.sites`, 2 sin(pi / L) its waveFactor.
PointSummary summarise(const std::vector<BlockRecord>& blocks, const Geometry& geometry, double temperature);

// Accumulates the per-sweep values (the per-sweep hook feeds it): one block's
// moments, and the series of E and |M| over all blocks for their correlation times.
class SweepMoments {
public:
    void setReference(double energy, double absMagnetisation) {
        e0_ = energy;
        a0_ = absMagnetisation;
    }
    // Starts a block; the series go on.
    void clear() {
        count_ = 0;
        sumA_ = sumDE_ = sumDE2_ = sumDA_ = sumDA2_ = sumM2_ = sumM4_ = sumDEM2_ = sumDEM4_ = sumDEDA_ = sumF_ = 0.0;
    }
    // One sweep's E, M and F = (|M(k_x)|^2 + |M(k_y)|^2) / 2, the power of the
    // Fourier modes k = (2 pi / L, 0) and (0, 2 pi / L).
    void add(double energy, double magnetisation, double fourierPower) {
        const double absM = std::fabs(magnetisation);
        const double dE = energy - e0_;
        const double dA = absM - a0_;
        const double m2 = magnetisation * magnetisation;
        ++count_;
        sumA_ += absM;
        sumDE_ += dE;
        sumDE2_ += dE * dE;
        sumDA_ += dA;
        sumDA2_ += dA * dA;
        sumM2_ += m2;
        sumM4_ += m2 * m2;
        sumDEM2_ += dE * m2;
        sumDEM4_ += dE * m2 * m2;
        sumDEDA_ += dE * dA;
        sumF_ += fourierPower;
        energySeries_.add(energy);
        absMSeries_.add(absM);
    }
    // Fills the hook's part of the record.
    void fill(BlockRecord& record) const;
    // Of everything added since construction.
    CorrelationTimes correlationTimes() const {
        return {energySeries_.integratedTime(), absMSeries_.integratedTime(), energySeries_.estimated(),
                absMSeries_.estimated()};
    }

    // What a checkpoint keeps of it (see CorrelationTime::keep).
    template <class Archive>
    void keep(Archive& archive) {
        for (double* sum : {&e0_, &a0_, &sumA_, &sumDE_, &sumDE2_, &sumDA_, &sumDA2_, &sumM2_, &sumM4_, &sumDEM2_,
                            &sumDEM4_, &sumDEDA_, &sumF_})
            archive.value(*sum);
        archive.value(count_);
        archive.check([&] { return count_ >= 0; }, "a negative count of sweeps");
        energySeries_.keep(archive);
        absMSeries_.keep(archive);
    }

private:
    double e0_ = 0.0, a0_ = 0.0;
    std::int64_t count_ = 0;
    double sumA_ = 0.0, sumDE_ = 0.0, sumDE2_ = 0.0, sumDA_ = 0.0, sumDA2_ = 0.0, sumM2_ = 0.0, sumM4_ = 0.0;
    double sumDEM2_ = 0.0, sumDEM4_ = 0.0, sumDEDA_ = 0.0, sumF_ = 0.0;
    CorrelationTime energySeries_, absMSeries_;
};

}  // namespace ising::batch::analysis
