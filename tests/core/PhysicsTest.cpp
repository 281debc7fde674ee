// The sweep must sample the Boltzmann distribution, also in a field: the
// averages of a long seeded run on a 4 x 4 lattice are compared with the exact
// canonical averages from all 2^16 states.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "core/NumberFormat.h"
#include "core/Simulation.h"
#include "core/SimulationTemplates.h"
#include "tests/support/ExactIsing.h"

namespace ising {
namespace {

// Exact enumeration limits the side: 4 gives 65536 states, while 5 would already give 2^25, about
// 33 million.
constexpr int kSide = 4;

struct PhysicsCase {
    const char* name;
    const char* temperature;
    const char* field;
    friend std::ostream& operator<<(std::ostream& os, const PhysicsCase& c) { return os << c.name; }
};

// Mean and standard error of the block values.
struct Estimate {
    double mean;
    double error;
};

// Treats the block averages as independent samples. For blocks 1, 2 and 3 the mean is 2, the
// variance 2 / 2 = 1 and the error sqrt(1 / 3), about 0.577.
Estimate estimate(const std::vector<double>& blocks) {
    double sum = 0;
    for (double b : blocks) sum += b;
    const double mean = sum / static_cast<double>(blocks.size());
    double squares = 0;
    for (double b : blocks) squares += (b - mean) * (b - mean);
    // Dividing by one less than the number of blocks requires at least two of them.
    const double variance = squares / static_cast<double>(blocks.size() - 1);
    return {mean, std::sqrt(variance / static_cast<double>(blocks.size()))};
}

#ifdef ISING_SHORT_PHYSICS
constexpr int kBlocks = 100;
constexpr const char* kSweepsPerBlock = "500";
#else
constexpr int kBlocks = 400;
constexpr const char* kSweepsPerBlock = "1000";
#endif

class BoltzmannSampling : public ::testing::TestWithParam<PhysicsCase> {};

TEST_P(BoltzmannSampling, BlockAveragesMatchExactEnumeration) {
    const auto& c = GetParam();
    const double t = realFromText(c.temperature);
    const double h = realFromText(c.field);
    const oracle::Moments exact = oracle::moments(kSide, t, h);

    RandomStream stream;
    // The seed has to be fixed before initialise, which reseeds the stream it is given.
    stream.fixSeed(20261215);
    SimulationState state;
    initialise(state, stream, std::to_string(kSide), c.temperature, kSweepsPerBlock, c.field, 294);
    runMeasurementBlock(state, stream);  // equilibration, not counted

    std::vector<double> energy, energySquare, magnet, magnetSquare;
    for (int b = 0; b < kBlocks; ++b) {
        runMeasurementBlock(state, stream);
        // Read after every block, because the next one restarts the sums.
        const Observables o = computeObservables(state);
        energy.push_back(o.Energy);
        energySquare.push_back(o.SpecificHeat);
        magnet.push_back(o.Magnetization);
        magnetSquare.push_back(o.Susceptibility);
    }

    // Five points with four checks each make 20 comparisons, so a limit of two standard errors
    // would be expected to fail about once by chance alone.
    constexpr double kStandardErrors = 4.0;
    const auto check = [&](const char* what, const std::vector<double>& blocks, double exactValue) {
        const Estimate est = estimate(blocks);
        // The comparison is strict: blocks that are all equal have error 0 and fail even when
        // their mean is exact.
        EXPECT_LT(std::fabs(est.mean - exactValue), kStandardErrors * est.error)
            << what << ": run " << est.mean << " +- " << est.error << ", exact " << exactValue;
    };
    check("E/N^2", energy, exact.e);
    check("E^2/N^4", energySquare, exact.e2);
    check("M/N^2", magnet, exact.m);
    check("M^2/N^4", magnetSquare, exact.m2);
}

INSTANTIATE_TEST_SUITE_P(
    Points, BoltzmannSampling,
    ::testing::Values(PhysicsCase{"CriticalNoField", "2.27", "0"}, PhysicsCase{"CriticalWeakField", "2.27", "0.1"},
                      PhysicsCase{"CriticalNegativeField", "2.3", "-0.4"}, PhysicsCase{"OrderedInField", "1.8", "0.3"},
                      PhysicsCase{"HotStrongField", "3.5", "1.5"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ising
