#include <gtest/gtest.h>

#include <cmath>

#include "tools/analysis/ExactSolutions.h"

namespace ising::exact {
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

}  // namespace
}  // namespace ising::exact
