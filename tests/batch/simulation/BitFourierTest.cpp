// The bit colour lattice's Fourier power, read from its strings a byte at a time,
// against the site engine's sums along each wave vector's lines, on random spins of
// every lattice at sizes whose rows are shorter than a byte, end inside a word or
// span several (with their bytes' products tabled or not); and an engine's power
// against its spins after sweeps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "batch/kernels/FourierSums.h"
#include "batch/simulation/BitColourEngine.h"
#include "batch/simulation/BitFourier.h"
#include "batch/simulation/LatticeFourier.h"
#include "batch/simulation/lattice/Cubic.h"
#include "batch/simulation/lattice/Honeycomb.h"
#include "batch/simulation/lattice/Triangular.h"
#include "core/RandomStream.h"

namespace ising::batch::simulation {
namespace {

template <class Lattice>
void samePowerAsTheLineSums(std::int32_t size) {
    SCOPED_TRACE(std::string(lattice::latticeName(Lattice::Kind)) + " L=" + std::to_string(size));
    const Lattice on(size);
    kernels::BitColourLattice bits(kernels::bitLayoutOf(on));
    const BitFourier<Lattice> fromBits(on);
    const LatticeFourier<Lattice> fromLines(on);
    RandomStream stream;
    stream.seed(static_cast<std::uint64_t>(size));
    // Random spins, then all up but one line's worth (a power far from the noise).
    for (int round = 0; round < 3; ++round) {
        std::vector<std::int8_t> spins(static_cast<std::size_t>(on.sites()));
        for (std::size_t s = 0; s < spins.size(); ++s)
            spins[s] = round == 2 ? (s < static_cast<std::size_t>(size) ? -1 : 1) : (stream.nextReal() < 0.5 ? 1 : -1);
        bits.setSpins(spins);
        const double expected = fromLines.power(spins);
        EXPECT_NEAR(fromBits.power(bits), expected, 1e-9 * (1.0 + expected)) << "round " << round;
    }
}

TEST(BitFourier, GivesThePowerOfTheLineSums) {
    for (const std::int32_t size : {2, 4, 6, 16, 40, 130, 150}) samePowerAsTheLineSums<lattice::CubicLattice>(size);
    // (Rows of more than 512 sites: their bytes' products not tabled.)
    for (const std::int32_t size : {2, 3, 5, 8, 13, 64, 181, 520})
        samePowerAsTheLineSums<lattice::HoneycombLattice>(size);
    for (const std::int32_t size : {3, 6, 9, 24, 99, 195, 393}) samePowerAsTheLineSums<lattice::TriangularLattice>(size);
}

TEST(BitFourier, AnEnginesPowerIsThatOfItsSpinsAfterSweeps) {
    const lattice::TriangularLattice on(21);
    BitColourEngine<lattice::TriangularLattice> engine(on, 3.64, 0.0, 10, 5, 1);
    kernels::FourierPower unused(21);
    for (int sweep = 0; sweep < 5; ++sweep) engine.sweep();
    const double expected = LatticeFourier<lattice::TriangularLattice>(on).power(engine.spins());
    EXPECT_NEAR(engine.fourierPower(unused), expected, 1e-9 * (1.0 + expected));
}

}  // namespace
}  // namespace ising::batch::simulation
