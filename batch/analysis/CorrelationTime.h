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
//
// tau cannot be estimated (estimated() is false) when the series holds fewer than
// two whole bins, when the window runs out of bins before W >= 6 tau(W) (the series
// is too short against its own correlations), or when tau(W) is not above 0 (as
// for two values, whose deviations from their mean cancel exactly).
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
    double integratedTime() const { return estimate().tau; }
    bool estimated() const { return estimate().estimated; }
    // Values in whole bins, the bin width, the bins held.
    std::int64_t count() const { return count_; }
    std::int64_t width() const { return width_; }
    std::size_t bins() const { return bins_.size(); }

    // What a checkpoint keeps of it: Archive::value(x) and values(vector, most)
    // write or read each member.
    template <class Archive>
    void keep(Archive& archive) {
        archive.values(bins_, capacity_);
        archive.value(width_);
        archive.value(count_);
        archive.value(shift_);
        archive.value(squares_);
        archive.value(partialCount_);
        archive.value(partialSum_);
        archive.value(partialSquares_);
        // Bins of one width, a power of two, each holding that many values.
        archive.check(
            [&] {
                return width_ >= 1 && width_ <= (std::int64_t{1} << 40) && (width_ & (width_ - 1)) == 0 &&
                       bins_.size() < capacity_ && count_ == static_cast<std::int64_t>(bins_.size()) * width_ &&
                       partialCount_ >= 0 && partialCount_ < width_;
            },
            "bins of the correlation time that do not fit together");
    }

private:
    struct Estimate {
        double tau = 0.5;
        bool estimated = false;
    };
    Estimate estimate() const;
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
