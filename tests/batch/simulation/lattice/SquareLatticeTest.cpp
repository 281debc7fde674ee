// The square torus's geometry against what a lattice must be: neighbours that know
// each other, bonds counted once, colours that never touch for even L, the states'
// bond sums and magnetisations, and the smallest wave vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <utility>
#include <vector>

#include "batch/simulation/lattice/Square.h"

namespace ising::batch::lattice {
namespace {

using Site = SquareLattice::Site;

std::vector<Site> sitesOf(const SquareLattice& lattice) {
    std::vector<Site> sites;
    for (std::int32_t j = 0; j < lattice.size(); ++j)
        for (std::int32_t i = 0; i < lattice.size(); ++i) sites.push_back({i, j});
    return sites;
}

std::int64_t indexOf(const SquareLattice& lattice, Site s) { return static_cast<std::int64_t>(s.j) * lattice.size() + s.i; }

class Sizes : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(Sizes, NeighboursAreMutualAndBondsAreEachOnce) {
    const SquareLattice lattice(GetParam());
    EXPECT_EQ(lattice.sites(), static_cast<std::int64_t>(GetParam()) * GetParam());
    EXPECT_EQ(lattice.bonds(), 2 * lattice.sites());
    // How often each ordered pair of sites is a neighbour pair, and a bond pair.
    std::map<std::pair<std::int64_t, std::int64_t>, int> neighbour, bond;
    std::int64_t bonds = 0;
    for (const Site s : sitesOf(lattice)) {
        for (const Site n : lattice.neighbours(s)) {
            ASSERT_TRUE(n.i >= 0 && n.i < lattice.size() && n.j >= 0 && n.j < lattice.size());
            // One step across or down, through the boundary where it wraps.
            const std::int32_t di = (n.i - s.i + lattice.size()) % lattice.size(),
                               dj = (n.j - s.j + lattice.size()) % lattice.size();
            EXPECT_TRUE((dj == 0 && (di == 1 || di == lattice.size() - 1)) ||
                        (di == 0 && (dj == 1 || dj == lattice.size() - 1)));
            ++neighbour[{indexOf(lattice, s), indexOf(lattice, n)}];
        }
        for (const Site p : lattice.bondPartners(s)) {
            ++bond[{indexOf(lattice, s), indexOf(lattice, p)}];
            ++bond[{indexOf(lattice, p), indexOf(lattice, s)}];
            ++bonds;
        }
    }
    EXPECT_EQ(bonds, lattice.bonds());
    // The bonds, both ways round, are the neighbour pairs with their multiplicity.
    EXPECT_EQ(bond, neighbour);
    for (const auto& [pair, count] : neighbour) EXPECT_EQ(count, neighbour.at({pair.second, pair.first}));
}

TEST_P(Sizes, ColoursAreIndependentExactlyForEvenSizes) {
    const SquareLattice lattice(GetParam());
    bool touching = false;
    for (const Site s : sitesOf(lattice))
        for (const Site n : lattice.neighbours(s))
            touching = touching || (SquareLattice::colourOf(s) == SquareLattice::colourOf(n));
    EXPECT_EQ(lattice.coloursIndependent(), !touching);
    EXPECT_EQ(lattice.coloursIndependent(), GetParam() % 2 == 0);
}

// Every state of the lattice has a bond sum and magnetisation that hasState takes;
// and it takes nothing beyond the largest ones or of another parity.
TEST(SquareLattice, StatesHaveTheBondSumsAndMagnetisationsItAllows) {
    for (const std::int32_t size : {1, 2, 3, 4}) {
        SCOPED_TRACE(size);
        const SquareLattice lattice(size);
        const std::vector<Site> sites = sitesOf(lattice);
        for (std::uint32_t state = 0; state < (1u << sites.size()); ++state) {
            const auto spin = [&](Site s) { return (state >> indexOf(lattice, s)) & 1u ? 1 : -1; };
            std::int64_t b = 0, m = 0;
            for (const Site s : sites) {
                m += spin(s);
                for (const Site p : lattice.bondPartners(s)) b += spin(s) * spin(p);
            }
            ASSERT_TRUE(lattice.hasState(b, m)) << "B = " << b << ", M = " << m;
        }
        EXPECT_FALSE(lattice.hasState(lattice.bonds() + 2, 0));
        EXPECT_FALSE(lattice.hasState(0, lattice.sites() + 2));
        EXPECT_FALSE(lattice.hasState(lattice.bonds() - 1, lattice.sites()));
        EXPECT_FALSE(lattice.hasState(lattice.bonds(), lattice.sites() - 1));
    }
}

// The smallest wave vector's phase grows by 2 pi / L a site and comes round after L;
// the correlation length's factor is |1 - exp(i k)| = 2 sin(k / 2) for it.
TEST_P(Sizes, SmallestWaveVectorGoesRoundOnceOverTheLattice) {
    const SquareLattice lattice(GetParam());
    const double k = lattice.phaseAt(1);
    EXPECT_DOUBLE_EQ(lattice.phaseAt(lattice.size()), 2.0 * std::acos(-1.0));
    EXPECT_NEAR(lattice.waveFactor(), std::abs(1.0 - std::polar(1.0, k)), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Square, Sizes, ::testing::Values(1, 2, 3, 4, 7, 16),
                         [](const auto& info) { return std::string("L").append(std::to_string(info.param)); });

TEST(Lattices, NamesReadBackAndNoNameIsSquare) {
    for (const LatticeName& entry : LatticeNames) EXPECT_EQ(latticeNamed(entry.name), entry.kind);
    EXPECT_EQ(latticeNamed(""), LatticeKind::Square);
    EXPECT_EQ(latticeName(LatticeKind::Square), "square");
    EXPECT_FALSE(latticeNamed("hexagonal").has_value());
}

}  // namespace
}  // namespace ising::batch::lattice
