// The bit lattice's checkerboard with Google Highway, compiled once per instruction
// set (foreach_target.h) and picked at run time. A vector holds up to eight words
// of one colour; a block of eight words (512 sites) shares its plane words' Philox
// counters and its lazy comparison. Lattice and decisions are those of
// updateBlocksScalar, bit for bit.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "batch/kernels/BitCheckerboardVector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "batch/kernels/BitCheckerboard.h"
#include "batch/kernels/PhiloxLanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace ising::batch::kernels::bits {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using Class = Decisions::Class;
using Spins = Decisions::Spins;
using LazyTable = Decisions;

#if HWY_TARGET == HWY_SCALAR || HWY_HAVE_SCALABLE
// Highway's one-lane fallback and vectors of a length known only at run time take
// the plain loop.
void UpdateBlocks(const Pass& pass, std::int64_t firstBlock, std::int64_t endBlock, Tally& tally) {
    updateBlocksScalar(pass, firstBlock, endBlock, tally);
}
void DecideBlock(const Decisions& decisions, const std::uint64_t* spins, const std::uint64_t* a0,
                 const std::uint64_t* a1, const std::uint64_t* a2, const std::uint64_t* present,
                 const std::uint64_t* planes, std::uint64_t* flips) {
    for (std::int32_t w = 0; w < BlockWords; ++w) {
        flips[w] = 0;
        for (std::int32_t bit = 0; bit < 64; ++bit) {
            if (((present[w] >> bit) & 1u) == 0) continue;
            const std::int32_t s = ((spins[w] >> bit) & 1u) != 0 ? 1 : -1;
            const auto a = static_cast<std::int32_t>(((a0[w] >> bit) & 1u) + 2 * ((a1[w] >> bit) & 1u) +
                                                     4 * ((a2[w] >> bit) & 1u));
            std::uint64_t u = 0;
            for (std::int32_t d = 0; d < Planes; ++d) u |= ((planes[BlockWords * d + w] >> bit) & 1u) << (31 - d);
            if (u < decisions.bound[Decisions::index(s, a)]) flips[w] |= std::uint64_t{1} << bit;
        }
    }
}
void DrawEveryPlane(const Pass&, std::int64_t, std::int64_t, std::uint64_t*) {}
#else

using DW = hn::CappedTag<std::uint64_t, BlockWords>;  // words of sites, and Philox counters
using VW = hn::Vec<DW>;
constexpr std::size_t NW = hn::MaxLanes(DW());
constexpr std::size_t V = BlockWords / NW;  // vectors of words per block
static_assert(NW == 2 || NW == 4 || NW == 8, "a block's plane from whole vectors of counters");

using PlaneMaker = kernels::HWY_NAMESPACE::Philox<DW, PhiloxRounds>;

// The counters of P planes of a block, relative to its first: counter t = 4 p + l
// (plane p, l = 0..3) is 32 l + p. Lanes take them in this order, NW at a time.
template <std::size_t P>
struct PlaneCounters {
    alignas(64) std::uint64_t offsets[4 * P];
    constexpr PlaneCounters() : offsets() {
        for (std::size_t t = 0; t < 4 * P; ++t) offsets[t] = 32 * (t % 4) + t / 4;
    }
};

// Planes d .. d + P - 1 of a block's words from Philox (the block's first counter is
// n0 + d), their chains of products side by side. A vector of eight lanes holds the
// counters of two planes, one of two lanes half a plane's. Planes past the last are
// made and not used. (A template on the word tag, so that only the branch of this
// width is compiled.)
template <std::size_t P, class D = DW>
HWY_INLINE void DrawPlanes(const PlaneMaker& philox, std::uint32_t n0, std::int32_t d, hn::Vec<D> (&planes)[P][V]) {
    static_assert(4 * P % NW == 0, "whole vectors of counters");
    constexpr std::size_t Q = 4 * P / NW;  // vectors of counters
    static constexpr PlaneCounters<P> counters;
    const D dw;
    const hn::Repartition<std::uint32_t, D> d32;
    hn::Vec<D> n[Q], v0[Q], v1[Q], v2[Q], v3[Q];
    const auto first = hn::Set(dw, std::uint64_t{n0} + static_cast<std::uint32_t>(d));
    for (std::size_t q = 0; q < Q; ++q) n[q] = hn::Add(first, hn::Load(dw, counters.offsets + q * NW));
    philox.words(dw, n, v0, v1, v2, v3);
    // Word x0 in the low half and x1 in the high half of a lane.
    const auto join = [&](hn::Vec<D> lowWord, hn::Vec<D> highWord) {
        return hn::BitCast(dw, hn::OddEven(hn::BitCast(d32, hn::ShiftLeft<32>(highWord)), hn::BitCast(d32, lowWord)));
    };
    for (std::size_t q = 0; q < Q; ++q) {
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
}

// Planes drawn at once: nearly every block of a lattice near T_c with undecided
// sites needs more than the first batch, and drawing few planes at a time would
// wait on each plane's chain of products.
constexpr std::size_t FirstPlanes = 8, LaterPlanes = 2;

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

// The flips of a block's V vectors: the always accepted classes at once, then plane
// by plane (planes(d, r) gives planes d, d + 1, ... for each of r's) while a lazily decided site is undecided.
// At each plane a site whose bound's bit differs from its number's is decided: it
// flips when the bound's bit is 1 (u < bound). After the last plane drawn (bit 1)
// the undecided sites have u >= bound - 1 with the bound even, so u >= bound.
template <class Planes>
HWY_INLINE void Decide(const LazyTable& table, const Counted (&sites)[V], const VW (&present)[V], VW (&flips)[V],
                       Planes&& planes) {
    const DW dw;
    VW undecided[V], masks[V][10];
    for (std::size_t v = 0; v < V; ++v) {
        flips[v] = hn::Zero(dw);
        for (std::int32_t k = 0; k < table.always; ++k) flips[v] = hn::Or(flips[v], sites[v].of(table.alwaysClasses[k]));
        flips[v] = hn::And(flips[v], present[v]);
        undecided[v] = hn::Zero(dw);
        for (std::int32_t k = 0; k < table.lazy; ++k) {
            masks[v][k] = sites[v].of(table.lazyClasses[k]);
            undecided[v] = hn::Or(undecided[v], masks[v][k]);
        }
        undecided[v] = hn::And(undecided[v], present[v]);
    }
    const auto decideWith = [&](const VW(&r)[V], std::int32_t d) {
        for (std::size_t v = 0; v < V; ++v) {
            VW bound = hn::Zero(dw);
            for (std::int32_t k = 0; k < table.lazy; ++k)
                bound = hn::Or(bound, hn::And(masks[v][k], hn::Set(dw, table.planeBits[k][d])));
            flips[v] = hn::Or(flips[v], hn::AndNot(r[v], hn::And(undecided[v], bound)));
            undecided[v] = hn::AndNot(hn::Xor(bound, r[v]), undecided[v]);
        }
    };
    const auto anyUndecided = [&] {
        VW any = undecided[0];
        for (std::size_t v = 1; v < V; ++v) any = hn::Or(any, undecided[v]);
        return !hn::AllTrue(dw, hn::Eq(any, hn::Zero(dw)));
    };
    for (std::int32_t d = 0; d < bits::Planes && anyUndecided();) {
        if (d == 0) {
            VW r[FirstPlanes][V];
            planes(d, r);
            for (std::size_t p = 0; p < FirstPlanes; ++p, ++d) decideWith(r[p], d);
        } else {
            VW r[LaterPlanes][V];
            planes(d, r);
            for (std::size_t p = 0; p < LaterPlanes && d < bits::Planes; ++p, ++d) decideWith(r[p], d);
        }
    }
}

void DecideBlock(const Decisions& decisions, const std::uint64_t* spins, const std::uint64_t* a0,
                 const std::uint64_t* a1, const std::uint64_t* a2, const std::uint64_t* present,
                 const std::uint64_t* planes, std::uint64_t* flips) {
    const DW dw;
    const LazyTable& table = decisions;
    Counted sites[V];
    VW there[V], result[V];
    for (std::size_t v = 0; v < V; ++v) {
        sites[v] = {hn::LoadU(dw, spins + v * NW), hn::LoadU(dw, a0 + v * NW), hn::LoadU(dw, a1 + v * NW),
                    hn::LoadU(dw, a2 + v * NW)};
        there[v] = hn::LoadU(dw, present + v * NW);
    }
    Decide(table, sites, there, result, [&]<std::size_t P>(std::int32_t d, VW(&r)[P][V]) {
        for (std::size_t p = 0; p < P; ++p)
            for (std::size_t v = 0; v < V; ++v)
                r[p][v] = d + static_cast<std::int32_t>(p) < Planes
                              ? hn::LoadU(dw, planes + BlockWords * (d + static_cast<std::int32_t>(p)) + v * NW)
                              : hn::Zero(dw);
    });
    for (std::size_t v = 0; v < V; ++v) hn::StoreU(result[v], dw, flips + v * NW);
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

// The sites of the vector at word q, their bits of a.
HWY_INLINE Counted CountAt(const Pass& pass, const Geometry& at, const std::uint64_t* other,
                           const std::uint64_t* self, std::int64_t q) {
    const DW dw;
    const VW s = hn::LoadU(dw, self + q);
    const VW even = hn::LoadU(dw, pass.evenRows + q);
    const VW starts = hn::LoadU(dw, pass.rowStarts + q), ends = hn::LoadU(dw, pass.rowEnds + q);
    VW side = hn::Or(hn::And(even, at.left.at(other, q)), hn::AndNot(even, at.right.at(other, q)));
    side = hn::Or(hn::AndNot(hn::Or(starts, ends), side),
                  hn::Or(hn::And(starts, at.acrossStart.at(other, q)), hn::And(ends, at.acrossEnd.at(other, q))));
    const VW dUp = hn::Xor(at.up.at(other, q), s), dDown = hn::Xor(at.down.at(other, q), s);
    const VW dSame = hn::Xor(at.same.at(other, q), s), dSide = hn::Xor(side, s);
    const VW s1 = hn::Xor(dUp, dDown), c1 = hn::And(dUp, dDown);
    const VW s2 = hn::Xor(dSame, dSide), c2 = hn::And(dSame, dSide);
    const VW c3 = hn::And(s1, s2);
    return {s, hn::Xor(s1, s2), hn::Or(hn::Xor(c1, c2), c3), hn::And(c1, c2)};
}

HWY_INLINE PlaneMaker MakerOf(const Pass& pass) {
    return PlaneMaker(DW(), static_cast<std::uint32_t>(pass.sweep), static_cast<std::uint32_t>(pass.sweep >> 32),
                      static_cast<std::uint32_t>(pass.key), static_cast<std::uint32_t>(pass.key >> 32));
}

// The first counter of block b (plane 0, l = 0).
HWY_INLINE std::uint32_t FirstCounter(const Pass& pass, std::int64_t blocks, std::int64_t b) {
    return static_cast<std::uint32_t>(32 * 4 * (pass.colour * blocks + b));
}

void UpdateBlocks(const Pass& pass, std::int64_t firstBlock, std::int64_t endBlock, Tally& tally) {
    const DW dw;
    BitLattice& lattice = *pass.lattice;
    const std::uint64_t* const other = lattice.colour(1 - pass.colour);
    std::uint64_t* const self = lattice.colour(pass.colour);
    const std::int64_t blocks = (lattice.colourWords() + BlockWords - 1) / BlockWords;
    const PlaneMaker philox = MakerOf(pass);
    const LazyTable& table = *pass.decisions;
    const Geometry at(lattice.rowWidth());
    VW flipCount = hn::Zero(dw), upCount = hn::Zero(dw), disagreeing = hn::Zero(dw);
    for (std::int64_t b = firstBlock; b < endBlock; ++b) {
        const std::int64_t q0 = BlockWords * b;
        Counted sites[V];
        VW present[V], flips[V];
        for (std::size_t v = 0; v < V; ++v) {
            const std::int64_t q = q0 + static_cast<std::int64_t>(v * NW);
            sites[v] = CountAt(pass, at, other, self, q);
            present[v] = hn::LoadU(dw, pass.present + q);
        }
        const std::uint32_t n0 = FirstCounter(pass, blocks, b);
        Decide(table, sites, present, flips,
               [&]<std::size_t P>(std::int32_t d, VW(&r)[P][V]) { DrawPlanes<P>(philox, n0, d, r); });
        for (std::size_t v = 0; v < V; ++v) {
            const VW f = flips[v];
            hn::StoreU(hn::Xor(sites[v].s, f), dw, self + q0 + static_cast<std::int64_t>(v * NW));
            flipCount = hn::Add(flipCount, hn::PopulationCount(f));
            upCount = hn::Add(upCount, hn::PopulationCount(hn::And(f, sites[v].s)));
            const VW a = hn::Add(hn::PopulationCount(hn::And(f, sites[v].a0)),
                                 hn::Add(hn::ShiftLeft<1>(hn::PopulationCount(hn::And(f, sites[v].a1))),
                                         hn::ShiftLeft<2>(hn::PopulationCount(hn::And(f, sites[v].a2)))));
            disagreeing = hn::Add(disagreeing, a);
        }
    }
    const auto total = [&](VW v) { return static_cast<std::int64_t>(hn::GetLane(hn::SumOfLanes(dw, v))); };
    tally.flips += total(flipCount);
    tally.up += total(upCount);
    tally.disagreeing += total(disagreeing);
}

void DrawEveryPlane(const Pass& pass, std::int64_t firstBlock, std::int64_t endBlock, std::uint64_t* sink) {
    const DW dw;
    const std::int64_t blocks = (pass.lattice->colourWords() + BlockWords - 1) / BlockWords;
    const PlaneMaker philox = MakerOf(pass);
    VW sum = hn::Zero(dw);
    for (std::int64_t b = firstBlock; b < endBlock; ++b) {
        const std::uint32_t n0 = FirstCounter(pass, blocks, b);
        for (std::int32_t d = 0; d < Planes; d += 2) {
            VW r[2][V];
            DrawPlanes<2>(philox, n0, d, r);
            for (std::size_t v = 0; v < V; ++v) sum = hn::Xor3(sum, r[0][v], r[1][v]);
        }
    }
    hn::StoreU(sum, dw, sink);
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
HWY_EXPORT(DrawEveryPlane);
HWY_EXPORT(Target);

void updateBlocksVector(const Pass& pass, std::int64_t firstBlock, std::int64_t endBlock, Tally& tally) {
    HWY_DYNAMIC_DISPATCH(UpdateBlocks)(pass, firstBlock, endBlock, tally);
}

void decideBlockVector(const Decisions& decisions, const std::uint64_t* spins, const std::uint64_t* a0,
                       const std::uint64_t* a1, const std::uint64_t* a2, const std::uint64_t* present,
                       const std::uint64_t* planes, std::uint64_t* flips) {
    HWY_DYNAMIC_DISPATCH(DecideBlock)(decisions, spins, a0, a1, a2, present, planes, flips);
}

void drawPlanesVector(const Pass& pass, std::int64_t firstBlock, std::int64_t endBlock, std::uint64_t* sink) {
    HWY_DYNAMIC_DISPATCH(DrawEveryPlane)(pass, firstBlock, endBlock, sink);
}

const char* vectorTargetName() { return hwy::TargetName(HWY_DYNAMIC_DISPATCH(Target)()); }

std::vector<std::int64_t> vectorTargets() { return hwy::SupportedAndGeneratedTargets(); }

}  // namespace ising::batch::kernels::bits
#endif
