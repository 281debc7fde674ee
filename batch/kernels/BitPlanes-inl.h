// What every bit checkerboard's vector loops share, whatever the lattice: the
// words of a block of sites drawn from Philox, and the lazy decision of a block's
// trials from them, by the rule of BitCheckerboard.h (included once per
// instruction set, after foreach_target.h, by the files of the vector loops).
#if defined(ISING_BATCH_KERNELS_BIT_PLANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ISING_BATCH_KERNELS_BIT_PLANES_INL_H_
#undef ISING_BATCH_KERNELS_BIT_PLANES_INL_H_
#else
#define ISING_BATCH_KERNELS_BIT_PLANES_INL_H_
#endif

#include <hwy/highway.h>

#include <algorithm>
#include <cstdint>

#include "batch/kernels/BitCheckerboard.h"
#include "batch/kernels/PhiloxLanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace ising::batch::kernels::bits {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR && !HWY_HAVE_SCALABLE

using DW = hn::CappedTag<std::uint64_t, BlockWords>;  // words of sites, and Philox counters
using VW = hn::Vec<DW>;
constexpr std::size_t NW = hn::MaxLanes(DW());
constexpr std::size_t V = BlockWords / NW;  // vectors of words per block
static_assert(NW == 2 || NW == 4 || NW == 8, "a block's plane from whole vectors of counters");

using PlaneMaker = kernels::HWY_NAMESPACE::Philox<DW, PhiloxRounds>;

// Stream counters drawn with the planes: 64 bytes (128 with eight lanes), about
// twice what a block takes at the critical temperature; more are drawn one by one.
constexpr std::size_t StreamDrawn = NW < 4 ? 2 : NW;

// The counters of a block's batch, relative to its first: those of the planes
// (t = 4 d + l: plane d, l = 0..3), then the stream's first. Lanes take them in
// this order, NW at a time.
struct BatchCounters {
    static constexpr std::size_t Planes = 4 * DensePlanes, All = Planes + StreamDrawn;
    alignas(64) std::uint64_t offsets[All];
    constexpr BatchCounters() : offsets() {
        for (std::size_t t = 0; t < All; ++t) offsets[t] = t < Planes ? t : StreamCounter + (t - Planes);
    }
};

// Philox's chains of products for G vectors of counters, Together side by side at a
// time: enough to hide each product's wait. Vectors of two lanes take three at a
// time (ten would spill their 16 registers); wider ones all of a block's (on AVX2
// five, about 5 % faster than three although they spill some).
template <std::size_t G, std::size_t Start, class D>
HWY_INLINE void WordsInGroups(const PlaneMaker& philox, D dw, const hn::Vec<D> (&n)[G], hn::Vec<D> (&v0)[G],
                              hn::Vec<D> (&v1)[G], hn::Vec<D> (&v2)[G], hn::Vec<D> (&v3)[G]) {
    constexpr std::size_t Together = hn::MaxLanes(D()) == 2 ? 3 : G;
    if constexpr (Start < G) {
        constexpr std::size_t K = Start + Together <= G ? Together : G - Start;
        hn::Vec<D> m[K], w0[K], w1[K], w2[K], w3[K];
        for (std::size_t k = 0; k < K; ++k) m[k] = n[Start + k];
        philox.words(dw, m, w0, w1, w2, w3);
        for (std::size_t k = 0; k < K; ++k) {
            v0[Start + k] = w0[k], v1[Start + k] = w1[k];
            v2[Start + k] = w2[k], v3[Start + k] = w3[k];
        }
        WordsInGroups<G, Start + K>(philox, dw, n, v0, v1, v2, v3);
    }
}

// A block's planes and the first counters of its stream from Philox (the block's
// first counter is n0), their chains of products side by side. A vector of eight
// lanes holds the counters of two planes, one of two lanes half a plane's. (A
// template on the word tag, so that only the branch of this width is compiled.)
template <class D = DW>
HWY_INLINE void DrawBatch(const PlaneMaker& philox, std::uint32_t n0, hn::Vec<D> (&planes)[DensePlanes][V],
                          Stream& stream) {
    static_assert(BatchCounters::Planes % NW == 0 && StreamDrawn % NW == 0, "whole vectors of counters");
    constexpr std::size_t Q = BatchCounters::All / NW, QP = BatchCounters::Planes / NW;  // vectors of counters
    static constexpr BatchCounters counters;
    const D dw;
    const hn::Repartition<std::uint32_t, D> d32;
    hn::Vec<D> n[Q], v0[Q], v1[Q], v2[Q], v3[Q];
    const auto first = hn::Set(dw, std::uint64_t{n0});
    for (std::size_t q = 0; q < Q; ++q) n[q] = hn::Add(first, hn::Load(dw, counters.offsets + q * NW));
    WordsInGroups<Q, 0>(philox, dw, n, v0, v1, v2, v3);
    // Word x0 in the low half and x1 in the high half of a lane.
    const auto join = [&](hn::Vec<D> lowWord, hn::Vec<D> highWord) {
        return hn::BitCast(dw, hn::OddEven(hn::BitCast(d32, hn::ShiftLeft<32>(highWord)), hn::BitCast(d32, lowWord)));
    };
    for (std::size_t q = 0; q < QP; ++q) {
        const hn::Vec<D> low = join(v0[q], v1[q]), high = join(v2[q], v3[q]);  // words l and 4 + l
        if constexpr (hn::MaxLanes(D()) == 8) {
            planes[2 * q][0] = hn::ConcatLowerLower(dw, high, low);
            planes[2 * q + 1][0] = hn::ConcatUpperUpper(dw, high, low);
        } else if constexpr (hn::MaxLanes(D()) == 4) {
            planes[q][0] = low;
            planes[q][1] = high;
        } else {
            planes[q / 2][q % 2] = low;
            planes[q / 2][2 + q % 2] = high;
        }
    }
    for (std::size_t q = QP; q < Q; ++q)
        hn::StoreInterleaved2(join(v0[q], v1[q]), join(v2[q], v3[q]), dw, stream.words + 2 * NW * (q - QP));
    stream.counters = static_cast<std::int32_t>(StreamDrawn);
}

// The counters of a block whose sites all lie in its first two words (a colour of
// at most 128 sites, or a colour's last block): the planes of those words alone
// (t = 4 d and 4 d + 1), then the stream's first, as in BatchCounters.
struct NarrowCounters {
    static constexpr std::size_t Planes = 2 * DensePlanes, All = Planes + StreamDrawn;
    alignas(64) std::uint64_t offsets[All];
    constexpr NarrowCounters() : offsets() {
        for (std::size_t t = 0; t < All; ++t)
            offsets[t] = t < Planes ? 4 * (t / 2) + t % 2 : StreamCounter + (t - Planes);
    }
};

// DrawBatch for such a block: the same words where it has sites, with half the
// planes' counters. The lanes of the words without sites hold other words.
// (Out of line: a large lattice never calls it, and its block loop stays small.)
template <class D = DW>
HWY_NOINLINE void DrawNarrow(const PlaneMaker& philox, std::uint32_t n0, hn::Vec<D> (&planes)[DensePlanes][V],
                             Stream& stream) {
    static_assert(NarrowCounters::Planes % NW == 0, "whole vectors of counters");
    constexpr std::size_t Q = NarrowCounters::All / NW, QP = NarrowCounters::Planes / NW;
    static constexpr NarrowCounters counters;
    const D dw;
    const hn::Repartition<std::uint32_t, D> d32;
    hn::Vec<D> n[Q], v0[Q], v1[Q], v2[Q], v3[Q];
    const auto first = hn::Set(dw, std::uint64_t{n0});
    for (std::size_t q = 0; q < Q; ++q) n[q] = hn::Add(first, hn::Load(dw, counters.offsets + q * NW));
    WordsInGroups<Q, 0>(philox, dw, n, v0, v1, v2, v3);
    const auto join = [&](hn::Vec<D> lowWord, hn::Vec<D> highWord) {
        return hn::BitCast(dw, hn::OddEven(hn::BitCast(d32, hn::ShiftLeft<32>(highWord)), hn::BitCast(d32, lowWord)));
    };
    // Plane d's words 0 and 1 at 2 d and 2 d + 1, room after them for whole vectors.
    alignas(64) std::uint64_t joined[NarrowCounters::Planes + BlockWords] = {};
    for (std::size_t q = 0; q < QP; ++q) hn::Store(join(v0[q], v1[q]), dw, joined + q * NW);
    for (std::int32_t d = 0; d < DensePlanes; ++d)
        for (std::size_t v = 0; v < V; ++v) planes[d][v] = hn::LoadU(dw, joined + 2 * d + v * NW);
    for (std::size_t q = QP; q < Q; ++q)
        hn::StoreInterleaved2(join(v0[q], v1[q]), join(v2[q], v3[q]), dw, stream.words + 2 * NW * (q - QP));
    stream.counters = static_cast<std::int32_t>(StreamDrawn);
}

// The word source of one pass (its sweep, keyed with the point's seed).
HWY_INLINE PlaneMaker MakerOf(std::uint64_t sweep, std::uint64_t key) {
    return PlaneMaker(DW(), static_cast<std::uint32_t>(sweep), static_cast<std::uint32_t>(sweep >> 32),
                      static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(key >> 32));
}

// The first counter of block b of colour c, B blocks a colour.
HWY_INLINE std::uint32_t FirstCounter(std::int32_t colour, std::int64_t blocks, std::int64_t b) {
    return static_cast<std::uint32_t>(BlockCounters * (colour * blocks + b));
}

// A vector's sites with their spins and the three bits of a, any number of
// neighbours: the one-hot mask of a class from the bits.
struct CountedSites {
    VW s, a0, a1, a2;

    HWY_INLINE VW of(const Decisions::Class& c) const {
        VW is = (c.a & 1) != 0 ? a0 : hn::Not(a0);
        is = hn::And(is, (c.a & 2) != 0 ? a1 : hn::Not(a1));
        is = hn::And(is, (c.a & 4) != 0 ? a2 : hn::Not(a2));
        if (c.spins == Decisions::Spins::Up) return hn::And(is, s);
        if (c.spins == Decisions::Spins::Down) return hn::AndNot(s, is);
        return is;
    }
};

// Bits of x at mask's ones, side by side from bit 0, and the reverse.
HWY_INLINE std::uint64_t Gather(std::uint64_t x, std::uint64_t mask) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
    return _pext_u64(x, mask);
#else
    std::uint64_t result = 0;
    for (std::uint64_t out = 1; mask != 0; mask &= mask - 1, out <<= 1)
        if ((x & mask & (~mask + 1)) != 0) result |= out;
    return result;
#endif
}
HWY_INLINE std::uint64_t Scatter(std::uint64_t x, std::uint64_t mask) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
    return _pdep_u64(x, mask);
#else
    std::uint64_t result = 0;
    for (std::uint64_t in = 1; mask != 0; mask &= mask - 1, in <<= 1)
        if ((x & in) != 0) result |= mask & (~mask + 1);
    return result;
#endif
}

// Bits p .. p + 63 of a string of words, and the same written (or-ed) there.
HWY_INLINE std::uint64_t BitsAt(const std::uint64_t* words, std::int64_t p) {
    const int shift = static_cast<int>(p & 63);
    return words[p >> 6] >> shift | (words[(p >> 6) + 1] << 1) << (63 - shift);
}
HWY_INLINE void PutAt(std::uint64_t* words, std::int64_t p, std::uint64_t bits) {
    const int shift = static_cast<int>(p & 63);
    words[p >> 6] |= bits << shift;
    words[(p >> 6) + 1] |= (bits >> 1) >> (63 - shift);
}

// What the planes of a block leave: its undecided sites, the lazy classes' masks,
// and the stream drawn with the planes.
struct Left {
    VW undecided[V], masks[V][Decisions::MaxClasses];
    Stream stream;
    bool any = false;
};

// The flips of a block's V vectors: the always accepted classes at once, then, if a
// lazily decided site is there, with the planes (draw(planes, stream) draws them and
// the stream's first counters). At each plane a site whose bound's bit differs from
// its number's is decided: it flips when the bound's bit is 1 (u < bound).
template <class Sites, class Draw>
HWY_INLINE void DecidePlanes(const Decisions& table, const Sites (&sites)[V], const VW (&present)[V],
                             VW (&flips)[V], Left& left, Draw&& draw) {
    const DW dw;
    VW(&undecided)[V] = left.undecided;
    for (std::size_t v = 0; v < V; ++v) {
        flips[v] = hn::Zero(dw);
        for (std::int32_t k = 0; k < table.always; ++k) flips[v] = hn::Or(flips[v], sites[v].of(table.alwaysClasses[k]));
        flips[v] = hn::And(flips[v], present[v]);
        undecided[v] = hn::Zero(dw);
        for (std::int32_t k = 0; k < table.lazy; ++k) {
            left.masks[v][k] = sites[v].of(table.lazyClasses[k]);
            undecided[v] = hn::Or(undecided[v], left.masks[v][k]);
        }
        undecided[v] = hn::And(undecided[v], present[v]);
    }
    const auto anyUndecided = [&] {
        VW any = undecided[0];
        for (std::size_t v = 1; v < V; ++v) any = hn::Or(any, undecided[v]);
        return !hn::AllTrue(dw, hn::Eq(any, hn::Zero(dw)));
    };
    left.any = false;
    if (!anyUndecided()) return;
    VW planes[DensePlanes][V];
    draw(planes, left.stream);
    for (std::int32_t d = 0; d < DensePlanes; ++d)
        for (std::size_t v = 0; v < V; ++v) {
            VW bound = hn::Zero(dw);
            for (std::int32_t k = 0; k < table.lazy; ++k)
                bound = hn::Or(bound, hn::And(left.masks[v][k], hn::Set(dw, table.planeBits[k][d])));
            const VW r = planes[d][v];
            flips[v] = hn::Or(flips[v], hn::AndNot(r, hn::And(undecided[v], bound)));
            undecided[v] = hn::AndNot(hn::Xor(bound, r), undecided[v]);
        }
    left.any = anyUndecided();
}

// The sites the planes left undecided, drawn together side by side in the order of
// the block's bits (in G = ceil(n / 64) words), decided plane by plane with the
// stream's bits (G words a plane) (more(stream)
// draws its next counter); their flips go to apply(w, flips of word w), their
// counts into the tally. Scalar work, apart from the vectors': the next block's
// vectors need nothing of it. Returns the stream's planes taken.
template <class Sites, class More, class Apply>
HWY_INLINE std::int32_t DecideRest(const Decisions& table, const Sites (&sites)[V], Left& left, More&& more,
                                   Tally& tally, Apply&& apply) {
    const DW dw;
    Stream& stream = left.stream;
    alignas(64) std::uint64_t open[BlockWords], spins[BlockWords], a0[BlockWords], a1[BlockWords], a2[BlockWords];
    for (std::size_t v = 0; v < V; ++v) {
        hn::Store(left.undecided[v], dw, open + v * NW);
        hn::Store(sites[v].s, dw, spins + v * NW);
        hn::Store(sites[v].a0, dw, a0 + v * NW);
        if (table.restUses & 6) {
            hn::Store(sites[v].a1, dw, a1 + v * NW);
            hn::Store(sites[v].a2, dw, a2 + v * NW);
        }
    }
    std::int64_t offsets[BlockWords], n = 0;
    for (std::size_t w = 0; w < BlockWords; ++w) {
        offsets[w] = n;
        n += hwy::PopCount(open[w]);
    }
    std::int32_t m = 0;
    if (n < 64) {
        // Nearly always (at the critical temperature about 28): one word, kept in
        // registers. The sites' bits side by side, those that tell the lazy classes
        // apart alone (without a field a0), and each class's sites from them.
        const std::uint64_t all = (std::uint64_t{1} << n) - 1;
        const auto gather = [&](const std::uint64_t(&words)[BlockWords]) {
            std::uint64_t side = 0;
            for (std::size_t w = 0; w < BlockWords; ++w) side |= Gather(words[w], open[w]) << offsets[w];
            return side;
        };
        const std::uint64_t g0 = table.restUses & 1 ? gather(a0) : 0, g1 = table.restUses & 2 ? gather(a1) : 0,
                            g2 = table.restUses & 4 ? gather(a2) : 0, gs = table.restUses & 8 ? gather(spins) : 0;
        std::uint64_t kinds[Decisions::MaxClasses];
        for (std::int32_t k = 0; k < table.lazy; ++k) {
            const Decisions::Class& c = table.lazyClasses[k];
            std::uint64_t kind = all & (c.a & 1 ? g0 : ~g0) & (c.a & 2 ? g1 : ~g1) & (c.a & 4 ? g2 : ~g2);
            if (c.spins == Decisions::Spins::Up) kind &= gs;
            if (c.spins == Decisions::Spins::Down) kind &= ~gs;
            kinds[k] = kind;
        }
        std::uint64_t still = all, decided = 0;
        // Two lazy classes (without a field, and at most temperatures) hold every
        // undecided site between them: the bound's bit is the first's unless the
        // site is of the second.
        const bool two = table.lazy == 2;
        const auto plane = [&](std::int32_t d) {
            const std::uint64_t r = stream.words[d - DensePlanes];
            std::uint64_t bound = 0;
            if (two) {
                bound = table.planeBits[0][d] ^ (kinds[1] & (table.planeBits[0][d] ^ table.planeBits[1][d]));
            } else {
                for (std::int32_t k = 0; k < table.lazy; ++k) bound |= kinds[k] & table.planeBits[k][d];
            }
            m += still != 0;
            decided |= ~r & still & bound;
            still &= ~(bound ^ r);
        };
        // A fixed number of planes first, with no branch on the bits: a branch that
        // went either way would cost more than the planes.
        constexpr std::int32_t Fixed = 8;
        while (Fixed > 2 * stream.counters) more(stream);
        for (std::int32_t d = DensePlanes; d < DensePlanes + Fixed; ++d) plane(d);
        for (std::int32_t d = DensePlanes + Fixed; still != 0 && d < 32; ++d) {
            while (d - DensePlanes >= 2 * stream.counters) more(stream);
            plane(d);
        }
        tally.flips += hwy::PopCount(decided);
        for (std::int32_t k = 0; k < table.lazy; ++k)
            tally.disagreeing += table.lazyClasses[k].a * static_cast<std::int64_t>(hwy::PopCount(decided & kinds[k]));
        for (std::size_t w = 0; w < BlockWords; ++w) {
            const std::uint64_t f = Scatter(decided >> offsets[w], open[w]);
            tally.up += hwy::PopCount(f & spins[w]);
            apply(w, f);
        }
    } else {
        alignas(64) std::uint64_t classes[Decisions::MaxClasses][BlockWords];
        for (std::size_t v = 0; v < V; ++v)
            for (std::int32_t k = 0; k < table.lazy; ++k) hn::Store(left.masks[v][k], dw, classes[k] + v * NW);
        std::uint64_t kinds[Decisions::MaxClasses][BlockWords + 1], still[BlockWords + 1], decided[BlockWords + 1] = {};
        for (std::int32_t k = 0; k < table.lazy; ++k) {
            std::fill(kinds[k], kinds[k] + BlockWords + 1, 0);
            for (std::size_t w = 0; w < BlockWords; ++w) PutAt(kinds[k], offsets[w], Gather(classes[k][w], open[w]));
        }
        const std::int64_t chunks = (n + 63) >> 6;
        for (std::int64_t g = 0; g < chunks; ++g)
            still[g] = 64 * (g + 1) <= n ? ~std::uint64_t{0} : (std::uint64_t{1} << (n & 63)) - 1;
        for (bool any = true; any && m < 32 - DensePlanes; ++m) {
            const std::int64_t start = m * chunks;  // in words
            while (start + chunks > 2 * stream.counters) more(stream);
            any = false;
            for (std::int64_t g = 0; g < chunks; ++g) {
                const std::uint64_t r = stream.words[start + g];
                std::uint64_t bound = 0;
                for (std::int32_t k = 0; k < table.lazy; ++k)
                    bound |= kinds[k][g] & table.planeBits[k][DensePlanes + m];
                decided[g] |= ~r & still[g] & bound;
                still[g] &= ~(bound ^ r);
                any |= still[g] != 0;
            }
        }
        for (std::size_t w = 0; w < BlockWords; ++w) {
            const std::uint64_t f = Scatter(BitsAt(decided, offsets[w]), open[w]);
            tally.flips += hwy::PopCount(f);
            tally.up += hwy::PopCount(f & spins[w]);
            for (std::int32_t k = 0; k < table.lazy; ++k)
                tally.disagreeing += table.lazyClasses[k].a * static_cast<std::int64_t>(hwy::PopCount(f & classes[k][w]));
            apply(w, f);
        }
    }
    return m;
}

// The decisions of one block's words with the words given, as decideBlockVector
// describes.
HWY_INLINE std::int32_t DecideGivenWords(const Decisions& decisions, const std::uint64_t* spins,
                                         const std::uint64_t* a0, const std::uint64_t* a1, const std::uint64_t* a2,
                                         const std::uint64_t* present, const std::uint64_t* planes,
                                         const Stream& given, std::uint64_t* flips) {
    const DW dw;
    const Decisions& table = decisions;
    CountedSites sites[V];
    VW there[V], result[V];
    for (std::size_t v = 0; v < V; ++v) {
        sites[v] = {hn::LoadU(dw, spins + v * NW), hn::LoadU(dw, a0 + v * NW), hn::LoadU(dw, a1 + v * NW),
                    hn::LoadU(dw, a2 + v * NW)};
        there[v] = hn::LoadU(dw, present + v * NW);
    }
    Left left;
    DecidePlanes(table, sites, there, result, left, [&](VW(&r)[DensePlanes][V], Stream& stream) {
        for (std::int32_t d = 0; d < DensePlanes; ++d)
            for (std::size_t v = 0; v < V; ++v) r[d][v] = hn::LoadU(dw, planes + BlockWords * d + v * NW);
        // The given stream, its first counters as if drawn with the planes.
        std::copy(given.words, given.words + 2 * StreamDrawn, stream.words);
        stream.counters = static_cast<std::int32_t>(StreamDrawn);
    });
    for (std::size_t v = 0; v < V; ++v) hn::StoreU(result[v], dw, flips + v * NW);
    if (!left.any) return 0;
    Tally unused;
    return DecideRest(
        table, sites, left,
        [&](Stream& stream) {
            const std::int32_t j = stream.counters++;
            stream.words[2 * j] = given.words[2 * j];
            stream.words[2 * j + 1] = given.words[2 * j + 1];
        },
        unused, [&](std::size_t w, std::uint64_t f) { flips[w] |= f; });
}

#endif

}  // namespace HWY_NAMESPACE
}  // namespace ising::batch::kernels::bits
HWY_AFTER_NAMESPACE();

#endif  // include guard
