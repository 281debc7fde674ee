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

void UpdateBlocks(const Pass& pass, std::int64_t firstBlock, std::int64_t endBlock, Tally& tally) {
    const DW dw;
    BitLattice& lattice = *pass.lattice;
    const std::uint64_t* const other = lattice.colour(1 - pass.colour);
    std::uint64_t* const self = lattice.colour(pass.colour);
    const std::int64_t blocks = (lattice.colourWords() + BlockWords - 1) / BlockWords;
    const PlaneMaker philox = MakerOf(pass.sweep, pass.key);
    const BlockWordsOf words{pass.key, pass.sweep, pass.colour, blocks};
    const Decisions& table = *pass.decisions;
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
        const std::uint32_t n0 = FirstCounter(pass.colour, blocks, b);
        Left left;
        const bool narrow = lattice.colourWords() - q0 <= 2;
        DecidePlanes(table, sites, present, flips, left, [&](VW(&planes)[DensePlanes][V], Stream& stream) {
            if (narrow)
                DrawNarrow(philox, n0, planes, stream);
            else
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
