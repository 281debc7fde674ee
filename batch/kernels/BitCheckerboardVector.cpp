// The bit lattice's checkerboard with Google Highway, compiled once per instruction
// set (foreach_target.h) and picked at run time. A vector holds up to eight words
// of one colour; a block of eight words (512 sites) draws its planes and the first
// bits of its stream in one batch of Philox counters, decides with the planes side
// by side, and then the few sites they leave undecided gathered into one word.
// Lattice and decisions are those of updateBlocksScalar, bit for bit.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "batch/kernels/BitCheckerboardVector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>

#include "batch/kernels/BitCheckerboard.h"
#include "batch/kernels/BitPlanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace ising::batch::kernels::bits {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using Class = Decisions::Class;
using Spins = Decisions::Spins;

#if HWY_TARGET == HWY_SCALAR || HWY_HAVE_SCALABLE
// Highway's one-lane fallback and vectors of a length known only at run time take
// the plain loop.
void UpdateBlocks(const Pass& pass, std::int64_t firstBlock, std::int64_t endBlock, Tally& tally) {
    updateBlocksScalar(pass, firstBlock, endBlock, tally);
}
std::int32_t DecideBlock(const Decisions& decisions, const std::uint64_t* spins, const std::uint64_t* a0,
                         const std::uint64_t* a1, const std::uint64_t* a2, const std::uint64_t* present,
                         const std::uint64_t* planes, const Stream& stream, std::uint64_t* flips) {
    // The rule of updateBlocksScalar, on the words given: the planes' bits, the
    // undecided sites ranked, the rest of their numbers from the stream.
    std::uint64_t bounds[BlockWords][64] = {}, numbers[BlockWords][64] = {};
    std::int64_t ranks[BlockWords][64], undecided = 0;
    for (std::int32_t w = 0; w < BlockWords; ++w)
        for (std::int32_t bit = 0; bit < 64; ++bit) {
            ranks[w][bit] = -1;
            if (((present[w] >> bit) & 1u) == 0) continue;
            const std::int32_t s = ((spins[w] >> bit) & 1u) != 0 ? 1 : -1;
            const auto a = static_cast<std::int32_t>(((a0[w] >> bit) & 1u) + 2 * ((a1[w] >> bit) & 1u) +
                                                     4 * ((a2[w] >> bit) & 1u));
            const std::uint64_t bound = decisions.bound[Decisions::index(s, a)];
            std::uint64_t u = 0;
            for (std::int32_t d = 0; d < DensePlanes; ++d) u |= ((planes[BlockWords * d + w] >> bit) & 1u) << (31 - d);
            constexpr int shift = 32 - DensePlanes;
            if (bound > 0 && bound < (std::uint64_t{1} << 32) && u >> shift == bound >> shift) ranks[w][bit] = undecided++;
            bounds[w][bit] = bound;
            numbers[w][bit] = u;
        }
    const std::int64_t plane = 64 * ((undecided + 63) / 64);  // the stream's bits a plane
    std::int32_t taken = 0;
    for (std::int32_t w = 0; w < BlockWords; ++w) {
        flips[w] = 0;
        for (std::int32_t bit = 0; bit < 64; ++bit) {
            std::uint64_t u = numbers[w][bit];
            const std::uint64_t bound = bounds[w][bit];
            if (ranks[w][bit] >= 0)
                for (std::int32_t m = 0; m < 32 - DensePlanes; ++m) {
                    const std::int64_t at = m * plane + ranks[w][bit];
                    u |= ((stream.words[at >> 6] >> (at & 63)) & 1u) << (31 - DensePlanes - m);
                    taken = std::max(taken, m + 1);
                    if (((u ^ bound) >> (31 - DensePlanes - m)) != 0) break;
                }
            if (u < bound) flips[w] |= std::uint64_t{1} << bit;
        }
    }
    return taken;
}
#else

// A vector's sites by class: the one-hot masks of a = 0..4 from its bits.
struct Counted {
    VW s, a0, a1, a2;

    HWY_INLINE VW of(const Class& c) const {
        VW is;
        switch (c.a) {
            case 0: is = hn::Not(hn::Or(hn::Or(a0, a1), a2)); break;
            case 1: is = hn::AndNot(hn::Or(a1, a2), a0); break;
            case 2: is = hn::AndNot(a0, a1); break;
            case 3: is = hn::And(a0, a1); break;
            default: is = a2; break;
        }
        if (c.spins == Spins::Up) return hn::And(is, s);
        if (c.spins == Spins::Down) return hn::AndNot(s, is);
        return is;
    }
};

std::int32_t DecideBlock(const Decisions& decisions, const std::uint64_t* spins, const std::uint64_t* a0,
                         const std::uint64_t* a1, const std::uint64_t* a2, const std::uint64_t* present,
                         const std::uint64_t* planes, const Stream& stream, std::uint64_t* flips) {
    return DecideGivenWords(decisions, spins, a0, a1, a2, present, planes, stream, flips);
}

// Words of the other colour at a fixed bit offset from the words read: word q of
// the result holds bits 64 q + offset .. 64 q + offset + 63 of the string.
struct Offset {
    std::int64_t words;
    int shift;

    explicit Offset(std::int64_t bitsAway) : words(bitsAway >> 6), shift(static_cast<int>(bitsAway & 63)) {}

    HWY_INLINE VW at(const std::uint64_t* string, std::int64_t q) const {
        const DW dw;
        const VW low = hn::LoadU(dw, string + q + words);
        if (shift == 0) return low;
        return hn::Or(hn::ShiftRightSame(low, shift), hn::ShiftLeftSame(hn::LoadU(dw, string + q + words + 1), 64 - shift));
    }
};

struct Geometry {
    Offset up, down, same, left, right, acrossStart, acrossEnd;

    explicit Geometry(std::int64_t width)
        : up(-width), down(width), same(0), left(-1), right(1), acrossStart(width - 1), acrossEnd(1 - width) {}
};

// Sites of spins s, their bits of a from their four neighbours' spins.
HWY_INLINE Counted Disagreeing(VW s, VW up, VW down, VW same, VW side) {
    const VW dUp = hn::Xor(up, s), dDown = hn::Xor(down, s);
    const VW dSame = hn::Xor(same, s), dSide = hn::Xor(side, s);
    const VW s1 = hn::Xor(dUp, dDown), c1 = hn::And(dUp, dDown);
    const VW s2 = hn::Xor(dSame, dSide), c2 = hn::And(dSame, dSide);
    const VW c3 = hn::And(s1, s2);
    return {s, hn::Xor(s1, s2), hn::Or(hn::Xor(c1, c2), c3), hn::And(c1, c2)};
}

// The sites of the vector at word q, their bits of a (any size).
HWY_INLINE Counted CountAt(const Pass& pass, const Geometry& at, const std::uint64_t* other,
                           const std::uint64_t* self, std::int64_t q) {
    const DW dw;
    const VW s = hn::LoadU(dw, self + q);
    const VW even = hn::LoadU(dw, pass.evenRows + q);
    const VW starts = hn::LoadU(dw, pass.rowStarts + q), ends = hn::LoadU(dw, pass.rowEnds + q);
    VW side = hn::Or(hn::And(even, at.left.at(other, q)), hn::AndNot(even, at.right.at(other, q)));
    side = hn::Or(hn::AndNot(hn::Or(starts, ends), side),
                  hn::Or(hn::And(starts, at.acrossStart.at(other, q)), hn::And(ends, at.acrossEnd.at(other, q))));
    return Disagreeing(s, at.up.at(other, q), at.down.at(other, q), at.same.at(other, q), side);
}

// Rows of whole blocks (L a multiple of 1024): a block lies in one row, so its
// sites' side neighbours are all on one side, and only its first word (at a row's
// start, rows of parity 0) or its last (at a row's end, the others) has one across
// the row's end. The up and down neighbours are whole words away.
struct WholeRows {
    std::int64_t rowWords;
    // The block's place: its first word's in its row, and its row's parity.
    std::int64_t inRow;
    bool even;

    WholeRows(const BitLattice& lattice, std::int32_t colour, std::int64_t firstBlock)
        : rowWords(lattice.rowWidth() / 64),
          inRow(BlockWords * firstBlock % rowWords),
          even(((BlockWords * firstBlock / rowWords + colour) & 1) == 0) {}

    static bool fit(const BitLattice& lattice) { return lattice.rowWidth() % (64 * BlockWords) == 0; }

    // The block at word q0, which must be the one after the last counted.
    HWY_INLINE void count(const std::uint64_t* other, const std::uint64_t* self, std::int64_t q0,
                          Counted (&sites)[V]) {
        const DW dw;
        const bool first = inRow == 0, last = inRow + BlockWords == rowWords;
        for (std::size_t v = 0; v < V; ++v) {
            const std::int64_t q = q0 + static_cast<std::int64_t>(v * NW);
            const VW same = hn::LoadU(dw, other + q);
            VW side;
            if (even) {
                // p - 1: the top bit of the word before, at the row's start its last word's.
                VW before = hn::LoadU(dw, other + q - 1);
                if (v == 0 && first)
                    before = hn::IfThenElse(hn::FirstN(dw, 1), hn::Set(dw, other[q + rowWords - 1]), before);
                side = hn::Or(hn::ShiftLeft<1>(same), hn::ShiftRight<63>(before));
            } else {
                // p + 1: the low bit of the word after, at the row's end its first word's.
                VW after = hn::LoadU(dw, other + q + 1);
                if (v == V - 1 && last)
                    after = hn::IfThenElse(hn::Eq(hn::Iota(dw, 0), hn::Set(dw, NW - 1)),
                                           hn::Set(dw, other[q + static_cast<std::int64_t>(NW) - rowWords]), after);
                side = hn::Or(hn::ShiftRight<1>(same), hn::ShiftLeft<63>(after));
            }
            sites[v] = Disagreeing(hn::LoadU(dw, self + q), hn::LoadU(dw, other + q - rowWords),
                                   hn::LoadU(dw, other + q + rowWords), same, side);
        }
        inRow += BlockWords;
        if (inRow == rowWords) inRow = 0, even = !even;
    }
};

// The counts of a pass's flips (Tally) in its lanes. A block's are counted in bytes
// first, by looking up each half byte's sites (Highway has no fast count of a
// word's bits before AVX-512's own, and the byte counts need no widening): a byte
// of a vector holds 8 sites, so at most 8 flips and, with a <= 4, 32 disagreeing
// neighbours; at most V = 4 vectors a block stay below 256.
struct FlipCounts {
    using D8 = hn::Repartition<std::uint8_t, DW>;
    using V8 = hn::Vec<D8>;
    static_assert(32 * V < 256, "a block's counts in bytes");

    VW flips, up, disagreeing;

    HWY_INLINE FlipCounts() : flips(hn::Zero(DW())), up(hn::Zero(DW())), disagreeing(hn::Zero(DW())) {}

    // Each half byte's sites counted with weight 1, 2 and 4.
    static constexpr std::uint8_t Weighted[3][16] = {{0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4},
                                                     {0, 2, 2, 4, 2, 4, 4, 6, 2, 4, 4, 6, 4, 6, 6, 8},
                                                     {0, 4, 4, 8, 4, 8, 8, 12, 4, 8, 8, 12, 8, 12, 12, 16}};

    HWY_INLINE void add(const Counted (&sites)[V], const VW (&f)[V]) {
        const D8 d8;
        const hn::Repartition<std::uint16_t, DW> d16;
        const V8 low = hn::Set(d8, std::uint8_t{0x0F});
        const V8 one = hn::LoadDup128(d8, Weighted[0]), two = hn::LoadDup128(d8, Weighted[1]),
                 four = hn::LoadDup128(d8, Weighted[2]);
        const auto count = [&](VW bits, V8 table) {
            const V8 lowHalves = hn::And(hn::BitCast(d8, bits), low);
            const V8 highHalves = hn::And(hn::BitCast(d8, hn::ShiftRight<4>(hn::BitCast(d16, bits))), low);
            return hn::Add(hn::TableLookupBytes(table, lowHalves), hn::TableLookupBytes(table, highHalves));
        };
        V8 flipped = hn::Zero(d8), upFlipped = hn::Zero(d8), a = hn::Zero(d8);
        for (std::size_t v = 0; v < V; ++v) {
            flipped = hn::Add(flipped, count(f[v], one));
            upFlipped = hn::Add(upFlipped, count(hn::And(f[v], sites[v].s), one));
            a = hn::Add(a, hn::Add(count(hn::And(f[v], sites[v].a0), one),
                                   hn::Add(count(hn::And(f[v], sites[v].a1), two),
                                           count(hn::And(f[v], sites[v].a2), four))));
        }
        flips = hn::Add(flips, hn::SumsOf8(flipped));
        up = hn::Add(up, hn::SumsOf8(upFlipped));
        disagreeing = hn::Add(disagreeing, hn::SumsOf8(a));
    }

    HWY_INLINE void into(Tally& tally) const {
        const DW dw;
        const auto total = [&](VW v) { return static_cast<std::int64_t>(hn::GetLane(hn::SumOfLanes(dw, v))); };
        tally.flips += total(flips);
        tally.up += total(up);
        tally.disagreeing += total(disagreeing);
    }
};

// Blocks [firstBlock, endBlock) of the pass, count(b, sites, present) giving block
// b's sites and the words' sites that exist.
template <class Count>
HWY_INLINE void UpdateWith(const Pass& pass, std::int64_t firstBlock, std::int64_t endBlock, Tally& tally,
                           Count&& count) {
    const DW dw;
    BitLattice& lattice = *pass.lattice;
    std::uint64_t* const self = lattice.colour(pass.colour);
    const std::int64_t blocks = (lattice.colourWords() + BlockWords - 1) / BlockWords;
    const PlaneMaker philox = MakerOf(pass.sweep, pass.key);
    const BlockWordsOf words{pass.key, pass.sweep, pass.colour, blocks};
    const Decisions& table = *pass.decisions;
    FlipCounts counts;
    for (std::int64_t b = firstBlock; b < endBlock; ++b) {
        const std::int64_t q0 = BlockWords * b;
        Counted sites[V];
        VW present[V], flips[V];
        count(b, sites, present);
        const std::uint32_t n0 = FirstCounter(pass.colour, blocks, b);
        Left left;
        const bool narrow = lattice.colourWords() - q0 <= 2;
        DecidePlanes(table, sites, present, flips, left, [&](VW(&planes)[DensePlanes][V], Stream& stream) {
            // A colour's last block at most (said so, the loop of large lattices on
            // AVX2 is some 3 % faster; AVX-512 as before).
            if (HWY_UNLIKELY(narrow))
                DrawNarrow(philox, n0, planes, stream);
            else
                DrawBatch(philox, n0, planes, stream);
        });
        for (std::size_t v = 0; v < V; ++v)
            hn::StoreU(hn::Xor(sites[v].s, flips[v]), dw, self + q0 + static_cast<std::int64_t>(v * NW));
        counts.add(sites, flips);
        if (left.any)
            DecideRest(
                table, sites, left, [&](Stream& stream) { drawStreamCounter(words, b, stream.counters++, stream); },
                tally, [&](std::size_t w, std::uint64_t f) { self[q0 + static_cast<std::int64_t>(w)] ^= f; });
    }
    counts.into(tally);
}

void UpdateBlocks(const Pass& pass, std::int64_t firstBlock, std::int64_t endBlock, Tally& tally) {
    const DW dw;
    const BitLattice& lattice = *pass.lattice;
    const std::uint64_t* const other = lattice.colour(1 - pass.colour);
    const std::uint64_t* const self = lattice.colour(pass.colour);
    if (WholeRows::fit(lattice)) {
        // Every block whole: all its sites exist.
        WholeRows rows(lattice, pass.colour, firstBlock);
        UpdateWith(pass, firstBlock, endBlock, tally, [&](std::int64_t b, Counted(&sites)[V], VW(&present)[V]) {
            rows.count(other, self, BlockWords * b, sites);
            for (std::size_t v = 0; v < V; ++v) present[v] = hn::Not(hn::Zero(dw));
        });
    } else {
        const Geometry at(lattice.rowWidth());
        UpdateWith(pass, firstBlock, endBlock, tally, [&](std::int64_t b, Counted(&sites)[V], VW(&present)[V]) {
            for (std::size_t v = 0; v < V; ++v) {
                const std::int64_t q = BlockWords * b + static_cast<std::int64_t>(v * NW);
                sites[v] = CountAt(pass, at, other, self, q);
                present[v] = hn::LoadU(dw, pass.present + q);
            }
        });
    }
}

#endif

std::int64_t Target() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace ising::batch::kernels::bits
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ising::batch::kernels::bits {

HWY_EXPORT(UpdateBlocks);
HWY_EXPORT(DecideBlock);
HWY_EXPORT(Target);

void updateBlocksVector(const Pass& pass, std::int64_t firstBlock, std::int64_t endBlock, Tally& tally) {
    HWY_DYNAMIC_DISPATCH(UpdateBlocks)(pass, firstBlock, endBlock, tally);
}

std::int32_t decideBlockVector(const Decisions& decisions, const std::uint64_t* spins, const std::uint64_t* a0,
                               const std::uint64_t* a1, const std::uint64_t* a2, const std::uint64_t* present,
                               const std::uint64_t* planes, const Stream& stream, std::uint64_t* flips) {
    return HWY_DYNAMIC_DISPATCH(DecideBlock)(decisions, spins, a0, a1, a2, present, planes, stream, flips);
}

const char* vectorTargetName() { return hwy::TargetName(HWY_DYNAMIC_DISPATCH(Target)()); }

std::vector<std::int64_t> vectorTargets() { return hwy::SupportedAndGeneratedTargets(); }

}  // namespace ising::batch::kernels::bits
#endif
