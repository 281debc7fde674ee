#pragma once
// The honeycomb lattice on L x L unit cells of a triangular Bravais lattice,
// a1 = (sqrt(3), 0), a2 = (sqrt(3)/2, 3/2), each cell with a site A at
// i a1 + j a2 and a site B at A + (a1 + a2) / 3 (nearest neighbours 1 apart):
// 2 L^2 sites, three neighbours each, two colours (A and B) for any L.
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "batch/simulation/lattice/Lattices.h"

namespace ising::batch::lattice {

class HoneycombLattice {
public:
    static constexpr LatticeKind Kind = LatticeKind::Honeycomb;
    static constexpr int Dimension = 2;
    static constexpr int Neighbours = 3;
    static constexpr int Colours = 2;
    // b1 / L, b2 / L and (b1 + b2) / L, the three shortest.
    static constexpr int WaveVectors = 3;
    static constexpr int CellSites = 2;

    explicit HoneycombLattice(std::int32_t size) : size_(size) {}

    std::int32_t size() const { return size_; }
    std::int64_t sites() const { return sitesOf(Kind, size_); }
    std::int64_t bonds() const { return bondsOf(Kind, size_); }

    // Site `sub` (0: A, 1: B) of cell (i, j) is 2 (i + L j) + sub.
    std::int32_t siteAt(std::int32_t i, std::int32_t j, int sub) const { return 2 * (i + size_ * j) + sub; }

    // A of cell (i, j) is bonded to B of cells (i, j), (i - 1, j), (i, j - 1); B to
    // A of (i, j), (i + 1, j), (i, j + 1).
    std::array<std::int32_t, Neighbours> neighbours(std::int32_t s) const {
        const std::int32_t cell = s >> 1, i = cell % size_, j = cell / size_;
        if ((s & 1) == 0) {
            const std::int32_t im = i == 0 ? size_ - 1 : i - 1, jm = j == 0 ? size_ - 1 : j - 1;
            return {{siteAt(i, j, 1), siteAt(im, j, 1), siteAt(i, jm, 1)}};
        }
        const std::int32_t ip = i + 1 == size_ ? 0 : i + 1, jp = j + 1 == size_ ? 0 : j + 1;
        return {{siteAt(i, j, 0), siteAt(ip, j, 0), siteAt(i, jp, 0)}};
    }

    static int colourOf(std::int32_t s) { return s & 1; }
    static bool coloursIndependent() { return true; }

    // The cell's phases in units of 2 pi / L (i, j, i + j mod L); a B site adds
    // b . (a1 + a2) / 3: 1/3, 1/3 and 2/3.
    std::array<std::int32_t, WaveVectors> linesOf(std::int32_t s) const {
        const std::int32_t cell = s >> 1, i = cell % size_, j = cell / size_;
        return {{i, j, (i + j) % size_}};
    }
    // f(site, linesOf(site), sublatticeOf(site)) for every site in order, without
    // a division.
    template <class F>
    void forEachSite(F f) const {
        for (std::int32_t j = 0, s = 0; j < size_; ++j)
            for (std::int32_t i = 0; i < size_; ++i) {
                const std::array<std::int32_t, WaveVectors> lines{{i, j, i + j < size_ ? i + j : i + j - size_}};
                f(s++, lines, 0);
                f(s++, lines, 1);
            }
    }
    static int sublatticeOf(std::int32_t s) { return s & 1; }
    static double phaseOffset(int sub, int wave) { return sub == 0 ? 0.0 : wave == 2 ? 2.0 / 3.0 : 1.0 / 3.0; }
    // 2 sin(|k| / 2) with |k| = 4 pi / (3 L).
    double waveFactor() const { return 2.0 * std::sin(2.0 * std::numbers::pi / (3.0 * size_)); }

private:
    std::int32_t size_;
};

}  // namespace ising::batch::lattice
