#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace ising::batch {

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
};

struct Estimate {
    double value = 0.0;
    double error = 0.0;  // standard error
};

// Mean and standard error of the mean of independent values (at least 2).
Estimate meanWithError(const std::vector<double>& values);

// Jackknife over blocks for a quantity that is a function of block means: the value
// from all blocks and the jackknife standard error from the leave-one-out values.
// f receives the means of `columns` (each one value per block) over the chosen blocks.
Estimate jackknife(const std::vector<std::vector<double>>& columns,
                   const std::function<double(const std::vector<double>&)>& f);

// Integrated autocorrelation times, in sweeps, of the per-sweep E and |M|.
struct CorrelationTimes {
    double energy = 0.5;
    double absMagnetisation = 0.5;
};

struct PointSummary {
    Estimate acceptance, e, e2, m, m2, absM, c, chi, m4, binder;
    CorrelationTimes tau;
};

// c = (<E^2> - <E>^2) / (N^2 T^2), chi = (<M^2> - <|M|>^2) / (N^2 T) and the Binder
// cumulant U4 = 1 - <M^4> / (3 <M^2>^2), all three by jackknife; m4 = <M^4> / N^8
// and the other quantities as means over blocks with their standard errors. The
// correlation times are left as they are (they come from the whole series).
PointSummary summarise(const std::vector<BlockRecord>& blocks, std::int32_t size, double temperature);

// The integrated autocorrelation time of a long series, in samples, with memory
// and time bounded whatever its length.
//
// Convention: tau = 1/2 + sum over t >= 1 of rho(t), rho the normalised
// autocorrelation function, so that independent values have tau = 1/2 and the
// variance of the mean of n values is 2 tau sigma^2 / n.
//
// The values are kept as means of consecutive bins of `width` values; when
// `capacity` bins are full, neighbouring bins are merged and the width doubles.
// Adding a value costs a few additions. tau of the bin means comes from Sokal's
// self-consistent window (the smallest W with W >= 6 tau(W)); since the mean of
// the series has the same variance seen through bins or single values,
// tau = width * tau_bins * var(bin means) / var(values). Only whole bins count; a
// series that never fluctuates has tau = 1/2.
class CorrelationTime {
public:
    explicit CorrelationTime(std::size_t capacity = 8192);
    void add(double value) {
        if (count_ == 0 && partialCount_ == 0) shift_ = value;
        const double d = value - shift_;
        partialSum_ += d;
        partialSquares_ += d * d;
        if (++partialCount_ == width_) closeBin();
    }
    double integratedTime() const;
    // Values in whole bins, the bin width, the bins held.
    std::int64_t count() const { return count_; }
    std::int64_t width() const { return width_; }
    std::size_t bins() const { return bins_.size(); }

private:
    void closeBin();

    std::size_t capacity_;
    std::vector<double> bins_;  // means of the shifted values of each whole bin
    std::int64_t width_ = 1;
    std::int64_t count_ = 0;
    double shift_ = 0.0;
    double squares_ = 0.0;  // sum of the shifted squares of the values in whole bins
    std::int64_t partialCount_ = 0;
    double partialSum_ = 0.0, partialSquares_ = 0.0;
};

// Accumulates the per-sweep values (the per-sweep hook feeds it): one block's
// moments, and the series of E and |M| over all blocks for their correlation times.
class SweepMoments {
public:
    void setReference(double energy, double absMagnetisation) {
        e0_ = energy;
        a0_ = absMagnetisation;
    }
    // Starts a block; the series go on.
    void clear() { count_ = 0, sumA_ = sumDE_ = sumDE2_ = sumDA_ = sumDA2_ = sumM2_ = sumM4_ = 0.0; }
    void add(double energy, double magnetisation) {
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
        energySeries_.add(energy);
        absMSeries_.add(absM);
    }
    // Fills the hook's part of the record.
    void fill(BlockRecord& record) const;
    // Of everything added since construction.
    CorrelationTimes correlationTimes() const {
        return {energySeries_.integratedTime(), absMSeries_.integratedTime()};
    }

private:
    double e0_ = 0.0, a0_ = 0.0;
    std::int64_t count_ = 0;
    double sumA_ = 0.0, sumDE_ = 0.0, sumDE2_ = 0.0, sumDA_ = 0.0, sumDA2_ = 0.0, sumM2_ = 0.0, sumM4_ = 0.0;
    CorrelationTime energySeries_, absMSeries_;
};

}  // namespace ising::batch
