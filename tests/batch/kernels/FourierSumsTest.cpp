// The Fourier power of the lowest modes against the sum over sites written out.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "batch/kernels/FourierSums.h"

namespace ising::batch::kernels {
namespace {

// (|M(k_x)|^2 + |M(k_y)|^2) / 2 by the definition, site by site.
double directly(const std::vector<std::vector<int>>& spins) {
    const int n = static_cast<int>(spins.size());
    std::complex<double> x, y;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            x += std::polar(static_cast<double>(spins[j][i]), 2.0 * std::numbers::pi * i / n);
            y += std::polar(static_cast<double>(spins[j][i]), 2.0 * std::numbers::pi * j / n);
        }
    return 0.5 * (std::norm(x) + std::norm(y));
}

// Odd sizes have a byte in every other colour row that is no site; both lattices
// (the byte lattice by colour and the core's rows of int32) give the same F.
TEST(FourierPower, IsTheSumOverSitesForEvenAndOddSizes) {
    for (const std::int32_t n : {1, 2, 3, 4, 5, 8, 17, 64}) {
        SCOPED_TRACE("L=" + std::to_string(n));
        ColourLattice lattice(n);
        RandomStream draws;
        draws.seed(static_cast<std::uint64_t>(n));
        lattice.fillRandom(draws);
        std::vector<std::vector<int>> spins(n, std::vector<int>(n));
        std::vector<std::int32_t> rows(static_cast<std::size_t>(n) * 100);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) rows[static_cast<std::size_t>(j) * 100 + i] = spins[j][i] = lattice.spin(i, j);
        FourierPower power(n);
        const double expected = directly(spins);
        EXPECT_NEAR(power.of(lattice), expected, 1e-9 * (1.0 + expected));
        EXPECT_NEAR(power.of(rows.data(), 100), expected, 1e-9 * (1.0 + expected));
        // A uniform lattice has no power in these modes (L > 1).
        lattice.fill(1);
        if (n > 1) {
            EXPECT_NEAR(power.of(lattice), 0.0, 1e-9);
        }
    }
}

}  // namespace
}  // namespace ising::batch::kernels
