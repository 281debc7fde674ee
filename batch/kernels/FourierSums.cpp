#include "batch/kernels/FourierSums.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ising::batch::kernels {

FourierPower::FourierPower(std::int32_t size)
    : size_(size),
      cos_(static_cast<std::size_t>(size)),
      sin_(static_cast<std::size_t>(size)),
      columns_(static_cast<std::size_t>(size)),
      rows_(static_cast<std::size_t>(size)) {
    for (std::int32_t x = 0; x < size; ++x) {
        const double angle = 2.0 * std::numbers::pi * x / size;
        cos_[static_cast<std::size_t>(x)] = std::cos(angle);
        sin_[static_cast<std::size_t>(x)] = std::sin(angle);
    }
    for (auto& half : half_) half.resize(static_cast<std::size_t>((size + 1) / 2));
}

double FourierPower::fromSums() const {
    double cx = 0.0, sx = 0.0, cy = 0.0, sy = 0.0;
    for (std::size_t x = 0; x < columns_.size(); ++x) {
        cx += cos_[x] * columns_[x];
        sx += sin_[x] * columns_[x];
        cy += cos_[x] * rows_[x];
        sy += sin_[x] * rows_[x];
    }
    return 0.5 * (cx * cx + sx * sx + cy * cy + sy * sy);
}

double FourierPower::of(const ColourLattice& lattice) {
    const std::int32_t n = size_;
    for (auto& half : half_) std::fill(half.begin(), half.end(), 0);
    // Row j of colour c holds the sites i = 2 k + p with p = (c + j) mod 2: (n + 1) / 2
    // of them for p = 0, n / 2 for p = 1 (for odd n the last byte of a p = 1 row is
    // no site).
    for (std::int32_t j = 0; j < n; ++j) {
        std::int32_t rowSum = 0;
        for (std::int32_t c = 0; c < 2; ++c) {
            const std::int32_t p = (c + j) & 1;
            const std::int8_t* const spins = lattice.row(c, j);
            std::int32_t* const columns = half_[p].data();
            const std::int32_t count = (n + 1 - p) / 2;
            for (std::int32_t k = 0; k < count; ++k) {
                columns[k] += spins[k];
                rowSum += spins[k];
            }
        }
        rows_[static_cast<std::size_t>(j)] = rowSum;
    }
    for (std::int32_t i = 0; i < n; ++i) columns_[static_cast<std::size_t>(i)] = half_[i & 1][static_cast<std::size_t>(i >> 1)];
    return fromSums();
}

double FourierPower::of(const std::int32_t* rows, std::ptrdiff_t stride) {
    std::fill(columns_.begin(), columns_.end(), 0);
    for (std::int32_t j = 0; j < size_; ++j) {
        const std::int32_t* const spins = rows + j * stride;
        std::int32_t rowSum = 0;
        for (std::int32_t i = 0; i < size_; ++i) {
            columns_[static_cast<std::size_t>(i)] += spins[i];
            rowSum += spins[i];
        }
        rows_[static_cast<std::size_t>(j)] = rowSum;
    }
    return fromSums();
}

}  // namespace ising::batch::kernels
