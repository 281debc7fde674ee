#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/NumberFormat.h"
#include "core/RandomStream.h"
#include "core/Simulation.h"
#include "core/SimulationTemplates.h"
#include "tools/kernels/Wolff.h"

namespace ising::batch {
namespace {

SimulationState& initialised(SimulationState& state, RandomStream& stream, int size, double t, double h) {
    initialise(state, stream, std::to_string(size), plainRealFormat(t), "10", plainRealFormat(h), 0);
    stream.seed(12345);
    return state;
}

// Runs on sizes that wrap specially (2: every neighbour twice; 3; odd 7) and fields
// of both signs that are not whole numbers, so a wrong sign or a missed neighbour in
// the bookkeeping shows at once.
TEST(WolffUpdate, KeepsEnergyAndMagnetisationCurrent) {
    struct Case {
        int size;
        double t, h;
    };
    for (const Case c : {Case{2, 2.0, 0.3}, Case{3, 1.5, -0.7}, Case{7, 2.27, 0.0}, Case{7, 3.0, 0.45},
                         Case{16, 1.8, -0.2}}) {
        SCOPED_TRACE("N=" + std::to_string(c.size) + " T=" + std::to_string(c.t) + " H=" + std::to_string(c.h));
        auto state = std::make_unique<SimulationState>();
        RandomStream stream;
        initialised(*state, stream, c.size, c.t, c.h);
        WolffUpdate wolff(*state);
        for (int s = 0; s < 200; ++s) {
            wolff.sweep(*state, stream);
            const auto [e, m] = recountTotals(*state);
            ASSERT_NEAR(state->E, e, 1e-9) << "after sweep " << s;
            ASSERT_EQ(state->M, m) << "after sweep " << s;
        }
        EXPECT_GT(wolff.flippedSpins(), 0);
        EXPECT_EQ(state->AcceptedFlips, static_cast<double>(wolff.flippedSpins()));
    }
}

TEST(WolffUpdate, FlipsNSquaredSpinsPerSweepOnAverageWithoutField) {
    for (const double t : {1.5, 2.27, 4.0}) {
        SCOPED_TRACE("T=" + std::to_string(t));
        auto state = std::make_unique<SimulationState>();
        RandomStream stream;
        initialised(*state, stream, 20, t, 0.0);
        WolffUpdate wolff(*state);
        // Calibrating: the excess of the last cluster is carried over, so the total
        // is within one lattice of sweeps * N^2.
        constexpr int sweeps = 300;
        for (int s = 0; s < sweeps; ++s) wolff.sweep(*state, stream);
        EXPECT_GE(wolff.flippedSpins(), sweeps * 400);
        EXPECT_LT(wolff.flippedSpins(), (sweeps + 1) * 400);
        // Frozen: a fixed number of clusters per sweep that flips N^2 on average.
        wolff.freeze(*state, stream);
        ASSERT_TRUE(wolff.frozen());
        wolff.resetCounts();
        for (int s = 0; s < sweeps; ++s) wolff.sweep(*state, stream);
        EXPECT_EQ(wolff.clusters(), sweeps * wolff.clustersPerSweep());
        EXPECT_NEAR(static_cast<double>(wolff.flippedSpins()) / (sweeps * 400.0), 1.0, 0.2);
    }
}

TEST(WolffUpdate, InAStrongFieldAlignedClustersStayAndOpposedSpinsTurn) {
    // At low temperature in a strong field almost every aligned cluster reaches the
    // ghost and stays; the few opposed spins turn. A lattice started all down in a
    // positive field must end up nearly all up.
    auto state = std::make_unique<SimulationState>();
    RandomStream stream;
    initialised(*state, stream, 10, 1.0, 2.0);
    for (std::int32_t j = 1; j <= 10; ++j)
        for (std::int32_t i = 1; i <= 10; ++i)
            if (state->Spin(i, j) == 1) flipSpin(*state, i, j);
    ASSERT_EQ(state->M, -100.0);
    WolffUpdate wolff(*state);
    for (int s = 0; s < 50; ++s) wolff.sweep(*state, stream);
    EXPECT_GT(state->M, 90.0);
    const auto [e, m] = recountTotals(*state);
    EXPECT_NEAR(state->E, e, 1e-9);
}

}  // namespace
}  // namespace ising::batch
