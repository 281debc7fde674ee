/*
 * Reduces the block records of one simulation point to estimates with errors, and measures how
 * long a series of values stays correlated. SweepMoments::fill writes running sums into a record
 * as averages, and summarise later gathers each record member into a column. Plain averages go
 * through meanWithError; nonlinear combinations of averages go through jackknife. Both error
 * formulas treat blocks as independent. CorrelationTime works separately: closeBin stores bin
 * means within a fixed capacity, and integratedTime reads them.
 */
#include "tools/analysis/Statistics.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ising::batch {

// The error is that of the mean, not the spread of the values: 1, 2, 3 give mean 2, variance 2 / 2
// = 1 and error sqrt(1 / 3) = 0.577. One value would divide by zero, hence the throw.
Estimate meanWithError(const std::vector<double>& values) {
    const auto count = values.size();
    if (count < 2) throw std::invalid_argument("meanWithError: fewer than 2 values");
    double sum = 0.0;
    for (double v : values) sum += v;
    const double mean = sum / static_cast<double>(count);
    double squares = 0.0;
    for (double v : values) squares += (v - mean) * (v - mean);
    const double variance = squares / static_cast<double>(count - 1);
    return {mean, std::sqrt(variance / static_cast<double>(count))};
}

Estimate jackknife(const std::vector<std::vector<double>>& columns,
                   const std::function<double(const std::vector<double>&)>& f) {
    if (columns.empty()) throw std::invalid_argument("jackknife: no columns");
    const auto count = columns.front().size();
    if (count < 2) throw std::invalid_argument("jackknife: fewer than 2 blocks");
    std::vector<double> totals(columns.size(), 0.0);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].size() != count) throw std::invalid_argument("jackknife: columns of unequal length");
        for (double v : columns[c]) totals[c] += v;
    }
    std::vector<double> means(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) means[c] = totals[c] / static_cast<double>(count);
    // Must come before the loop below, which overwrites means.
    const double whole = f(means);

    std::vector<double> leaveOneOut(count);
    double sum = 0.0;
    for (std::size_t b = 0; b < count; ++b) {
        for (std::size_t c = 0; c < columns.size(); ++c)
            means[c] = (totals[c] - columns[c][b]) / static_cast<double>(count - 1);
        leaveOneOut[b] = f(means);
        sum += leaveOneOut[b];
    }
    const double average = sum / static_cast<double>(count);
    double squares = 0.0;
    for (double v : leaveOneOut) squares += (v - average) * (v - average);
    const double n = static_cast<double>(count);
    // Reduced means differ by only 1 / (n - 1) of the block differences, so the squares are scaled
    // up, not averaged.
    return {whole, std::sqrt((n - 1.0) / n * squares)};
}

PointSummary summarise(const std::vector<BlockRecord>& blocks, std::int32_t size, double temperature) {
    const auto column = [&](double BlockRecord::*member) {
        std::vector<double> values;
        values.reserve(blocks.size());
        for (const BlockRecord& block : blocks) values.push_back(block.*member);
        return values;
    };
    // The cast makes the product a double, so a large size cannot overflow 32 bits.
    const double sites = static_cast<double>(size) * size;
    PointSummary summary;
    summary.acceptance = meanWithError(column(&BlockRecord::acceptance));
    summary.e = meanWithError(column(&BlockRecord::energy));
    summary.e2 = meanWithError(column(&BlockRecord::energySquared));
    summary.m = meanWithError(column(&BlockRecord::magnetisation));
    summary.m2 = meanWithError(column(&BlockRecord::magnetisationSquared));
    const Estimate absM = meanWithError(column(&BlockRecord::meanAbsM));
    summary.absM = {absM.value / sites, absM.error / sites};
    // Variances about the reference values: <x^2> - <x>^2 with x = E - E0 or |M| - A0.
    summary.c = jackknife({column(&BlockRecord::meanDE), column(&BlockRecord::meanDE2)},
                          [&](const std::vector<double>& mean) {
                              // Indices follow the column order above. A constant reference
                              // cancels out of the variance, while small differences lose fewer
                              // digits in the subtraction.
                              return (mean[1] - mean[0] * mean[0]) / (sites * temperature * temperature);
                          });
    summary.chi = jackknife({column(&BlockRecord::meanDA), column(&BlockRecord::meanDA2)},
                            [&](const std::vector<double>& mean) {
                                return (mean[1] - mean[0] * mean[0]) / (sites * temperature);
                            });
    const double sites4 = sites * sites * sites * sites;
    const Estimate m4 = meanWithError(column(&BlockRecord::meanM4));
    summary.m4 = {m4.value / sites4, m4.error / sites4};
    // Lattice size cancels in this ratio, so raw moments serve.
    summary.binder = jackknife({column(&BlockRecord::meanM2), column(&BlockRecord::meanM4)},
                               [](const std::vector<double>& mean) { return 1.0 - mean[1] / (3.0 * mean[0] * mean[0]); });
    return summary;
}

// With nothing counted the divisor is 1, avoiding 0 / 0. Members other than these averages stay
// untouched.
void SweepMoments::fill(BlockRecord& record) const {
    const double n = count_ > 0 ? static_cast<double>(count_) : 1.0;
    record.meanAbsM = sumA_ / n;
    record.meanDE = sumDE_ / n;
    record.meanDE2 = sumDE2_ / n;
    record.meanDA = sumDA_ / n;
    record.meanDA2 = sumDA2_ / n;
    record.meanM2 = sumM2_ / n;
    record.meanM4 = sumM4_ / n;
}

// Capacity becomes even and at least 4, so closeBin can pair all bins: 7 becomes 6.
CorrelationTime::CorrelationTime(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 4) & ~std::size_t{1}) {
    bins_.reserve(capacity_);
}

void CorrelationTime::closeBin() {
    bins_.push_back(partialSum_ / static_cast<double>(width_));
    squares_ += partialSquares_;
    // Must precede the doubling of width_, as this bin holds the old width.
    count_ += width_;
    partialCount_ = 0;
    partialSum_ = partialSquares_ = 0.0;
    if (bins_.size() < capacity_) return;
    // Merging in place works because writes never overtake reads: 1, 3, 5, 7 become 2, 6.
    for (std::size_t k = 0; k < capacity_ / 2; ++k) bins_[k] = 0.5 * (bins_[2 * k] + bins_[2 * k + 1]);
    bins_.resize(capacity_ / 2);
    width_ *= 2;
}

// The result is in units of single values, not bins. For uncorrelated data binVariance is about
// valueVariance / width_, so tau = 0.5 comes back as 0.5. Values in an unclosed bin are not used.
double CorrelationTime::integratedTime() const {
    const std::size_t n = bins_.size();
    if (n < 2) return 0.5;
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
        return 0.5;
    // Sokal's window: add rho(t) until t >= 6 tau.
    constexpr double windowFactor = 6.0;
    double tau = 0.5;
    for (std::size_t t = 1; t < n; ++t) {
        double sum = 0.0;
        for (std::size_t k = 0; k + t < n; ++k) sum += centred[k] * centred[k + t];
        // Dividing by n rather than n - t damps the noisy long lags.
        tau += sum / static_cast<double>(n) / binVariance;
        if (static_cast<double>(t) >= windowFactor * tau) break;
    }
    return static_cast<double>(width_) * tau * binVariance / valueVariance;
}

}  // namespace ising::batch
