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
// counters): 8 where there are 32 vector registers (AVX-512: rows of colour up to
// 512 sites in one strip), else 4; and the most bytes they cover.
constexpr std::int32_t MaxVectors = HWY_MAX_BYTES >= 64 ? 8 : 4;
constexpr std::int32_t MaxStripBytes = MaxVectors * 64;

// The lattice as the pass reads it. Row j of colour c starts at byte
// c * colourStride + j * stride from `first` and holds the sites i = 2 k + p with
// p = (c + j) mod 2: (n + 1) / 2 of them for p = 0, n / 2 for p = 1 (for odd n the
// last byte of a p = 1 row is no site). Bytes before `end` may be read.
struct RowPass {
    const std::int8_t* first;
    std::ptrdiff_t colourStride, stride, end;
    std::int32_t size;
    std::int32_t* halves;      // column 2 k + p's sum at halves[p * halfStride + k]
    std::ptrdiff_t halfStride;
    std::int32_t* rows;        // row j's sum
};

// A strip of positions [offset, offset + K lanes) of every row: `valid[p]` of them
// are sites of parity p (the lanes past them are masked off). Rows before
// `safeRows` are loaded in whole vectors where they lie; later ones are copied
// first, so that no load passes the lattice's end.
struct Strip {
    std::int32_t offset;
    std::int32_t valid[2];
    std::int32_t safeRows;
    bool firstStrip;
};

// The sum of the bytes of `row`, unsigned bytes (small enough that folding the
// vector's halves together down to 16 bytes keeps them bytes), summed in eights.
template <class D>
HWY_INLINE std::int64_t laneSum(D, hn::Vec<D> row) {
    if constexpr (hn::MaxLanes(D()) > 16) {
        const hn::Half<D> half;  // (named unqualified: targets of one lane have no halves)
        return laneSum(half, hn::Add(LowerHalf(half, row), UpperHalf(half, row)));
    } else {
        const hn::RebindToUnsigned<D> du;
        const hn::Repartition<std::uint64_t, decltype(du)> d64;
        return static_cast<std::int64_t>(hn::GetLane(hn::SumOfLanes(d64, hn::SumsOf8(hn::BitCast(du, row)))));
    }
}

// The sums of the bytes of four rows, row q's in bits 16 q to 16 q + 15 of the
// result: each row's sums of eight bytes (at most 8 * 32 here) shifted to its field,
// then all lanes added (at most 8 of them: no field overflows).
template <class D>
HWY_INLINE std::uint64_t packedSums(D, const hn::Vec<D> (&row)[4]) {
    const hn::RebindToUnsigned<D> du;
    const hn::Repartition<std::uint64_t, decltype(du)> d64;
    auto packed = hn::SumsOf8(hn::BitCast(du, row[0]));
    packed = hn::Add(packed, hn::ShiftLeft<16>(hn::SumsOf8(hn::BitCast(du, row[1]))));
    packed = hn::Add(packed, hn::ShiftLeft<32>(hn::SumsOf8(hn::BitCast(du, row[2]))));
    packed = hn::Add(packed, hn::ShiftLeft<48>(hn::SumsOf8(hn::BitCast(du, row[3]))));
    return hn::GetLane(hn::SumOfLanes(d64, packed));
}

// One row of the strip: parity p's spins (from `from[p]`) added to acc[p]; returns
// `row` with both parities' spins added.
template <std::int32_t K, bool Masked, class D, class V = hn::Vec<D>>
HWY_INLINE V addRow(D d, V (&acc)[2][K], const std::int8_t* const* from, const V (&keep)[2], V row) {
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d));
    for (std::int32_t p = 0; p < 2; ++p)
        for (std::int32_t v = 0; v < K; ++v) {
            V spins = hn::LoadU(d, from[p] + v * lanes);
            if (Masked && v == K - 1) spins = hn::And(spins, keep[p]);
            acc[p][v] = hn::Add(acc[p][v], spins);
            row = hn::Add(row, spins);
        }
    return row;
}

// The byte counters of a block of rows added to (the first block: written to) the
// int32 column sums.
template <std::int32_t K, class D, class V = hn::Vec<D>>
HWY_INLINE void flush(D d, const V (&acc)[2][K], std::int32_t* halves, std::ptrdiff_t halfStride, bool assign) {
    const hn::CappedTag<std::int32_t, 16> d32;
    const hn::Rebind<std::int8_t, decltype(d32)> d8;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d));
    const auto step = static_cast<std::int32_t>(hn::Lanes(d32));
    alignas(64) std::int8_t counts[MaxStripBytes];
    for (std::int32_t p = 0; p < 2; ++p) {
        for (std::int32_t v = 0; v < K; ++v) hn::Store(acc[p][v], d, counts + v * lanes);
        std::int32_t* const sums = halves + p * halfStride;
        for (std::int32_t k = 0; k < K * lanes; k += step) {
            auto added = hn::PromoteTo(d32, hn::LoadU(d8, counts + k));
            if (!assign) added = hn::Add(added, hn::LoadU(d32, sums + k));
            hn::StoreU(added, d32, sums + k);
        }
    }
}

// The strip's sums: its spins added up in byte counters in registers, acc[p][v]
// for the positions of parity p under vector v, flushed every RowsPerFlush rows;
// each row's sum reduced from the vector of its bytes.
template <std::int32_t K, bool Masked, class D>
HWY_NOINLINE void addStrip(D d, const RowPass& pass, const Strip& strip) {
    using V = hn::Vec<D>;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d));
    const auto keepLast = [&](std::int32_t valid) {
        return hn::VecFromMask(d, hn::FirstN(d, static_cast<std::size_t>(std::max(0, valid - (K - 1) * lanes))));
    };
    const V keep[2] = {keepLast(strip.valid[0]), keepLast(strip.valid[1])};
    // A row's lanes start at 2 K, above the 2 K spins that may be added to them.
    const V bias = hn::Set(d, static_cast<std::int8_t>(2 * K));
    const std::int64_t biasTotal = 2 * K * static_cast<std::int64_t>(lanes);
    const std::int32_t n = pass.size;
    const std::ptrdiff_t stride = pass.stride;
    const std::int32_t safeRows = strip.safeRows;
    const bool firstStrip = strip.firstStrip;
    std::int32_t* HWY_RESTRICT const rows = pass.rows;
    // Row j's positions of parity 0 lie in colour j mod 2, those of parity 1 in the other.
    const std::int8_t* next[2] = {pass.first + strip.offset, pass.first + pass.colourStride + strip.offset};
    alignas(64) std::int8_t copies[2][MaxStripBytes] = {};
    for (std::int32_t first = 0; first < n; first += RowsPerFlush) {
        const std::int32_t end = std::min(n, first + RowsPerFlush);
        V acc[2][K];
        for (auto& parity : acc)
            for (V& v : parity) v = hn::Zero(d);
        const auto nextRow = [&] {
            const std::int8_t* const parity0 = next[0];
            next[0] = next[1] + stride;
            next[1] = parity0 + stride;
        };
        std::int32_t j = first;
        // Four rows at a time while they may be loaded in place, reduced together.
        for (; j + 4 <= std::min(end, safeRows); j += 4) {
            V row[4];
            for (V& r : row) {
                r = addRow<K, Masked>(d, acc, next, keep, bias);
                nextRow();
            }
            const std::uint64_t packed = packedSums(d, row);
            for (std::int32_t q = 0; q < 4; ++q) {
                const auto sum = static_cast<std::int32_t>(static_cast<std::int64_t>((packed >> (16 * q)) & 0xFFFF) - biasTotal);
                rows[j + q] = firstStrip ? sum : rows[j + q] + sum;
            }
        }
        for (; j < end; ++j) {
            const std::int8_t* from[2] = {next[0], next[1]};
            if (j >= safeRows) [[unlikely]]
                for (std::int32_t p = 0; p < 2; ++p) {
                    std::memcpy(copies[p], from[p], static_cast<std::size_t>(strip.valid[p]));
                    from[p] = copies[p];
                }
            const auto sum = static_cast<std::int32_t>(laneSum(d, addRow<K, Masked>(d, acc, from, keep, bias)) - biasTotal);
            rows[j] = firstStrip ? sum : rows[j] + sum;
            nextRow();
        }
        flush<K>(d, acc, pass.halves + strip.offset, pass.halfStride, first == 0);
    }
}
// addStrip for the strip's number of vectors (K or fewer), whole or with the last
// one masked.
template <std::int32_t K, class D>
void addStripOf(D d, const RowPass& pass, const Strip& strip, std::int32_t vectors, bool masked) {
    if constexpr (K > 1) {
        if (vectors < K) return addStripOf<K - 1>(d, pass, strip, vectors, masked);
    }
    if (masked)
        addStrip<K, true>(d, pass, strip);
    else
        addStrip<K, false>(d, pass, strip);
}

// The rows' and columns' sums of the lattice, in strips of up to MaxVectors
// vectors of 16 bytes for rows of colour up to 16 sites, of 32 up to 64 and else
// of 64 (where the processor has them).
template <class D>
void addStrips(D d, const RowPass& pass) {
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d));
    const std::int32_t count[2] = {(pass.size + 1) / 2, pass.size / 2};
    for (std::int32_t offset = 0; offset < count[0]; offset += MaxVectors * lanes) {
        const std::int32_t vectors = std::min(MaxVectors, (count[0] - offset + lanes - 1) / lanes);
        const std::int32_t bytes = vectors * lanes;
        Strip strip{offset, {}, pass.size, offset == 0};
        for (std::int32_t p = 0; p < 2; ++p) strip.valid[p] = std::clamp(count[p] - offset, 0, bytes);
        for (std::int32_t c = 0; c < 2; ++c) {
            const std::ptrdiff_t room = pass.end - (c * pass.colourStride + offset + bytes);
            const std::ptrdiff_t safe = room < 0 ? 0 : room / pass.stride + 1;
            strip.safeRows = static_cast<std::int32_t>(std::min<std::ptrdiff_t>(strip.safeRows, safe));
        }
        const bool masked = strip.valid[0] < bytes || strip.valid[1] < bytes;
        addStripOf<MaxVectors>(d, pass, strip, vectors, masked);
    }
}

void AddRows(const ColourLattice& lattice, std::int32_t* HWY_RESTRICT halves, std::ptrdiff_t halfStride,
             std::int32_t* HWY_RESTRICT rows) {
    const std::int32_t n = lattice.size();
    const std::int8_t* const first = lattice.row(0, 0);
    // The last byte that may be read is the copy after the last row's end.
    const std::ptrdiff_t end = lattice.row(1, n - 1) + lattice.rowWidth() + 1 - first;
    const RowPass pass{first, lattice.row(1, 0) - first, lattice.rowStride(), end, n, halves, halfStride, rows};
    if (lattice.rowWidth() <= 16)
        addStrips(hn::CappedTag<std::int8_t, 16>(), pass);
    else if (lattice.rowWidth() <= 64)
        addStrips(hn::CappedTag<std::int8_t, 32>(), pass);
    else
        addStrips(hn::CappedTag<std::int8_t, 64>(), pass);
}

// The core's lattice of int32 spins, row j at spins + j * stride: the column sums
// written to `columns` and the row sums to `rows`.
void AddCoreRows(const std::int32_t* HWY_RESTRICT spins, std::ptrdiff_t stride, std::int32_t n,
                 std::int32_t* HWY_RESTRICT columns, std::int32_t* HWY_RESTRICT rows) {
    const hn::CappedTag<std::int32_t, 16> wide;
    const hn::CappedTag<std::int32_t, 4> narrow;
    std::fill(columns, columns + n, 0);
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t* const row = spins + j * stride;
        std::int32_t i = 0;
        const auto addVectors = [&](auto d) {
            const auto lanes = static_cast<std::int32_t>(hn::Lanes(d));
            if (i + lanes > n) return 0;  // (rows shorter than the vector: no reduction)
            auto sums = hn::Zero(d);
            for (; i + lanes <= n; i += lanes) {
                const auto s = hn::LoadU(d, row + i);
                hn::StoreU(hn::Add(hn::LoadU(d, columns + i), s), d, columns + i);
                sums = hn::Add(sums, s);
            }
            return hn::GetLane(hn::SumOfLanes(d, sums));
        };
        std::int32_t sum = addVectors(wide);
        sum += addVectors(narrow);
        for (; i < n; ++i) {
            columns[i] += row[i];
            sum += row[i];
        }
        rows[j] = sum;
    }
}


// The bit lattice's pass: the up spins of row j into ups[j], and of each column
// into bit-sliced counters, `counters` holding for parity p = 0, 1 (column 2 k + p)
// first four small planes (a count of up to 15 rows, bit b of position k's count in
// bit k of plane b's words), then `bits` wide planes, each plane `stride` words.
// Rows are added to the small planes; every 15 rows of a parity the small count is
// added to the wide one and cleared. Rows start anywhere in a word: they are read
// at their bit offset, and the bits past a row's end masked off.
void AddBitRows(const BitLattice& lattice, std::uint64_t* HWY_RESTRICT counters, std::int32_t bits,
                std::ptrdiff_t stride, std::int32_t* HWY_RESTRICT ups) {
    const hn::CappedTag<std::uint64_t, 8> d;
    const auto lanes = static_cast<std::ptrdiff_t>(hn::Lanes(d));
    const std::int32_t n = lattice.size(), width = lattice.rowWidth();
    const std::ptrdiff_t rowWords = (width + 63) / 64;
    const std::ptrdiff_t planes = 4 + bits;
    HWY_ALIGN std::uint64_t masks[4096 / 128 + 8];
    for (std::ptrdiff_t q = 0; q < stride; ++q)
        masks[q] = q < width / 64 ? ~std::uint64_t{0}
                                  : (q == width / 64 && width % 64 != 0 ? (std::uint64_t{1} << (width % 64)) - 1 : 0);
    std::fill(counters, counters + 2 * planes * stride, std::uint64_t{0});
    std::fill(ups, ups + n, 0);
    std::int32_t pending[2] = {0, 0};
    const auto flush = [&](std::int32_t p) {
        std::uint64_t* const small = counters + p * planes * stride;
        std::uint64_t* const wide = small + 4 * stride;
        for (std::ptrdiff_t q = 0; q < rowWords; q += lanes) {
            auto carry = hn::Zero(d);
            for (std::int32_t b = 0; b < bits; ++b) {
                const auto x = b < 4 ? hn::LoadU(d, small + b * stride + q) : hn::Zero(d);
                const auto w = hn::LoadU(d, wide + b * stride + q);
                const auto half = hn::Xor(w, x);
                hn::StoreU(hn::Xor(half, carry), d, wide + b * stride + q);
                carry = hn::Or(hn::And(w, x), hn::And(carry, half));
            }
            for (std::int32_t b = 0; b < 4; ++b) hn::StoreU(hn::Zero(d), d, small + b * stride + q);
        }
        pending[p] = 0;
    };
    for (std::int32_t c = 0; c < 2; ++c) {
        const std::uint64_t* const string = lattice.colour(c);
        for (std::int32_t j = 0; j < n; ++j) {
            const std::int64_t start = static_cast<std::int64_t>(j) * width;
            const std::uint64_t* const from = string + (start >> 6);
            const int shift = static_cast<int>(start & 63);
            const std::int32_t p = (j + c) & 1;
            std::uint64_t* const small = counters + p * planes * stride;
            auto up = hn::Zero(d);
            for (std::ptrdiff_t q = 0; q < rowWords; q += lanes) {
                auto word = hn::LoadU(d, from + q);
                if (shift != 0)
                    word = hn::Or(hn::ShiftRightSame(word, shift), hn::ShiftLeftSame(hn::LoadU(d, from + q + 1), 64 - shift));
                word = hn::And(word, hn::LoadU(d, masks + q));
                up = hn::Add(up, hn::PopulationCount(word));
                // The row's bits added to the four small planes.
                auto carry = word;
                for (std::int32_t b = 0; b < 4; ++b) {
                    const auto plane = hn::LoadU(d, small + b * stride + q);
                    hn::StoreU(hn::Xor(plane, carry), d, small + b * stride + q);
                    carry = hn::And(plane, carry);
                }
            }
            ups[j] += static_cast<std::int32_t>(hn::GetLane(hn::SumOfLanes(d, up)));
            if (++pending[p] == 15) flush(p);
        }
    }
    for (std::int32_t p = 0; p < 2; ++p)
        if (pending[p] > 0) flush(p);
}

}  // namespace HWY_NAMESPACE
}  // namespace ising::batch::kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <bit>
#include <cmath>
#include <numbers>
#include <utility>

namespace ising::batch::kernels {

HWY_EXPORT(AddRows);
HWY_EXPORT(AddCoreRows);
HWY_EXPORT(AddBitRows);

std::pair<double, double> FourierPower::wave(std::int64_t x, std::int64_t n) {
    x = ((x % n) + n) % n;
    const std::int64_t quadrant = 4 * x / n, rest = 4 * x - quadrant * n;  // angle = (quadrant + rest / n) pi / 2
    const bool mirrored = 2 * rest > n;
    const double psi = std::numbers::pi / 2 * static_cast<double>(mirrored ? n - rest : rest) / static_cast<double>(n);
    const double p2 = psi * psi;
    // Taylor's series to psi^22 and psi^23: below 1e-24 left over for psi <= pi / 4.
    double c = 1.0, s = 1.0;
    for (int k = 22; k >= 2; k -= 2) {
        c = 1.0 - c * p2 / static_cast<double>(k * (k - 1));
        s = 1.0 - s * p2 / static_cast<double>((k + 1) * k);
    }
    s *= psi;
    if (mirrored) std::swap(c, s);
    switch (quadrant) {
        case 0: return {c, s};
        case 1: return {-s, c};
        case 2: return {-c, -s};
        default: return {s, -c};
    }
}

FourierPower::FourierPower(std::int32_t size)
    : size_(size),
      cos_(static_cast<std::size_t>(size)),
      sin_(static_cast<std::size_t>(size)),
      columns_(static_cast<std::size_t>(size)),
      rows_(static_cast<std::size_t>(size)),
      halfStride_(((size + 1) / 2 + 63) & ~std::ptrdiff_t{63}),
      halves_(2 * static_cast<std::size_t>(halfStride_)) {
    for (std::int32_t x = 0; x < size; ++x) {
        const auto [c, s] = wave(x, size);
        cos_[static_cast<std::size_t>(x)] = c;
        sin_[static_cast<std::size_t>(x)] = s;
    }
    // The instruction set chosen once, not at every call.
    hwy::ChosenTarget& chosen = hwy::GetChosenTarget();
    if (!chosen.IsInitialized()) chosen.Update(hwy::SupportedTargets());
    addRows_ = HWY_DYNAMIC_DISPATCH(AddRows);
    addCoreRows_ = HWY_DYNAMIC_DISPATCH(AddCoreRows);
    addBitRows_ = HWY_DYNAMIC_DISPATCH(AddBitRows);
}

template <class Column>
double FourierPower::fromSums(Column column) const {
    double cx = 0.0, sx = 0.0, cy = 0.0, sy = 0.0;
    for (std::size_t x = 0; x < static_cast<std::size_t>(size_); ++x) {
        const std::int32_t sum = column(x);
        cx += cos_[x] * sum;
        sx += sin_[x] * sum;
        cy += cos_[x] * rows_[x];
        sy += sin_[x] * rows_[x];
    }
    return 0.5 * (cx * cx + sx * sx + cy * cy + sy * sy);
}

double FourierPower::of(const ColourLattice& lattice) {
    addRows_(lattice, halves_.data(), halfStride_, rows_.data());
    return fromSums([halves = halves_.data(), halfStride = halfStride_](std::size_t x) {
        return halves[static_cast<std::ptrdiff_t>(x & 1) * halfStride + static_cast<std::ptrdiff_t>(x >> 1)];
    });
}

double FourierPower::of(const BitLattice& lattice) {
    // Row j's sum from its up spins; column i's from the bit-sliced counts of the
    // rows of its parity p = i mod 2 (position k = i / 2 in them).
    const std::int32_t n = size_, width = lattice.rowWidth();
    const int bits = std::bit_width(static_cast<std::uint32_t>(n));
    const std::ptrdiff_t stride = ((width + 63) / 64 + 7) & ~std::ptrdiff_t{7};
    bitCounters_.resize(static_cast<std::size_t>(2 * (4 + bits) * stride));
    addBitRows_(lattice, bitCounters_.data(), bits, stride, rows_.data());
    for (auto& row : rows_) row = 2 * row - n;
    for (std::int32_t p = 0; p < 2; ++p) {
        const std::uint64_t* const wide = bitCounters_.data() + (p * (4 + bits) + 4) * stride;
        for (std::int32_t k = 0; 2 * k + p < n; ++k) {
            std::int32_t up = 0;
            for (int b = 0; b < bits; ++b)
                up |= static_cast<std::int32_t>((wide[b * stride + (k >> 6)] >> (k & 63)) & 1) << b;
            columns_[static_cast<std::size_t>(2 * k + p)] = 2 * up - n;
        }
    }
    return fromSums([columns = columns_.data()](std::size_t x) { return columns[x]; });
}

double FourierPower::of(const std::int32_t* rows, std::ptrdiff_t stride) {
    addCoreRows_(rows, stride, size_, columns_.data(), rows_.data());
    return fromSums([columns = columns_.data()](std::size_t x) { return columns[x]; });
}

}  // namespace ising::batch::kernels

#endif  // HWY_ONCE
