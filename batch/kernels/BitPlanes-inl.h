// What every bit checkerboard's vector loops share, whatever the lattice: the
// plane words of a block of sites drawn from Philox, and the lazy decision of a
// block's trials from them (included once per instruction set, after
// foreach_target.h, by the files of the vector loops).
//
// Plane words: block b of colour c (B blocks per colour), plane d, counter
// l = 0..3 is Philox4x32-R with key (seed low, seed high) and counter
// (sweep low, 32 (4 (c B + b) + l) + d, sweep high, 0); its words x0 | x1 << 32
// are plane d of the block's word l and x2 | x3 << 32 of word 4 + l.
#if defined(ISING_BATCH_KERNELS_BIT_PLANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ISING_BATCH_KERNELS_BIT_PLANES_INL_H_
#undef ISING_BATCH_KERNELS_BIT_PLANES_INL_H_
#else
#define ISING_BATCH_KERNELS_BIT_PLANES_INL_H_
#endif

#include <hwy/highway.h>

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

// The word source of one pass (its sweep, keyed with the point's seed).
HWY_INLINE PlaneMaker MakerOf(std::uint64_t sweep, std::uint64_t key) {
    return PlaneMaker(DW(), static_cast<std::uint32_t>(sweep), static_cast<std::uint32_t>(sweep >> 32),
                      static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(key >> 32));
}

// The first counter of block b of colour c (plane 0, l = 0), B blocks a colour.
HWY_INLINE std::uint32_t FirstCounter(std::int32_t colour, std::int64_t blocks, std::int64_t b) {
    return static_cast<std::uint32_t>(32 * 4 * (colour * blocks + b));
}

// Planes drawn at once: nearly every block of a lattice near T_c with undecided
// sites needs more than the first batch, and drawing few planes at a time would
// wait on each plane's chain of products.
constexpr std::size_t FirstPlanes = 8, LaterPlanes = 2;

// The flips of a block's V vectors: the always accepted classes at once, then plane
// by plane (planes(d, r) gives planes d, d + 1, ... for each of r's) while a lazily
// decided site is undecided. Sites::of(class) gives a vector's sites of a class.
// At each plane a site whose bound's bit differs from its number's is decided: it
// flips when the bound's bit is 1 (u < bound). After the last plane drawn (bit 1)
// the undecided sites have u >= bound - 1 with the bound even, so u >= bound.
template <class Sites, class Planes>
HWY_INLINE void Decide(const Decisions& table, const Sites (&sites)[V], const VW (&present)[V], VW (&flips)[V],
                       Planes&& planes) {
    const DW dw;
    VW undecided[V], masks[V][Decisions::MaxClasses];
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

// The decisions of one block's words with the plane words given (planes[8 d + w]),
// as decideBlockVector describes.
HWY_INLINE void DecideGivenPlanes(const Decisions& decisions, const std::uint64_t* spins, const std::uint64_t* a0,
                                  const std::uint64_t* a1, const std::uint64_t* a2, const std::uint64_t* present,
                                  const std::uint64_t* planes, std::uint64_t* flips) {
    const DW dw;
    CountedSites sites[V];
    VW there[V], result[V];
    for (std::size_t v = 0; v < V; ++v) {
        sites[v] = {hn::LoadU(dw, spins + v * NW), hn::LoadU(dw, a0 + v * NW), hn::LoadU(dw, a1 + v * NW),
                    hn::LoadU(dw, a2 + v * NW)};
        there[v] = hn::LoadU(dw, present + v * NW);
    }
    Decide(decisions, sites, there, result, [&]<std::size_t P>(std::int32_t d, VW(&r)[P][V]) {
        for (std::size_t p = 0; p < P; ++p)
            for (std::size_t v = 0; v < V; ++v)
                r[p][v] = d + static_cast<std::int32_t>(p) < Planes
                              ? hn::LoadU(dw, planes + BlockWords * (d + static_cast<std::int32_t>(p)) + v * NW)
                              : hn::Zero(dw);
    });
    for (std::size_t v = 0; v < V; ++v) hn::StoreU(result[v], dw, flips + v * NW);
}

#endif

}  // namespace HWY_NAMESPACE
}  // namespace ising::batch::kernels::bits
HWY_AFTER_NAMESPACE();

#endif  // include guard
