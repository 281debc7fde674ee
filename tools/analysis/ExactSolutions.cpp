#include "tools/analysis/ExactSolutions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ising::exact {

double criticalTemperature() { return 2.0 / std::log(1.0 + std::sqrt(2.0)); }

double onsagerEnergy(double temperature) {
    const double twoBeta = 2.0 / temperature;
    // k is at most 1 (at the critical point); keep rounding from pushing it past.
    // std::comp_ellint_1 takes the modulus k, not the parameter k^2.
    const double k = std::min(1.0, 2.0 * std::sinh(twoBeta) / (std::cosh(twoBeta) * std::cosh(twoBeta)));
    const double t = std::tanh(twoBeta);
    // At k = 1 K diverges while its factor vanishes; the product tends to 0.
    const double elliptic = k < 1.0 ? (2.0 * t * t - 1.0) * std::comp_ellint_1(k) : 0.0;
    return -(1.0 / t) * (1.0 + 2.0 / std::numbers::pi * elliptic);
}

double yangMagnetisation(double temperature) {
    const double s = std::sinh(2.0 / temperature);
    const double inside = 1.0 - 1.0 / (s * s * s * s);
    return inside > 0.0 ? std::pow(inside, 0.125) : 0.0;
}

}  // namespace ising::exact
