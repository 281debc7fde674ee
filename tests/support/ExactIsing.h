#pragma once
// The tests' oracle: exact averages of small periodic lattices by enumeration of
// all their states (coupling 1, Boltzmann constant 1). The closed forms (Onsager,
// Yang, Kaufman) are in batch/analysis/ExactSolutions.h.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace ising::oracle {

struct Averages {
    double e = 0.0;     // <E> / N^2
    double m = 0.0;     // <M> / N^2
    double c = 0.0;     // (<E^2> - <E>^2) / (N^2 T^2)
    double chi = 0.0;   // (<M^2> - <|M|>^2) / (N^2 T)
    double m4 = 0.0;    // <M^4> / N^8
    double binder = 0.0;  // 1 - <M^4> / (3 <M^2>^2)
};

// The canonical sums of an n x n periodic lattice (n*n <= 20) over all 2^(n*n)
// states, with E = -sum over bonds s s' - H sum s: the partition function and the
// weighted sums of E, E^2, M, M^2, M^4 and |M|, all weights taken relative to the
// lowest energy (ln Z = ln z - lowest / T).
struct CanonicalSums {
    double z = 0.0, e = 0.0, e2 = 0.0, m = 0.0, m2 = 0.0, m4 = 0.0, absM = 0.0;
    double lowest = 0.0;
    // For the columns of finite-size studies: the weighted sums of E M^2, E M^4,
    // E |M| and of F = (|M(k_x)|^2 + |M(k_y)|^2) / 2, the power of the Fourier modes
    // k_x = (2 pi / n, 0) and k_y = (0, 2 pi / n).
    double eM2 = 0.0, eM4 = 0.0, eAbsM = 0.0, f = 0.0;
};

// F of one state, from its column sums and row sums.
inline double fourierPower(const std::vector<int>& columns, const std::vector<int>& rows) {
    const int n = static_cast<int>(columns.size());
    double cx = 0.0, sx = 0.0, cy = 0.0, sy = 0.0;
    for (int x = 0; x < n; ++x) {
        const double angle = 2.0 * 3.14159265358979323846 * x / n;
        cx += std::cos(angle) * columns[x];
        sx += std::sin(angle) * columns[x];
        cy += std::cos(angle) * rows[x];
        sy += std::sin(angle) * rows[x];
    }
    return 0.5 * (cx * cx + sx * sx + cy * cy + sy * sy);
}

// The states of an n x n periodic lattice (n*n <= 20) gathered by their bond sum
// B = sum over bonds s s' and magnetisation M: how many states have each pair, and
// the sum of F over them.
struct StateClass {
    int bonds = 0;
    int magnetisation = 0;
    double states = 0.0;
    double power = 0.0;
};

inline std::vector<StateClass> stateClasses(int n) {
    const int sites = n * n;
    const std::uint32_t states = 1u << sites;
    // B in -2 sites .. 2 sites, M in -sites .. sites.
    const auto cell = [&](int bonds, int magnetisation) {
        return static_cast<std::size_t>((bonds + 2 * sites) * (2 * sites + 1) + magnetisation + sites);
    };
    std::vector<double> counts(cell(2 * sites, sites) + 1, 0.0), powers(counts.size(), 0.0);
    std::vector<int> columns(n), rows(n);
    for (std::uint32_t state = 0; state < states; ++state) {
        const auto spin = [&](int i, int j) { return (state >> (((i + n) % n) + ((j + n) % n) * n)) & 1u ? 1 : -1; };
        int bonds = 0, magnetisation = 0;
        std::fill(columns.begin(), columns.end(), 0);
        std::fill(rows.begin(), rows.end(), 0);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                bonds += spin(i, j) * (spin(i + 1, j) + spin(i, j + 1));
                magnetisation += spin(i, j);
                columns[i] += spin(i, j);
                rows[j] += spin(i, j);
            }
        counts[cell(bonds, magnetisation)] += 1.0;
        powers[cell(bonds, magnetisation)] += fourierPower(columns, rows);
    }
    std::vector<StateClass> classes;
    for (int bonds = -2 * sites; bonds <= 2 * sites; ++bonds)
        for (int magnetisation = -sites; magnetisation <= sites; ++magnetisation)
            if (const std::size_t k = cell(bonds, magnetisation); counts[k] > 0.0)
                classes.push_back({bonds, magnetisation, counts[k], powers[k]});
    return classes;
}

// The same sums from the state classes of a lattice (stateClasses), for callers
// that need them at many temperatures.
inline CanonicalSums canonicalSums(const std::vector<StateClass>& classes, double temperature, double field) {
    const auto energyOf = [&](const StateClass& c) { return -c.bonds - field * c.magnetisation; };
    double lowest = 0.0;
    for (const StateClass& c : classes) lowest = std::min(lowest, energyOf(c));
    CanonicalSums sums;
    sums.lowest = lowest;
    for (const StateClass& c : classes) {
        const double e = energyOf(c), m = c.magnetisation;
        const double boltzmann = std::exp(-(e - lowest) / temperature), weight = c.states * boltzmann;
        sums.z += weight;
        sums.e += weight * e;
        sums.e2 += weight * e * e;
        sums.m += weight * m;
        sums.m2 += weight * m * m;
        sums.m4 += weight * m * m * m * m;
        sums.absM += weight * std::fabs(m);
        sums.eM2 += weight * e * m * m;
        sums.eM4 += weight * e * m * m * m * m;
        sums.eAbsM += weight * e * std::fabs(m);
        sums.f += boltzmann * c.power;
    }
    return sums;
}

inline CanonicalSums canonicalSums(int n, double temperature, double field) {
    return canonicalSums(stateClasses(n), temperature, field);
}

// The columns of finite-size studies, exactly.
struct StudyAverages {
    double xi = 0.0;            // sqrt(<M^2> / <F> - 1) / (2 sin(pi / n))
    double dBinderDBeta = 0.0;  // d/dbeta of 1 - <M^4> / (3 <M^2>^2)
    double dAbsMDBeta = 0.0;    // d<|M|>/dbeta / N^2
};

inline StudyAverages study(int n, double temperature, double field) {
    const CanonicalSums s = canonicalSums(n, temperature, field);
    const double e = s.e / s.z, m2 = s.m2 / s.z, m4 = s.m4 / s.z, absM = s.absM / s.z;
    // d<X>/dbeta = -(<E X> - <E><X>)
    const double d2 = -(s.eM2 / s.z - e * m2), d4 = -(s.eM4 / s.z - e * m4), dA = -(s.eAbsM / s.z - e * absM);
    return {std::sqrt(m2 / (s.f / s.z) - 1.0) / (2.0 * std::sin(3.14159265358979323846 / n)),
            -(m2 * d4 - 2.0 * m4 * d2) / (3.0 * m2 * m2 * m2), dA / (n * n)};
}

// Canonical averages of an n x n periodic lattice (n >= 3, n*n <= 20).
inline Averages enumerate(int n, double temperature, double field) {
    const int sites = n * n;
    const CanonicalSums s = canonicalSums(n, temperature, field);
    const double meanE = s.e / s.z, meanAbsM = s.absM / s.z, meanM2 = s.m2 / s.z, meanM4 = s.m4 / s.z;
    return {meanE / sites,
            s.m / s.z / sites,
            (s.e2 / s.z - meanE * meanE) / (sites * temperature * temperature),
            (meanM2 - meanAbsM * meanAbsM) / (sites * temperature),
            meanM4 / (static_cast<double>(sites) * sites * sites * sites),
            1.0 - meanM4 / (3.0 * meanM2 * meanM2)};
}

// The moments the desktop program shows, per site: <E>/N^2, <E^2>/N^4, <M>/N^2
// and <M^2>/N^4.
struct Moments {
    double e = 0.0, e2 = 0.0, m = 0.0, m2 = 0.0;
};

inline Moments moments(int n, double temperature, double field) {
    const double sites = n * n;
    const CanonicalSums s = canonicalSums(n, temperature, field);
    return {s.e / s.z / sites, s.e2 / s.z / (sites * sites), s.m / s.z / sites, s.m2 / s.z / (sites * sites)};
}

// The (B, M) classes of every state of a small torus of any lattice (at most 31 sites),
// counted from its neighbours: how many states have the bond sum B (each site's
// neighbours summed, halved) and the magnetisation M.
template <class Lattice>
std::map<std::pair<std::int64_t, std::int64_t>, double> latticeClasses(const Lattice& lattice) {
    std::map<std::pair<std::int64_t, std::int64_t>, double> classes;
    const auto sites = static_cast<std::int32_t>(lattice.sites());
    for (std::uint32_t state = 0; state < (1u << sites); ++state) {
        const auto spin = [&](std::int32_t s) { return (state >> s) & 1u ? 1 : -1; };
        std::int64_t twice = 0, m = 0;
        for (std::int32_t s = 0; s < sites; ++s) {
            m += spin(s);
            for (const std::int32_t n : lattice.neighbours(s)) twice += spin(s) * spin(n);
        }
        classes[{twice / 2, m}] += 1.0;
    }
    return classes;
}

}  // namespace ising::oracle
