#pragma once
// The simple cubic lattice, L x L x L sites with periodic boundaries, six
// neighbours, two colours (x + y + z) mod 2 (independent for even L).
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "batch/simulation/lattice/Lattices.h"

namespace ising::batch::lattice {

class CubicLattice {
public:
    static constexpr LatticeKind Kind = LatticeKind::Cubic;
    static constexpr int Dimension = 3;
    static constexpr int Neighbours = 6;
    static constexpr int Colours = 2;
    // (2 pi / L) along x, y and z.
    static constexpr int WaveVectors = 3;
    static constexpr int CellSites = 1;

    explicit CubicLattice(std::int32_t size) : size_(size) {}

    std::int32_t size() const { return size_; }
    std::int64_t sites() const { return sitesOf(Kind, size_); }
    std::int64_t bonds() const { return bondsOf(Kind, size_); }

    std::int32_t siteAt(std::int32_t x, std::int32_t y, std::int32_t z) const {
        return x + size_ * (y + size_ * z);
    }

    // x - 1, x + 1, y - 1, y + 1, z - 1, z + 1 (Wolff's order).
    std::array<std::int32_t, Neighbours> neighbours(std::int32_t s) const {
        const std::int32_t x = s % size_, y = (s / size_) % size_, z = s / (size_ * size_);
        const auto up = [this](std::int32_t v) { return v + 1 == size_ ? 0 : v + 1; };
        const auto down = [this](std::int32_t v) { return v == 0 ? size_ - 1 : v - 1; };
        return {{siteAt(down(x), y, z), siteAt(up(x), y, z), siteAt(x, down(y), z), siteAt(x, up(y), z),
                 siteAt(x, y, down(z)), siteAt(x, y, up(z))}};
    }

    int colourOf(std::int32_t s) const { return (s % size_ + (s / size_) % size_ + s / (size_ * size_)) & 1; }
    bool coloursIndependent() const { return size_ % 2 == 0; }

    std::array<std::int32_t, WaveVectors> linesOf(std::int32_t s) const {
        return {{s % size_, (s / size_) % size_, s / (size_ * size_)}};
    }
    // f(site, linesOf(site), sublatticeOf(site)) for every site in order, without
    // a division.
    template <class F>
    void forEachSite(F f) const {
        for (std::int32_t z = 0, s = 0; z < size_; ++z)
            for (std::int32_t y = 0; y < size_; ++y)
                for (std::int32_t x = 0; x < size_; ++x, ++s) f(s, std::array<std::int32_t, WaveVectors>{{x, y, z}}, 0);
    }
    static int sublatticeOf(std::int32_t) { return 0; }
    static double phaseOffset(int, int) { return 0.0; }
    double waveFactor() const { return 2.0 * std::sin(std::numbers::pi / size_); }

private:
    std::int32_t size_;
};

}  // namespace ising::batch::lattice
