// The row pass of the Fourier power with Google Highway, compiled once per
// instruction set (foreach_target.h) and picked when a FourierPower is made, as
// the checkerboard rows are; the rest once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "batch/kernels/FourierSums.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>
#include <cstring>

#include "batch/kernels/FourierSums.h"

HWY_BEFORE_NAMESPACE();
namespace ising::batch::kernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Byte counters hold the column sums of this many rows at most.
constexpr std::int32_t RowsPerFlush = 127;
// Vectors of one colour row kept in registers at once (two colours: twice as many
// counters), and the most bytes they cover.
constexpr std::int32_t MaxVectors = 4;
constexpr std::int32_t MaxStripBytes = MaxVectors * 32;

// The lattice as the pass reads it. Row j of colour c starts at byte
// c * colourStride + j * stride from `first` and holds the sites i = 2 k + p with
// p = (c + j) mod 2: (n + 1) / 2 of them for p = 0, n / 2 for p = 1 (for odd n the
// last byte of a p = 1 row is no site). Bytes up to `end` may be read.
struct RowPass {
    const std::int8_t* first;
    std::ptrdiff_t colourStride, stride, end;
    std::int32_t size;
    std::int32_t* columns;  // column i's sum: 2 (width) of them
    std::int32_t* rows;     // row j's sum
};

// A strip of positions [offset, offset + K lanes) of every row: `valid[p]` of them
// are sites of parity p (the lanes past them are masked off), and rows before
// safeRows[c] of colour c may be loaded in whole vectors (later ones are copied
// first, so that no load passes the lattice's end).
struct Strip {
    std::int32_t offset;
    std::int32_t valid[2];
    std::int32_t safeRows[2];
    bool firstStrip;
};

// The strip's spins added up in byte counters in registers, acc[p][v] for the
// positions of parity p under vector v, flushed into the int32 column sums every
// RowsPerFlush rows; each row's sum reduced from a vector of its bytes.
template <std::int32_t K, bool Masked, class D>
HWY_NOINLINE void addStrip(D d, const RowPass& pass, const Strip& strip) {
    using V = hn::Vec<D>;
    const hn::RebindToUnsigned<D> du;
    const hn::Repartition<std::uint64_t, decltype(du)> d64;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d));
    const auto keepLast = [&](std::int32_t valid) {
        return hn::VecFromMask(d, hn::FirstN(d, static_cast<std::size_t>(std::max(0, valid - (K - 1) * lanes))));
    };
    const V keep[2] = {keepLast(strip.valid[0]), keepLast(strip.valid[1])};
    // The row vector's lanes lie in [-2 K, 2 K]: shifted by 8 they are bytes.
    const V bias = hn::Set(d, 8);
    const std::int64_t biasTotal = 8 * static_cast<std::int64_t>(lanes);
    alignas(64) std::int8_t scratch[2][MaxStripBytes] = {};
    alignas(64) std::int8_t counts[2][MaxStripBytes];
    for (std::int32_t first = 0; first < pass.size; first += RowsPerFlush) {
        const std::int32_t end = std::min(pass.size, first + RowsPerFlush);
        V acc[2][K];
        for (auto& parity : acc)
            for (V& v : parity) v = hn::Zero(d);
        for (std::int32_t j = first; j < end; ++j) {
            V row = hn::Zero(d);
            for (std::int32_t p = 0; p < 2; ++p) {
                const std::int32_t c = (p + j) & 1;
                const std::int8_t* from = pass.first + c * pass.colourStride + j * pass.stride + strip.offset;
                if (j >= strip.safeRows[c]) {
                    std::memcpy(scratch[p], from, static_cast<std::size_t>(strip.valid[p]));
                    from = scratch[p];
                }
                for (std::int32_t v = 0; v < K; ++v) {
                    V spins = hn::LoadU(d, from + v * lanes);
                    if (Masked && v == K - 1) spins = hn::And(spins, keep[p]);
                    acc[p][v] = hn::Add(acc[p][v], spins);
                    row = hn::Add(row, spins);
                }
            }
            const auto total = hn::GetLane(hn::SumOfLanes(d64, hn::SumsOf8(hn::BitCast(du, hn::Add(row, bias)))));
            const auto sum = static_cast<std::int32_t>(static_cast<std::int64_t>(total) - biasTotal);
            pass.rows[j] = strip.firstStrip ? sum : pass.rows[j] + sum;
        }
        for (std::int32_t p = 0; p < 2; ++p)
            for (std::int32_t v = 0; v < K; ++v) hn::Store(acc[p][v], d, counts[p] + v * lanes);
        std::int32_t* const columns = pass.columns + 2 * strip.offset;
        for (std::int32_t k = 0; k < strip.valid[0]; ++k) {
            columns[2 * k] += counts[0][k];
            columns[2 * k + 1] += counts[1][k];  // a masked 0 past the sites of parity 1
        }
    }
}

// The strip's pass for the vectors it takes, whole or with the last one masked.
template <class D>
void addStrip(D d, const RowPass& pass, const Strip& strip, std::int32_t vectors, bool masked) {
    switch (vectors * 2 + (masked ? 1 : 0)) {
        case 2: return addStrip<1, false>(d, pass, strip);
        case 3: return addStrip<1, true>(d, pass, strip);
        case 4: return addStrip<2, false>(d, pass, strip);
        case 5: return addStrip<2, true>(d, pass, strip);
        case 6: return addStrip<3, false>(d, pass, strip);
        case 7: return addStrip<3, true>(d, pass, strip);
        case 8: return addStrip<4, false>(d, pass, strip);
        default: return addStrip<4, true>(d, pass, strip);
    }
}

// The rows' and columns' sums of the lattice, in strips of up to MaxVectors
// vectors: of 16 bytes for rows of colour up to 16 sites, else of 32 (AVX-512's 64
// gained nothing on rows of these lengths).
template <class D>
void addStrips(D d, const RowPass& pass) {
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d));
    const std::int32_t count[2] = {(pass.size + 1) / 2, pass.size / 2};
    for (std::int32_t offset = 0; offset < count[0]; offset += MaxVectors * lanes) {
        const std::int32_t vectors = std::min(MaxVectors, (count[0] - offset + lanes - 1) / lanes);
        const std::int32_t bytes = vectors * lanes;
        Strip strip{offset, {}, {}, offset == 0};
        for (std::int32_t p = 0; p < 2; ++p) strip.valid[p] = std::clamp(count[p] - offset, 0, bytes);
        for (std::int32_t c = 0; c < 2; ++c) {
            const std::ptrdiff_t room = pass.end - (c * pass.colourStride + offset + bytes);
            strip.safeRows[c] = room < 0 ? 0 : static_cast<std::int32_t>(std::min<std::ptrdiff_t>(pass.size, room / pass.stride + 1));
        }
        addStrip(d, pass, strip, vectors, strip.valid[0] < bytes || strip.valid[1] < bytes);
    }
}

void AddRows(const ColourLattice& lattice, std::int32_t* HWY_RESTRICT columns, std::int32_t* HWY_RESTRICT rows) {
    const std::int32_t n = lattice.size();
    const std::int8_t* const first = lattice.row(0, 0);
    // The last byte that may be read is the copy after the last row's end.
    const std::ptrdiff_t end = lattice.row(1, n - 1) + lattice.rowWidth() + 1 - first;
    const RowPass pass{first, lattice.row(1, 0) - first, lattice.rowStride(), end, n, columns, rows};
    if (lattice.rowWidth() <= 16)
        addStrips(hn::CappedTag<std::int8_t, 16>(), pass);
    else
        addStrips(hn::CappedTag<std::int8_t, 32>(), pass);
}

}  // namespace HWY_NAMESPACE
}  // namespace ising::batch::kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <cmath>
#include <numbers>

namespace ising::batch::kernels {

HWY_EXPORT(AddRows);

FourierPower::FourierPower(std::int32_t size)
    : size_(size),
      cos_(static_cast<std::size_t>(size)),
      sin_(static_cast<std::size_t>(size)),
      columns_(2 * static_cast<std::size_t>((size + 1) / 2)),
      rows_(static_cast<std::size_t>(size)) {
    for (std::int32_t x = 0; x < size; ++x) {
        const double angle = 2.0 * std::numbers::pi * x / size;
        cos_[static_cast<std::size_t>(x)] = std::cos(angle);
        sin_[static_cast<std::size_t>(x)] = std::sin(angle);
    }
    // The instruction set chosen once, not at every call.
    hwy::ChosenTarget& chosen = hwy::GetChosenTarget();
    if (!chosen.IsInitialized()) chosen.Update(hwy::SupportedTargets());
    addRows_ = HWY_DYNAMIC_DISPATCH(AddRows);
}

double FourierPower::fromSums() const {
    double cx = 0.0, sx = 0.0, cy = 0.0, sy = 0.0;
    for (std::size_t x = 0; x < static_cast<std::size_t>(size_); ++x) {
        cx += cos_[x] * columns_[x];
        sx += sin_[x] * columns_[x];
        cy += cos_[x] * rows_[x];
        sy += sin_[x] * rows_[x];
    }
    return 0.5 * (cx * cx + sx * sx + cy * cy + sy * sy);
}

double FourierPower::of(const ColourLattice& lattice) {
    std::fill(columns_.begin(), columns_.end(), 0);
    addRows_(lattice, columns_.data(), rows_.data());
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
