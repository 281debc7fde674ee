#pragma once
// Generic estimators of Monte Carlo data: means with standard errors, and the
// jackknife over blocks for functions of means.
#include <functional>
#include <vector>

namespace ising::batch::analysis {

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

// The jackknife estimate of a quantity from its value on all the data and its
// values with each of n parts left out in turn (n >= 2): that value, and the
// standard error sqrt((n - 1) / n * sum (leave-one-out - their mean)^2).
Estimate jackknifeOf(double whole, const std::vector<double>& leaveOneOut);

}  // namespace ising::batch::analysis
