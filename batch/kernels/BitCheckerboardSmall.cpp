// The bit checkerboard of lattices whose colour fits in two words (L <= 16), a
// whole sweep at a time, compiled once per instruction set like the block loops
// of BitCheckerboardVector.cpp. A colour's N = L^2 / 2 bits are one word or two in
// a vector of two lanes, its neighbours rotations of the other colour's bits (no
// halo is read or renewed); the Philox counters of both colours' planes and first
// stream bits are drawn in one batch at the sweep's start (they depend on the seed
// and the sweep alone); the decision is that of the block loops on these words.
// Lattice, decisions and counts are those of updateBlocksScalar, bit for bit.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "batch/kernels/BitCheckerboardSmall.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <cstdint>
#include <type_traits>

#include "batch/kernels/BitCheckerboard.h"
#include "batch/kernels/BitPlanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace ising::batch::kernels::bits {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR || HWY_HAVE_SCALABLE
// The plain loop, as the block loops do on these targets.
void SweepSmall(BitLattice& lattice, const Decisions& decisions, const SmallTable&, std::uint64_t sweep,
                std::uint64_t key, Tally& tally) {
    for (std::int32_t c = 0; c < 2; ++c) {
        Pass pass;
        pass.lattice = &lattice, pass.colour = c, pass.sweep = sweep, pass.key = key, pass.decisions = &decisions;
        updateBlocksScalar(pass, 0, 1, tally);
    }
}
#else

// The stream of one colour's block: its first eight words from the sweep's batch
// (counters 32 .. 35, x0 | x1 << 32 in low, x2 | x3 << 32 in high), more drawn NW
// counters at a time as the undecided sites take them.
struct SmallStream {
    static constexpr std::int32_t Drawn = 4;  // counters of the batch
    const std::uint64_t* low;
    const std::uint64_t* high;
    std::uint32_t first;  // the colour's first counter
    std::int32_t counters = Drawn;
    // Room for the words of 28 planes, and the counters drawn past them.
    std::uint64_t more[2 * (14 + 8 - Drawn)];

    HWY_INLINE std::uint64_t batch(std::int32_t i) const { return (i & 1) != 0 ? high[i >> 1] : low[i >> 1]; }

    HWY_INLINE std::uint64_t at(const PlaneMaker& philox, std::int32_t i) {
        if (i < 2 * Drawn) return batch(i);
        while (i >= 2 * counters) draw(philox);
        return more[i - 2 * Drawn];
    }

    HWY_NOINLINE void draw(const PlaneMaker& philox) {
        const DW dw;
        const hn::Repartition<std::uint32_t, DW> d32;
        hn::VFromD<DW> n[1], v0[1], v1[1], v2[1], v3[1];
        n[0] = hn::Add(hn::Set(dw, std::uint64_t{first + StreamCounter + static_cast<std::uint32_t>(counters)}),
                       hn::Iota(dw, 0));
        philox.words(dw, n, v0, v1, v2, v3);
        const auto join = [&](hn::VFromD<DW> lowWord, hn::VFromD<DW> highWord) {
            return hn::BitCast(dw, hn::OddEven(hn::BitCast(d32, hn::ShiftLeft<32>(highWord)), hn::BitCast(d32, lowWord)));
        };
        hn::StoreInterleaved2(join(v0[0], v1[0]), join(v2[0], v3[0]), dw, more + 2 * (counters - Drawn));
        counters += static_cast<std::int32_t>(NW);
    }
};

// The Philox counters of one sweep, relative to colour 0's first (256 c + t of
// colour c): per colour the planes' (t = 4 d + l for its Words words l), then the
// stream's first four (t = 32 .. 35: its first eight words).
template <std::int32_t Words>
struct SweepCounters {
    static constexpr std::size_t Planes = DensePlanes * Words, Streamed = SmallStream::Drawn, Colour = Planes + Streamed;
    static constexpr std::size_t All = 2 * Colour;
    alignas(64) std::uint64_t offsets[All];
    constexpr SweepCounters() : offsets() {
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t t = 0; t < Colour; ++t)
                offsets[c * Colour + t] = BlockCounters * c + (t < Planes ? 4 * (t / Words) + t % Words
                                                                          : StreamCounter + (t - Planes));
    }
};

// A colour's bits: one word, or two side by side in a vector of two lanes.
template <std::int32_t Words>
struct BitsOf;
template <>
struct BitsOf<1> {
    using B = std::uint64_t;
    static HWY_INLINE B Load(const std::uint64_t* words) { return words[0]; }
    static HWY_INLINE void Store(B x, std::uint64_t* words) { words[0] = x; }
    static HWY_INLINE B Set(std::uint64_t x) { return x; }
    static HWY_INLINE B Not(B x) { return ~x; }
    static HWY_INLINE std::uint64_t Lane(B x, std::int32_t) { return x; }
};
template <>
struct BitsOf<2> {
    using D = hn::Full128<std::uint64_t>;
    using B = hn::Vec<D>;
    static HWY_INLINE B Load(const std::uint64_t* words) { return hn::LoadU(D(), words); }
    static HWY_INLINE void Store(B x, std::uint64_t* words) { hn::StoreU(x, D(), words); }
    static HWY_INLINE B Set(std::uint64_t x) { return hn::Set(D(), x); }
    static HWY_INLINE B Not(B x) { return hn::Not(x); }
    static HWY_INLINE std::uint64_t Lane(B x, std::int32_t w) { return w == 0 ? hn::GetLane(x) : hn::ExtractLane(x, 1); }
    // From its words in registers (a load of words just stored one by one would
    // wait for the stores).
    static HWY_INLINE B Make(std::uint64_t low, std::uint64_t high) { return hn::InsertLane(hn::Set(D(), low), 1, high); }
};

// The two colours' passes in the sweep's function where 32 vector registers hold
// what both need (AVX-512); with 16, the second pass's would spill the first's.
#undef ISING_SMALL_PASS
#if HWY_TARGET <= HWY_AVX3
#define ISING_SMALL_PASS HWY_INLINE
#else
#define ISING_SMALL_PASS HWY_NOINLINE
#endif
template <std::int32_t L>
struct SmallLattice {
    static constexpr std::int32_t Width = L / 2, N = L * Width;
    static constexpr std::int32_t Words = N > 64 ? 2 : 1;
    static_assert(L % 2 == 0 && N <= 128, "a colour of at most two words");
    using Op = BitsOf<Words>;
    using B = typename Op::B;

    // Masks of the string's bits as words.
    struct Masks {
        alignas(16) std::uint64_t all[2] = {}, left[2] = {}, right[2] = {}, starts[2] = {}, ends[2] = {};
    };
    // For colour c: the sites that exist; those whose side neighbour is at p - 1
    // (rows of parity 0) and at p + 1 (the others) within the row, and those across
    // the row's end (p + W - 1 at a row's start, p + 1 - W at its end).
    static constexpr Masks MasksOf(std::int32_t c) {
        Masks m;
        for (std::int32_t p = 0; p < N; ++p) {
            const std::int32_t j = p / Width, k = p % Width;
            const std::uint64_t bit = std::uint64_t{1} << (p % 64);
            const std::size_t w = static_cast<std::size_t>(p / 64);
            m.all[w] |= bit;
            if (((j + c) & 1) == 0)
                (k == 0 ? m.starts : m.left)[w] |= bit;
            else
                (k == Width - 1 ? m.ends : m.right)[w] |= bit;
        }
        return m;
    }

    // The bits p + K (cyclic over the string) of x at p, for 0 <= K < N; x holds
    // no bits past the string.
    template <std::int32_t K>
    static HWY_INLINE B At(B x, B all) {
        static_assert(K >= 0 && K < N, "an offset within the string");
        if constexpr (K == 0) {
            return x;
        } else if constexpr (Words == 1) {
            return ((x >> K) | (x << (N - K))) & all;
        } else if constexpr (N == 128) {
            // Both words turned: each takes the other's bits past its own.
            const B swapped = hn::Shuffle01(x);
            const B from = K < 64 ? x : swapped, next = K < 64 ? swapped : x;
            constexpr int k = K % 64;
            if constexpr (k == 0)
                return from;
            else
                return hn::Or(hn::ShiftRight<k>(from), hn::ShiftLeft<64 - k>(next));
        } else {
            return hn::And(hn::Or(Down<K>(x), Up<N - K>(x)), all);
        }
    }
    // x shifted towards bit 0 and away from it by K bits, as one 128-bit string.
    template <int K>
    static HWY_INLINE B Down(B x) {
        const typename Op::D d;
        if constexpr (K >= 64) {
            return hn::ShiftRight<K - 64>(hn::ShiftRightLanes<1>(d, x));
        } else {
            return hn::Or(hn::ShiftRight<K>(x), hn::ShiftLeft<64 - K>(hn::ShiftRightLanes<1>(d, x)));
        }
    }
    template <int K>
    static HWY_INLINE B Up(B x) {
        const typename Op::D d;
        if constexpr (K >= 64) {
            return hn::ShiftLeft<K - 64>(hn::ShiftLeftLanes<1>(d, x));
        } else {
            return hn::Or(hn::ShiftLeft<K>(x), hn::ShiftRight<64 - K>(hn::ShiftLeftLanes<1>(d, x)));
        }
    }

    // One colour's pass, the other colour's bits given, with its planes (plane d
    // of word w at planes[Words d + w]) and its stream; its new bits into now.
    // False, with nothing done, if the planes leave more than 64 sites undecided
    // (a stream of two words a plane; never seen at these sizes). Plain: the
    // table without a field (SmallTable::plain).
    template <std::int32_t C, bool Plain>
    static HWY_INLINE bool Update(std::uint64_t* self, B other, const Decisions& table, const SmallTable& small,
                                  const std::uint64_t* planes, const PlaneMaker& philox, SmallStream& stream, Tally& tally,
                                  B& now) {
        using Word = std::uint64_t;
        static constexpr Masks masks = MasksOf(C);
        const B all = Op::Load(masks.all);
        const B raw = Op::Load(self), s = raw & all;
        const B side = (Op::Load(masks.left) & At<N - 1>(other, all)) | (Op::Load(masks.right) & At<1>(other, all)) |
                       (Op::Load(masks.starts) & At<Width - 1>(other, all)) |
                       (Op::Load(masks.ends) & At<N - Width + 1>(other, all));
        const B dUp = At<N - Width>(other, all) ^ s, dDown = At<Width>(other, all) ^ s;
        const B dSame = other ^ s, dSide = side ^ s;
        const B s1 = dUp ^ dDown, c1 = dUp & dDown, s2 = dSame ^ dSide, c2 = dSame & dSide, c3 = s1 & s2;
        const B a0 = s1 ^ s2, a1 = (c1 ^ c2) | c3, a2 = c1 & c2;
        B flips, undecided, classes[Decisions::MaxClasses];
        if constexpr (Plain) {
            // a >= 2 always, a = 0 and 1 lazily: a0 tells them apart.
            flips = (a1 | a2) & all;
            undecided = Op::Not(a1 | a2) & all;
            for (std::int32_t d = 0; d < DensePlanes; ++d) {
                const B zero = Op::Set(table.planeBits[0][d]);
                const B bound = zero ^ (a0 & Op::Set(small.differ[d]));
                const B r = Op::Load(planes + Words * d);
                flips = flips | (Op::Not(r) & undecided & bound);
                undecided = undecided & Op::Not(bound ^ r);
            }
        } else {
            // Each class's sites: the one-hot masks of a = 0..4 and of the spins
            // (Spins::Both, Up, Down).
            const B is[5] = {Op::Not(a0 | a1 | a2), a0 & Op::Not(a1 | a2), a1 & Op::Not(a0), a0 & a1, a2};
            const B spins[3] = {Op::Set(~Word{0}), s, Op::Not(s)};
            const auto of = [&](const Decisions::Class& c) { return is[c.a] & spins[static_cast<int>(c.spins)]; };
            flips = Op::Set(0), undecided = Op::Set(0);
            for (std::int32_t k = 0; k < table.always; ++k) flips = flips | of(table.alwaysClasses[k]);
            for (std::int32_t k = 0; k < table.lazy; ++k) {
                classes[k] = of(table.lazyClasses[k]);
                undecided = undecided | classes[k];
            }
            flips = flips & all;
            undecided = undecided & all;
            for (std::int32_t d = 0; d < DensePlanes; ++d) {
                B bound = Op::Set(0);
                for (std::int32_t k = 0; k < table.lazy; ++k) bound = bound | (classes[k] & Op::Set(table.planeBits[k][d]));
                const B r = Op::Load(planes + Words * d);
                flips = flips | (Op::Not(r) & undecided & bound);
                undecided = undecided & Op::Not(bound ^ r);
            }
        }
        Word open[Words];
        for (std::int32_t w = 0; w < Words; ++w) open[w] = Op::Lane(undecided, w);
        const auto first = static_cast<std::int32_t>(hwy::PopCount(open[0]));
        const std::int32_t n = first + (Words == 2 ? static_cast<std::int32_t>(hwy::PopCount(open[Words - 1])) : 0);
        if (n > 64) return false;
        if (n > 0) {
            // The undecided sites side by side in one word, in the order of the bits.
            const auto gather = [&](B x) {
                Word g = Gather(Op::Lane(x, 0), open[0]);
                if constexpr (Words == 2) g |= Gather(Op::Lane(x, 1), open[1]) << (first & 63);
                return g;
            };
            Word kinds[Decisions::MaxClasses];
            if constexpr (Plain)
                kinds[1] = gather(a0);  // a = 1 among the undecided
            else
                for (std::int32_t k = 0; k < table.lazy; ++k) kinds[k] = gather(classes[k]);
            // (Bits past the n sites are left in still until the loop, and
            // Scatter takes none of them.)
            Word still = ~Word{0}, decided = 0;
            const bool two = Plain || table.lazy == 2;
            const auto plane = [&](std::int32_t d, Word r) {
                Word bound = 0;
                if (two) {
                    bound = table.planeBits[0][d] ^ (kinds[1] & small.differ[d]);
                } else {
                    for (std::int32_t k = 0; k < table.lazy; ++k) bound |= kinds[k] & table.planeBits[k][d];
                }
                decided |= ~r & still & bound;
                still &= ~(bound ^ r);
            };
            // The planes of the words drawn with the batch first, with no branch on
            // the bits (as DecideRest of the block loops), then while one is left.
            std::int32_t d = DensePlanes;
            for (; d < DensePlanes + 2 * SmallStream::Drawn; ++d) plane(d, stream.batch(d - DensePlanes));
            still &= n == 64 ? ~Word{0} : (Word{1} << n) - 1;
            for (; still != 0 && d < 32; ++d) plane(d, stream.at(philox, d - DensePlanes));
            const Word low = Scatter(decided, open[0]);
            if constexpr (Words == 2)
                flips = flips | Op::Make(low, Scatter(first < 64 ? decided >> first : 0, open[1]));
            else
                flips = flips | low;
        }
        Op::Store(raw ^ flips, self);
        now = s ^ flips;
        const auto count = [&](B x) {
            std::int64_t c = 0;
            for (std::int32_t w = 0; w < Words; ++w) c += static_cast<std::int64_t>(hwy::PopCount(Op::Lane(x, w)));
            return c;
        };
        tally.flips += count(flips);
        tally.up += count(flips & s);
        tally.disagreeing += count(flips & a0) + 2 * count(flips & a1) + 4 * count(flips & a2);
        return true;
    }

    static HWY_INLINE void Sweep(BitLattice& lattice, const Decisions& table, const SmallTable& small,
                                 std::uint64_t sweep, std::uint64_t key, Tally& tally) {
        using Counters = SweepCounters<Words>;
        static_assert(Counters::All % NW == 0, "whole vectors of counters");
        constexpr std::size_t Q = Counters::All / NW;
        static constexpr Counters counters;
        const DW dw;
        const hn::Repartition<std::uint32_t, DW> d32;
        const PlaneMaker philox = MakerOf(sweep, key);
        // x0 | x1 << 32 and x2 | x3 << 32 of each counter.
        alignas(64) std::uint64_t low[Counters::All], high[Counters::All];
        VW n[Q], v0[Q], v1[Q], v2[Q], v3[Q];
        for (std::size_t q = 0; q < Q; ++q) n[q] = hn::Load(dw, counters.offsets + q * NW);
        WordsInGroups<Q, 0>(philox, dw, n, v0, v1, v2, v3);
        const auto join = [&](VW lowWord, VW highWord) {
            return hn::BitCast(dw, hn::OddEven(hn::BitCast(d32, hn::ShiftLeft<32>(highWord)), hn::BitCast(d32, lowWord)));
        };
        for (std::size_t q = 0; q < Q; ++q) {
            hn::Store(join(v0[q], v1[q]), dw, low + q * NW);
            hn::Store(join(v2[q], v3[q]), dw, high + q * NW);
        }
        // Colour 1's pass takes colour 0's new bits as they are, not from memory.
        const B all = Op::Load(MasksOf(0).all);
        const B first = Colour<0>(lattice, table, small, sweep, key, philox, low, high,
                                  Op::Load(lattice.colour(1)) & all, tally);
        Colour<1>(lattice, table, small, sweep, key, philox, low, high, first, tally);
    }

    // Colour C's pass with the sweep's batch of words, the other colour's bits
    // given; its own new bits returned.
    template <std::int32_t C>
    static ISING_SMALL_PASS B Colour(BitLattice& lattice, const Decisions& table, const SmallTable& small,
                                     std::uint64_t sweep, std::uint64_t key, const PlaneMaker& philox, const std::uint64_t* low,
                                     const std::uint64_t* high, B other, Tally& tally) {
        using Counters = SweepCounters<Words>;
        const std::size_t base = C * Counters::Colour;
        SmallStream stream;  // (its words past the batch are left unset until drawn)
        stream.low = low + base + Counters::Planes, stream.high = high + base + Counters::Planes;
        stream.first = BlockCounters * C;
        std::uint64_t* const self = lattice.colour(C);
        B now;
        if (!(small.plain ? Update<C, true>(self, other, table, small, low + base, philox, stream, tally, now)
                    : Update<C, false>(self, other, table, small, low + base, philox, stream, tally, now))) {
            Pass pass;
            pass.lattice = &lattice, pass.colour = C, pass.sweep = sweep, pass.key = key, pass.decisions = &table;
            updateBlocksScalar(pass, 0, 1, tally);
            now = Op::Load(self) & Op::Load(MasksOf(C).all);
        }
        return now;
    }
};

void SweepSmall(BitLattice& lattice, const Decisions& decisions, const SmallTable& small, std::uint64_t sweep,
                std::uint64_t key, Tally& tally) {
    switch (lattice.size()) {
        case 4: SmallLattice<4>::Sweep(lattice, decisions, small, sweep, key, tally); break;
        case 6: SmallLattice<6>::Sweep(lattice, decisions, small, sweep, key, tally); break;
        case 8: SmallLattice<8>::Sweep(lattice, decisions, small, sweep, key, tally); break;
        case 10: SmallLattice<10>::Sweep(lattice, decisions, small, sweep, key, tally); break;
        case 12: SmallLattice<12>::Sweep(lattice, decisions, small, sweep, key, tally); break;
        case 14: SmallLattice<14>::Sweep(lattice, decisions, small, sweep, key, tally); break;
        default: SmallLattice<16>::Sweep(lattice, decisions, small, sweep, key, tally); break;
    }
}

#endif

}  // namespace HWY_NAMESPACE
}  // namespace ising::batch::kernels::bits
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ising::batch::kernels::bits {

HWY_EXPORT(SweepSmall);

void sweepSmallVector(BitLattice& lattice, const Decisions& decisions, const SmallTable& small, std::uint64_t sweep,
                      std::uint64_t key, Tally& tally) {
    HWY_DYNAMIC_DISPATCH(SweepSmall)(lattice, decisions, small, sweep, key, tally);
}

SmallTable::SmallTable(const Decisions& table) {
    using Spins = Decisions::Spins;
    plain = table.neighbours == 4 && table.lazy == 2 && table.always == 3;
    for (std::int32_t k = 0; k < 2; ++k)
        plain = plain && table.lazyClasses[k].a == k && table.lazyClasses[k].spins == Spins::Both;
    for (std::int32_t k = 0; k < 3; ++k)
        plain = plain && table.alwaysClasses[k].a == k + 2 && table.alwaysClasses[k].spins == Spins::Both;
    for (std::int32_t d = 0; d < 32; ++d) differ[d] = table.planeBits[0][d] ^ table.planeBits[1][d];
}

}  // namespace ising::batch::kernels::bits
#endif
