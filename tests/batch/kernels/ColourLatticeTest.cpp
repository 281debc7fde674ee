#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "core/NumberFormat.h"
#include "core/Simulation.h"
#include "batch/kernels/ColourLattice.h"

namespace ising::batch::kernels {
namespace {

// Sizes odd and even, with and without a partial last position per colour.
TEST(ColourLattice, HoldsEverySiteInItsOwnByte) {
    for (const std::int32_t size : {1, 2, 3, 4, 5, 8, 9, 64}) {
        SCOPED_TRACE("L=" + std::to_string(size));
        ColourLattice lattice(size);
        std::set<std::size_t> offsets;
        for (std::int32_t j = 0; j < size; ++j)
            for (std::int32_t i = 0; i < size; ++i) {
                offsets.insert(lattice.offset(i, j));
                lattice.set(i, j, static_cast<std::int8_t>((i * 7 + j * 3) % 5 < 2 ? -1 : 1));
            }
        EXPECT_EQ(offsets.size(), static_cast<std::size_t>(size) * size);
        for (std::int32_t j = 0; j < size; ++j)
            for (std::int32_t i = 0; i < size; ++i)
                ASSERT_EQ(lattice.spin(i, j), (i * 7 + j * 3) % 5 < 2 ? -1 : 1) << i << "," << j;
    }
}

// The start lattice from a stream is the desktop program's for the same seed, and B
// and M give its E and M.
TEST(ColourLattice, StartsLikeTheDesktopProgram) {
    for (const std::int32_t size : {1, 2, 3, 7, 30, 100}) {
        SCOPED_TRACE("L=" + std::to_string(size));
        constexpr double field = -0.35;
        auto state = std::make_unique<SimulationState>();
        RandomStream coreStream;
        coreStream.fixSeed(4242);
        initialise(*state, coreStream, std::to_string(size), "2", "1", plainRealFormat(field), 0);

        ColourLattice lattice(size);
        RandomStream stream;
        stream.seed(4242);
        lattice.fillRandom(stream);
        for (std::int32_t j = 0; j < size; ++j)
            for (std::int32_t i = 0; i < size; ++i) ASSERT_EQ(lattice.spin(i, j), state->Spin(i + 1, j + 1));
        const LatticeCounts totals = lattice.count();
        EXPECT_EQ(static_cast<double>(totals.magnetisation), state->M);
        EXPECT_NEAR(totals.energy(field), state->E, 1e-9);
        // Both continue with the same draw.
        EXPECT_EQ(stream.next(), coreStream.next());
    }
}

}  // namespace
}  // namespace ising::batch::kernels
