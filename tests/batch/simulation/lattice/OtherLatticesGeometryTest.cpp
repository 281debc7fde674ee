// The triangular, honeycomb and cubic lattices' geometry against their sites'
// positions: neighbours that know each other and lie one apart across the
// periodic boundary, bonds counted once, colours that never touch where they are
// independent, and the phases and wave factor of the shortest wave vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/LatticePlacement.h"

namespace ising::batch::lattice {
namespace {

using support::placed;
using support::Vector;

// The shortest length of `d` over the torus's images.
double imageLength(Vector d, const std::vector<Vector>& periods) {
    double best = 1e300;
    const int images = periods.size() == 3 ? 27 : 9;
    for (int k = 0; k < images; ++k) {
        Vector v = d;
        int code = k;
        for (const Vector& p : periods) {
            const int times = code % 3 - 1;
            code /= 3;
            for (int c = 0; c < 3; ++c) v[c] += times * p[c];
        }
        best = std::min(best, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    }
    return best;
}

template <class Lattice>
void checkGeometry(const Lattice& lattice) {
    SCOPED_TRACE(std::string(latticeName(Lattice::Kind)) + " L=" + std::to_string(lattice.size()));
    const auto where = placed(lattice);
    const auto n = static_cast<std::int32_t>(lattice.sites());
    ASSERT_EQ(where.positions.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(lattice.bonds() * 2, n * std::int64_t{Lattice::Neighbours});
    std::map<std::pair<std::int32_t, std::int32_t>, int> pairs;
    std::vector<int> perColour(Lattice::Colours);
    for (std::int32_t s = 0; s < n; ++s) {
        ++perColour[lattice.colourOf(s)];
        for (std::int32_t t : lattice.neighbours(s)) {
            ASSERT_TRUE(t >= 0 && t < n);
            ++pairs[{s, t}];
            Vector d;
            for (int c = 0; c < 3; ++c) d[c] = where.positions[t][c] - where.positions[s][c];
            EXPECT_NEAR(imageLength(d, where.periods), 1.0, 1e-9) << s << " -> " << t;
            if (lattice.coloursIndependent()) {
                EXPECT_NE(lattice.colourOf(s), lattice.colourOf(t)) << s << " " << t;
            }
        }
        // Phases k . r modulo 2 pi, from the lines and offsets.
        const auto lines = lattice.linesOf(s);
        for (int w = 0; w < Lattice::WaveVectors; ++w) {
            const Vector& k = where.waves[w];
            const Vector& r = where.positions[s];
            const double phase = 2.0 * std::numbers::pi *
                                 (lines[w] + Lattice::phaseOffset(Lattice::sublatticeOf(s), w)) / lattice.size();
            const double exact = k[0] * r[0] + k[1] * r[1] + k[2] * r[2];
            EXPECT_NEAR(std::remainder(phase - exact, 2.0 * std::numbers::pi), 0.0, 1e-9) << s << " wave " << w;
        }
    }
    std::int32_t visited = 0;
    lattice.forEachSite([&](std::int32_t s, const auto& lines, int sub) {
        EXPECT_EQ(s, visited++);
        EXPECT_EQ(lines, lattice.linesOf(s)) << s;
        EXPECT_EQ(sub, Lattice::sublatticeOf(s)) << s;
    });
    EXPECT_EQ(visited, n);
    for (const auto& [pair, count] : pairs) EXPECT_EQ(count, (pairs[{pair.second, pair.first}])) << "not mutual";
    if (lattice.coloursIndependent()) {
        for (int c = 0; c < Lattice::Colours; ++c) EXPECT_EQ(perColour[c], n / Lattice::Colours);
    }
    for (const Vector& k : where.waves) {
        const double length = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
        EXPECT_NEAR(lattice.waveFactor(), 2.0 * std::sin(length / 2.0), 1e-12);
        // A wave of the torus: a whole number of turns along each period.
        for (const Vector& p : where.periods)
            EXPECT_NEAR(std::remainder(k[0] * p[0] + k[1] * p[1] + k[2] * p[2], 2.0 * std::numbers::pi), 0.0, 1e-9);
    }
}

TEST(OtherLattices, NeighboursColoursAndPhasesFitThePositions) {
    for (const std::int32_t size : {2, 3, 4, 6, 9}) {
        checkGeometry(TriangularLattice(size));
        checkGeometry(HoneycombLattice(size));
        checkGeometry(CubicLattice(size));
    }
}

// Which sizes the colours need: 3 divides L on the triangular lattice, 2 on the
// cubic one, any L on the honeycomb's two sublattices.
TEST(OtherLattices, ColoursAreIndependentExactlyWhereTheyRepeat) {
    for (std::int32_t size = 2; size <= 12; ++size) {
        EXPECT_EQ(TriangularLattice(size).coloursIndependent(), size % 3 == 0) << size;
        EXPECT_EQ(CubicLattice(size).coloursIndependent(), size % 2 == 0) << size;
        EXPECT_TRUE(HoneycombLattice(size).coloursIndependent()) << size;
    }
    // Where they do not repeat, two neighbours share a colour somewhere.
    const TriangularLattice triangular(4);
    bool touching = false;
    for (std::int32_t s = 0; s < triangular.sites(); ++s)
        for (std::int32_t t : triangular.neighbours(s)) touching |= triangular.colourOf(s) == triangular.colourOf(t);
    EXPECT_TRUE(touching);
}

TEST(OtherLattices, SitesAndBondsAsTheTableSays) {
    EXPECT_EQ(sitesOf(LatticeKind::Triangular, 5), 25);
    EXPECT_EQ(bondsOf(LatticeKind::Triangular, 5), 75);
    EXPECT_EQ(sitesOf(LatticeKind::Honeycomb, 5), 50);
    EXPECT_EQ(bondsOf(LatticeKind::Honeycomb, 5), 75);
    EXPECT_EQ(sitesOf(LatticeKind::Cubic, 256), 16'777'216);
    EXPECT_EQ(bondsOf(LatticeKind::Cubic, 256), 3 * 16'777'216);
    EXPECT_EQ(sitesOf(LatticeKind::Square, 7), 49);
    EXPECT_EQ(bondsOf(LatticeKind::Square, 7), 98);
}

}  // namespace
}  // namespace ising::batch::lattice
