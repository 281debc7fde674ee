// The tool's estimates against exact results: complete enumeration of a 4 x 4
// lattice (any field), Kaufman's partition function of the finite torus, and
// Onsager's and Yang's closed forms for large lattices. Seeds are fixed; tolerances
// are a number of the run's own standard errors, plus for the lattice of 100 a
// small allowance for its finite size.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "batch/analysis/ExactSolutions.h"
#include "batch/simulation/PointRun.h"
#include "core/NumberFormat.h"
#include "tests/support/ExactIsing.h"
#include "tests/batch/simulation/RunLengths.h"

namespace ising::batch::simulation {
namespace {

using analysis::Estimate;
using analysis::PointSummary;

PointParameters point(double t, double h, std::int32_t size) {
    return {plainRealFormat(t), plainRealFormat(h), t, h, size};
}

void expectWithin(const char* name, const Estimate& estimate, double exact, double allowance) {
    EXPECT_LE(std::fabs(estimate.value - exact), Sigmas * estimate.error + allowance)
        << name << ": " << estimate.value << " +- " << estimate.error << " against " << exact;
    // An error bar of zero would make the check above meaningless.
    EXPECT_GT(estimate.error, 0.0) << name;
}

class SmallLattice : public ::testing::TestWithParam<Algorithm> {};

TEST_P(SmallLattice, AgreesWithExactEnumeration) {
    const RunSettings settings{2000 / RunShortening, 100, 5, GetParam()};
    struct Case {
        double t, h;
    };
    // Near the critical temperature without field, and in fields of both signs. At
    // low temperature the field is strong enough that the reversed lattice, which
    // single flips reach only rarely, carries no weight that the run could miss.
    const Case cases[] = {{2.27, 0.0}, {1.5, 0.6}, {2.0, -0.4}, {3.0, 0.7}};
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const auto [t, h] = cases[k];
        SCOPED_TRACE("T=" + plainRealFormat(t) + " H=" + plainRealFormat(h));
        const oracle::Averages exact = oracle::enumerate(4, t, h);
        const PointSummary run = runPoint(settings, point(t, h, 4), 1000 + k);
        expectWithin("e", run.e, exact.e, 0.0);
        expectWithin("m", run.m, exact.m, 0.0);
        expectWithin("c", run.c, exact.c, 0.0);
        expectWithin("chi", run.chi, exact.chi, 0.0);
        expectWithin("m4", run.m4, exact.m4, 0.0);
        expectWithin("binder", run.binder, exact.binder, 0.0);
        const oracle::StudyAverages studied = oracle::study(4, t, h);
        expectWithin("xi", run.xi, studied.xi, 0.0);
        expectWithin("dbinder_dbeta", run.dBinderDBeta, studied.dBinderDBeta, 0.0);
        expectWithin("dabs_m_dbeta", run.dAbsMDBeta, studied.dAbsMDBeta, 0.0);
    }
}

// The oracle's derivatives in beta from the moments <E M^k> agree with finite
// differences of its own <m^2>, <m^4> and <|m|>; its xi is that of a spin-spin
// correlation it does not know otherwise, so its limits are checked: about 0 where
// spins hardly correlate, and growing towards the ordered phase.
TEST(ExactStudyColumns, AgreeWithFiniteDifferencesOfTheEnumeration) {
    for (const auto& [t, h] : {std::pair{2.27, 0.0}, std::pair{1.5, 0.6}, std::pair{3.0, -0.7}}) {
        SCOPED_TRACE("T=" + plainRealFormat(t) + " H=" + plainRealFormat(h));
        const double beta = 1.0 / t, step = 1e-5;
        const auto at = [&](double b) { return oracle::canonicalSums(4, 1.0 / b, h); };
        const auto binder = [](const oracle::CanonicalSums& s) {
            return 1.0 - (s.m4 / s.z) / (3.0 * (s.m2 / s.z) * (s.m2 / s.z));
        };
        const auto absM = [](const oracle::CanonicalSums& s) { return s.absM / s.z / 16.0; };
        const auto above = at(beta + step), below = at(beta - step);
        const oracle::StudyAverages studied = oracle::study(4, t, h);
        EXPECT_NEAR(studied.dBinderDBeta, (binder(above) - binder(below)) / (2 * step), 1e-6);
        EXPECT_NEAR(studied.dAbsMDBeta, (absM(above) - absM(below)) / (2 * step), 1e-6);
    }
    EXPECT_NEAR(oracle::study(4, 1e6, 0.0).xi, 0.0, 1e-2);
    EXPECT_LT(oracle::study(4, 3.0, 0.0).xi, oracle::study(4, 2.27, 0.0).xi);
}

// Wolff without a discarded block: the start's small clusters do not set the
// number of clusters of the measured sweeps, and the averages are right.
TEST(WolffCalibration, WithoutDiscardedBlocksAgreesWithExactEnumeration) {
    const RunSettings settings{2000 / RunShortening, 100, 0, Algorithm::Wolff};
    for (const auto& [t, h] : {std::pair{2.27, 0.0}, std::pair{2.0, -0.4}}) {
        SCOPED_TRACE("T=" + plainRealFormat(t) + " H=" + plainRealFormat(h));
        const oracle::Averages exact = oracle::enumerate(4, t, h);
        const PointSummary run = runPoint(settings, point(t, h, 4), 1010);
        expectWithin("e", run.e, exact.e, 0.0);
        expectWithin("m", run.m, exact.m, 0.0);
        expectWithin("c", run.c, exact.c, 0.0);
        expectWithin("chi", run.chi, exact.chi, 0.0);
        expectWithin("binder", run.binder, exact.binder, 0.0);
    }
}

// The Binder cumulant's limits: 2/3 deep in the ordered phase, where |m| hardly
// fluctuates, and 0 at high temperature, where m is Gaussian. The allowances are
// the finite-size remainders: 2/3 less var(m^2) / 3 (about 1e-4 at T = 1.5, N = 32)
// and 2 / (3 N^2) for uncorrelated spins (about 3e-3 at N = 16). The disordered
// estimate is noisy (the fourth moment of a Gaussian), so that run is longer.
TEST(BinderCumulant, TendsTo2Over3WhenOrderedAnd0WhenDisordered) {
    const RunSettings ordered{100 / RunShortening, 40, 2, Algorithm::Wolff};
    const RunSettings disordered{2500 / RunShortening, 40, 2, Algorithm::Wolff};
    expectWithin("binder at T = 1.5", runPoint(ordered, point(1.5, 0.0, 32), 41).binder, 2.0 / 3.0, 1e-3);
    expectWithin("binder at T = 8", runPoint(disordered, point(8.0, 0.0, 16), 42).binder, 0.0, 5e-3);
}

// At the critical temperature xi/L of the periodic square lattice tends to a
// universal value known exactly, 0.905048... (Salas and Sokal), with corrections of
// order 1/L^2 that are far below the errors here.
TEST(CorrelationLength, OverLTakesItsUniversalValueAtTheCriticalTemperature) {
    for (const std::int32_t size : {16, 32}) {
        SCOPED_TRACE("L=" + std::to_string(size));
        const PointSummary run = runPoint({200 / RunShortening, 40, 2, Algorithm::Wolff},
                                          point(analysis::criticalTemperature(), 0.0, size), 90 + size);
        expectWithin("xi/L", {run.xi.value / size, run.xi.error / size}, 0.905048, 0.005);
    }
}

// Where no exact result exists: a 16 x 16 lattice at the critical temperature, where
// the two algorithms have the most different dynamics, must give the same averages
// within the errors of both.
TEST(AlgorithmsCompared, AgreeAtTheCriticalTemperature) {
    for (const double h : {0.0, 0.05}) {
        SCOPED_TRACE("H=" + plainRealFormat(h));
        const PointParameters critical = point(2.27, h, 16);
        // Blocks stay long against the Metropolis correlation time at the critical
        // point (a few hundred sweeps here), else its error bars would be too small;
        // shorter runs have fewer blocks.
        const std::int32_t blocks = RunShortening > 1 ? 12 : 50;
        const PointSummary metropolis = runPoint({1000, blocks, 2, Algorithm::Metropolis}, critical, 31);
        const PointSummary wolff = runPoint({200, blocks, 2, Algorithm::Wolff}, critical, 32);
        const auto agree = [](const char* name, const Estimate& a, const Estimate& b) {
            EXPECT_LE(std::fabs(a.value - b.value), Sigmas * std::hypot(a.error, b.error))
                << name << ": metropolis " << a.value << " +- " << a.error << ", wolff " << b.value << " +- "
                << b.error;
        };
        agree("e", metropolis.e, wolff.e);
        // Without field <m> only measures how often the lattice turns over as a whole.
        if (h != 0.0) agree("m", metropolis.m, wolff.m);
        agree("|m|", metropolis.absM, wolff.absM);
        agree("c", metropolis.c, wolff.c);
        agree("chi", metropolis.chi, wolff.chi);
    }
}

// Large lattices against the closed forms: Kaufman's energy and specific heat of the
// finite torus, or, for lattices of 100 and more sites a side, Onsager's energy of
// the infinite lattice and (below the critical temperature) Yang's
// magnetisation, with an allowance for the finite size (twice the energy's for |m|).
// Blocks are long against the correlation times (a few hundred sweeps for
// Metropolis and checkerboard near the critical point, a sweep or two for Wolff).
// Metropolis from a random start below the critical temperature can sit for a very
// long time in a striped state on a large lattice, so it is checked above it only;
// a checkerboard run below it may do the same, and the seed here gives one that
// does not.
enum class Exact { Kaufman, Onsager };

struct LatticeCase {
    Algorithm algorithm;
    std::int32_t size;
    double t;
    int threads;
    double allowance;
    Exact exact;
    std::int32_t sweeps, blocks, discard;
    std::uint64_t seed;
};

void PrintTo(const LatticeCase& c, std::ostream* out) {
    *out << algorithmName(c.algorithm) << " L=" << c.size << " T=" << c.t << " threads=" << c.threads;
}

std::vector<LatticeCase> latticeCases() {
    std::vector<LatticeCase> cases;
    for (const double t : {1.5, 2.0, 3.0, 4.0})
        cases.push_back({Algorithm::Wolff, 100, t, 1, 1e-3, Exact::Onsager, 100, 20, 2, 77});
    for (const double t : {3.0, 4.0})
        cases.push_back({Algorithm::Metropolis, 100, t, 1, 1e-3, Exact::Onsager, 100, 20, 2, 78});
    for (const Algorithm algorithm : {Algorithm::Checkerboard, Algorithm::Wolff})
        for (const std::int32_t size : {16, 64})
            for (const double t : {1.8, 2.269, 3.0})
                cases.push_back({algorithm, size, t, 1, 0.0, Exact::Kaufman,
                                 algorithm == Algorithm::Wolff ? 200 : 5000, 40, 5, 64});
    // Wolff from a random start with no or one discarded block: the calibration goes
    // on until the clusters have grown, and the measured sweeps are still right.
    for (const std::int32_t discard : {0, 1})
        for (const std::int32_t size : {16, 64})
            cases.push_back({Algorithm::Wolff, size, 2.269, 1, 0.0, Exact::Kaufman, 200, 40, discard, 66});
    // A million sites in bands on two threads.
    for (const double t : {3.0, 4.0})
        cases.push_back({Algorithm::Checkerboard, 1024, t, 2, 0.0, Exact::Onsager, 100, 20, 2, 79});
    // Below the critical temperature on the bit lattice, after its domains have
    // grown to the whole lattice: Onsager's energy and Yang's |m|.
    cases.push_back({Algorithm::Checkerboard, 128, 2.0, 1, 1e-3, Exact::Onsager, 2000, 20, 10, 80});
    return cases;
}

class LargeLattice : public ::testing::TestWithParam<LatticeCase> {};

TEST_P(LargeLattice, AgreesWithTheExactSolution) {
    const LatticeCase c = GetParam();
    const PointSummary run = runPoint({c.sweeps / RunShortening, c.blocks, c.discard, c.algorithm},
                                      point(c.t, 0.0, c.size), c.seed, c.threads);
    if (c.exact == Exact::Kaufman) {
        expectWithin("e", run.e, analysis::kaufmanEnergy(c.size, c.t), c.allowance);
        expectWithin("c", run.c, analysis::kaufmanSpecificHeat(c.size, c.t), c.allowance);
        return;
    }
    expectWithin("e", run.e, analysis::onsagerEnergy(c.t), c.allowance);
    if (c.t < analysis::criticalTemperature())
        expectWithin("|m|", run.absM, analysis::yangMagnetisation(c.t), 2 * c.allowance);
}

INSTANTIATE_TEST_SUITE_P(Cases, LargeLattice, ::testing::ValuesIn(latticeCases()), [](const auto& info) {
    const LatticeCase& c = info.param;
    return std::string(algorithmName(c.algorithm)) + "_L" + std::to_string(c.size) + "_T" +
           std::to_string(static_cast<int>(c.t * 1000)) + (c.threads > 1 ? "_threads" + std::to_string(c.threads) : "") +
           (c.discard < 2 ? "_discard" + std::to_string(c.discard) : "");
});

INSTANTIATE_TEST_SUITE_P(EveryAlgorithm, SmallLattice,
                         ::testing::Values(Algorithm::Metropolis, Algorithm::Checkerboard, Algorithm::Wolff),
                         [](const auto& info) { return std::string(algorithmName(info.param)); });

}  // namespace
}  // namespace ising::batch::simulation
