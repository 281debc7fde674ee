#pragma once
// Least-squares fits, roots and maxima, on the GNU Scientific Library: weighted
// straight lines and quadratics with their covariances, Brent's method for a root
// in a bracket and for a maximum.
#include <array>
#include <functional>
#include <vector>

namespace ising::batch::analysis {

// y = intercept + slope x, fitted with weights 1 / sigma^2.
struct LineFit {
    double intercept = 0.0, slope = 0.0;
    double interceptVariance = 0.0, slopeVariance = 0.0, covariance = 0.0;
    double chiSquared = 0.0;
    int degreesOfFreedom = 0;

    double at(double x) const { return intercept + slope * x; }
    // chi^2 / (points - 2); NaN without degrees of freedom.
    double chiSquaredPerDof() const;
};

// The probability that chi^2 of `dof` degrees of freedom is at least `chiSquared`
// (the fit's p-value); NaN without degrees of freedom.
double chiSquaredPValue(double chiSquared, int dof);

// Needs at least 2 points with positive, finite errors and 2 distinct x. Throws
// std::invalid_argument otherwise.
LineFit fitLine(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& sigma);

// y = c0 + c1 x + c2 x^2, fitted with weights 1 / sigma^2.
struct QuadraticFit {
    std::array<double, 3> c{};
    std::array<std::array<double, 3>, 3> covariance{};
    double chiSquared = 0.0;
    int degreesOfFreedom = 0;

    double at(double x) const { return c[0] + x * (c[1] + x * c[2]); }
    double slope(double x) const { return c[1] + 2.0 * c[2] * x; }
    // The variance of at(x) from the covariance of the coefficients.
    double variance(double x) const;
};

// Needs at least 3 points with positive, finite errors and 3 distinct x.
QuadraticFit fitQuadratic(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& sigma);

// The root of f in [low, high], where f(low) and f(high) differ in sign, to within
// `tolerance` in x. Throws std::invalid_argument without a sign change and
// std::runtime_error when the solver fails.
double findRoot(const std::function<double(double)>& f, double low, double high, double tolerance);

// The x of the largest f in [low, high], for f(guess) at least f(low) and f(high),
// to within `tolerance`. Throws std::invalid_argument when guess is not such a point.
double findMaximum(const std::function<double(double)>& f, double low, double guess, double high, double tolerance);

}  // namespace ising::batch::analysis
