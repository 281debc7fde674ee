/*
 * Computes standard errors in two ways: directly from the scatter of independent values, and by
 * the jackknife for functions of several means. jackknife() evaluates f on the full means and on
 * the means without each block, then leaves the error formula to jackknifeOf(), which callers with
 * their own leave-one-out values can use directly.
 */
#include "batch/analysis/Estimators.h"

#include <cmath>
#include <stdexcept>

namespace ising::batch::analysis {

Estimate meanWithError(const std::vector<double>& values) {
    const auto count = values.size();
    if (count < 2) throw std::invalid_argument("meanWithError: fewer than 2 values");
    double sum = 0.0;
    for (double v : values) sum += v;
    const double mean = sum / static_cast<double>(count);
    double squares = 0.0;
    for (double v : values) squares += (v - mean) * (v - mean);
    // Divides by count - 1 because the mean was taken from the same values, hence the minimum of
    // two.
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
    const double whole = f(means);

    std::vector<double> leaveOneOut(count);
    for (std::size_t b = 0; b < count; ++b) {
        // Subtracting one block from the totals spares summing the others again. `means` is
        // overwritten here, so `whole` has to be computed before this loop.
        for (std::size_t c = 0; c < columns.size(); ++c)
            means[c] = (totals[c] - columns[c][b]) / static_cast<double>(count - 1);
        leaveOneOut[b] = f(means);
    }
    return jackknifeOf(whole, leaveOneOut);
}

Estimate jackknifeOf(double whole, const std::vector<double>& leaveOneOut) {
    if (leaveOneOut.size() < 2) throw std::invalid_argument("jackknife: fewer than 2 parts");
    const double n = static_cast<double>(leaveOneOut.size());
    double sum = 0.0;
    for (double v : leaveOneOut) sum += v;
    const double average = sum / n;
    double squares = 0.0;
    for (double v : leaveOneOut) squares += (v - average) * (v - average);
    // Leave-one-out values differ little from each other, and the factor n - 1 makes up for it.
    // For blocks 1, 2, 3 and f the mean itself, they are 2.5, 2, 1.5 with squares 0.5, giving
    // sqrt(2/3 * 0.5) = 0.577, the same as meanWithError().
    return {whole, std::sqrt((n - 1.0) / n * squares)};
}

}  // namespace ising::batch::analysis
