#pragma once
// The Fourier power of a bit colour lattice (the triangular, honeycomb or cubic
// one), F = the mean over its shortest wave vectors k of |M(k)|^2, read from the
// colours' strings of bits without unpacking them. A colour's string is rows of W
// consecutive bits, the sites along the first wave's direction `step` sites apart:
// the site k of a row is at phase alpha_w(row) + beta_w k for wave w (in units of
// 2 pi / L), beta_w either 0 (the wave is constant along rows) or `step`. So
//   M_w = sum over rows of exp(i theta alpha_w) (beta_w > 0 ? R : S),
// S the row's spin sum (2 ups - W, added up by phase first) and
// R = sum_k s_k exp(i theta step k) = 2 sum over up sites - sum over all, the up
// sites' part a byte at a time from a table of the 256 bytes' sums. The sums are taken in one fixed order, so F is the
// same on any machine.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "batch/kernels/BitColours.h"
#include "batch/simulation/lattice/Cubic.h"
#include "batch/simulation/lattice/Honeycomb.h"
#include "batch/simulation/lattice/Triangular.h"

namespace ising::batch::simulation {

template <class Lattice>
class BitFourier {
public:
    static constexpr int Waves = Lattice::WaveVectors;
    static_assert(Waves == 3, "three shortest wave vectors");

    explicit BitFourier(const Lattice& lattice) : size_(lattice.size()) {
        const std::int32_t n = size_;
        if constexpr (Lattice::Kind == lattice::LatticeKind::Cubic) {
            step_ = 2, width_ = n / 2, beta_ = {true, false, false};
        } else if constexpr (Lattice::Kind == lattice::LatticeKind::Triangular) {
            step_ = 3, width_ = n / 3, beta_ = {true, false, true};
        } else {
            static_assert(Lattice::Kind == lattice::LatticeKind::Honeycomb, "a lattice of bit colours");
            step_ = 1, width_ = n, beta_ = {true, false, true};
        }
        const double theta = 2.0 * std::numbers::pi / n;
        for (std::int32_t x = 0; x < n; ++x) waves_.push_back(std::polar(1.0, theta * x));
        const auto along = [&](std::int64_t k) { return waves_[static_cast<std::size_t>((step_ * k) % n)]; };
        for (int byte = 0; byte < 256; ++byte) {
            Byte& entry = bytes_[static_cast<std::size_t>(byte)];
            for (int t = 0; t < 8; ++t)
                if ((byte >> t) & 1) entry.sum += along(t), ++entry.ups;
        }
        for (std::int64_t g = 0; 8 * g < width_; ++g) groups_.push_back(along(8 * g));
        // The waves along rows: each place's products with the bytes' sums made once,
        // where they fit in a core's cache (the same products, so the same sums).
        if (Lattice::Kind != lattice::LatticeKind::Cubic && groups_.size() * 256 <= MostProducts)
            for (const std::complex<double>& group : groups_)
                for (const Byte& entry : bytes_) products_.push_back(times(group, entry.sum));
        for (std::int64_t k = 0; k < width_; ++k) all_ += along(k);
        for (int c = 0; c < Lattice::Colours; ++c)
            for (int w = 0; w < Waves; ++w)
                colourPhase_[static_cast<std::size_t>(c)][static_cast<std::size_t>(w)] =
                    std::polar(1.0, theta * Lattice::phaseOffset(Lattice::CellSites > 1 ? c : 0, w));
    }

    double power(const kernels::BitColourLattice& bits) const {
        const std::int32_t n = size_;
        std::array<std::complex<double>, Waves> m{};
        for (int c = 0; c < Lattice::Colours; ++c) {
            const std::uint64_t* const string = bits.colour(c);
            // The waves along rows by row; the others from the rows' sums by phase
            // (exact integers, each phase's once at the end).
            std::array<std::complex<double>, Waves> part{};
            lineSums_.assign(static_cast<std::size_t>(Waves * n), 0);
            if constexpr (Lattice::Kind == lattice::LatticeKind::Cubic) {
                // Along rows only the first wave, at the phase of the row's parity:
                // how often each byte stands at each place of the rows of each
                // parity, then those counts with the bytes' sums.
                const std::size_t places = groups_.size();
                histogram_.assign(2 * places * 256, 0);
                std::array<std::int64_t, 2> rows{};
                forEachRow(c, [&](std::int64_t row, const std::array<std::int32_t, Waves>& alpha) {
                    std::int64_t* const counts = histogram_.data() + static_cast<std::size_t>(alpha[0]) * places * 256;
                    ++rows[static_cast<std::size_t>(alpha[0])];
                    const std::int64_t ups = upsOfRow(string, row, [&](std::size_t g, std::uint64_t byte) {
                        ++counts[g * 256 + byte];
                    });
                    const std::int64_t s = 2 * ups - width_;
                    lineSums_[static_cast<std::size_t>(n + alpha[1])] += s;
                    lineSums_[static_cast<std::size_t>(2 * n + alpha[2])] += s;
                });
                for (std::size_t parity = 0; parity < 2; ++parity) {
                    std::complex<double> upSum = 0.0;
                    for (std::size_t g = 0; g < places; ++g) {
                        std::complex<double> place = 0.0;
                        for (std::size_t byte = 1; byte < 256; ++byte)
                            place += static_cast<double>(histogram_[(parity * places + g) * 256 + byte]) * bytes_[byte].sum;
                        upSum += times(groups_[g], place);
                    }
                    part[0] += times(waves_[parity], 2.0 * upSum - static_cast<double>(rows[parity]) * all_);
                }
            } else {
                forEachRow(c, [&](std::int64_t row, const std::array<std::int32_t, Waves>& alpha) {
                    // Two sums side by side, so that the additions wait less on each
                    // other (named, not indexed, so that they stay in registers).
                    std::complex<double> upEven = 0.0, upOdd = 0.0;
                    const auto add = [&](std::size_t g, const std::complex<double>& term) {
                        if (g & 1)
                            upOdd += term;
                        else
                            upEven += term;
                    };
                    const auto multiplied = [&](std::size_t g, std::size_t byte) {
                        add(g, times(groups_[g], bytes_[byte].sum));
                    };
                    const std::int64_t ups = products_.empty() ? upsOfRow(string, row, multiplied)
                                                               : productsOfRow(string, row, upEven, upOdd);
                    const std::complex<double> upSum = upEven + upOdd;
                    const std::int64_t s = 2 * ups - width_;
                    const std::complex<double> r = 2.0 * upSum - all_;
                    for (int w = 0; w < Waves; ++w) {
                        const std::int32_t a = alpha[static_cast<std::size_t>(w)] >= n ? alpha[static_cast<std::size_t>(w)] - n
                                                                                        : alpha[static_cast<std::size_t>(w)];
                        if (beta_[static_cast<std::size_t>(w)])
                            part[static_cast<std::size_t>(w)] += times(waves_[static_cast<std::size_t>(a)], r);
                        else
                            lineSums_[static_cast<std::size_t>(w * n + a)] += s;
                    }
                });
            }
            for (int w = 0; w < Waves; ++w) {
                if (!beta_[static_cast<std::size_t>(w)])
                    for (std::int32_t x = 0; x < n; ++x)
                        part[static_cast<std::size_t>(w)] +=
                            static_cast<double>(lineSums_[static_cast<std::size_t>(w * n + x)]) * waves_[static_cast<std::size_t>(x)];
                m[static_cast<std::size_t>(w)] +=
                    part[static_cast<std::size_t>(w)] * colourPhase_[static_cast<std::size_t>(c)][static_cast<std::size_t>(w)];
            }
        }
        double power = 0.0;
        for (const auto& mk : m) power += std::norm(mk);
        return power / Waves;
    }

private:
    // The product without the checks for infinities of std::complex's (the
    // factors here are finite).
    static std::complex<double> times(const std::complex<double>& a, const std::complex<double>& b) {
        return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
    }

    // The up spins of a row of colour c's string, and f(place, byte) for each of its
    // bytes (with no branch on the bits: at T_c runs of equal spins make any such
    // branch a guess).
    template <class F>
    std::int64_t upsOfRow(const std::uint64_t* string, std::int64_t row, F f) const {
        const std::int64_t start = row * width_;
        std::int64_t ups = 0;
        for (std::int64_t q = 0; 64 * q < width_; ++q) {
            std::uint64_t word = wordAt(string, start + 64 * q);
            const std::int64_t left = width_ - 64 * q;
            if (left < 64) word &= (std::uint64_t{1} << left) - 1;
            const auto end = static_cast<std::size_t>(8 * q + std::min<std::int64_t>(8, (left + 7) / 8));
            for (auto g = static_cast<std::size_t>(8 * q); g < end; ++g, word >>= 8) {
                const auto byte = static_cast<std::size_t>(word & 0xFF);
                ups += bytes_[byte].ups;
                f(g, byte);
            }
        }
        return ups;
    }

    // As upsOfRow with the products' sums: place g's product added to `even` or
    // `odd` by g's parity, two places at a time without a branch.
    std::int64_t productsOfRow(const std::uint64_t* string, std::int64_t row, std::complex<double>& even,
                               std::complex<double>& odd) const {
        const std::int64_t start = row * width_;
        const std::complex<double>* place = products_.data();
        std::int64_t ups = 0;
        for (std::int64_t q = 0; 64 * q < width_; ++q) {
            std::uint64_t word = wordAt(string, start + 64 * q);
            const std::int64_t left = width_ - 64 * q;
            if (left < 64) word &= (std::uint64_t{1} << left) - 1;
            const std::int64_t bytes = std::min<std::int64_t>(8, (left + 7) / 8);
            std::int64_t t = 0;
            for (; t + 2 <= bytes; t += 2, word >>= 16, place += 512) {
                const auto low = static_cast<std::size_t>(word & 0xFF);
                const auto high = static_cast<std::size_t>((word >> 8) & 0xFF);
                ups += bytes_[low].ups + bytes_[high].ups;
                even += place[low];
                odd += place[256 + high];
            }
            if (t < bytes) {
                const auto low = static_cast<std::size_t>(word & 0xFF);
                ups += bytes_[low].ups;
                even += place[low];
                place += 256;
            }
        }
        return ups;
    }

    static std::uint64_t wordAt(const std::uint64_t* words, std::int64_t p) {
        const std::uint64_t low = words[p >> 6] >> (p & 63);
        return (p & 63) == 0 ? low : low | words[(p >> 6) + 1] << (64 - (p & 63));
    }

    // f(row, alpha) for colour c's rows in order, alpha_w(row) as integers (the
    // honeycomb's B sites add their fixed offsets afterwards).
    template <class F>
    void forEachRow(int c, F f) const {
        const std::int32_t n = size_;
        if constexpr (Lattice::Kind == lattice::LatticeKind::Cubic) {
            for (std::int32_t z = 0, row = 0; z < n; ++z)
                for (std::int32_t y = 0; y < n; ++y, ++row) f(row, {{(y + z + c) & 1, y, z}});
        } else if constexpr (Lattice::Kind == lattice::LatticeKind::Triangular) {
            for (std::int32_t j = 0; j < n; ++j) {
                const std::int32_t r = (c + j) % 3;
                f(j, {{r, j, r + j}});
            }
        } else {
            for (std::int32_t j = 0; j < n; ++j) f(j, {{0, j, j}});
        }
    }

    std::int32_t size_;
    std::int64_t step_ = 1, width_ = 1;
    std::array<bool, Waves> beta_{};
    std::vector<std::complex<double>> waves_;
    // A byte's phase sum along a row (of its bits' sites) and its up spins.
    struct Byte {
        std::complex<double> sum = 0.0;
        std::int64_t ups = 0;
    };
    std::array<Byte, 256> bytes_{};
    mutable std::vector<std::int64_t> lineSums_, histogram_;
    std::vector<std::complex<double>> groups_;
    // The product of place g's phase with byte b's sum at products_[256 g + b] (none
    // when they would be more than this many).
    static constexpr std::size_t MostProducts = 64 * 256;
    std::vector<std::complex<double>> products_;
    std::complex<double> all_ = 0.0;
    std::array<std::array<std::complex<double>, Waves>, Lattice::Colours> colourPhase_{};
};

}  // namespace ising::batch::simulation
