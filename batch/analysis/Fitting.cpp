#include "batch/analysis/Fitting.h"

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_fit.h>
#include <gsl/gsl_min.h>
#include <gsl/gsl_multifit.h>
#include <gsl/gsl_roots.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>

#include "batch/analysis/Gsl.h"

namespace ising::batch::analysis {

namespace {

void checkPoints(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& sigma,
                 std::size_t least) {
    if (x.size() != y.size() || x.size() != sigma.size()) throw std::invalid_argument("a fit of unequal columns");
    if (std::set<double>(x.begin(), x.end()).size() < least)
        throw std::invalid_argument("a fit needs at least " + std::to_string(least) + " points at distinct x");
    for (std::size_t k = 0; k < x.size(); ++k)
        if (!std::isfinite(x[k]) || !std::isfinite(y[k]) || !(sigma[k] > 0.0) || !std::isfinite(sigma[k]))
            throw std::invalid_argument("a fit of a point that is not finite or has no positive error");
}

void check(int status, const char* what) {
    if (status != GSL_SUCCESS) throw std::runtime_error(std::string(what) + ": " + gsl_strerror(status));
}

// Evaluates a std::function for GSL.
double callFunction(double x, void* f) { return (*static_cast<const std::function<double(double)>*>(f))(x); }

}  // namespace

double LineFit::chiSquaredPerDof() const {
    return degreesOfFreedom > 0 ? chiSquared / degreesOfFreedom : std::numeric_limits<double>::quiet_NaN();
}

double chiSquaredPValue(double chiSquared, int dof) {
    if (dof <= 0 || !std::isfinite(chiSquared)) return std::numeric_limits<double>::quiet_NaN();
    return gsl_cdf_chisq_Q(std::max(chiSquared, 0.0), dof);
}

LineFit fitLine(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& sigma) {
    quietGsl();
    checkPoints(x, y, sigma, 2);
    std::vector<double> w;
    for (double s : sigma) w.push_back(1.0 / (s * s));
    LineFit fit;
    check(gsl_fit_wlinear(x.data(), 1, w.data(), 1, y.data(), 1, x.size(), &fit.intercept, &fit.slope,
                          &fit.interceptVariance, &fit.covariance, &fit.slopeVariance, &fit.chiSquared),
          "straight-line fit");
    fit.degreesOfFreedom = static_cast<int>(x.size()) - 2;
    return fit;
}

double QuadraticFit::variance(double x) const {
    const std::array<double, 3> v = {1.0, x, x * x};
    double sum = 0.0;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) sum += v[i] * covariance[i][j] * v[j];
    return sum;
}

QuadraticFit fitQuadratic(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& sigma) {
    quietGsl();
    checkPoints(x, y, sigma, 3);
    const std::size_t n = x.size();
    const GslMatrix matrix = gslMatrix(n, 3), cov = gslMatrix(3, 3);
    const GslVector weights = gslVector(n), values = gslVector(n), c = gslVector(3);
    const GslOwned<gsl_multifit_linear_workspace, gsl_multifit_linear_free> work(gsl_multifit_linear_alloc(n, 3));
    for (std::size_t k = 0; k < n; ++k) {
        gsl_matrix_set(matrix.get(), k, 0, 1.0);
        gsl_matrix_set(matrix.get(), k, 1, x[k]);
        gsl_matrix_set(matrix.get(), k, 2, x[k] * x[k]);
        gsl_vector_set(weights.get(), k, 1.0 / (sigma[k] * sigma[k]));
        gsl_vector_set(values.get(), k, y[k]);
    }
    QuadraticFit fit;
    check(gsl_multifit_wlinear(matrix.get(), weights.get(), values.get(), c.get(), cov.get(), &fit.chiSquared, work.get()),
          "quadratic fit");
    for (std::size_t i = 0; i < 3; ++i) {
        fit.c[i] = gsl_vector_get(c.get(), i);
        for (std::size_t j = 0; j < 3; ++j) fit.covariance[i][j] = gsl_matrix_get(cov.get(), i, j);
    }
    fit.degreesOfFreedom = static_cast<int>(n) - 3;
    return fit;
}

double findRoot(const std::function<double(double)>& f, double low, double high, double tolerance) {
    quietGsl();
    const double fLow = f(low), fHigh = f(high);
    if (fLow == 0.0) return low;
    if (fHigh == 0.0) return high;
    if ((fLow > 0.0) == (fHigh > 0.0)) throw std::invalid_argument("no sign change to find a root in");
    const GslOwned<gsl_root_fsolver, gsl_root_fsolver_free> solver(gsl_root_fsolver_alloc(gsl_root_fsolver_brent));
    gsl_function function{&callFunction, const_cast<std::function<double(double)>*>(&f)};
    check(gsl_root_fsolver_set(solver.get(), &function, low, high), "root");
    for (int k = 0; k < 200; ++k) {
        check(gsl_root_fsolver_iterate(solver.get()), "root");
        const double a = gsl_root_fsolver_x_lower(solver.get()), b = gsl_root_fsolver_x_upper(solver.get());
        if (gsl_root_test_interval(a, b, tolerance, 0.0) == GSL_SUCCESS) return gsl_root_fsolver_root(solver.get());
    }
    throw std::runtime_error("root: no convergence");
}

double findMaximum(const std::function<double(double)>& f, double low, double guess, double high, double tolerance) {
    quietGsl();
    const std::function<double(double)> minus = [&](double x) { return -f(x); };
    const double atGuess = minus(guess), atLow = minus(low), atHigh = minus(high);
    if (!(atGuess <= atLow && atGuess <= atHigh)) throw std::invalid_argument("the guess is not above both ends");
    // GSL wants the guess strictly below both ends; at a tie the guess is the answer.
    if (atGuess == atLow || atGuess == atHigh) return guess;
    const GslOwned<gsl_min_fminimizer, gsl_min_fminimizer_free> minimiser(
        gsl_min_fminimizer_alloc(gsl_min_fminimizer_brent));
    gsl_function function{&callFunction, const_cast<std::function<double(double)>*>(&minus)};
    check(gsl_min_fminimizer_set_with_values(minimiser.get(), &function, guess, atGuess, low, atLow, high, atHigh),
          "maximum");
    for (int k = 0; k < 200; ++k) {
        check(gsl_min_fminimizer_iterate(minimiser.get()), "maximum");
        const double a = gsl_min_fminimizer_x_lower(minimiser.get()), b = gsl_min_fminimizer_x_upper(minimiser.get());
        if (gsl_min_test_interval(a, b, tolerance, 0.0) == GSL_SUCCESS) return gsl_min_fminimizer_x_minimum(minimiser.get());
    }
    throw std::runtime_error("maximum: no convergence");
}

}  // namespace ising::batch::analysis
