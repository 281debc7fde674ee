#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/support/ExactIsing.h"
#include "batch/analysis/ExactSolutions.h"

namespace ising::batch::analysis {
namespace {

// The closed forms the physics tests rely on, against independent values: the
// energy at the critical point is -sqrt(2); elsewhere Onsager's energy is the
// derivative of his free energy, which a direct quadrature of the double integral
// would give. Here: low and high temperature limits and a table value.
TEST(ExactClosedForms, AgreeWithKnownValues) {
    const double tc = criticalTemperature();
    EXPECT_NEAR(tc, 2.269185314, 1e-9);
    EXPECT_NEAR(onsagerEnergy(tc), -std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(onsagerEnergy(tc * (1 + 1e-7)), -std::sqrt(2.0), 1e-5);
    EXPECT_NEAR(onsagerEnergy(tc * (1 - 1e-7)), -std::sqrt(2.0), 1e-5);
    // Ground state and the leading low-temperature excitation (one flipped spin, 8
    // above the ground state, N^2 places): u = -2 + 8 exp(-8/T) + ...
    EXPECT_NEAR(onsagerEnergy(0.6), -2.0 + 8.0 * std::exp(-8.0 / 0.6), 1e-6);
    // High temperature: u = -2 tanh(1/T) to leading order.
    EXPECT_NEAR(onsagerEnergy(100.0), -2.0 * std::tanh(1.0 / 100.0), 1e-5);
    EXPECT_NEAR(yangMagnetisation(2.0), 0.911319, 1e-6);
    EXPECT_DOUBLE_EQ(yangMagnetisation(2.5), 0.0);
}

// Onsager's energy takes its elliptic integral from the arithmetic-geometric mean
// (portable to standard libraries without the special functions): it agrees with
// the C++ library's K(k) from far below to far above the critical point, where k
// runs from near 0 through near 1.
TEST(ExactClosedForms, EllipticIntegralAgreesWithTheStandardLibrary) {
    for (const double t : {0.8, 1.5, 2.0, 2.25, 2.2691, 2.2693, 2.3, 3.0, 6.0, 40.0}) {
        SCOPED_TRACE("T=" + std::to_string(t));
        const double twoBeta = 2.0 / t;
        const double k = 2.0 * std::sinh(twoBeta) / (std::cosh(twoBeta) * std::cosh(twoBeta));
        const double th = std::tanh(twoBeta);
        const double expected = -(1.0 / th) * (1.0 + 2.0 / M_PI * (2.0 * th * th - 1.0) * std::comp_ellint_1(k));
        EXPECT_NEAR(onsagerEnergy(t), expected, 1e-13);
    }
}

// Kaufman's torus against the sum over all 2^(L^2) states of the 3 x 3 and 4 x 4
// lattices, from deep in the ordered phase (where Z4 is negative and the four terms
// nearly cancel in pairs) to high temperature.
TEST(KaufmanTorus, AgreesWithEnumeration) {
    for (const int size : {3, 4})
        for (const double t : {0.5, 1.0, 1.8, 2.269, criticalTemperature(), 3.0, 5.0, 50.0}) {
            SCOPED_TRACE("L=" + std::to_string(size) + " T=" + std::to_string(t));
            const oracle::Averages exact = oracle::enumerate(size, t, 0.0);
            const oracle::CanonicalSums sums = oracle::canonicalSums(size, t, 0.0);
            const double logZ = std::log(sums.z) - sums.lowest / t;
            EXPECT_NEAR(kaufmanLogPartition(size, t), logZ, 1e-12 * std::fabs(logZ));
            EXPECT_NEAR(kaufmanEnergy(size, t), exact.e, 1e-8);
            EXPECT_NEAR(kaufmanSpecificHeat(size, t), exact.c, 1e-6 * std::max(1.0, exact.c));
        }
}

// Far from the critical temperature the correlation length is a few sites, so a
// 64 x 64 torus has Onsager's energy to many digits; near it the finite lattice's
// specific heat peak stays finite and sits above the critical temperature.
TEST(KaufmanTorus, ApproachesTheInfiniteLattice) {
    for (const double t : {1.2, 1.8, 3.0, 4.0}) {
        SCOPED_TRACE("T=" + std::to_string(t));
        EXPECT_NEAR(kaufmanEnergy(64, t), onsagerEnergy(t), 1e-9);
    }
    const double tc = criticalTemperature();
    EXPECT_NEAR(kaufmanEnergy(512, tc), onsagerEnergy(tc), 1e-2);
    const double atTc = kaufmanSpecificHeat(64, tc);
    EXPECT_GT(atTc, kaufmanSpecificHeat(16, tc));  // grows like ln L
    EXPECT_LT(atTc, 3.0);
    EXPECT_GT(kaufmanSpecificHeat(64, tc * 1.01), atTc);
}

}  // namespace
}  // namespace ising::batch::analysis
