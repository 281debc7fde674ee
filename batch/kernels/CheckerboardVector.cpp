// The checkerboard rows with Google Highway, compiled once per instruction set
// (foreach_target.h); updateRowsVector picks the best one the processor has at
// run time. The numbers and decisions are those of the scalar loop in
// CheckerboardPass.h, bit for bit.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "batch/kernels/CheckerboardVector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "batch/kernels/CheckerboardPass.h"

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
constexpr std::uint32_t M0 = 0xD2511F53u;
constexpr std::uint32_t M1 = 0xCD9E8D57u;
constexpr std::uint32_t W0 = 0x9E3779B9u;
constexpr std::uint32_t W1 = 0xBB67AE85u;

constexpr std::uint32_t high(std::uint64_t product) { return static_cast<std::uint32_t>(product >> 32); }
constexpr std::uint32_t low(std::uint64_t product) { return static_cast<std::uint32_t>(product); }
constexpr std::uint64_t times(std::uint32_t a, std::uint32_t b) { return static_cast<std::uint64_t>(a) * b; }

// Philox4x32-10 for the counters (c0, n, c2, 0) of one pass, whose n alone
// differs between sites. The words are kept in 64-bit lanes, a word in the low
// half of each (the high half of some words is left over from the products and
// never used). Since only the second counter word differs between lanes, the
// first rounds are done once for the pass where their words are the same for all
// lanes; the members hold those words, each xored with its round key.
template <class D64>
struct Philox {
    using V = hn::Vec<D64>;
    V round1;     // x0 = n ^ round1
    V round2;     // y2 = hi(M0 x0) ^ round2, y3 = lo(M0 x0)
    V round3[2];  // z0 = hi(M1 y2) ^ round3[0], z1 = lo(M1 y2), z2 = y3 ^ round3[1]
    V round4[2];  // v0 = hi(M1 z2) ^ z1 ^ round4[0], v2 = hi(M0 z0) ^ round4[1]
    V keys[6][2];  // of rounds 5 to 10

    Philox(D64 d64, std::uint32_t c0, std::uint32_t c2, std::uint32_t k0, std::uint32_t k1) {
        const auto uniform = [&](std::uint32_t word) { return hn::Set(d64, word); };
        std::uint64_t p0 = times(M0, c0), p1 = times(M1, c2);
        round1 = uniform(high(p1) ^ k0);
        const std::uint32_t x1 = low(p1), x2 = high(p0) ^ k1, x3 = low(p0);
        k0 += W0, k1 += W1;
        p1 = times(M1, x2);
        const std::uint32_t y0 = high(p1) ^ x1 ^ k0, y1 = low(p1);
        round2 = uniform(x3 ^ k1);
        k0 += W0, k1 += W1;
        p0 = times(M0, y0);
        round3[0] = uniform(y1 ^ k0);
        round3[1] = uniform(high(p0) ^ k1);
        const std::uint32_t z3 = low(p0);
        k0 += W0, k1 += W1;
        round4[0] = uniform(k0);
        round4[1] = uniform(z3 ^ k1);
        for (auto& key : keys) {
            k0 += W0, k1 += W1;
            key[0] = uniform(k0);
            key[1] = uniform(k1);
        }
    }

    // The four words of counter n for the lanes of G vectors at once, so that the
    // long chains of dependent products overlap.
    template <std::size_t G>
    HWY_INLINE void words(D64 d64, const V (&n)[G], V (&v0)[G], V (&v1)[G], V (&v2)[G], V (&v3)[G]) const {
        const hn::Repartition<std::uint32_t, D64> d32;
        const auto m0 = hn::BitCast(d32, hn::Set(d64, M0));
        const auto m1 = hn::BitCast(d32, hn::Set(d64, M1));
        const auto product0 = [&](V v) { return hn::MulEven(hn::BitCast(d32, v), m0); };
        const auto product1 = [&](V v) { return hn::MulEven(hn::BitCast(d32, v), m1); };
        for (std::size_t g = 0; g < G; ++g) {
            const V y3 = product0(hn::Xor(n[g], round1));  // round 2
            const V y2 = hn::Xor(hn::ShiftRight<32>(y3), round2);
            const V z1 = product1(y2);  // round 3
            const V z0 = hn::Xor(hn::ShiftRight<32>(z1), round3[0]);
            const V z2 = hn::Xor(y3, round3[1]);
            v3[g] = product0(z0);  // round 4
            v1[g] = product1(z2);
            v0[g] = hn::Xor3(hn::ShiftRight<32>(v1[g]), z1, round4[0]);
            v2[g] = hn::Xor(hn::ShiftRight<32>(v3[g]), round4[1]);
        }
        for (const auto& key : keys)  // rounds 5 to 10
            for (std::size_t g = 0; g < G; ++g) {
                const V r0 = product0(v0[g]), r1 = product1(v2[g]);
                v0[g] = hn::Xor3(hn::ShiftRight<32>(r1), v1[g], key[0]);
                v1[g] = r1;
                v2[g] = hn::Xor3(hn::ShiftRight<32>(r0), v3[g], key[1]);
                v3[g] = r0;
            }
    }
};

// The numbers of `Blocks` blocks from counter n on.
template <std::size_t Blocks, class D64>
HWY_INLINE void FillBlocks(D64 d64, const Philox<D64>& philox, std::uint32_t n, std::uint32_t* HWY_RESTRICT numbers) {
    constexpr std::size_t G = BlockCounters / hn::MaxLanes(d64);  // vectors per block
    const hn::Rebind<std::uint32_t, D64> d32;  // one word per 64-bit lane
    const std::size_t lanes = hn::Lanes(d64);
    const auto iota = hn::Iota(d64, 0);
    hn::Vec<D64> counters[Blocks * G], v0[Blocks * G], v1[Blocks * G], v2[Blocks * G], v3[Blocks * G];
    for (std::size_t g = 0; g < Blocks * G; ++g)
        counters[g] = hn::Add(iota, hn::Set(d64, n + static_cast<std::uint32_t>(g * lanes)));
    philox.words(d64, counters, v0, v1, v2, v3);
    for (std::size_t g = 0; g < Blocks * G; ++g) {
        std::uint32_t* const at = numbers + g / G * BlockSites + g % G * lanes;
        hn::StoreU(hn::TruncateTo(d32, v0[g]), d32, at);
        hn::StoreU(hn::TruncateTo(d32, v1[g]), d32, at + BlockCounters);
        hn::StoreU(hn::TruncateTo(d32, v2[g]), d32, at + 2 * BlockCounters);
        hn::StoreU(hn::TruncateTo(d32, v3[g]), d32, at + 3 * BlockCounters);
    }
}

// The numbers of a chunk's blocks, two blocks at a time, so that more chains of
// dependent products run side by side.
template <class D64>
HWY_INLINE void FillChunkNumbers(D64 d64, const Philox<D64>& philox, const Chunk& chunk,
                                 std::uint32_t* HWY_RESTRICT numbers) {
    std::uint32_t n = chunk.firstCounter;
    std::int32_t block = chunk.firstBlock;
    for (; block + 2 <= chunk.endBlock; block += 2, n += 2 * BlockCounters, numbers += 2 * BlockSites)
        FillBlocks<2>(d64, philox, n, numbers);
    if (block < chunk.endBlock) FillBlocks<1>(d64, philox, n, numbers);
}

// The thresholds of the sites' table indices (0..15).
template <class D>
HWY_INLINE hn::Vec<D> Thresholds(D d, hn::Vec<D> index, const std::int32_t* HWY_RESTRICT table) {
    if constexpr (hn::MaxLanes(d) == 16) {
        return hn::TableLookupLanes(hn::Load(d, table), hn::IndicesFromVec(d, index));
    } else if constexpr (hn::MaxLanes(d) == 8) {
        const auto within = hn::IndicesFromVec(d, hn::And(index, hn::Set(d, 7)));
        return hn::IfThenElse(hn::Gt(index, hn::Set(d, 7)), hn::TableLookupLanes(hn::Load(d, table + 8), within),
                              hn::TableLookupLanes(hn::Load(d, table), within));
    } else {
        return hn::GatherIndex(d, table, index);
    }
}

// The trials of one row with its numbers, in vectors of d's lanes and the last few
// sites one by one. The per-lane sums of 2 s and 2 s sum over the flipped sites go
// to `spins` and `bonds`.
template <class D>
HWY_INLINE void UpdateRow(D d, const RowView& row, const std::uint32_t* HWY_RESTRICT numbers,
                          const std::int32_t* HWY_RESTRICT table, hn::Vec<D>& spins, hn::Vec<D>& bonds,
                          Tally& tally) {
    const hn::Rebind<std::int8_t, D> d8;
    const hn::RebindToUnsigned<D> du;
    const hn::Rebind<std::uint8_t, D> du8;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d));
    const auto load = [&](const std::int8_t* p) { return hn::PromoteTo(d, hn::LoadU(d8, p)); };
    std::int32_t rejected = 0;
    std::int32_t k = 0;
    for (; k + lanes <= row.width; k += lanes) {
        const auto s = load(row.self + k);
        const auto sum = hn::Add(hn::Add(load(row.above + k), load(row.below + k)),
                                 hn::Add(load(row.beside + k - 1 + row.shift), load(row.beside + k + row.shift)));
        // sum + 4 + (s > 0): s >> 1 is -1 for s = -1 and 0 for s = +1.
        const auto index = hn::Add(hn::Add(sum, hn::Set(d, 5)), hn::ShiftRight<1>(s));
        const auto u = hn::BitCast(d, hn::ShiftRight<1>(hn::LoadU(du, numbers + k)));
        const auto keep = hn::Gt(u, Thresholds(d, index, table));
        const auto after = hn::IfThenElse(keep, s, hn::Neg(s));
        // Spins of +-1 fit a byte: the low byte of each lane is the spin.
        hn::StoreU(hn::BitCast(d8, hn::TruncateTo(du8, hn::BitCast(du, after))), d8, row.self + k);
        // s - after is 2 s where the spin flipped, else 0.
        const auto change = hn::Sub(s, after);
        spins = hn::Add(spins, change);
        bonds = hn::Add(bonds, hn::Mul(change, sum));
        rejected += static_cast<std::int32_t>(hn::CountTrue(d, keep));
    }
    Tally counts;
    counts.accepted = k - rejected;
    for (; k < row.width; ++k) updateSite(row, k, numbers[k], table, counts);
    tally += counts;
    finishRow(row);
}

// The rows of a pass with vectors of d's lanes (at most the row's width).
template <class D>
HWY_INLINE void UpdateRowsWith(D d, const Pass& pass, std::int32_t firstRow, std::int32_t endRow, Tally& tally) {
    using D64 = hn::CappedTag<std::uint64_t, BlockCounters>;
    const D64 d64;
    const Philox<D64> philox(d64, static_cast<std::uint32_t>(pass.sweep), static_cast<std::uint32_t>(pass.sweep >> 32),
                             static_cast<std::uint32_t>(pass.key), static_cast<std::uint32_t>(pass.key >> 32));
    const std::int32_t width = pass.lattice->rowWidth();
    // Per lane over all rows: 8 at most per site, at most L^2 / 2 sites.
    auto spins = hn::Zero(d), bonds = hn::Zero(d);
    // The next chunk's numbers are made before this chunk's trials run, so that the
    // long chains of products of the one overlap the other.
    HWY_ALIGN std::uint32_t numbers[2][ChunkNumbers];
    Chunk chunk = chunkFrom(pass, firstRow, endRow);
    FillChunkNumbers(d64, philox, chunk, numbers[0]);
    for (int now = 0;; now = 1 - now) {
        const bool more = chunk.endRow < endRow;
        const Chunk next = more ? chunkFrom(pass, chunk.endRow, endRow) : chunk;
        if (more) FillChunkNumbers(d64, philox, next, numbers[1 - now]);
        for (std::int32_t j = chunk.firstRow; j < chunk.endRow; ++j)
            UpdateRow(d, rowView(pass, j), numbers[now] + (j * width - chunk.firstBlock * BlockSites),
                      pass.thresholds, spins, bonds, tally);
        if (!more) break;
        chunk = next;
    }
    tally.spins += hn::GetLane(hn::SumOfLanes(d, spins)) / 2;
    tally.bonds += hn::GetLane(hn::SumOfLanes(d, bonds)) / 2;
}

void FillNumbers(const Pass& pass, std::int32_t firstRow, std::int32_t endRow, std::uint32_t* numbers) {
    using D64 = hn::CappedTag<std::uint64_t, BlockCounters>;
    const D64 d64;
    const Philox<D64> philox(d64, static_cast<std::uint32_t>(pass.sweep), static_cast<std::uint32_t>(pass.sweep >> 32),
                             static_cast<std::uint32_t>(pass.key), static_cast<std::uint32_t>(pass.key >> 32));
    for (std::int32_t first = firstRow; first < endRow;) {
        const Chunk chunk = chunkFrom(pass, first, endRow);
        FillChunkNumbers(d64, philox, chunk, numbers);
        first = chunk.endRow;
    }
}

void UpdateRows(const Pass& pass, std::int32_t firstRow, std::int32_t endRow, Tally& tally) {
    // Rows shorter than the widest vectors take narrower ones.
    const std::int32_t width = pass.lattice->rowWidth();
    if (width >= 16)
        UpdateRowsWith(hn::CappedTag<std::int32_t, 16>(), pass, firstRow, endRow, tally);
    else if (width >= 8)
        UpdateRowsWith(hn::CappedTag<std::int32_t, 8>(), pass, firstRow, endRow, tally);
    else
        UpdateRowsWith(hn::CappedTag<std::int32_t, 4>(), pass, firstRow, endRow, tally);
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
