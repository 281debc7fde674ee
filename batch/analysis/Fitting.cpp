/*
 * Fits weighted and correlated data by least squares, brackets roots and maxima, and turns chi^2
 * into a p-value, with GSL doing the numerical work. The fits and searches call quietGsl before
 * they touch GSL, so that a failure comes back as a status; check turns it into an exception,
 * whereas fitModel reports an unfinished iteration through `converged`. Line and quadratic fits
 * are solved directly from independent errors, while fitModel iterates on residuals whitened by
 * the Cholesky factor of a full covariance. findRoot and findMaximum reach the caller's
 * std::function through callFunction.
 */
#include "batch/analysis/Fitting.h"

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_blas.h>
#include <gsl/gsl_fit.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_min.h>
#include <gsl/gsl_multifit.h>
#include <gsl/gsl_multifit_nlinear.h>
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
    // Distinct x are counted, not points: x = 1, 1, 2 has two distinct values, enough for a line
    // but not for a quadratic, whose coefficients would be undetermined.
    if (std::set<double>(x.begin(), x.end()).size() < least)
        throw std::invalid_argument("a fit needs at least " + std::to_string(least) + " points at distinct x");
    // The test !(sigma > 0) also rejects NaN. A zero error would give the infinite weight 1 /
    // sigma^2.
    for (std::size_t k = 0; k < x.size(); ++k)
        if (!std::isfinite(x[k]) || !std::isfinite(y[k]) || !(sigma[k] > 0.0) || !std::isfinite(sigma[k]))
            throw std::invalid_argument("a fit of a point that is not finite or has no positive error");
}

// Needs quietGsl to have run: GSL's default handler aborts before a status is returned.
void check(int status, const char* what) {
    if (status != GSL_SUCCESS) throw std::runtime_error(std::string(what) + ": " + gsl_strerror(status));
}

// Evaluates a std::function for GSL.
double callFunction(double x, void* f) { return (*static_cast<const std::function<double(double)>*>(f))(x); }

// What GSL's residual function needs: the model, the points and the Cholesky
// factor L of their covariance (C = L L^T), so that the residuals it returns,
// L^-1 (model - y), are independent with unit variance.
struct Whitened {
    // References, not copies: the object is good only while fitModel's arguments live.
    const Model& model;
    const std::vector<double>& x;
    const std::vector<double>& y;
    // Only the lower triangle holds L, so the solve has to name CblasLower.
    const gsl_matrix* factor;
};

// Fills f with model - y, then solves L z = f in place, so that z^T z = r^T C^-1 r is the chi^2
// GSL minimises. For independent variances 4 and 9, L is diag(2, 3): residuals 2 and 3 become 1
// and 1, and chi^2 is 2.
int whitenedResiduals(const gsl_vector* p, void* data, gsl_vector* f) {
    const Whitened& w = *static_cast<const Whitened*>(data);
    std::vector<double> parameters(p->size);
    for (std::size_t i = 0; i < p->size; ++i) parameters[i] = gsl_vector_get(p, i);
    for (std::size_t k = 0; k < w.x.size(); ++k) {
        const double value = w.model(parameters, w.x[k]);
        // Parameters where the model is not defined cost so much that the step is refused.
        gsl_vector_set(f, k, std::isfinite(value) ? value - w.y[k] : 1e10);
    }
    return gsl_blas_dtrsv(CblasLower, CblasNoTrans, CblasNonUnit, w.factor, f);
}

}  // namespace

ModelFit fitModel(const Model& model, const std::vector<double>& x, const std::vector<double>& y,
                  const Covariance& covariance, const std::vector<double>& start) {
    quietGsl();
    const std::size_t n = x.size(), p = start.size();
    if (y.size() != n || covariance.size() != n) throw std::invalid_argument("a fit of unequal columns");
    // As many points as parameters are allowed; the fit then has 0 degrees of freedom.
    if (n < p || p == 0) throw std::invalid_argument("a fit of fewer points than parameters");
    const GslMatrix factor = gslMatrix(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        if (covariance[i].size() != n) throw std::invalid_argument("a covariance that is not square");
        for (std::size_t j = 0; j < n; ++j) gsl_matrix_set(factor.get(), i, j, covariance[i][j]);
    }
    // Factorised once, in place, as C does not depend on the parameters. Only the lower triangle
    // is read, so a symmetric covariance is the caller's duty.
    if (gsl_linalg_cholesky_decomp1(factor.get()) != GSL_SUCCESS)
        throw std::invalid_argument("a covariance that is not positive definite");
    // GSL keeps just a pointer to this, so it and `factor` must outlive the iteration.
    Whitened data{model, x, y, factor.get()};
    // The braces null the members not set below, among them fvv, the optional second directional
    // derivative.
    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = &whitenedResiduals;
    fdf.df = nullptr;  // the Jacobian by finite differences
    fdf.n = n;
    fdf.p = p;
    fdf.params = &data;
    gsl_multifit_nlinear_parameters settings = gsl_multifit_nlinear_default_parameters();
    const GslOwned<gsl_multifit_nlinear_workspace, gsl_multifit_nlinear_free> work(
        gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &settings, n, p));
    GslVector initial = gslVector(p);
    for (std::size_t i = 0; i < p; ++i) gsl_vector_set(initial.get(), i, start[i]);
    ModelFit fit;
    fit.degreesOfFreedom = static_cast<int>(n) - static_cast<int>(p);
    int status = gsl_multifit_nlinear_init(initial.get(), &fdf, work.get());
    int info = 0;
    // At most 200 iterations, with tolerances 1e-10 on the step, 1e-10 on the gradient and 1e-12
    // on chi^2. A failure is kept in `status` instead of thrown, so that the caller still receives
    // the last position.
    if (status == GSL_SUCCESS) status = gsl_multifit_nlinear_driver(200, 1e-10, 1e-10, 1e-12, nullptr, nullptr, &info, work.get());
    const gsl_vector* found = gsl_multifit_nlinear_position(work.get());
    for (std::size_t i = 0; i < p; ++i) fit.parameters.push_back(gsl_vector_get(found, i));
    // These residuals are already whitened, so their plain dot product is chi^2.
    const gsl_vector* residuals = gsl_multifit_nlinear_residual(work.get());
    double sum = 0.0;
    gsl_blas_ddot(residuals, residuals, &sum);
    fit.chiSquared = sum;
    const GslMatrix parameterCovariance = gslMatrix(p, p);
    // The covariance is (J^T J)^-1 of the whitened Jacobian. It is not rescaled by chi^2 per
    // degree of freedom: the given errors are taken as absolute, and a poor fit does not widen the
    // parameters' errors.
    const bool covariant =
        gsl_multifit_nlinear_covar(gsl_multifit_nlinear_jac(work.get()), 0.0, parameterCovariance.get()) == GSL_SUCCESS;
    fit.covariance.assign(p, std::vector<double>(p, 0.0));
    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = 0; j < p; ++j) fit.covariance[i][j] = gsl_matrix_get(parameterCovariance.get(), i, j);
    // No progress from where it stands is GSL's word for a start at the minimum; a
    // law through its points (chi^2 = 0) may end its iterations at once without a
    // test to pass.
    const bool through = fit.chiSquared < 1e-20 * static_cast<double>(n);
    // `through` asks for a root-mean-square whitened residual below 1e-10; for 10 points that is
    // chi^2 < 1e-19. Whatever way the iteration ended, a usable covariance and finite results are
    // required as well.
    fit.converged = (status == GSL_SUCCESS || status == GSL_ENOPROG || through) && covariant && std::isfinite(fit.chiSquared) &&
                    std::ranges::all_of(fit.parameters, [](double v) { return std::isfinite(v); });
    return fit;
}

double LineFit::chiSquaredPerDof() const {
    return degreesOfFreedom > 0 ? chiSquared / degreesOfFreedom : std::numeric_limits<double>::quiet_NaN();
}

double chiSquaredPValue(double chiSquared, int dof) {
    if (dof <= 0 || !std::isfinite(chiSquared)) return std::numeric_limits<double>::quiet_NaN();
    // The upper tail; a chi^2 that rounding left just below 0 counts as 0 and gives 1. With 2
    // degrees of freedom the tail is exp(-chi^2 / 2), so chi^2 = 2 gives about 0.37.
    return gsl_cdf_chisq_Q(std::max(chiSquared, 0.0), dof);
}

LineFit fitLine(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& sigma) {
    quietGsl();
    checkPoints(x, y, sigma, 2);
    std::vector<double> w;
    for (double s : sigma) w.push_back(1.0 / (s * s));
    LineFit fit;
    // GSL returns the covariance matrix as elements 00, 01, 11, hence `covariance` between the two
    // variances. It follows from the weights alone: x = 0 and 2 with unit errors give a slope
    // variance of 1/2, whatever the y.
    check(gsl_fit_wlinear(x.data(), 1, w.data(), 1, y.data(), 1, x.size(), &fit.intercept, &fit.slope,
                          &fit.interceptVariance, &fit.covariance, &fit.slopeVariance, &fit.chiSquared),
          "straight-line fit");
    fit.degreesOfFreedom = static_cast<int>(x.size()) - 2;
    return fit;
}

// v^T C v with v = (1, x, x^2), so the correlations between coefficients count, each pair twice.
// At x = 0 only the variance of c[0] remains.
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
        // One row (1, x, x^2) per point: x = 3 gives 1, 3, 9. The column order fixes the order of
        // c and of its covariance.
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
    // Exact zeros are returned before the sign test, which counts 0 as not positive: f(low) = 0
    // with f(high) = -5 would be refused as having no sign change.
    if (fLow == 0.0) return low;
    if (fHigh == 0.0) return high;
    if ((fLow > 0.0) == (fHigh > 0.0)) throw std::invalid_argument("no sign change to find a root in");
    const GslOwned<gsl_root_fsolver, gsl_root_fsolver_free> solver(gsl_root_fsolver_alloc(gsl_root_fsolver_brent));
    // GSL takes a non-const void*; callFunction casts it back to const, so f is not modified.
    gsl_function function{&callFunction, const_cast<std::function<double(double)>*>(&f)};
    check(gsl_root_fsolver_set(solver.get(), &function, low, high), "root");
    for (int k = 0; k < 200; ++k) {
        check(gsl_root_fsolver_iterate(solver.get()), "root");
        const double a = gsl_root_fsolver_x_lower(solver.get()), b = gsl_root_fsolver_x_upper(solver.get());
        // The bracket's width is compared with an absolute tolerance; the relative part is 0.
        if (gsl_root_test_interval(a, b, tolerance, 0.0) == GSL_SUCCESS) return gsl_root_fsolver_root(solver.get());
    }
    throw std::runtime_error("root: no convergence");
}

double findMaximum(const std::function<double(double)>& f, double low, double guess, double high, double tolerance) {
    quietGsl();
    // GSL only minimises, so the search runs on -f. This local must outlive the solver's use of
    // its address.
    const std::function<double(double)> minus = [&](double x) { return -f(x); };
    const double atGuess = minus(guess), atLow = minus(low), atHigh = minus(high);
    // Written as a negation so that a NaN at any of the three points is refused too.
    if (!(atGuess <= atLow && atGuess <= atHigh)) throw std::invalid_argument("the guess is not above both ends");
    // GSL wants the guess strictly below both ends; at a tie the guess is the answer.
    if (atGuess == atLow || atGuess == atHigh) return guess;
    const GslOwned<gsl_min_fminimizer, gsl_min_fminimizer_free> minimiser(
        gsl_min_fminimizer_alloc(gsl_min_fminimizer_brent));
    gsl_function function{&callFunction, const_cast<std::function<double(double)>*>(&minus)};
    // Hands over the three values already computed, which spares evaluating f there again. GSL
    // needs low < guess < high.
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
