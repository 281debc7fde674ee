// The checkerboard rows with Google Highway, compiled once per instruction set
// (foreach_target.h); updateRowsVector picks the best one the processor has at
// run time. The numbers and decisions are those of the scalar loop in
// CheckerboardPass.h, bit for bit.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "batch/kernels/CheckerboardVector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>

#include "batch/kernels/CheckerboardPass.h"
#include "batch/kernels/PhiloxLanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace ising::batch::kernels::checkerboard {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR || HWY_HAVE_SCALABLE
// Highway's one-lane fallback would only repeat the plain loop, less plainly; vectors
// of a length known only at run time cannot be held in the arrays below.
void UpdateRows(const Pass& pass, std::int32_t firstRow, std::int32_t endRow, Tally& tally) {
    updateRowsScalar(pass, firstRow, endRow, tally);
}
void FillNumbers(const Pass& pass, std::int32_t firstRow, std::int32_t endRow, std::uint32_t* numbers) {
    fillNumbersScalar(pass, firstRow, endRow, numbers);
}
#else
template <class D64>
using Philox = kernels::HWY_NAMESPACE::Philox<D64>;

// The numbers of one block (16 counters from n on) in site order: word w of
// counter l at numbers[16 w + l]. The words sit in the low halves of 64-bit lanes;
// ConcatEven gathers two vectors' words into one vector of 32-bit lanes.
template <class D64>
HWY_INLINE void FillBlock(D64 d64, const Philox<D64>& philox, std::uint32_t n, std::uint32_t* HWY_RESTRICT numbers) {
    constexpr std::size_t G = BlockCounters / hn::MaxLanes(d64);  // vectors per block
    static_assert(G % 2 == 0, "words of two vectors make one vector of 32-bit lanes");
    const hn::Repartition<std::uint32_t, D64> d32;
    const std::size_t lanes = hn::Lanes(d64);
    const auto iota = hn::Iota(d64, 0);
    hn::Vec<D64> counters[G], v[4][G];
    for (std::size_t g = 0; g < G; ++g)
        counters[g] = hn::Add(iota, hn::Set(d64, n + static_cast<std::uint32_t>(g * lanes)));
    philox.words(d64, counters, v[0], v[1], v[2], v[3]);
    for (std::size_t w = 0; w < 4; ++w)
        for (std::size_t g = 0; g < G; g += 2)
            hn::StoreU(hn::ConcatEven(d32, hn::BitCast(d32, v[w][g + 1]), hn::BitCast(d32, v[w][g])), d32,
                       numbers + BlockCounters * w + g * lanes);
}

// The numbers of a chunk's blocks.
template <class D64>
HWY_INLINE void FillChunk(D64 d64, const Philox<D64>& philox, const Chunk& chunk, std::uint32_t* HWY_RESTRICT numbers) {
    std::uint32_t n = chunk.firstCounter;
    for (std::int32_t block = chunk.firstBlock; block < chunk.endBlock;
         ++block, n += BlockCounters, numbers += BlockSites)
        FillBlock(d64, philox, n, numbers);
}

// The vector loops look up a site with spin s and neighbour sum `sum` by the low
// four bits of sum + 1 for s = +1 and of sum + 128 for s = -1 (sum + the rounded
// mean of s and 1, as unsigned bytes): ten different indices.
constexpr std::int32_t vectorIndex(std::int32_t spin, std::int32_t sum) { return (sum + (spin > 0 ? 1 : 128)) & 15; }

// A site flips when floor(u / 2) <= threshold, that is u <= 2 threshold + 1 as
// unsigned numbers, which saves halving every number; only a threshold of -1
// (never) has no such bound, and a pass that has one compares the halves.
struct VectorTables {
    alignas(64) std::int32_t bounds[16];  // the thresholds if halved, else 2 threshold + 1
    bool halved = false;

    explicit VectorTables(const std::int32_t* thresholds) {
        for (auto& t : bounds) t = -1;
        forEachSpinAndSum([&](std::int32_t s, std::int32_t sum) {
            halved = halved || thresholds[thresholdIndex(s, sum)] < 0;
        });
        forEachSpinAndSum([&](std::int32_t s, std::int32_t sum) {
            const std::int32_t threshold = thresholds[thresholdIndex(s, sum)];
            bounds[vectorIndex(s, sum)] =
                halved ? threshold : static_cast<std::int32_t>(2 * static_cast<std::uint32_t>(threshold) + 1);
        });
    }
};

// The bounds in registers for vectors of d8's lanes, in vectors of 32-bit lanes
// (one vector of 16 lanes, or two of 8, or four of 4).
template <class D8>
struct Lookups {
    using D32 = hn::Repartition<std::int32_t, D8>;
    static constexpr std::size_t Parts = 16 / hn::MaxLanes(D32());
    hn::Vec<D32> bounds[Parts];

    explicit Lookups(const VectorTables& tables) {
        for (std::size_t part = 0; part < Parts; ++part)
            bounds[part] = hn::LoadU(D32(), tables.bounds + part * hn::MaxLanes(D32()));
    }

    // The bounds of the indices in the low four bits of `index` (the bits above them
    // are ignored).
    HWY_INLINE hn::Vec<D32> Bounds(hn::Vec<D32> index) const {
        const D32 d32;
        if constexpr (Parts == 1) {
#if HWY_TARGET <= HWY_AVX3
            // vpermd reads the low four bits alone (Highway's indices must be below 16).
            return hn::Vec<D32>{_mm512_permutexvar_epi32(index.raw, bounds[0].raw)};
#else
            return hn::TableLookupLanes(bounds[0], hn::IndicesFromVec(d32, hn::And(index, hn::Set(d32, 15))));
#endif
        }
        const auto within = hn::IndicesFromVec(d32, hn::And(index, hn::Set(d32, 16 / Parts - 1)));
        const auto pick = [&](std::size_t part) { return hn::TableLookupLanes(bounds[part], within); };
        const auto above = [&](int bit) { return hn::TestBit(index, hn::Set(d32, bit)); };
        if constexpr (Parts == 2) return hn::IfThenElse(above(8), pick(1), pick(0));
        return hn::IfThenElse(above(8), hn::IfThenElse(above(4), pick(3), pick(2)),
                              hn::IfThenElse(above(4), pick(1), pick(0)));
    }
};

// One mask of bytes from the masks of four vectors of 32-bit lanes, in order.
template <class D8, class M32>
HWY_INLINE hn::Mask<D8> BytesMask(D8 d8, const M32 (&m)[4]) {
#if HWY_TARGET <= HWY_AVX3
    if constexpr (hn::MaxLanes(d8) == 64) {
        return hn::Mask<D8>{_mm512_kunpackd(_mm512_kunpackw(m[3].raw, m[2].raw), _mm512_kunpackw(m[1].raw, m[0].raw))};
    }
#endif
    const hn::Repartition<std::int32_t, D8> d32;
    const hn::Rebind<std::int8_t, decltype(d32)> quarter;
    const hn::Half<D8> half;
    const auto q = [&](int k) { return hn::DemoteTo(quarter, hn::VecFromMask(d32, hn::RebindMask(d32, m[k]))); };
    return hn::MaskFromVec(hn::Combine(d8, hn::Combine(half, q(3), q(2)), hn::Combine(half, q(1), q(0))));
}

// The indices of the N sites (N = d8's lanes) in four vectors of 32-bit lanes, in
// order: index k of quarter q in the low four bits of lane k of wide[q] (the bits
// above them may hold anything).
template <class D8, class D32 = hn::Repartition<std::int32_t, D8>>
HWY_INLINE void WidenIndices(D8 d8, hn::Vec<hn::RebindToUnsigned<D8>> index, hn::Vec<D32> (&wide)[4]) {
#if HWY_TARGET <= HWY_AVX3
    if constexpr (hn::MaxLanes(d8) == 64) {
        // Byte 16 q + k goes to byte q of 32-bit lane k by two shuffles for all four
        // quarters (32-bit lanes across the blocks, then bytes within them); quarter
        // q is then a shift away, on port 0, which this loop leaves mostly idle.
        // Widening each quarter (vpmovzxbd) took the shuffle port four times, and
        // from memory waited for the store of all 64 bytes.
        const __m512i lanes = _mm512_set_epi32(15, 11, 7, 3, 14, 10, 6, 2, 13, 9, 5, 1, 12, 8, 4, 0);
        const __m512i bytes = _mm512_broadcast_i32x4(_mm_set_epi8(15, 11, 7, 3, 14, 10, 6, 2, 13, 9, 5, 1, 12, 8, 4, 0));
        const __m512i moved = _mm512_shuffle_epi8(_mm512_permutexvar_epi32(lanes, index.raw), bytes);
        wide[0].raw = moved;
        wide[1].raw = _mm512_srli_epi32(moved, 8);
        wide[2].raw = _mm512_srli_epi32(moved, 16);
        wide[3].raw = _mm512_srli_epi32(moved, 24);
        return;
    }
#endif
    const hn::RebindToUnsigned<D32> du32;
    const hn::Rebind<std::uint8_t, D32> quarter;
    constexpr std::size_t N32 = hn::MaxLanes(du32);
    HWY_ALIGN std::uint8_t indices[hn::MaxLanes(d8)];
    hn::Store(index, hn::RebindToUnsigned<D8>(), indices);
    // Widened as they are read back: kept in a register, each quarter would cost an
    // extraction as well.
    asm("" : "+m"(indices));
    for (std::size_t q = 0; q < 4; ++q)
        wide[q] = hn::BitCast(D32(), hn::PromoteTo(du32, hn::Load(quarter, indices + q * N32)));
}

// Which of the numbers u are within their bounds: u <= bound, or u / 2 <= bound as
// signed numbers for halved bounds.
template <bool Halved, class DU32>
HWY_INLINE hn::Mask<DU32> Accepts(DU32 du32, hn::Vec<DU32> u, hn::Vec<DU32> bound) {
#if HWY_TARGET <= HWY_AVX3
    // "At most" in one comparison: GCC does not fold the Not of Highway's "greater"
    // into it.
    if constexpr (hn::MaxLanes(du32) == 16) {
        if constexpr (Halved) return hn::Mask<DU32>{_mm512_cmple_epi32_mask(_mm512_srli_epi32(u.raw, 1), bound.raw)};
        return hn::Mask<DU32>{_mm512_cmple_epu32_mask(u.raw, bound.raw)};
    }
#endif
    const hn::RebindToSigned<DU32> d32;
    if constexpr (Halved)
        return hn::RebindMask(du32, hn::Not(hn::Gt(hn::BitCast(d32, hn::ShiftRight<1>(u)), hn::BitCast(d32, bound))));
    return hn::Not(hn::Gt(u, bound));
}

// What the trials of a pass added up: the sites tried in vectors and those of them
// that kept their spin, and per byte lane the sums of s and of s (sum + 1) over the
// flipped sites, moved into `tally` before they can overflow (25 vectors: at most 5
// a vector).
template <class D8>
struct VectorCounts {
    static constexpr std::int32_t Capacity = 25;
    hn::Vec<D8> spins, bonds;
    std::int32_t pending = 0;
    std::int64_t tried = 0, kept = 0;
    Tally tally;

    explicit VectorCounts(D8 d8) : spins(hn::Zero(d8)), bonds(hn::Zero(d8)) {}

    HWY_INLINE void settle(D8 d8) {
        const hn::RebindToUnsigned<D8> du8;
        const hn::Repartition<std::uint64_t, D8> d64;
        // Bytes of -128..127 as 0..255, summed in eights.
        const auto total = [&](hn::Vec<D8> v) {
            const auto sums = hn::SumsOf8(hn::BitCast(du8, hn::Xor(v, hn::Set(d8, -128))));
            return static_cast<std::int64_t>(hn::GetLane(hn::SumOfLanes(d64, sums))) -
                   128 * static_cast<std::int64_t>(hn::Lanes(d8));
        };
        const std::int64_t flippedSpins = total(spins);
        tally.spins += flippedSpins;
        tally.bonds += total(bonds) - flippedSpins;
        tally.accepted += tried - kept;
        spins = bonds = hn::Zero(d8);
        pending = 0;
        tried = kept = 0;
    }
};

// The trials of the N sites (N = d8's lanes) at `self` with their numbers; `above`,
// `below` and `beside` are the neighbours' rows at the same place (`beside` one
// before the left neighbours: left is beside[k], right beside[k + 1]).
template <bool Halved, class D8>
HWY_INLINE void UpdateVector(D8 d8, std::int8_t* HWY_RESTRICT self, const std::int8_t* above,
                             const std::int8_t* below, const std::int8_t* beside,
                             const std::uint32_t* HWY_RESTRICT numbers, const Lookups<D8>& lookups,
                             VectorCounts<D8>& counts) {
    const hn::RebindToUnsigned<D8> du8;
    const hn::Repartition<std::int32_t, D8> d32;
    const hn::RebindToUnsigned<decltype(d32)> du32;
    constexpr std::size_t N32 = hn::MaxLanes(d32);
    const auto s = hn::LoadU(d8, self);
    const auto sum = hn::Add(hn::Add(hn::LoadU(d8, above), hn::LoadU(d8, below)),
                             hn::Add(hn::LoadU(d8, beside), hn::LoadU(d8, beside + 1)));
    const auto index = hn::Add(hn::BitCast(du8, sum), hn::AverageRound(hn::BitCast(du8, s), hn::Set(du8, 1)));
    hn::Vec<decltype(d32)> wide[4];
    WidenIndices(d8, index, wide);
    hn::Mask<decltype(du32)> flips[4];
    for (std::size_t q = 0; q < 4; ++q) {
        const auto bound = lookups.Bounds(wide[q]);
        const auto u = hn::LoadU(du32, numbers + q * N32);
        flips[q] = Accepts<Halved>(du32, u, hn::BitCast(du32, bound));
    }
    const auto flip = BytesMask(d8, flips);
    hn::StoreU(hn::IfThenElse(flip, hn::Neg(s), s), d8, self);
    counts.kept += static_cast<std::int64_t>(hn::Lanes(d8) - hn::CountTrue(d8, flip));
    counts.spins = hn::IfThenElse(flip, hn::Add(counts.spins, s), counts.spins);
    // sum xor s = s (sum + 1) for an even sum and s = +-1.
    counts.bonds = hn::IfThenElse(flip, hn::Add(counts.bonds, hn::Xor(sum, s)), counts.bonds);
}

// How far ahead of the trials the rows are fetched into the cache.
constexpr std::int32_t PrefetchBytes = 256;

// A chunk's rows with vectors of d8's lanes (at most the row's width), the last few
// sites of each row one by one. The rows of a colour lie a stride apart.
template <bool Halved, class D8>
HWY_INLINE void UpdateChunk(D8 d8, const Pass& pass, const Chunk& chunk, const std::uint32_t* HWY_RESTRICT numbers,
                            const Lookups<D8> lookups, VectorCounts<D8>& counts) {
    ColourLattice& lattice = *pass.lattice;
    const std::int32_t width = lattice.rowWidth();
    const ColourLattice::Geometry geometry = lattice.geometry();
    const std::ptrdiff_t stride = lattice.rowStride();
    std::int8_t* const selfRows = lattice.row(pass.colour, 0);
    const std::int8_t* const otherRows = lattice.row(1 - pass.colour, 0);
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d8));
    for (std::int32_t j = chunk.firstRow; j < chunk.endRow; ++j) {
        // The rows above and below: those of the neighbours of the row's first site.
        const auto around = geometry.neighbours({0, j});
        const RowView row{selfRows + j * stride,
                          otherRows + around[2].j * stride,
                          otherRows + j * stride,
                          otherRows + around[3].j * stride,
                          (j + pass.colour) & 1,
                          width};
        const std::int8_t* const beside = row.beside - 1 + row.shift;
        const std::uint32_t* const rowNumbers = numbers + (j * width - chunk.firstBlock * BlockSites);
        std::int32_t k = 0;
        for (; k + lanes <= width; k += lanes) {
            // Of the rows read here, this one and the one below come new to the cache
            // (the others were read for the row before): asked for ahead of the loads.
            __builtin_prefetch(row.below + k + PrefetchBytes);
            __builtin_prefetch(row.self + k + PrefetchBytes, 1);
            UpdateVector<Halved>(d8, row.self + k, row.above + k, row.below + k, beside + k, rowNumbers + k, lookups,
                                 counts);
            if (++counts.pending == counts.Capacity) counts.settle(d8);
        }
        counts.tried += k;
        for (; k < width; ++k) updateSite(row, k, rowNumbers[k], pass.thresholds, counts.tally);
        finishRow(row);
    }
}

template <class D64>
Philox<D64> PhiloxOf(D64 d64, const Pass& pass) {
    return Philox<D64>(d64, static_cast<std::uint32_t>(pass.sweep), static_cast<std::uint32_t>(pass.sweep >> 32),
                       static_cast<std::uint32_t>(pass.key), static_cast<std::uint32_t>(pass.key >> 32));
}

using NumbersTag = hn::CappedTag<std::uint64_t, BlockCounters>;

// The rows of a pass with vectors of d8's lanes (at most the row's width), a chunk
// at a time: its numbers, then its trials.
template <class D8>
HWY_INLINE void UpdateRowsWith(D8 d8, const Pass& pass, std::int32_t firstRow, std::int32_t endRow, Tally& tally) {
    const NumbersTag d64;
    const Philox<NumbersTag> philox = PhiloxOf(d64, pass);
    const VectorTables tables(pass.thresholds);
    const Lookups<D8> lookups(tables);
    VectorCounts<D8> counts(d8);
    HWY_ALIGN std::uint32_t numbers[ChunkNumbers];
    for (std::int32_t first = firstRow; first < endRow;) {
        const Chunk chunk = chunkFrom(pass, first, endRow);
        FillChunk(d64, philox, chunk, numbers);
        if (tables.halved)
            UpdateChunk<true>(d8, pass, chunk, numbers, lookups, counts);
        else
            UpdateChunk<false>(d8, pass, chunk, numbers, lookups, counts);
        first = chunk.endRow;
    }
    counts.settle(d8);
    tally += counts.tally;
}

void FillNumbers(const Pass& pass, std::int32_t firstRow, std::int32_t endRow, std::uint32_t* numbers) {
    const NumbersTag d64;
    const Philox<NumbersTag> philox = PhiloxOf(d64, pass);
    for (std::int32_t first = firstRow; first < endRow;) {
        const Chunk chunk = chunkFrom(pass, first, endRow);
        FillChunk(d64, philox, chunk, numbers);
        first = chunk.endRow;
    }
}

void UpdateRows(const Pass& pass, std::int32_t firstRow, std::int32_t endRow, Tally& tally) {
    // Rows shorter than the widest vectors take narrower ones; rows of fewer than 16
    // sites (lattices below 32) the plain loop.
    const std::int32_t width = pass.lattice->rowWidth();
    if (width >= 64)
        UpdateRowsWith(hn::CappedTag<std::int8_t, 64>(), pass, firstRow, endRow, tally);
    else if (width >= 32)
        UpdateRowsWith(hn::CappedTag<std::int8_t, 32>(), pass, firstRow, endRow, tally);
    else if (width >= 16)
        UpdateRowsWith(hn::CappedTag<std::int8_t, 16>(), pass, firstRow, endRow, tally);
    else
        updateRowsScalar(pass, firstRow, endRow, tally);
}
#endif

std::int64_t Target() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace ising::batch::kernels::checkerboard
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ising::batch::kernels::checkerboard {

HWY_EXPORT(UpdateRows);
HWY_EXPORT(FillNumbers);
HWY_EXPORT(Target);

void updateRowsVector(const Pass& pass, std::int32_t firstRow, std::int32_t endRow, Tally& tally) {
    HWY_DYNAMIC_DISPATCH(UpdateRows)(pass, firstRow, endRow, tally);
}

void fillNumbersVector(const Pass& pass, std::int32_t firstRow, std::int32_t endRow, std::uint32_t* numbers) {
    HWY_DYNAMIC_DISPATCH(FillNumbers)(pass, firstRow, endRow, numbers);
}

const char* vectorTargetName() { return hwy::TargetName(HWY_DYNAMIC_DISPATCH(Target)()); }

std::vector<std::int64_t> vectorTargets() { return hwy::SupportedAndGeneratedTargets(); }

}  // namespace ising::batch::kernels::checkerboard
#endif
