#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "batch/kernels/BitCheckerboard.h"
#include "core/RandomStream.h"
#include "tests/batch/kernels/MemoryCheckpoint.h"

namespace ising::batch::kernels {
namespace {

using bits::BlockWords;
using bits::DensePlanes;

// Runs `check` once on every instruction set Highway compiled that this processor
// runs, that one selected.
template <class Check>
void onEveryTarget(Check check) {
    const std::vector<std::int64_t> targets = bits::vectorTargets();
    ASSERT_FALSE(targets.empty());
    for (const std::int64_t target : targets) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        EXPECT_STREQ(bits::vectorTargetName(), hwy::TargetName(target));
        check();
    }
    hwy::SetSupportedTargetsForTest(0);
}

// The lazy comparison flips exactly the sites the full 32-bit comparison u < bound
// flips, on random blocks with every spin and every number of disagreeing
// neighbours, some sites missing, and numbers placed at and beside the bounds
// (where a comparison that stops a bit too early or too late goes wrong) or with
// the bound's top bits and random rest (the sites the planes leave to the stream,
// for one to many of its planes); for temperatures and fields where classes are
// never, always and sometimes accepted. The numbers' top bits go into the planes,
// the rest of the n undecided sites' into the stream (bit 31 - DensePlanes - m of
// rank i's at 64 G m + i, G = ceil(n / 64)), and the stream's planes must be taken as long as one site
// is undecided and no longer; for the square lattice's four neighbours and the
// other lattices' three and six.
TEST(BitCheckerboard, LazyComparisonDecidesAsTheFullComparison) {
    struct Case {
        double t, h;
    };
    const Case cases[] = {{2.269, 0.0}, {1.0, 0.0}, {0.01, 0.0}, {50.0, 0.0}, {2.0, 0.37},
                          {3.1, -1.2},  {1.5, 2.5}, {0.3, 0.05}, {2.269, 1e-9}};
    constexpr std::uint64_t All = std::uint64_t{1} << 32;
    constexpr int Rest = 32 - DensePlanes;
    std::mt19937_64 random(271828);
    onEveryTarget([&] {
        for (const Case& c : cases)
          for (const std::int32_t z : {4, 3, 6}) {
            SCOPED_TRACE("T=" + std::to_string(c.t) + " H=" + std::to_string(c.h) + " z=" + std::to_string(z));
            const auto decisions = z == 4 ? bits::Decisions::of(checkerboard::thresholdsFor(c.t, c.h))
                                          : bits::Decisions::forNeighbours(z, c.t, c.h);
            for (int round = 0; round < 300; ++round) {
                std::uint64_t spins[BlockWords], a0[BlockWords] = {}, a1[BlockWords] = {}, a2[BlockWords] = {};
                std::uint64_t present[BlockWords], planes[DensePlanes * BlockWords] = {}, flips[BlockWords];
                std::uint32_t numbers[BlockWords][64];
                std::vector<std::uint32_t> undecided;  // their numbers, in the order of the bits
                int planesTaken = 0;
                for (std::int32_t w = 0; w < BlockWords; ++w) {
                    spins[w] = random();
                    present[w] = round % 3 == 0 ? random() : ~std::uint64_t{0};
                    for (std::int32_t bit = 0; bit < 64; ++bit) {
                        const auto a = static_cast<std::uint32_t>(random() % static_cast<std::uint64_t>(z + 1));
                        a0[w] |= static_cast<std::uint64_t>(a & 1) << bit;
                        a1[w] |= static_cast<std::uint64_t>((a >> 1) & 1) << bit;
                        a2[w] |= static_cast<std::uint64_t>(a >> 2) << bit;
                        const std::int32_t s = ((spins[w] >> bit) & 1) != 0 ? 1 : -1;
                        const std::uint64_t bound = decisions.bound[bits::Decisions::index(s, static_cast<std::int32_t>(a))];
                        auto u = static_cast<std::uint32_t>(random());
                        const std::uint64_t pick = random() % 8;
                        if (pick < 2 && bound > 2 && bound < All - 2) {
                            // Within two of the bound.
                            u = static_cast<std::uint32_t>(bound - 2 + random() % 4);
                        } else if (pick < 4 && bound > 0 && bound < All) {
                            // The bound's top bits, the planes' and some more.
                            const int same = DensePlanes + static_cast<int>(random() % 20);
                            const std::uint32_t top = ~std::uint32_t{0} << (32 - same);
                            u = (static_cast<std::uint32_t>(bound) & top) | (u & ~top);
                        }
                        numbers[w][bit] = u;
                        for (std::int32_t d = 0; d < DensePlanes; ++d)
                            planes[BlockWords * d + w] |= static_cast<std::uint64_t>((u >> (31 - d)) & 1) << bit;
                        if (((present[w] >> bit) & 1) == 0 || bound == 0 || bound == All ||
                            u >> Rest != bound >> Rest)
                            continue;
                        undecided.push_back(u);
                        int needed = 1;
                        while (needed < Rest && ((u ^ bound) >> (Rest - needed) & 1) == 0) ++needed;
                        planesTaken = std::max(planesTaken, needed);
                    }
                }
                auto stream = std::make_unique<bits::Stream>();
                std::fill(std::begin(stream->words), std::end(stream->words), 0);
                const auto n = static_cast<std::int64_t>(undecided.size());
                const std::int64_t plane = 64 * ((n + 63) / 64);
                for (std::int64_t i = 0; i < n; ++i)
                    for (int m = 0; m < Rest; ++m) {
                        const std::int64_t at = m * plane + i;
                        stream->words[at >> 6] |= static_cast<std::uint64_t>((undecided[static_cast<std::size_t>(i)] >>
                                                                               (Rest - 1 - m)) & 1)
                                                  << (at & 63);
                    }
                const std::int32_t taken =
                    bits::decideBlockVector(decisions, spins, a0, a1, a2, present, planes, *stream, flips);
                EXPECT_EQ(taken, planesTaken) << n << " undecided";
                for (std::int32_t w = 0; w < BlockWords; ++w)
                    for (std::int32_t bit = 0; bit < 64; ++bit) {
                        const std::int32_t s = ((spins[w] >> bit) & 1) != 0 ? 1 : -1;
                        const auto a = static_cast<std::int32_t>(((a0[w] >> bit) & 1) + 2 * ((a1[w] >> bit) & 1) +
                                                                 4 * ((a2[w] >> bit) & 1));
                        const bool expected = ((present[w] >> bit) & 1) != 0 &&
                                              numbers[w][bit] < decisions.bound[bits::Decisions::index(s, a)];
                        ASSERT_EQ(((flips[w] >> bit) & 1) != 0, expected)
                            << "word " << w << " bit " << bit << " s " << s << " a " << a << " u " << numbers[w][bit];
                    }
            }
        }
    });
}

// The bounds are today's thresholds doubled and one up, from never to always; the
// rule for any number of neighbours gives the same at four.
TEST(BitCheckerboard, BoundsFollowTheThresholds) {
    for (const auto& [t, h] : {std::pair{2.269, 0.0}, std::pair{1.1, 0.3}, std::pair{4.0, -2.5}, std::pair{1e-3, 0.0}}) {
        const auto square = bits::Decisions::of(checkerboard::thresholdsFor(t, h));
        const auto four = bits::Decisions::forNeighbours(4, t, h);
        EXPECT_EQ(four.bound, square.bound) << "T=" << t << " H=" << h;
        EXPECT_EQ(four.lazy, square.lazy);
        EXPECT_EQ(four.always, square.always);
    }
    // Six neighbours, s = -1, a = 1: sum = -4, dE = -2 (-4 + 0.5) = 7.
    const auto six = bits::Decisions::forNeighbours(6, 2.0, 0.5);
    EXPECT_NEAR(static_cast<double>(six.bound[bits::Decisions::index(-1, 1)]) / 4294967296.0, std::exp(-3.5), 1e-9);
    EXPECT_EQ(six.bound[bits::Decisions::index(-1, 6)], std::uint64_t{1} << 32);
    const auto cold = bits::Decisions::of(checkerboard::thresholdsFor(1e-3, 0.0));
    EXPECT_EQ(cold.bound[bits::Decisions::index(1, 0)], 0u);   // dE = 8
    EXPECT_EQ(cold.bound[bits::Decisions::index(-1, 2)], std::uint64_t{1} << 32);  // dE = 0
    const auto warm = bits::Decisions::of(checkerboard::thresholdsFor(2.0, 0.5));
    // s = +1, a = 1: sum = 2, dE = 2 (2 + 0.5) = 5.
    EXPECT_NEAR(static_cast<double>(warm.bound[bits::Decisions::index(1, 1)]) / 4294967296.0, std::exp(-2.5), 1e-9);
    // s = -1, a = 1: sum = -2, dE = -2 (-2 + 0.5) = 3.
    EXPECT_NEAR(static_cast<double>(warm.bound[bits::Decisions::index(-1, 1)]) / 4294967296.0, std::exp(-1.5), 1e-9);
}

struct Outcome {
    std::unique_ptr<BitLattice> lattice;
    LatticeCounts totals;
    std::int64_t accepted = 0;
};

Outcome sweepFromRandomStart(std::int32_t size, double t, double h, int sweeps, int threads, KernelPath path,
                             std::uint64_t key = 0x0123456789ABCDEFull) {
    ColourLattice start(size);
    RandomStream stream;
    stream.seed(99);
    start.fillRandom(stream);
    Outcome run;
    run.lattice = std::make_unique<BitLattice>(start);
    BitCheckerboardUpdate update(*run.lattice, t, h, key, threads, path);
    for (int s = 0; s < sweeps; ++s) update.sweep();
    run.totals = update.totals();
    run.accepted = update.acceptedFlips();
    return run;
}

// Sizes whose colours fill no whole word (4, 6: fewer sites than a word; 100, 130),
// fill whole words but no whole block (16, 48) or whole blocks (128), rows longer
// than a word that end inside one (2050), rows of whole blocks (1024: one a row,
// 2048: two, so that bands of blocks start inside rows), and the largest lattice.
struct Case {
    std::int32_t size;
    double t, h;
    int sweeps;
    bool everyTarget;  // else the best vector path only (the largest lattices)
};
// L = 4 to 16: a colour of at most two words, swept by the small lattices' own loop
// (one word or two, the second in part or whole; the longer runs take the stream's
// bits past those drawn with the planes); 48, 80, 2050: a last block whose sites
// lie in its first two words (its shorter batch of counters) after whole ones.
const Case Cases[] = {{4, 2.0, 0.0, 30, true},      {6, 1.2, 0.37, 30, true},  {8, 2.269, 0.0, 200, true},
                      {10, 3.3, -0.45, 60, true},   {12, 2.269, 0.0, 200, true}, {14, 1.9, 0.8, 60, true},
                      {16, 2.269, 0.0, 300, true},  {16, 2.6, 0.21, 60, true},
                      {48, 0.05, 0.0, 10, true},    {80, 2.269, 0.3, 6, true},  {100, 2.269, 0.0, 8, true}, {128, 3.0, -0.61, 8, true},
                      {130, 1.5, 0.05, 6, true},    {1024, 2.269, 0.0, 2, true}, {2048, 1.9, 0.1, 1, true}, {2050, 2.269, 0.0, 1, false}, {4096, 2.5, 0.2, 1, false}};

std::string caseName(const Case& c) {
    return "L=" + std::to_string(c.size) + " T=" + std::to_string(c.t) + " H=" + std::to_string(c.h);
}

TEST(BitCheckerboard, KeepsTotalsCurrentAndFlipsSome) {
    for (const Case& c : Cases) {
        if (c.size > 200) continue;
        SCOPED_TRACE(caseName(c));
        const Outcome run = sweepFromRandomStart(c.size, c.t, c.h, c.sweeps, 1, KernelPath::Vector);
        EXPECT_EQ(run.totals, run.lattice->count());
        EXPECT_GT(run.accepted, 0);
        EXPECT_LT(run.accepted, static_cast<std::int64_t>(c.sweeps) * c.size * c.size);
    }
}

// Every instruction set and bands of blocks on several threads leave the lattice of
// the site-by-site reference bit for bit.
TEST(BitCheckerboard, VectorPathsAndThreadsLeaveTheReferenceLattice) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(caseName(c));
        const Outcome scalar = sweepFromRandomStart(c.size, c.t, c.h, c.sweeps, 1, KernelPath::Scalar);
        EXPECT_EQ(scalar.totals, scalar.lattice->count());
        const auto compare = [&] {
            for (const int threads : {1, 3, 4}) {
                const Outcome vector = sweepFromRandomStart(c.size, c.t, c.h, c.sweeps, threads, KernelPath::Vector);
                EXPECT_TRUE(vector.lattice->sameSpins(*scalar.lattice)) << threads << " threads";
                EXPECT_EQ(vector.totals, scalar.totals) << threads << " threads";
                EXPECT_EQ(vector.accepted, scalar.accepted) << threads << " threads";
            }
        };
        if (c.everyTarget) {
            onEveryTarget(compare);
        } else {
            compare();
        }
        const Outcome banded = sweepFromRandomStart(c.size, c.t, c.h, c.sweeps, 4, KernelPath::Scalar);
        EXPECT_TRUE(banded.lattice->sameSpins(*scalar.lattice));
    }
}

// Far below any rise's temperature a trial succeeds exactly when the energy does
// not rise: checked against the same sweep done site by site on the periodic
// lattice, which shows any wrong neighbour, colour or row end, also after spins
// were set between sweeps.
TEST(BitCheckerboard, NearZeroTemperatureFlipsExactlyTheSitesThatDoNotRaiseTheEnergy) {
    constexpr double t = 1e-4, h = 0.1;
    for (const std::int32_t size : {4, 6, 8, 12, 16, 100, 130, 256}) {
        for (const KernelPath path : {KernelPath::Scalar, KernelPath::Vector}) {
            SCOPED_TRACE("L=" + std::to_string(size) + (path == KernelPath::Scalar ? " reference" : " vector"));
            ColourLattice start(size), expected(size);
            RandomStream stream;
            stream.seed(static_cast<std::uint64_t>(size));
            start.fillRandom(stream);
            stream.seed(static_cast<std::uint64_t>(size));
            expected.fillRandom(stream);
            BitLattice lattice(start);
            BitCheckerboardUpdate update(lattice, t, h, 3, 1, path);
            for (int sweep = 0; sweep < 3; ++sweep) {
                if (sweep == 2) {
                    // Spins changed between sweeps at the ends of the rows and of the
                    // strings, whose neighbours lie across those ends.
                    for (std::int32_t j = 0; j < size; j += 3)
                        for (const std::int32_t i : {0, size - 1}) {
                            lattice.set(i, j, static_cast<std::int8_t>(-lattice.spin(i, j)));
                            expected.set(i, j, static_cast<std::int8_t>(-expected.spin(i, j)));
                        }
                }
                update.sweep();
                for (std::int32_t colour = 0; colour < 2; ++colour)
                    for (std::int32_t j = 0; j < size; ++j)
                        for (std::int32_t i = (j + colour) % 2; i < size; i += 2) {
                            const int s = expected.spin(i, j);
                            const int sum = expected.spin(previousOf(i, size), j) + expected.spin(nextOf(i, size), j) +
                                            expected.spin(i, previousOf(j, size)) + expected.spin(i, nextOf(j, size));
                            if (s * (sum + h) <= 0) expected.set(i, j, static_cast<std::int8_t>(-s));
                        }
                ColourLattice now(size);
                lattice.copyTo(now);
                ASSERT_TRUE(now.sameSpins(expected)) << "after sweep " << sweep;
            }
        }
    }
}

TEST(BitCheckerboard, BothHalvesOfTheKeyChooseTheNumbers) {
    const auto lattice = [](std::uint64_t key) {
        return sweepFromRandomStart(32, 2.5, 0.0, 3, 1, KernelPath::Vector, key).lattice;
    };
    const auto reference = lattice(1);
    EXPECT_TRUE(lattice(1)->sameSpins(*reference));
    EXPECT_FALSE(lattice(2)->sameSpins(*reference));
    EXPECT_FALSE(lattice(1ull << 32 | 1)->sameSpins(*reference));
}

// All spins up at T, H with exp(-2 (4 + H) / T) = 1/4: in the first half-sweep every
// colour-0 site flips with probability 1/4.
TEST(BitCheckerboard, AcceptsWithTheBoltzmannProbability) {
    const double h = 0.25, t = 2.0 * (4.0 + h) / std::log(4.0);
    BitLattice lattice(256);
    lattice.fill(1);
    BitCheckerboardUpdate update(lattice, t, h, 77);
    update.sweep();
    std::int64_t flipped = 0;
    for (std::int32_t j = 0; j < 256; ++j)
        for (std::int32_t i = j % 2; i < 256; i += 2) flipped += lattice.spin(i, j) < 0;
    const double share = static_cast<double>(flipped) / (256.0 * 128.0);
    EXPECT_NEAR(share, 0.25, 4 * std::sqrt(0.25 * 0.75 / (256.0 * 128.0)));
}

// A run stopped after some sweeps and taken up again from what a checkpoint keeps
// (the lattice's words and the update's counts) goes on exactly as the run that
// was not stopped.
TEST(BitCheckerboard, GoesOnAfterAResumeAsIfNeverStopped) {
    for (const std::int32_t size : {6, 10, 16, 64, 130}) {
        SCOPED_TRACE("L=" + std::to_string(size));
        const Outcome whole = sweepFromRandomStart(size, 2.3, 0.1, 9, 1, KernelPath::Vector);
        Outcome first = sweepFromRandomStart(size, 2.3, 0.1, 0, 1, KernelPath::Vector);
        support::MemoryCheckpoint store;
        {
            BitCheckerboardUpdate update(*first.lattice, 2.3, 0.1, 0x0123456789ABCDEFull);
            for (int s = 0; s < 4; ++s) update.sweep();
            first.lattice->keep(store);
            update.keep(store);
        }
        store.reading = true;
        BitLattice again(size);
        again.keep(store);
        BitCheckerboardUpdate update(again, 2.3, 0.1, 0x0123456789ABCDEFull, 3);
        update.keep(store);
        for (int s = 4; s < 9; ++s) update.sweep();
        EXPECT_TRUE(again.sameSpins(*whole.lattice));
        EXPECT_EQ(update.totals(), whole.totals);
        EXPECT_EQ(update.acceptedFlips(), whole.accepted);
    }
}

// Made from a byte lattice eight sites at a time, it holds the words (halo
// included) of one set site by site; B and M counted a word at a time are the byte
// lattice's, also after flips that left the halo behind. Rows of fewer than eight
// sites, of whole bytes or not, of a word, of whole words and not; lattices random,
// uniform -1 and striped (B and M far from 0).
TEST(BitLattice, HoldsTheSpinsOfTheByteLattice) {
    for (const std::int32_t size : {4, 6, 10, 16, 18, 128, 130, 256, 258}) {
        for (int pattern = 0; pattern < 3; ++pattern) {
            SCOPED_TRACE("L=" + std::to_string(size) + " pattern " + std::to_string(pattern));
            ColourLattice bytes(size);
            RandomStream stream;
            stream.seed(8);
            if (pattern == 0) bytes.fillRandom(stream);
            if (pattern == 1) bytes.fill(-1);
            if (pattern == 2)
                for (std::int32_t j = 0; j < size; ++j)
                    for (std::int32_t i = 0; i < size; ++i)
                        bytes.set(i, j, static_cast<std::int8_t>((i % 3 == 0) != (j % 4 == 1) ? -1 : 1));
            const BitLattice lattice(bytes);
            BitLattice sitewise(size);
            for (std::int32_t j = 0; j < size; ++j)
                for (std::int32_t i = 0; i < size; ++i) sitewise.set(i, j, bytes.spin(i, j));
            for (std::int32_t c = 0; c < 2; ++c)
                for (std::int64_t w = -lattice.haloWords(); w < lattice.colourWords() + lattice.haloWords(); ++w)
                    ASSERT_EQ(lattice.colour(c)[w], sitewise.colour(c)[w]) << "colour " << c << " word " << w;
            EXPECT_EQ(lattice.count(), bytes.count());
            ColourLattice back(size);
            lattice.copyTo(back);
            EXPECT_TRUE(back.sameSpins(bytes));
            // The halo repeats the string around both ends.
            for (std::int32_t c = 0; c < 2; ++c) {
                const std::uint64_t* words = lattice.colour(c);
                const auto bitAt = [&](std::int64_t p) { return (words[p >> 6] >> (p & 63)) & 1; };
                const std::int64_t n = lattice.colourSites();
                for (std::int64_t p = -64 * lattice.haloWords(); p < 64 * (lattice.colourWords() + lattice.haloWords());
                     ++p)
                    ASSERT_EQ(bitAt(p), bitAt(((p % n) + n) % n)) << "colour " << c << " bit " << p;
            }
            // Flips at the strings' ends and anywhere, the halo as it was.
            BitLattice flipped = lattice;
            std::mt19937_64 sites(static_cast<std::uint64_t>(size));
            for (std::int32_t c = 0; c < 2; ++c) {
                flipped.flipBit(c, 0);
                flipped.flipBit(c, lattice.colourSites() - 1);
                const auto colourSites = static_cast<std::uint64_t>(lattice.colourSites());
                for (int f = 0; f < size; ++f) flipped.flipBit(c, static_cast<std::int64_t>(sites() % colourSites));
            }
            flipped.copyTo(back);
            EXPECT_EQ(flipped.count(), back.count());
        }
    }
}

}  // namespace
}  // namespace ising::batch::kernels
