// The bit colour lattice's checkerboard with Google Highway, compiled once per
// instruction set (foreach_target.h) and picked at run time: a block of eight words
// (512 sites) at a time, each neighbour's words read at its offsets and chosen by
// the layout's masks, their disagreements added in bit-sliced adders, the trials
// decided by the square lattice's lazy comparison (BitPlanes-inl.h). Lattice and decisions are those
// of updateColourScalar, bit for bit.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "batch/kernels/BitColoursVector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <stdexcept>

#include "batch/kernels/BitColours.h"
#include "batch/kernels/BitPlanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace ising::batch::kernels::bits {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR || HWY_HAVE_SCALABLE
// Highway's one-lane fallback and vectors of a length known only at run time take
// the plain loop.
void UpdateColour(const ColourPass& pass, std::int64_t firstBlock, std::int64_t endBlock, Tally& tally) {
    updateColourScalar(pass, firstBlock, endBlock, tally);
}
#else

// A term's words: word q of the result holds bits 64 q + offset .. 64 q + offset + 63
// of its source string.
struct Reader {
    const std::uint64_t* words;
    int shift;
    const std::uint64_t* mask;

    HWY_INLINE VW at(std::int64_t q) const {
        const DW dw;
        const VW low = hn::LoadU(dw, words + q);
        if (shift == 0) return low;
        return hn::Or(hn::ShiftRightSame(low, shift), hn::ShiftLeftSame(hn::LoadU(dw, words + q + 1), 64 - shift));
    }
};

// Bits of a sum and the carry of three one-bit vectors.
HWY_INLINE void FullAdder(VW x, VW y, VW w, VW& sum, VW& carry) {
    sum = hn::Xor3(x, y, w);
    carry = hn::Or(hn::And(x, y), hn::And(w, hn::Or(x, y)));
}

// The bits of a = d[0] + ... + d[Z - 1].
template <int Z>
HWY_INLINE CountedSites Count(VW s, const VW (&d)[Z]) {
    const DW dw;
    if constexpr (Z == 3) {
        VW a0, a1;
        FullAdder(d[0], d[1], d[2], a0, a1);
        return {s, a0, a1, hn::Zero(dw)};
    } else if constexpr (Z == 6) {
        VW s1, c1, s2, c2, a1, a2;
        FullAdder(d[0], d[1], d[2], s1, c1);
        FullAdder(d[3], d[4], d[5], s2, c2);
        FullAdder(c1, c2, hn::And(s1, s2), a1, a2);
        return {s, hn::Xor(s1, s2), a1, a2};
    } else {
        VW a0 = hn::Zero(dw), a1 = hn::Zero(dw), a2 = hn::Zero(dw);
        for (int k = 0; k < Z; ++k) {
            const VW carry = hn::And(a0, d[k]);
            a0 = hn::Xor(a0, d[k]);
            a2 = hn::Or(a2, hn::And(a1, carry));
            a1 = hn::Xor(a1, carry);
        }
        return {s, a0, a1, a2};
    }
}

template <int Z>
void UpdateWith(const ColourPass& pass, std::int64_t firstBlock, std::int64_t endBlock, Tally& tally) {
    const DW dw;
    BitColourLattice& lattice = *pass.lattice;
    std::uint64_t* const self = lattice.colour(pass.colour);
    const PlaneMaker philox = MakerOf(pass.sweep, pass.key);
    const BlockWordsOf words{pass.key, pass.sweep, pass.colour, pass.blocks};
    const Decisions& table = *pass.decisions;
    // The terms as readers, neighbour k's from first[k] on.
    constexpr int MaxTerms = 64;
    Reader readers[MaxTerms];
    std::int32_t first[Z + 1];
    for (int k = 0; k <= Z; ++k) first[k] = pass.firstTerm[k];
    if (first[Z] > MaxTerms) throw std::logic_error("too many neighbour offsets for the bit checkerboard");
    for (std::int32_t t = 0; t < first[Z]; ++t) {
        const PassTerm& term = pass.terms[t];
        readers[t] = {term.source + (term.offset >> 6), static_cast<int>(term.offset & 63), term.mask};
    }
    VW flipCount = hn::Zero(dw), upCount = hn::Zero(dw), disagreeing = hn::Zero(dw);
    for (std::int64_t b = firstBlock; b < endBlock; ++b) {
        const std::int64_t q0 = BlockWords * b;
        CountedSites sites[V];
        VW present[V], flips[V];
        for (std::size_t v = 0; v < V; ++v) {
            const std::int64_t q = q0 + static_cast<std::int64_t>(v * NW);
            const VW s = hn::LoadU(dw, self + q);
            VW d[Z];
            for (int k = 0; k < Z; ++k) {
                VW around = readers[first[k]].at(q);
                for (std::int32_t t = first[k] + 1; t < first[k + 1]; ++t) {
                    // Bit by bit (IfVecThenElse wants whole lanes).
                    const VW mask = hn::LoadU(dw, readers[t].mask + q);
                    around = hn::Or(hn::And(mask, readers[t].at(q)), hn::AndNot(mask, around));
                }
                d[k] = hn::Xor(around, s);
            }
            sites[v] = Count<Z>(s, d);
            present[v] = hn::LoadU(dw, pass.present + q);
        }
        const std::uint32_t n0 = FirstCounter(pass.colour, pass.blocks, b);
        Left left;
        DecidePlanes(table, sites, present, flips, left, [&](VW(&planes)[DensePlanes][V], Stream& stream) {
            DrawBatch(philox, n0, planes, stream);
        });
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
        if (left.any)
            DecideRest(
                table, sites, left, [&](Stream& stream) { drawStreamCounter(words, b, stream.counters++, stream); },
                tally, [&](std::size_t w, std::uint64_t f) { self[q0 + static_cast<std::int64_t>(w)] ^= f; });
    }
    const auto total = [&](VW v) { return static_cast<std::int64_t>(hn::GetLane(hn::SumOfLanes(dw, v))); };
    tally.flips += total(flipCount);
    tally.up += total(upCount);
    tally.disagreeing += total(disagreeing);
}

void UpdateColour(const ColourPass& pass, std::int64_t firstBlock, std::int64_t endBlock, Tally& tally) {
    switch (pass.lattice->layout().neighbours) {
        case 3: return UpdateWith<3>(pass, firstBlock, endBlock, tally);
        case 4: return UpdateWith<4>(pass, firstBlock, endBlock, tally);
        case 6: return UpdateWith<6>(pass, firstBlock, endBlock, tally);
        default: return updateColourScalar(pass, firstBlock, endBlock, tally);
    }
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace ising::batch::kernels::bits
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ising::batch::kernels::bits {

HWY_EXPORT(UpdateColour);

void updateColourVector(const ColourPass& pass, std::int64_t firstBlock, std::int64_t endBlock, Tally& tally) {
    HWY_DYNAMIC_DISPATCH(UpdateColour)(pass, firstBlock, endBlock, tally);
}

}  // namespace ising::batch::kernels::bits
#endif
