/*
 * Condenses a running series into equal-width bins and computes its correlation time from them on
 * demand. The inline add() calls closeBin() whenever width_ values have gathered, and closeBin()
 * alone changes bins_, squares_, count_ and width_ as the series runs. estimate() reads just that
 * state, so values in the unfinished bin have no influence on it.
 */
#include "batch/analysis/CorrelationTime.h"

#include <algorithm>
#include <cmath>

namespace ising::batch::analysis {

// Kept even and at least 4 so that a full set of bins pairs off without a remainder: 7 becomes 6,
// and 0 becomes 4.
CorrelationTime::CorrelationTime(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 4) & ~std::size_t{1}) {
    bins_.reserve(capacity_);
}

void CorrelationTime::closeBin() {
    bins_.push_back(partialSum_ / static_cast<double>(width_));
    squares_ += partialSquares_;
    count_ += width_;
    partialCount_ = 0;
    partialSum_ = partialSquares_ = 0.0;
    if (bins_.size() < capacity_) return;
    // Merging in place works because slot k is written after bins 2k and 2k + 1 are read: with
    // capacity 4, means 1, 3, 5, 7 become 2, 6.
    for (std::size_t k = 0; k < capacity_ / 2; ++k) bins_[k] = 0.5 * (bins_[2 * k] + bins_[2 * k + 1]);
    bins_.resize(capacity_ / 2);
    width_ *= 2;
}

CorrelationTime::Estimate CorrelationTime::estimate() const {
    const std::size_t n = bins_.size();
    if (n < 2) return {0.5, false};
    double mean = 0.0;
    for (double y : bins_) mean += y;
    mean /= static_cast<double>(n);
    const double valueVariance = squares_ / static_cast<double>(count_) - mean * mean;
    std::vector<double> centred(n);
    double binVariance = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        centred[k] = bins_[k] - mean;
        binVariance += centred[k] * centred[k];
    }
    binVariance /= static_cast<double>(n);
    // No fluctuation left above rounding: nothing is correlated.
    if (!(valueVariance > 1e-13 * (mean * mean + squares_ / static_cast<double>(count_))) || !(binVariance > 0.0))
        return {0.5, true};
    // Sokal's window: add rho(t) until t >= 6 tau.
    constexpr double windowFactor = 6.0;
    double tau = 0.5;
    bool closed = false;
    for (std::size_t t = 1; t < n && !closed; ++t) {
        double sum = 0.0;
        for (std::size_t k = 0; k + t < n; ++k) sum += centred[k] * centred[k + t];
        tau += sum / static_cast<double>(n) / binVariance;
        closed = static_cast<double>(t) >= windowFactor * tau;
    }
    return {static_cast<double>(width_) * tau * binVariance / valueVariance, closed && tau > 0.0};
}

}  // namespace ising::batch::analysis
