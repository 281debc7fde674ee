#pragma once
// Exact results of the 2D Ising model (coupling 1, Boltzmann constant 1) to check
// the simulation against.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace ising::exact {

struct Averages {
    double e = 0.0;     // <E> / N^2
    double m = 0.0;     // <M> / N^2
    double c = 0.0;     // (<E^2> - <E>^2) / (N^2 T^2)
    double chi = 0.0;   // (<M^2> - <|M|>^2) / (N^2 T)
};

// Canonical averages of an n x n periodic lattice (n >= 3, n*n <= 20) by summing
// over all 2^(n*n) states, with E = -sum over bonds s s' - H sum s.
inline Averages enumerate(int n, double temperature, double field) {
    const int sites = n * n;
    const std::uint32_t states = 1u << sites;
    std::vector<double> energies(states), magnetisations(states);
    double lowest = 0.0;
    for (std::uint32_t state = 0; state < states; ++state) {
        const auto spin = [&](int i, int j) { return (state >> (((i + n) % n) + ((j + n) % n) * n)) & 1u ? 1 : -1; };
        int bonds = 0, magnetisation = 0;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                bonds += spin(i, j) * (spin(i + 1, j) + spin(i, j + 1));
                magnetisation += spin(i, j);
            }
        energies[state] = -bonds - field * magnetisation;
        magnetisations[state] = magnetisation;
        lowest = std::min(lowest, energies[state]);
    }
    double z = 0, sumE = 0, sumE2 = 0, sumM = 0, sumM2 = 0, sumAbsM = 0;
    for (std::uint32_t state = 0; state < states; ++state) {
        const double weight = std::exp(-(energies[state] - lowest) / temperature);
        const double e = energies[state], m = magnetisations[state];
        z += weight;
        sumE += weight * e;
        sumE2 += weight * e * e;
        sumM += weight * m;
        sumM2 += weight * m * m;
        sumAbsM += weight * std::fabs(m);
    }
    const double meanE = sumE / z, meanAbsM = sumAbsM / z;
    return {meanE / sites, sumM / z / sites, (sumE2 / z - meanE * meanE) / (sites * temperature * temperature),
            (sumM2 / z - meanAbsM * meanAbsM) / (sites * temperature)};
}

// Onsager's energy per spin of the infinite lattice at H = 0:
// u = -coth(2b) [1 + (2/pi) (2 tanh^2(2b) - 1) K(k)], k = 2 sinh(2b) / cosh^2(2b),
// with K the complete elliptic integral of the first kind of modulus k (which is
// what std::comp_ellint_1 takes; not the parameter k^2).
inline double onsagerEnergy(double temperature) {
    const double twoBeta = 2.0 / temperature;
    // k is at most 1 (at the critical point); keep rounding from pushing it past.
    const double k = std::min(1.0, 2.0 * std::sinh(twoBeta) / (std::cosh(twoBeta) * std::cosh(twoBeta)));
    const double t = std::tanh(twoBeta);
    return -(1.0 / t) * (1.0 + 2.0 / std::numbers::pi * (2.0 * t * t - 1.0) * std::comp_ellint_1(k));
}

// Yang's spontaneous magnetisation per spin, (1 - sinh(2/T)^-4)^(1/8) below the
// critical temperature and 0 above.
inline double yangMagnetisation(double temperature) {
    const double s = std::sinh(2.0 / temperature);
    const double inside = 1.0 - 1.0 / (s * s * s * s);
    return inside > 0.0 ? std::pow(inside, 0.125) : 0.0;
}

inline double criticalTemperature() { return 2.0 / std::log(1.0 + std::sqrt(2.0)); }

}  // namespace ising::exact
