#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/RandomStream.h"
#include "batch/kernels/Checkerboard.h"

namespace ising::batch::kernels {
namespace {

struct Outcome {
    std::unique_ptr<ColourLattice> lattice;
    LatticeCounts totals;
    std::int64_t accepted = 0;
};

// `sweeps` sweeps from the lattice a stream seeded with 99 starts.
Outcome sweepFromRandomStart(std::int32_t size, double t, double h, int sweeps, int threads, KernelPath path) {
    Outcome run;
    run.lattice = std::make_unique<ColourLattice>(size);
    RandomStream stream;
    stream.seed(99);
    run.lattice->fillRandom(stream);
    CheckerboardUpdate update(*run.lattice, t, h, 0x0123456789ABCDEFull, threads, path);
    for (int s = 0; s < sweeps; ++s) update.sweep();
    run.totals = update.totals();
    run.accepted = update.acceptedFlips();
    return run;
}

// Sizes with rows shorter than one vector (4, 6), rows of whole blocks (128), rows
// with a remainder after the blocks and after the vectors (100: 50 sites a row; 130:
// 65; 2050: 1025, longer than a chunk), and the largest lattice; temperatures and
// fields where many and few trials succeed, and a field that makes every acceptance
// probability different.
struct Case {
    std::int32_t size;
    double t, h;
    int sweeps;
    bool everyTarget;  // else the best vector path only (the largest lattices)
};
const Case Cases[] = {{4, 2.0, 0.0, 40, true},      {6, 1.2, 0.37, 40, true},   {100, 2.269, 0.0, 12, true},
                      {128, 3.0, -0.61, 8, true},   {130, 1.5, 0.05, 8, true},  {16, 0.05, 0.0, 10, true},
                      {2050, 2.269, 0.0, 2, false}, {4096, 2.5, 0.2, 1, false}};

std::string caseName(const Case& c) {
    return "L=" + std::to_string(c.size) + " T=" + std::to_string(c.t) + " H=" + std::to_string(c.h);
}

TEST(CheckerboardUpdate, KeepsTotalsCurrentAndFlipsSome) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(caseName(c));
        const Outcome run = sweepFromRandomStart(c.size, c.t, c.h, c.sweeps, 1, KernelPath::Scalar);
        EXPECT_EQ(run.totals, run.lattice->count());
        EXPECT_GT(run.accepted, 0);
        EXPECT_LT(run.accepted, static_cast<std::int64_t>(c.sweeps) * c.size * c.size);
    }
}

// Every instruction set Highway compiled that this processor runs, and bands of
// rows on several threads, leave the lattice of the plain scalar loop bit for bit
// (the largest lattices, which only add longer rows, on the best one).
TEST(CheckerboardUpdate, VectorPathsAndThreadsLeaveTheScalarLattice) {
    const std::vector<std::int64_t> targets = checkerboard::vectorTargets();
    ASSERT_FALSE(targets.empty());
    for (const Case& c : Cases) {
        SCOPED_TRACE(caseName(c));
        const Outcome scalar = sweepFromRandomStart(c.size, c.t, c.h, c.sweeps, 1, KernelPath::Scalar);
        for (const std::int64_t target : c.everyTarget ? targets : std::vector<std::int64_t>{targets.front()}) {
            SCOPED_TRACE(hwy::TargetName(target));
            hwy::SetSupportedTargetsForTest(target);
            EXPECT_STREQ(checkerboard::vectorTargetName(), hwy::TargetName(target));
            for (const int threads : {1, 3}) {
                const Outcome vector = sweepFromRandomStart(c.size, c.t, c.h, c.sweeps, threads, KernelPath::Vector);
                EXPECT_TRUE(vector.lattice->sameSpins(*scalar.lattice)) << threads << " threads";
                EXPECT_EQ(vector.totals, scalar.totals);
                EXPECT_EQ(vector.accepted, scalar.accepted);
            }
        }
        hwy::SetSupportedTargetsForTest(0);
        const Outcome banded = sweepFromRandomStart(c.size, c.t, c.h, c.sweeps, 4, KernelPath::Scalar);
        EXPECT_TRUE(banded.lattice->sameSpins(*scalar.lattice));
    }
}

// Far below any rise's temperature a trial succeeds exactly when the energy does
// not rise, so a sweep is deterministic: checked against the same sweep done site by
// site on the periodic lattice, which shows any wrong neighbour, colour or row end,
// also after spins were set between sweeps.
TEST(CheckerboardUpdate, NearZeroTemperatureFlipsExactlyTheSitesThatDoNotRaiseTheEnergy) {
    constexpr double t = 1e-4, h = 0.1;
    for (const std::int32_t size : {4, 6, 100, 130}) {
        for (const KernelPath path : {KernelPath::Scalar, KernelPath::Vector}) {
            SCOPED_TRACE("L=" + std::to_string(size) + (path == KernelPath::Scalar ? " scalar" : " vector"));
            ColourLattice lattice(size), expected(size);
            RandomStream stream;
            stream.seed(static_cast<std::uint64_t>(size));
            lattice.fillRandom(stream);
            stream.seed(static_cast<std::uint64_t>(size));
            expected.fillRandom(stream);
            CheckerboardUpdate update(lattice, t, h, 3, 1, path);
            for (int sweep = 0; sweep < 3; ++sweep) {
                if (sweep == 2) {
                    // Spins changed between sweeps at the ends of the rows, whose
                    // neighbours lie across the row's end.
                    EXPECT_EQ(update.totals(), lattice.count());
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
                ASSERT_TRUE(lattice.sameSpins(expected)) << "after sweep " << sweep;
            }
        }
    }
}

TEST(CheckerboardUpdate, BothHalvesOfTheKeyChooseTheNumbers) {
    const auto lattice = [](std::uint64_t key) {
        auto result = std::make_unique<ColourLattice>(32);
        RandomStream stream;
        stream.seed(5);
        result->fillRandom(stream);
        CheckerboardUpdate update(*result, 2.5, 0.0, key);
        for (int s = 0; s < 3; ++s) update.sweep();
        return result;
    };
    const auto reference = lattice(1);
    EXPECT_TRUE(lattice(1)->sameSpins(*reference));
    EXPECT_FALSE(lattice(2)->sameSpins(*reference));
    EXPECT_FALSE(lattice(1ull << 32 | 1)->sameSpins(*reference));
}

// A trial is accepted when r < p: never for p = 0 (a rise far beyond T), always when
// the energy does not rise, and for 0 < p < 1 with probability p (within the
// resolution 2^-31 of r).
TEST(CheckerboardUpdate, AcceptsWithTheBoltzmannProbability) {
    const auto threshold = [](const checkerboard::ThresholdTable& table, int s, int sum) {
        return table[static_cast<std::size_t>(checkerboard::thresholdIndex(s, sum))];
    };
    const auto cold = checkerboard::thresholdsFor(1e-3, 0.0);
    EXPECT_EQ(threshold(cold, 1, 4), -1);
    EXPECT_EQ(threshold(cold, -1, -2), -1);
    EXPECT_EQ(threshold(cold, 1, 0), INT32_MAX);
    EXPECT_EQ(threshold(cold, -1, 4), INT32_MAX);
    const auto warm = checkerboard::thresholdsFor(2.0, 0.5);
    // dE = 2 (2 + 0.5) = 5 for s = +1, sum = 2; -2 (-2 + 0.5) = 3 for s = -1, sum = -2.
    EXPECT_NEAR((threshold(warm, 1, 2) + 1.0) / 2147483648.0, std::exp(-5.0 / 2.0), 1e-9);
    EXPECT_NEAR((threshold(warm, -1, -2) + 1.0) / 2147483648.0, std::exp(-3.0 / 2.0), 1e-9);
    EXPECT_EQ(threshold(warm, -1, 0), INT32_MAX);  // dE = -2 H < 0

    // All spins up at T, H with exp(-2 (4 + H) / T) = 1/4: in the first half-sweep
    // every colour-0 site flips with probability 1/4.
    const double h = 0.25, t = 2.0 * (4.0 + h) / std::log(4.0);
    ColourLattice lattice(256);
    lattice.fill(1);
    CheckerboardUpdate update(lattice, t, h, 77);
    update.sweep();
    std::int64_t flipped = 0;
    for (std::int32_t j = 0; j < 256; ++j)
        for (std::int32_t i = j % 2; i < 256; i += 2) flipped += lattice.spin(i, j) < 0;
    const double share = static_cast<double>(flipped) / (256.0 * 128.0);
    EXPECT_NEAR(share, 0.25, 4 * std::sqrt(0.25 * 0.75 / (256.0 * 128.0)));
}

}  // namespace
}  // namespace ising::batch::kernels
