#include <gtest/gtest.h>

#include <string>

#include "core/RandomStream.h"
#include "batch/kernels/Wolff.h"

namespace ising::batch::kernels {
namespace {

ColourLattice randomLattice(std::int32_t size, RandomStream& stream) {
    ColourLattice lattice(size);
    stream.seed(12345);
    lattice.fillRandom(stream);
    return lattice;
}

// Runs on sizes that wrap specially (1: the site is its own neighbour; 2: every
// neighbour twice; 3; odd 7) and fields of both signs that are not whole numbers,
// so a wrong sign or a missed neighbour in the bookkeeping shows at once.
TEST(WolffUpdate, KeepsBondSumAndMagnetisationCurrent) {
    struct Case {
        int size;
        double t, h;
    };
    for (const Case c : {Case{1, 2.0, 0.0}, Case{1, 1.0, -0.5}, Case{2, 2.0, 0.3}, Case{3, 1.5, -0.7},
                         Case{7, 2.27, 0.0}, Case{7, 3.0, 0.45},
                         Case{16, 1.8, -0.2}, Case{64, 2.27, 0.05}}) {
        SCOPED_TRACE("N=" + std::to_string(c.size) + " T=" + std::to_string(c.t) + " H=" + std::to_string(c.h));
        RandomStream stream;
        ColourLattice lattice = randomLattice(c.size, stream);
        WolffUpdate wolff(lattice, c.t, c.h);
        for (int s = 0; s < 200; ++s) {
            wolff.sweep(stream);
            ASSERT_EQ(wolff.totals(), lattice.count()) << "after sweep " << s;
        }
        EXPECT_GT(wolff.flippedSpins(), 0);
    }
}

TEST(WolffUpdate, FlipsNSquaredSpinsPerSweepOnAverageWithoutField) {
    for (const double t : {1.5, 2.27, 4.0}) {
        SCOPED_TRACE("T=" + std::to_string(t));
        RandomStream stream;
        ColourLattice lattice = randomLattice(20, stream);
        WolffUpdate wolff(lattice, t, 0.0);
        // Calibrating: the excess of the last cluster is carried over, so the total
        // is within one lattice of sweeps * N^2.
        constexpr int sweeps = 300;
        for (int s = 0; s < sweeps; ++s) wolff.sweep(stream);
        EXPECT_GE(wolff.flippedSpins(), sweeps * 400);
        EXPECT_LT(wolff.flippedSpins(), (sweeps + 1) * 400);
        // Frozen: a fixed number of clusters per sweep that flips N^2 on average.
        wolff.freeze(stream);
        ASSERT_TRUE(wolff.frozen());
        wolff.resetCounts();
        for (int s = 0; s < sweeps; ++s) wolff.sweep(stream);
        EXPECT_EQ(wolff.clusters(), sweeps * wolff.clustersPerSweep());
        EXPECT_NEAR(static_cast<double>(wolff.flippedSpins()) / (sweeps * 400.0), 1.0, 0.2);
    }
}

TEST(WolffUpdate, InAStrongFieldAlignedClustersStayAndOpposedSpinsTurn) {
    // At low temperature in a strong field almost every aligned cluster reaches the
    // ghost and stays; the few opposed spins turn. A lattice started all down in a
    // positive field must end up nearly all up.
    RandomStream stream;
    stream.seed(12345);
    ColourLattice lattice(10);
    lattice.fill(-1);
    WolffUpdate wolff(lattice, 1.0, 2.0);
    ASSERT_EQ(wolff.totals().magnetisation, -100);
    for (int s = 0; s < 50; ++s) wolff.sweep(stream);
    EXPECT_GT(wolff.totals().magnetisation, 90);
    EXPECT_EQ(wolff.totals(), lattice.count());
}

}  // namespace
}  // namespace ising::batch::kernels
