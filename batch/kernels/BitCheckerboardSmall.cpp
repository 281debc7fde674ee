// The bit checkerboard of lattices whose colour fits in two words (L <= 16), a
// whole sweep at a time, compiled once per instruction set like the block loops
// of BitCheckerboardVector.cpp. A colour's N = L^2 / 2 bits are one integer (64 or
// 128 bits), its neighbours rotations of the other colour's integer (no halo is
// read or renewed); the Philox counters of both colours' planes and first stream
// bits are drawn in one batch at the sweep's start (they depend on the seed and
// the sweep alone); the decision is that of the block loops on these few words.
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
void SweepSmall(BitLattice& lattice, const Decisions& decisions, std::uint64_t sweep, std::uint64_t key,
                Tally& tally) {
    for (std::int32_t c = 0; c < 2; ++c) {
        Pass pass;
        pass.lattice = &lattice, pass.colour = c, pass.sweep = sweep, pass.key = key, pass.decisions = &decisions;
        updateBlocksScalar(pass, 0, 1, tally);
    }
}
#else

__extension__ typedef unsigned __int128 Wide;

HWY_INLINE constexpr std::uint64_t lowOf(std::uint64_t x) { return x; }
HWY_INLINE constexpr std::uint64_t lowOf(Wide x) { return static_cast<std::uint64_t>(x); }
HWY_INLINE constexpr std::uint64_t highOf(std::uint64_t) { return 0; }
HWY_INLINE constexpr std::uint64_t highOf(Wide x) { return static_cast<std::uint64_t>(x >> 64); }

// The stream of one colour's block: its first eight words from the sweep's batch,
// more drawn NW counters at a time as the undecided sites take them.
struct SmallStream {
    static constexpr std::int32_t Drawn = 4;  // counters of the batch
    // Room for 28 planes of one word, and the counters drawn past them.
    std::uint64_t words[2 * (14 + 8)];
    std::uint32_t first = 0;  // the colour's first counter
    std::int32_t counters = 0;

    HWY_INLINE std::uint64_t at(const PlaneMaker& philox, std::int32_t i) {
        while (i >= 2 * counters) more(philox);
        return words[i];
    }

    HWY_NOINLINE void more(const PlaneMaker& philox) {
        const DW dw;
        const hn::Repartition<std::uint32_t, DW> d32;
        hn::VFromD<DW> n[1], v0[1], v1[1], v2[1], v3[1];
        n[0] = hn::Add(hn::Set(dw, std::uint64_t{first + StreamCounter + static_cast<std::uint32_t>(counters)}),
                       hn::Iota(dw, 0));
        philox.words(dw, n, v0, v1, v2, v3);
        const auto join = [&](hn::VFromD<DW> low, hn::VFromD<DW> high) {
            return hn::BitCast(dw, hn::OddEven(hn::BitCast(d32, hn::ShiftLeft<32>(high)), hn::BitCast(d32, low)));
        };
        hn::StoreInterleaved2(join(v0[0], v1[0]), join(v2[0], v3[0]), dw, words + 2 * counters);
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

template <std::int32_t L>
struct SmallLattice {
    static constexpr std::int32_t Width = L / 2, N = L * Width;
    static constexpr std::int32_t Words = N > 64 ? 2 : 1;
    static_assert(L % 2 == 0 && N <= 128, "a colour of at most two words");
    using Bits = std::conditional_t<Words == 1, std::uint64_t, Wide>;
    static constexpr Bits All = N == 8 * sizeof(Bits) ? ~Bits{0} : (Bits{1} << N) - 1;

    // Bits p + K (cyclic over the string) of x at p, for 0 <= K < N.
    template <std::int32_t K>
    static HWY_INLINE Bits At(Bits x) {
        static_assert(K >= 0 && K < N, "an offset within the string");
        if constexpr (K == 0) {
            return x;
        } else {
            return ((x >> K) | (x << (N - K))) & All;
        }
    }

    // For colour c: sites whose side neighbour is at p - 1 (rows of parity 0) and at
    // p + 1 (the others) within the row, and those across the row's end (p + W - 1
    // at a row's start, p + 1 - W at its end).
    struct Rows {
        Bits left = 0, right = 0, starts = 0, ends = 0;
    };
    static constexpr Rows RowsOf(std::int32_t c) {
        Rows rows;
        for (std::int32_t p = 0; p < N; ++p) {
            const std::int32_t j = p / Width, k = p % Width;
            const Bits bit = Bits{1} << p;
            if (((j + c) & 1) == 0)
                (k == 0 ? rows.starts : rows.left) |= bit;
            else
                (k == Width - 1 ? rows.ends : rows.right) |= bit;
        }
        return rows;
    }

    static HWY_INLINE Bits Load(const std::uint64_t* words) {
        if constexpr (Words == 1) {
            return words[0] & All;
        } else {
            return (words[0] | static_cast<Wide>(words[1]) << 64) & All;
        }
    }

    // The sites that exist, by word.
    static constexpr std::uint64_t Present[2] = {lowOf(All), Words == 2 ? highOf(All) : 0};

    // One colour's pass with its planes (plane d of word w at planes[Words d + w])
    // and its stream; false, with nothing done, if the planes leave more than 64
    // sites undecided (a stream of two words a plane; never seen at these sizes).
    template <std::int32_t C>
    static HWY_INLINE bool Update(std::uint64_t* self, const std::uint64_t* otherWords, const Decisions& table,
                                  const std::uint64_t* planes, const PlaneMaker& philox, SmallStream& stream,
                                  Tally& tally) {
        using Word = std::uint64_t;
        static constexpr Rows rows = RowsOf(C);
        Word s[Words], a0[Words], a1[Words], a2[Words];
        {
            const Bits other = Load(otherWords), spins = Load(self);
            const Bits side = (rows.left & At<N - 1>(other)) | (rows.right & At<1>(other)) |
                              (rows.starts & At<Width - 1>(other)) | (rows.ends & At<N - Width + 1>(other));
            const Bits dUp = At<N - Width>(other) ^ spins, dDown = At<Width>(other) ^ spins;
            const Bits dSame = other ^ spins, dSide = side ^ spins;
            const Bits s1 = dUp ^ dDown, c1 = dUp & dDown, s2 = dSame ^ dSide, c2 = dSame & dSide, c3 = s1 & s2;
            const Bits b0 = s1 ^ s2, b1 = (c1 ^ c2) | c3, b2 = c1 & c2;
            s[0] = lowOf(spins), a0[0] = lowOf(b0), a1[0] = lowOf(b1), a2[0] = lowOf(b2);
            if constexpr (Words == 2) s[1] = highOf(spins), a0[1] = highOf(b0), a1[1] = highOf(b1), a2[1] = highOf(b2);
        }
        // Each class's sites: the one-hot masks of a = 0..4 and of the spins
        // (Spins::Both, Up, Down).
        Word flips[Words], undecided[Words], masks[Decisions::MaxClasses][Words];
        for (std::int32_t w = 0; w < Words; ++w) {
            const Word is[5] = {~(a0[w] | a1[w] | a2[w]), a0[w] & ~(a1[w] | a2[w]), a1[w] & ~a0[w], a0[w] & a1[w], a2[w]};
            const Word spins[3] = {~Word{0}, s[w], ~s[w]};
            const auto of = [&](const Decisions::Class& c) { return is[c.a] & spins[static_cast<int>(c.spins)]; };
            Word f = 0, u = 0;
            for (std::int32_t k = 0; k < table.always; ++k) f |= of(table.alwaysClasses[k]);
            for (std::int32_t k = 0; k < table.lazy; ++k) u |= masks[k][w] = of(table.lazyClasses[k]);
            flips[w] = f & Present[w];
            undecided[w] = u & Present[w];
        }
        for (std::int32_t d = 0; d < DensePlanes; ++d)
            for (std::int32_t w = 0; w < Words; ++w) {
                Word bound = 0;
                for (std::int32_t k = 0; k < table.lazy; ++k) bound |= masks[k][w] & table.planeBits[k][d];
                const Word r = planes[Words * d + w];
                flips[w] |= ~r & undecided[w] & bound;
                undecided[w] &= ~(bound ^ r);
            }
        const std::int32_t first = static_cast<std::int32_t>(hwy::PopCount(undecided[0]));
        const std::int32_t n = first + (Words == 2 ? static_cast<std::int32_t>(hwy::PopCount(undecided[Words - 1])) : 0);
        if (n > 64) return false;
        if (n > 0) {
            // The undecided sites side by side in one word, in the order of the bits.
            const auto gather = [&](const Word (&x)[Words]) {
                Word g = Gather(x[0], undecided[0]);
                if constexpr (Words == 2) g |= Gather(x[1], undecided[1]) << (first & 63);
                return g;
            };
            Word kinds[Decisions::MaxClasses];
            for (std::int32_t k = 0; k < table.lazy; ++k) kinds[k] = gather(masks[k]);
            Word still = n == 64 ? ~Word{0} : (Word{1} << n) - 1, decided = 0;
            const bool two = table.lazy == 2;
            const auto plane = [&](std::int32_t d, Word r) {
                Word bound = 0;
                if (two) {
                    bound = table.planeBits[0][d] ^ (kinds[1] & (table.planeBits[0][d] ^ table.planeBits[1][d]));
                } else {
                    for (std::int32_t k = 0; k < table.lazy; ++k) bound |= kinds[k] & table.planeBits[k][d];
                }
                decided |= ~r & still & bound;
                still &= ~(bound ^ r);
            };
            // The planes of the words drawn with the batch first, with no branch on
            // the bits (as DecideRest of the block loops), then while one is left.
            std::int32_t d = DensePlanes;
            for (; d < DensePlanes + 2 * SmallStream::Drawn; ++d) plane(d, stream.words[d - DensePlanes]);
            for (; still != 0 && d < 32; ++d) plane(d, stream.at(philox, d - DensePlanes));
            flips[0] |= Scatter(decided, undecided[0]);
            if constexpr (Words == 2) flips[1] |= Scatter(first < 64 ? decided >> first : 0, undecided[1]);
        }
        for (std::int32_t w = 0; w < Words; ++w) {
            const Word f = flips[w];
            self[w] ^= f;
            tally.flips += static_cast<std::int64_t>(hwy::PopCount(f));
            tally.up += static_cast<std::int64_t>(hwy::PopCount(f & s[w]));
            tally.disagreeing += static_cast<std::int64_t>(hwy::PopCount(f & a0[w]) + 2 * hwy::PopCount(f & a1[w]) +
                                                           4 * hwy::PopCount(f & a2[w]));
        }
        return true;
    }

    static HWY_INLINE void Sweep(BitLattice& lattice, const Decisions& table, std::uint64_t sweep, std::uint64_t key,
                                 Tally& tally) {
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
        const auto colour = [&]<std::int32_t C>(std::integral_constant<std::int32_t, C>) {
            const std::size_t base = C * Counters::Colour;
            SmallStream stream;
            stream.first = BlockCounters * C;
            stream.counters = SmallStream::Drawn;
            for (std::size_t j = 0; j < Counters::Streamed; ++j) {
                stream.words[2 * j] = low[base + Counters::Planes + j];
                stream.words[2 * j + 1] = high[base + Counters::Planes + j];
            }
            if (!Update<C>(lattice.colour(C), lattice.colour(1 - C), table, low + base, philox, stream, tally)) {
                Pass pass;
                pass.lattice = &lattice, pass.colour = C, pass.sweep = sweep, pass.key = key, pass.decisions = &table;
                updateBlocksScalar(pass, 0, 1, tally);
            }
        };
        colour(std::integral_constant<std::int32_t, 0>());
        colour(std::integral_constant<std::int32_t, 1>());
    }
};

void SweepSmall(BitLattice& lattice, const Decisions& decisions, std::uint64_t sweep, std::uint64_t key,
                Tally& tally) {
    switch (lattice.size()) {
        case 4: SmallLattice<4>::Sweep(lattice, decisions, sweep, key, tally); break;
        case 6: SmallLattice<6>::Sweep(lattice, decisions, sweep, key, tally); break;
        case 8: SmallLattice<8>::Sweep(lattice, decisions, sweep, key, tally); break;
        case 10: SmallLattice<10>::Sweep(lattice, decisions, sweep, key, tally); break;
        case 12: SmallLattice<12>::Sweep(lattice, decisions, sweep, key, tally); break;
        case 14: SmallLattice<14>::Sweep(lattice, decisions, sweep, key, tally); break;
        default: SmallLattice<16>::Sweep(lattice, decisions, sweep, key, tally); break;
    }
}

#endif

}  // namespace HWY_NAMESPACE
}  // namespace ising::batch::kernels::bits
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ising::batch::kernels::bits {

HWY_EXPORT(SweepSmall);

void sweepSmallVector(BitLattice& lattice, const Decisions& decisions, std::uint64_t sweep, std::uint64_t key,
                      Tally& tally) {
    HWY_DYNAMIC_DISPATCH(SweepSmall)(lattice, decisions, sweep, key, tally);
}

}  // namespace ising::batch::kernels::bits
#endif
