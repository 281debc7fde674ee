// What the lattices' table says of every state of small tori: the bond sums and
// magnetisations that lattice::hasState allows are those that states have, with
// the bond sum in steps of 4 where every site has an even number of neighbours and
// of 2 on the honeycomb lattice (whose energy histograms would otherwise lose half
// their bins).
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "batch/simulation/lattice/Cubic.h"
#include "batch/simulation/lattice/Honeycomb.h"
#include "batch/simulation/lattice/Lattices.h"
#include "batch/simulation/lattice/Triangular.h"
#include "tests/support/ExactIsing.h"

namespace ising::batch::lattice {
namespace {

template <class Lattice>
void expectStatesAllowed(const Lattice& lattice, std::int64_t step) {
    SCOPED_TRACE(std::string(latticeName(Lattice::Kind)) + " of side " + std::to_string(lattice.size()));
    const std::int64_t bonds = lattice.bonds(), sites = lattice.sites();
    EXPECT_EQ(bondSumStep(Lattice::Kind), step);
    bool offFour = false;
    // Every (B, M) a state of the lattice has, B summed over each site's neighbours and halved.
    for (const auto& [state, count] : oracle::latticeClasses(lattice)) {
        const auto [b, m] = state;
        EXPECT_TRUE(hasState(Lattice::Kind, lattice.size(), b, m)) << "B = " << b << ", M = " << m;
        offFour = offFour || (bonds - b) % 4 != 0;
    }
    // The honeycomb's states do take the steps of 2 between those of 4.
    EXPECT_EQ(offFour, step == 2);
    EXPECT_FALSE(hasState(Lattice::Kind, lattice.size(), bonds - step / 2, sites));
    EXPECT_FALSE(hasState(Lattice::Kind, lattice.size(), bonds + step, sites));
    EXPECT_FALSE(hasState(Lattice::Kind, lattice.size(), bonds, sites - 1));
    EXPECT_FALSE(hasState(Lattice::Kind, lattice.size(), bonds, sites + 2));
}

TEST(Lattices, StatesOfSmallToriHaveTheBondSumsAndMagnetisationsHasStateAllows) {
    expectStatesAllowed(TriangularLattice(3), 4);
    expectStatesAllowed(TriangularLattice(4), 4);
    expectStatesAllowed(HoneycombLattice(2), 2);
    expectStatesAllowed(HoneycombLattice(3), 2);
    expectStatesAllowed(CubicLattice(2), 4);
}

}  // namespace
}  // namespace ising::batch::lattice
