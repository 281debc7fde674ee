#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ising::batch::analysis {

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

}  // namespace ising::batch::analysis
