// The Fourier power of the lowest modes against the sum over sites written out.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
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

// F as FourierPower forms it, from column and row sums added one site at a time:
// the same products added in the same order, so the same double to the last bit.
double fromSumsSiteBySite(const ColourLattice& lattice) {
    const std::int32_t n = lattice.size();
    std::vector<std::int64_t> columns(static_cast<std::size_t>(n)), rows(static_cast<std::size_t>(n));
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int32_t i = 0; i < n; ++i) {
            columns[static_cast<std::size_t>(i)] += lattice.spin(i, j);
            rows[static_cast<std::size_t>(j)] += lattice.spin(i, j);
        }
    double cx = 0.0, sx = 0.0, cy = 0.0, sy = 0.0;
    for (std::int32_t x = 0; x < n; ++x) {
        const auto [cosine, sine] = FourierPower::wave(x, n);
        const double column = static_cast<double>(columns[static_cast<std::size_t>(x)]);
        const double row = static_cast<double>(rows[static_cast<std::size_t>(x)]);
        cx += cosine * column;
        sx += sine * column;
        cy += cosine * row;
        sy += sine * row;
    }
    return 0.5 * (cx * cx + sx * sx + cy * cy + sy * sy);
}

// The tables' cos and sin (made without the C library, whose last bits differ
// between platforms) are those of the angle 2 pi x / n to within a few units in
// the last place (against extended precision), for every x of every size up to 4096 and beyond a period; exact
// where the angle is a multiple of pi / 2, and cos^2 + sin^2 = 1 to rounding.
TEST(FourierPower, WavesAreCosineAndSineToTheLastBits) {
    for (std::int64_t n = 1; n <= 4096; n += (n < 70 ? 1 : 97)) {
        for (std::int64_t x = -n; x <= 2 * n; ++x) {
            const auto [c, s] = FourierPower::wave(x, n);
            // In extended precision, so that the angle's own rounding does not count.
            const long double angle = 2.0L * std::numbers::pi_v<long double> *
                                      static_cast<long double>(((x % n) + n) % n) / static_cast<long double>(n);
            ASSERT_NEAR(c, static_cast<double>(std::cos(angle)), 3e-16) << x << " of " << n;
            ASSERT_NEAR(s, static_cast<double>(std::sin(angle)), 3e-16) << x << " of " << n;
            ASSERT_NEAR(c * c + s * s, 1.0, 4e-16) << x << " of " << n;
            if ((4 * x) % n == 0) {
                ASSERT_TRUE((c == 0.0 || c == 1.0 || c == -1.0) && (s == 0.0 || s == 1.0 || s == -1.0)) << x << " of " << n;
                ASSERT_EQ(std::fabs(c) + std::fabs(s), 1.0) << x << " of " << n;
            }
        }
    }
}

// Sizes around the vector widths (16 and 32 sites of a colour per row, strips of
// four vectors; for the bit lattice rows of a word or less, of whole words or not,
// of one or more strips), odd and even, over 127 rows (the byte counters' flush)
// and the largest; lattices random, uniform -1 and +1 (every sum at its extremes)
// and striped (column and row sums far from 0). Every instruction set Highway compiled that
// this processor runs gives the site-by-site F bit for bit, and so do the core's
// rows of int32 and the bit lattice.
TEST(FourierPower, IsExactlyTheSumsSiteBySiteOnEveryInstructionSet) {
    const std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_FALSE(targets.empty());
    const std::function<std::int8_t(std::int32_t, std::int32_t)> striped = [](std::int32_t i, std::int32_t j) {
        return static_cast<std::int8_t>((i % 3 == 0) != (j % 4 == 1) ? -1 : 1);
    };
    for (const std::int32_t n : {1,   2,   3,   4,   5,   7,   8,   9,   15,  16,   17,   31,  32,
                                 33,  34,  63,  64,  65,  66,  127, 128, 129, 130,  191,  255, 256,
                                 257, 258, 259, 320, 383, 511, 512, 513, 1023, 1024, 1100, 4096}) {
        ColourLattice lattice(n);
        for (int pattern = 0; pattern < 4; ++pattern) {
            SCOPED_TRACE("L=" + std::to_string(n) + " pattern " + std::to_string(pattern));
            if (pattern == 0) {
                RandomStream draws;
                draws.seed(static_cast<std::uint64_t>(n));
                lattice.fillRandom(draws);
            } else if (pattern == 1 || pattern == 3) {
                lattice.fill(pattern == 1 ? -1 : 1);
            } else {
                for (std::int32_t j = 0; j < n; ++j)
                    for (std::int32_t i = 0; i < n; ++i) lattice.set(i, j, striped(i, j));
            }
            const double expected = fromSumsSiteBySite(lattice);
            const std::ptrdiff_t stride = n + 3;
            std::vector<std::int32_t> rows(static_cast<std::size_t>(n * stride));
            for (std::int32_t j = 0; j < n; ++j)
                for (std::int32_t i = 0; i < n; ++i) rows[static_cast<std::size_t>(j * stride + i)] = lattice.spin(i, j);
            // The bit lattice (even sizes from 4) from its bit-sliced column counts.
            std::unique_ptr<BitLattice> bits;
            if (n % 2 == 0 && n >= BitLattice::MinSize) bits = std::make_unique<BitLattice>(lattice);
            for (const std::int64_t target : targets) {
                SCOPED_TRACE(hwy::TargetName(target));
                hwy::SetSupportedTargetsForTest(target);
                FourierPower power(n);
                EXPECT_EQ(power.of(lattice), expected);
                EXPECT_EQ(power.of(rows.data(), stride), expected);
                EXPECT_EQ(power.of(lattice), expected);  // nothing left over from the calls before
                if (bits) {
                    EXPECT_EQ(power.of(*bits), expected);
                    EXPECT_EQ(power.of(*bits), expected);
                }
            }
            hwy::SetSupportedTargetsForTest(0);
        }
    }
}

}  // namespace
}  // namespace ising::batch::kernels
