#pragma once
// Where the sites of the triangular, honeycomb and cubic lattices lie, as their
// types describe them, with the torus's periods and the shortest wave vectors:
// what the tests check the types' neighbours and phases against.
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "batch/simulation/lattice/Cubic.h"
#include "batch/simulation/lattice/Honeycomb.h"
#include "batch/simulation/lattice/Triangular.h"

namespace ising::batch::support {

using lattice::CubicLattice;
using lattice::HoneycombLattice;
using lattice::TriangularLattice;

using Vector = std::array<double, 3>;

// A site's position and the shortest wave vectors, from the coordinates the
// lattice types describe.
struct Placed {
    std::vector<Vector> positions;
    std::vector<Vector> waves;
    // The torus's periods.
    std::vector<Vector> periods;
};

inline Placed placed(const TriangularLattice& lattice) {
    Placed p;
    const std::int32_t n = lattice.size();
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int32_t i = 0; i < n; ++i) p.positions.push_back({i + 0.5 * j, std::sqrt(3.0) / 2.0 * j, 0.0});
    const double f = 2.0 * std::numbers::pi / n;
    const Vector b1{f, -f / std::sqrt(3.0), 0.0}, b2{0.0, 2.0 * f / std::sqrt(3.0), 0.0};
    p.waves = {b1, b2, {b1[0] + b2[0], b1[1] + b2[1], 0.0}};
    p.periods = {{double(n), 0, 0}, {0.5 * n, std::sqrt(3.0) / 2.0 * n, 0}};
    return p;
}

inline Placed placed(const HoneycombLattice& lattice) {
    Placed p;
    const std::int32_t n = lattice.size();
    const double r3 = std::sqrt(3.0);
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int32_t i = 0; i < n; ++i) {
            const Vector a{r3 * i + r3 / 2.0 * j, 1.5 * j, 0.0};
            p.positions.push_back(a);
            p.positions.push_back({a[0] + r3 / 2.0, a[1] + 0.5, 0.0});
        }
    const double f = 2.0 * std::numbers::pi / n;
    const Vector b1{f / r3, -f / 3.0, 0.0}, b2{0.0, 2.0 * f / 3.0, 0.0};
    p.waves = {b1, b2, {b1[0] + b2[0], b1[1] + b2[1], 0.0}};
    p.periods = {{r3 * n, 0, 0}, {r3 / 2.0 * n, 1.5 * n, 0}};
    return p;
}

inline Placed placed(const CubicLattice& lattice) {
    Placed p;
    const std::int32_t n = lattice.size();
    for (std::int32_t z = 0; z < n; ++z)
        for (std::int32_t y = 0; y < n; ++y)
            for (std::int32_t x = 0; x < n; ++x) p.positions.push_back({double(x), double(y), double(z)});
    const double f = 2.0 * std::numbers::pi / n;
    p.waves = {{{f, 0, 0}, {0, f, 0}, {0, 0, f}}};
    p.periods = {{double(n), 0, 0}, {0, double(n), 0}, {0, 0, double(n)}};
    return p;
}

}  // namespace ising::batch::support
