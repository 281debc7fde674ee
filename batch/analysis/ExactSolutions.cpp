#include "batch/analysis/ExactSolutions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace ising::batch::analysis {

double criticalTemperature() { return 2.0 / std::log(1.0 + std::sqrt(2.0)); }
double triangularCriticalTemperature() { return 4.0 / std::log(3.0); }
double honeycombCriticalTemperature() { return 2.0 / std::log(2.0 + std::sqrt(3.0)); }
double cubicCriticalTemperature() { return 1.0 / CubicCriticalCoupling; }

namespace {

// The complete elliptic integral of the first kind of modulus k < 1,
// pi / (2 AGM(1, sqrt(1 - k^2))): the arithmetic-geometric mean converges
// quadratically, to the last bit in a few steps. (Not std::comp_ellint_1, which
// not every standard library has: the lab's WebAssembly build lacks it.)
double completeEllipticK(double k) {
    double a = 1.0, g = std::sqrt((1.0 - k) * (1.0 + k));
    for (int step = 0; step < 64 && a - g > 1e-16 * a; ++step) {
        const double mean = 0.5 * (a + g);
        g = std::sqrt(a * g);
        a = mean;
    }
    return std::numbers::pi / (a + g);
}

}  // namespace

double onsagerEnergy(double temperature) {
    const double twoBeta = 2.0 / temperature;
    // k is at most 1 (at the critical point); keep rounding from pushing it past.
    const double k = std::min(1.0, 2.0 * std::sinh(twoBeta) / (std::cosh(twoBeta) * std::cosh(twoBeta)));
    const double t = std::tanh(twoBeta);
    // At k = 1 K diverges while its factor vanishes; the product tends to 0.
    const double elliptic = k < 1.0 ? (2.0 * t * t - 1.0) * completeEllipticK(k) : 0.0;
    return -(1.0 / t) * (1.0 + 2.0 / std::numbers::pi * elliptic);
}

double yangMagnetisation(double temperature) {
    const double s = std::sinh(2.0 / temperature);
    const double inside = 1.0 - 1.0 / (s * s * s * s);
    return inside > 0.0 ? std::pow(inside, 0.125) : 0.0;
}

namespace {

// The sums run in extended precision (long double: 64 bits of mantissa on x86),
// which the differences below need.
using Wide = long double;

// ln(2 cosh x), and ln|2 sinh x|, without overflow.
Wide logTwoCosh(Wide x) { return std::fabs(x) + std::log1p(std::exp(-2 * std::fabs(x))); }
Wide logTwoSinhAbs(Wide x) { return std::fabs(x) + std::log1p(-std::exp(-2 * std::fabs(x))); }

// ln Z as a function of K = 1/T.
Wide logPartitionAt(int size, Wide k) {
    const Wide n = size;
    const Wide s = std::sinh(2 * k);
    // g(l) = acosh(1 + y) with y = (s - 1)^2 / s + 2 sin^2(pi l / 2L), written so that
    // small g near the critical point keep their precision.
    const auto g = [&](int l) {
        if (l == 0) return 2 * k + std::log(std::tanh(k));
        const Wide half = std::sin(std::numbers::pi_v<Wide> * l / (2 * n));
        const Wide y = (s - 1) * (s - 1) / s + 2 * half * half;
        return std::log1p(y + std::sqrt(y * (y + 2)));
    };
    // The four products as logarithms with signs.
    std::array<Wide, 4> logs{};
    std::array<Wide, 4> signs{1, 1, 1, 1};
    for (int r = 0; r < size; ++r) {
        const Wide odd = n * g(2 * r + 1) / 2, even = n * g(2 * r) / 2;
        logs[0] += logTwoCosh(odd);
        logs[1] += logTwoSinhAbs(odd);
        logs[2] += logTwoCosh(even);
        logs[3] += logTwoSinhAbs(even);
        if (even < 0) signs[3] = -signs[3];
        if (even == 0) signs[3] = 0;
    }
    const Wide largest = *std::max_element(logs.begin(), logs.end());
    Wide sum = 0;
    for (std::size_t i = 0; i < logs.size(); ++i) sum += signs[i] * std::exp(logs[i] - largest);
    return std::log(Wide{0.5}) + n * n / 2 * std::log(2 * s) + largest + std::log(sum);
}

// Central differences of ln Z in K with step h and h/2, combined so that the
// error of order h^2 cancels: the first (order 1) or second derivative.
double derivative(int size, double k, int order) {
    // Rounding contributes about 1e-19 / h^2 relative to the second derivative;
    // the extrapolated differences about (h L)^4 near the critical point, where
    // each derivative in K grows by a factor L. This step balances the two.
    const Wide h = 7e-4L / std::cbrt(static_cast<Wide>(size) * size);
    const Wide centre = logPartitionAt(size, k);
    const auto estimate = [&](Wide step) {
        const Wide up = logPartitionAt(size, k + step), down = logPartitionAt(size, k - step);
        return order == 1 ? (up - down) / (2 * step) : (up - 2 * centre + down) / (step * step);
    };
    return static_cast<double>((4 * estimate(h / 2) - estimate(h)) / 3);
}

}  // namespace

double kaufmanLogPartition(int size, double temperature) {
    return static_cast<double>(logPartitionAt(size, 1.0L / temperature));
}

double kaufmanEnergy(int size, double temperature) {
    return -derivative(size, 1.0 / temperature, 1) / (static_cast<double>(size) * size);
}

double kaufmanSpecificHeat(int size, double temperature) {
    const double k = 1.0 / temperature;
    return k * k * derivative(size, k, 2) / (static_cast<double>(size) * size);
}

const ExactResults* exactResultsOf(lattice::LatticeKind kind) {
    static const ExactResults Square = {criticalTemperature, onsagerEnergy,  yangMagnetisation, kaufmanEnergy,
                                        kaufmanSpecificHeat, CriticalBinder, CriticalXiOverL,   GammaOverNu,
                                        BetaOverNu,          OneOverNu,      false,             0.0,
                                        0.0,                 0.0,            nullptr,           -std::sqrt(2.0)};
    // The rhombic tori's universal values are not known to us in print: NaN. The
    // two-dimensional lattices share the square lattice's exponents.
    constexpr double Unknown = std::numeric_limits<double>::quiet_NaN();
    static const ExactResults Triangular = {triangularCriticalTemperature, nullptr, nullptr, nullptr, nullptr,
                                            Unknown, Unknown, GammaOverNu, BetaOverNu, OneOverNu, false, 0.0, 0.0,
                                            0.0, nullptr, -2.0};
    static const ExactResults Honeycomb = {honeycombCriticalTemperature, nullptr, nullptr, nullptr, nullptr,
                                           Unknown, Unknown, GammaOverNu, BetaOverNu, OneOverNu, false, 0.0, 0.0,
                                           0.0, nullptr, -2.0 / std::sqrt(3.0)};
    // The exponents' ratios from the bootstrap's nu and eta: gamma/nu = 2 - eta,
    // beta/nu = (1 + eta) / 2, with their errors carried over.
    static const ExactResults Cubic = [] {
        ExactResults r{cubicCriticalTemperature, nullptr, nullptr, nullptr, nullptr, CubicCriticalBinder,
                       CubicCriticalXiOverL, 2.0 - ThreeDimensionalEta, (1.0 + ThreeDimensionalEta) / 2.0,
                       1.0 / ThreeDimensionalNu, true,
                       CubicCriticalCouplingError / (CubicCriticalCoupling * CubicCriticalCoupling),
                       CubicCriticalBinderError, CubicCriticalXiOverLError,
                       "Ferrenberg, Xu and Landau 2018 (K_c); Hasenbusch 2010 (U*, xi/L*); "
                       "Kos, Poland, Simmons-Duffin and Vichi 2016 (nu, eta); Simmons-Duffin 2017 (omega)"};
        r.omega = ThreeDimensionalOmega;
        r.omegaError = ThreeDimensionalOmegaError;
        r.gammaOverNuError = ThreeDimensionalEtaError;
        r.betaOverNuError = ThreeDimensionalEtaError / 2.0;
        r.oneOverNuError = ThreeDimensionalNuError / (ThreeDimensionalNu * ThreeDimensionalNu);
        return r;
    }();
    switch (kind) {
        case lattice::LatticeKind::Square: return &Square;
        case lattice::LatticeKind::Triangular: return &Triangular;
        case lattice::LatticeKind::Honeycomb: return &Honeycomb;
        case lattice::LatticeKind::Cubic: return &Cubic;
    }
    return nullptr;
}

}  // namespace ising::batch::analysis
