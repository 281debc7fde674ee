#pragma once
// Exact results of the 2D Ising model (coupling 1, Boltzmann constant 1) to check
// the simulation against.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/analysis/ExactSolutions.h"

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

}  // namespace ising::exact
