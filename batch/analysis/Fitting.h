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

// A model y(parameters, x) for fitModel.
using Model = std::function<double(const std::vector<double>& parameters, double x)>;

// The covariance of some values, row by row.
using Covariance = std::vector<std::vector<double>>;

struct ModelFit {
    std::vector<double> parameters;
    Covariance covariance;  // of the parameters, from the fit's curvature
    double chiSquared = 0.0;
    int degreesOfFreedom = 0;
    bool converged = false;
};

// y_k = model(p, x_k) by generalised least squares: the p that minimise
// chi^2 = r^T C^-1 r for the residuals r = y - model(p, x) and the covariance C of
// the y (correlated values: crossings that share a size, values at one estimated
// T_c), by GSL's trust-region Levenberg-Marquardt from `start`. A model linear in
// its parameters gets there in a step or two. Needs no fewer points than
// parameters and a positive definite C; throws std::invalid_argument otherwise.
// Not converged: `converged` false, the rest as far as it got.
ModelFit fitModel(const Model& model, const std::vector<double>& x, const std::vector<double>& y,
                  const Covariance& covariance, const std::vector<double>& start);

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
