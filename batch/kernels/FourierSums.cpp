// The row pass of the Fourier power with Google Highway, compiled once per
// instruction set (foreach_target.h) and picked at run time, as the checkerboard
// rows are; the rest once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "batch/kernels/FourierSums.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "batch/kernels/FourierSums.h"

HWY_BEFORE_NAMESPACE();
namespace ising::batch::kernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Adds spins[k] to counters[k] for k from `k` on, a vector of D8 at a time while
// a whole one fits, and the bytes' s + 1 (0 or 2) in sums of eight to `sums`.
template <class D8, class V64>
HWY_INLINE void addVectors(D8 d8, std::int8_t* HWY_RESTRICT counters, const std::int8_t* HWY_RESTRICT spins,
                           std::int32_t count, std::int32_t& k, V64& sums) {
    const hn::RebindToUnsigned<decltype(d8)> du8;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d8));
    const auto one = hn::Set(d8, 1);
    for (; k + lanes <= count; k += lanes) {
        const auto s = hn::LoadU(d8, spins + k);
        hn::StoreU(hn::Add(hn::LoadU(d8, counters + k), s), d8, counters + k);
        sums = hn::Add(sums, hn::SumsOf8(hn::BitCast(du8, hn::Add(s, one))));
    }
}

// Rows first .. end - 1 of the lattice: their sums into rows[j], their spins added
// to the byte counters of their columns (counters[p * width + k] for column
// 2 k + p). Row j of colour c holds the sites i = 2 k + p with p = (c + j) mod 2:
// (n + 1) / 2 of them for p = 0, n / 2 for p = 1 (for odd n the last byte of a
// p = 1 row is no site). Vectors of 32 bytes (AVX-512's 64 gained nothing on rows
// of these lengths), then of 16 for what is left, then single bytes.
void AddRows(const ColourLattice& lattice, std::int32_t first, std::int32_t end, std::int8_t* HWY_RESTRICT counters,
             std::int32_t* HWY_RESTRICT rows) {
    const hn::CappedTag<std::int8_t, 32> wide;
    const hn::CappedTag<std::int8_t, 16> narrow;
    const hn::Repartition<std::uint64_t, hn::RebindToUnsigned<decltype(wide)>> wide64;
    const hn::Repartition<std::uint64_t, hn::RebindToUnsigned<decltype(narrow)>> narrow64;
    const std::int32_t n = lattice.size();
    const std::int32_t width = (n + 1) / 2;
    const bool useWide = width >= static_cast<std::int32_t>(hn::Lanes(wide));
    const std::ptrdiff_t stride = lattice.rowStride();
    const std::int8_t* colourRows[2] = {lattice.row(0, first), lattice.row(1, first)};
    for (std::int32_t j = first; j < end; ++j) {
        auto wideSums = hn::Zero(wide64);
        auto narrowSums = hn::Zero(narrow64);
        std::int32_t sum = 0;
        for (std::int32_t c = 0; c < 2; ++c) {
            const std::int32_t p = (c + j) & 1;
            const std::int32_t count = (n + 1 - p) / 2;
            const std::int8_t* const spins = colourRows[c];
            std::int8_t* const columns = counters + p * width;
            std::int32_t k = 0;
            if (useWide) addVectors(wide, columns, spins, count, k, wideSums);
            addVectors(narrow, columns, spins, count, k, narrowSums);
            sum -= k;  // the vectors added s + 1
            for (; k < count; ++k) {
                columns[k] = static_cast<std::int8_t>(columns[k] + spins[k]);
                sum += spins[k];
            }
            colourRows[c] += stride;
        }
        sum += static_cast<std::int32_t>(hn::GetLane(hn::SumOfLanes(narrow64, narrowSums)));
        if (useWide) sum += static_cast<std::int32_t>(hn::GetLane(hn::SumOfLanes(wide64, wideSums)));
        rows[j] = sum;
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace ising::batch::kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <algorithm>
#include <cmath>
#include <numbers>

namespace ising::batch::kernels {

HWY_EXPORT(AddRows);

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
    counters_.resize(2 * static_cast<std::size_t>((size + 1) / 2));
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

namespace {

// Byte counters hold the column sums of this many rows at most.
constexpr std::int32_t RowsPerFlush = 127;

}  // namespace

double FourierPower::of(const ColourLattice& lattice) {
    const std::int32_t n = size_;
    const std::int32_t width = (n + 1) / 2;
    for (auto& half : half_) std::fill(half.begin(), half.end(), 0);
    const auto addRows = HWY_DYNAMIC_DISPATCH(AddRows);
    for (std::int32_t first = 0; first < n; first += RowsPerFlush) {
        std::fill(counters_.begin(), counters_.end(), 0);
        addRows(lattice, first, std::min(n, first + RowsPerFlush), counters_.data(), rows_.data());
        for (std::int32_t p = 0; p < 2; ++p)
            for (std::int32_t k = 0; k < width; ++k) half_[p][static_cast<std::size_t>(k)] += counters_[p * width + k];
    }
    for (std::int32_t i = 0; i < n; ++i) columns_[static_cast<std::size_t>(i)] = half_[i & 1][static_cast<std::size_t>(i >> 1)];
    return fromSums();
}

double FourierPower::of(const std::int32_t* rows, std::ptrdiff_t stride) {
    std::int32_t* const __restrict columns = columns_.data();
    std::fill(columns, columns + size_, 0);
    for (std::int32_t j = 0; j < size_; ++j) {
        const std::int32_t* const __restrict spins = rows + j * stride;
        std::int32_t rowSum = 0;
        for (std::int32_t i = 0; i < size_; ++i) {
            columns[i] += spins[i];
            rowSum += spins[i];
        }
        rows_[static_cast<std::size_t>(j)] = rowSum;
    }
    return fromSums();
}

}  // namespace ising::batch::kernels

#endif  // HWY_ONCE
