#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>

#include "core/Simulation.h"
#include "core/SimulationTemplates.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/core/ScriptedStream.h"

namespace ising {
namespace {

using testing::ScriptedStream;

// A 3 x 3 lattice with the site (2, 2) at its centre, its four neighbours set
// to give a chosen sum, table from (T, H).
struct TrialCase {
    const char* name;
    friend std::ostream& operator<<(std::ostream& os, const TrialCase& c) { return os << c.name; }
    int spin;                 // spin at (2, 2)
    int neighbours[4];        // left, right, up, down of (2, 2)
    double t;
    double h;
    double r;
    bool accepted;
};

SimulationState centreLattice(const TrialCase& c) {
    SimulationState state;
    state.N = 3;
    state.NSquared = 1;  // one trial per sweep
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i) state.Spin(i, j) = 1;
    state.Spin(2, 2) = c.spin;
    state.Spin(1, 2) = c.neighbours[0];
    state.Spin(3, 2) = c.neighbours[1];
    state.Spin(2, 1) = c.neighbours[2];
    state.Spin(2, 3) = c.neighbours[3];
    state.H = c.h;
    state.T = c.t;
    fillBoltzmannTable(state, c.t, c.h);
    return state;
}

class SweepTrial : public ::testing::TestWithParam<TrialCase> {};

TEST_P(SweepTrial, AcceptsByTheEnergyChangeWithField) {
    const auto& c = GetParam();
    SimulationState state = centreLattice(c);
    state.E = 100;
    state.M = 7;
    state.AcceptedFlips = 3;
    const int sum = c.neighbours[0] + c.neighbours[1] + c.neighbours[2] + c.neighbours[3];
    ScriptedStream stream;
    stream.trial(2, 2, c.r);
    sweep(state, stream);
    EXPECT_EQ(stream.remaining(), 0u);
    if (c.accepted) {
        EXPECT_EQ(state.Spin(2, 2), -c.spin);
        EXPECT_EQ(state.AcceptedFlips, 4.0);
        EXPECT_EQ(state.M, 7.0 - 2.0 * c.spin);
        EXPECT_DOUBLE_EQ(state.E, 100.0 + 2.0 * c.spin * (sum + c.h));
    } else {
        EXPECT_EQ(state.Spin(2, 2), c.spin);
        EXPECT_EQ(state.AcceptedFlips, 3.0);
        EXPECT_EQ(state.M, 7.0);
        EXPECT_EQ(state.E, 100.0);
    }
}

const double kExp4 = std::exp(-4.0);
const double kExp6 = std::exp(-6.0);

INSTANTIATE_TEST_SUITE_P(
    Table, SweepTrial,
    ::testing::Values(
        TrialCase{"SumZeroNoFieldAcceptedWhateverR", 1, {1, -1, 1, -1}, 1, 0, 0.999, true},
        TrialCase{"EnergyLoweringAccepted", -1, {1, 1, 1, 1}, 1, 0, 0.999, true},
        TrialCase{"RaisingBelowEntryAccepted", 1, {1, 1, 1, -1}, 1, 0, std::nextafter(kExp4, 0.0), true},
        TrialCase{"RaisingAtEntryRejected", 1, {1, 1, 1, -1}, 1, 0, kExp4, false},
        // With a field the probability is exp(-dE/T) of the true dE = 2 s (sum + H).
        TrialCase{"FieldRaisesCostSum2", 1, {1, 1, 1, -1}, 1, 1, 0.01, false},
        TrialCase{"FieldRaisesCostSum2Below", 1, {1, 1, 1, -1}, 1, 1, std::nextafter(kExp6, 0.0), true},
        TrialCase{"AgainstFieldSumZeroSometimesAccepted", 1, {1, -1, 1, -1}, 1, 1, 0.1, true},
        TrialCase{"AgainstFieldSumZeroAboveEntryRejected", 1, {1, -1, 1, -1}, 1, 1, std::exp(-2.0), false},
        TrialCase{"WithFieldSumZeroAlwaysAccepted", -1, {1, -1, 1, -1}, 1, 1, 0.999, true},
        TrialCase{"FieldCancelsSumExactlyZero", 1, {1, 1, 1, -1}, 1, -2, 0.999, true},
        TrialCase{"DownSpinInNegativeFieldSum2", -1, {-1, -1, -1, 1}, 1, -1, std::nextafter(kExp6, 0.0), true},
        TrialCase{"NegativeTemperatureAcceptsRaising", 1, {1, 1, 1, 1}, -0.02, 0, 0.999, true},
        TrialCase{"NegativeTemperatureAgainstField", 1, {1, -1, 1, -1}, -0.5, 1, 0.999, true},
        TrialCase{"TinyTemperatureRejectsAllRaising", 1, {1, 1, 1, -1}, 1e-300, 0, 0.0, false},
        TrialCase{"SiteHoldingZeroAlwaysAccepted", 0, {1, 1, 1, 1}, 1, 0.5, 0.999, true},
        TrialCase{"OddSumNextToZeroNeverRaises", 1, {1, 1, 1, 0}, 1, 0, 0.0, false},
        TrialCase{"OddSumLoweringAccepted", -1, {1, 1, 1, 0}, 1, 0, 0.999, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sweep, NoTrialsAndNoDrawsWithoutALattice) {
    SimulationState state;  // N = NSquared = 0
    ScriptedStream stream;
    sweep(state, stream);
    EXPECT_EQ(stream.drawsTaken, 0);
    state.N = 3;
    state.NSquared = -9;
    sweep(state, stream);
    EXPECT_EQ(stream.drawsTaken, 0);
}

TEST(Sweep, ThreeDrawsPerTrialInOrderIJR) {
    SimulationState state;
    state.N = 3;
    state.NSquared = 2;
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i) state.Spin(i, j) = 1;
    fillBoltzmannTable(state, 1, 0);
    state.Spin(3, 1) = -1;  // i = 3, j = 1: four +1 neighbours, flips without r
    ScriptedStream stream;
    stream.trial(3, 1, 0.999).trial(1, 3, 0.999);
    sweep(state, stream);
    EXPECT_EQ(stream.drawsTaken, 6);
    EXPECT_EQ(state.Spin(3, 1), 1);
    EXPECT_EQ(state.Spin(1, 3), 1);  // four +1 neighbours, r too large
    EXPECT_EQ(state.AcceptedFlips, 1.0);
}

TEST(Sweep, SameSiteTwiceInOneSweep) {
    SimulationState state;
    state.N = 2;
    state.NSquared = 4;
    state.Spin(1, 1) = 1;
    state.Spin(2, 1) = -1;
    state.Spin(1, 2) = -1;
    state.Spin(2, 2) = 1;
    fillBoltzmannTable(state, 1, 0);
    ScriptedStream stream;
    // (1, 1) has neighbours (2, 1) twice and (1, 2) twice: sum -4, flips freely.
    stream.trial(1, 1, 0.9).trial(1, 1, 0.0).trial(1, 1, 0.9).trial(2, 2, 0.9);
    sweep(state, stream);
    // First flip to -1, then sum -4 with s = -1 raises by 8: r = 0 < exp(-8): flips back; then flips again.
    EXPECT_EQ(state.Spin(1, 1), -1);
    EXPECT_EQ(state.Spin(2, 2), -1);
    EXPECT_EQ(state.AcceptedFlips, 4.0);
}

TEST(Sweep, SingleSiteIsItsOwnNeighbour) {
    SimulationState state;
    state.N = 1;
    state.NSquared = 1;
    state.Spin(1, 1) = 1;
    state.H = 0.5;
    state.E = -(2 + 0.5);
    state.M = 1;
    fillBoltzmannTable(state, 10, 0.5);
    ScriptedStream stream;
    // sum = 4 s: raising the energy by 2 * (4 + 0.5) = 9.
    stream.trial(1, 1, std::nextafter(std::exp(-0.9), 0.0));
    sweep(state, stream);
    EXPECT_EQ(state.Spin(1, 1), -1);
    EXPECT_EQ(state.M, -1.0);
    EXPECT_DOUBLE_EQ(state.E, -2.5 + 9.0);  // no longer the from-scratch -(2 + H s) = -1.5
}

class SweepConsistency : public ::testing::TestWithParam<int> {};

TEST_P(SweepConsistency, RunningTotalsMatchRecount) {
    const int n = GetParam();
    SimulationState state;
    RandomStream stream;
    stream.seed(static_cast<std::uint64_t>(n));
    initialise(state, stream, std::to_string(n), "2.27", "1", "0.3", 294);
    stream.seed(77);
    for (int k = 0; k < 200; ++k) sweep(state, stream);
    const LatticeTotals recount = recountTotals(state);
    EXPECT_EQ(state.M, recount.M);
    EXPECT_NEAR(state.E, recount.E, 1e-9 * n * n);
    EXPECT_GT(state.AcceptedFlips, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SweepConsistency, ::testing::Values(2, 3, 7, 30, 100));

TEST(Sweep, ChangesNothingElse) {
    SimulationState state;
    RandomStream stream;
    initialise(state, stream, "8", "2", "3", "0.1", 294);
    state.SumE = 1;
    state.SumE2 = 2;
    state.SumM = 3;
    state.SumM2 = 4;
    state.TickCount = 5;
    const auto table = state.BoltzmannTable;
    sweep(state, stream);
    EXPECT_EQ(state.T, 2.0);
    EXPECT_EQ(state.SumE, 1.0);
    EXPECT_EQ(state.SumE2, 2.0);
    EXPECT_EQ(state.SumM, 3.0);
    EXPECT_EQ(state.SumM2, 4.0);
    EXPECT_EQ(state.TickCount, 5.0);
    EXPECT_EQ(state.BoltzmannTable, table);
}

TEST(Sweep, EnergyOverflowStopsAfterTheFlipKeepingE) {
    SimulationState state;
    state.N = 3;
    state.NSquared = 2;
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i) state.Spin(i, j) = 1;
    state.Spin(2, 2) = -1;
    state.H = 1e308;
    state.E = -1.7e308;
    state.M = 7;
    fillBoltzmannTable(state, 1, state.H);
    ScriptedStream stream;
    // (2, 2) is -1 against the field: flipping it lowers E by 2 (4 + H), past the double range.
    stream.trial(2, 2, 0.5).trial(1, 1, 0.5);
    try {
        sweep(state, stream);
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "Floating point overflow");
    }
    EXPECT_EQ(state.Spin(2, 2), 1);
    EXPECT_EQ(state.AcceptedFlips, 1.0);
    EXPECT_EQ(state.M, 9.0);
    EXPECT_EQ(state.E, -1.7e308);
    EXPECT_EQ(stream.drawsTaken, 3);  // the second trial never ran
}

}  // namespace
}  // namespace ising

namespace ising {
namespace {

// The branch-free loop must give exactly what the plain loop gives: the same
// spins, the same E to the last bit, the same counts and the same stream.
struct EquivalenceCase {
    const char* name;
    const char* size;
    const char* temperature;
    const char* field;
    bool zeroSites;  // leave some sites holding 0
    friend std::ostream& operator<<(std::ostream& os, const EquivalenceCase& c) { return os << c.name; }
};

class SweepPaths : public ::testing::TestWithParam<EquivalenceCase> {};

// Two runs came out alike: every site, E, M, the count and the streams' next draw.
void expectSameRun(const SimulationState& a, const SimulationState& b, RandomStream& streamA, RandomStream& streamB) {
    for (int j = 1; j <= MaxLatticeSize; ++j)
        for (int i = 1; i <= MaxLatticeSize; ++i) ASSERT_EQ(a.Spin(i, j), b.Spin(i, j)) << i << "," << j;
    EXPECT_EQ(a.E, b.E);
    EXPECT_EQ(a.M, b.M);
    EXPECT_EQ(a.AcceptedFlips, b.AcceptedFlips);
    EXPECT_EQ(streamA.next(), streamB.next());
}

TEST_P(SweepPaths, FastLoopEqualsPlainLoop) {
    const auto& c = GetParam();
    SimulationState start;
    RandomStream seeder;
    seeder.seed(5);
    initialise(start, seeder, c.size, c.temperature, "1", c.field, 294);
    if (c.zeroSites) {
        start.Spin(1, 1) = 0;
        start.Spin(2, 1) = 0;
    }
    SimulationState fast = start;
    SimulationState plain = start;
    RandomStream fastStream;
    RandomStream plainStream;
    fastStream.seed(9);
    plainStream.seed(9);
    for (int k = 0; k < 50; ++k) {
        detail::sweepFast(fast, fastStream);
        detail::sweepChecked(plain, plainStream);
    }
    expectSameRun(fast, plain, fastStream, plainStream);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SweepPaths,
    ::testing::Values(EquivalenceCase{"One", "1", "2", "0.3", false}, EquivalenceCase{"Two", "2", "2.27", "0.1", false},
                      EquivalenceCase{"Three", "3", "1.5", "-0.7", false},
                      EquivalenceCase{"CriticalNoField", "30", "2.27", "0", false},
                      EquivalenceCase{"CriticalFractionalField", "100", "2.27", "0.123456789", false},
                      EquivalenceCase{"ColdStrongField", "17", "0.8", "-3.3", false},
                      EquivalenceCase{"NegativeTemperature", "10", "-0.5", "0.25", false},
                      EquivalenceCase{"HotWithZeroSites", "12", "4", "0.5", true},
                      EquivalenceCase{"FieldFour", "8", "2", "4", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Values other than -1, 0 and +1 are not something the program writes. Written
// through the element access, also after sweeps have found the lattice clean,
// they send the sweep down the checked loop, which reads no table entry out of
// range and no site outside the lattice: the sweep gives exactly what the
// checked loop gives, and the values keep their size.
TEST(Sweep, ValuesOtherThanUnitSpinsStayInsideTheTable) {
    for (const int cleanSweepsFirst : {0, 3}) {
        SCOPED_TRACE("clean sweeps before the write: " + std::to_string(cleanSweepsFirst));
        SimulationState state;
        RandomStream stream;
        initialise(state, stream, "5", "2", "1", "0", 294);
        for (int k = 0; k < cleanSweepsFirst; ++k) sweep(state, stream);
        state.Spin(3, 3) = 7;
        state.Spin(4, 3) = -9;
        SimulationState checked = state;
        RandomStream checkedStream = stream;
        for (int k = 0; k < 20; ++k) {
            sweep(state, stream);
            detail::sweepChecked(checked, checkedStream);
        }
        expectSameRun(state, checked, stream, checkedStream);
        EXPECT_EQ(std::abs(state.Spin(3, 3)), 7);
        EXPECT_EQ(std::abs(state.Spin(4, 3)), 9);
    }
}

// The sweep's fast loop relies on this check; it scans again after every write
// through the element access, and only then.
TEST(SpinLatticeCheck, FindsOddValuesWrittenAfterAnEarlierCheck) {
    SpinLattice lattice;
    EXPECT_TRUE(lattice.unitOrZeroWithin(MaxLatticeSize));  // all 0
    lattice(100, 100) = 2;
    EXPECT_TRUE(lattice.unitOrZeroWithin(99));  // the 2 lies outside
    EXPECT_FALSE(lattice.unitOrZeroWithin(100));
    EXPECT_FALSE(lattice.unitOrZeroWithin(100));  // still there: found again
    lattice(100, 100) = -1;
    EXPECT_TRUE(lattice.unitOrZeroWithin(100));
    lattice.reverse(100, 100);
    EXPECT_EQ(std::as_const(lattice)(100, 100), 1);
    EXPECT_TRUE(lattice.unitOrZeroWithin(100));
    lattice(1, 1) = -5;
    EXPECT_FALSE(lattice.unitOrZeroWithin(1));
}

}  // namespace
}  // namespace ising

namespace ising {
namespace {

// Near the top of the double range: (sum + H) * 2 exceeds it, yet only a
// result beyond it may fail.
struct HugeFieldCase {
    const char* name;
    int spin;        // at (2, 2), all others +1
    double energy;   // E before the trial
    bool fails;
    double energyAfter;
    friend std::ostream& operator<<(std::ostream& os, const HugeFieldCase& c) { return os << c.name; }
};

class SweepHugeField : public ::testing::TestWithParam<HugeFieldCase> {};

TEST_P(SweepHugeField, OnlyAResultBeyondTheRangeFails) {
    const auto& c = GetParam();
    SimulationState state;
    state.N = 3;
    state.NSquared = 1;
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i) state.Spin(i, j) = 1;
    state.Spin(2, 2) = c.spin;
    state.H = 1e308;
    state.E = c.energy;
    fillBoltzmannTable(state, 1, state.H);
    testing::ScriptedStream stream;
    stream.trial(2, 2, 0.5);  // s = -1 or 0 against the field: accepted without r
    bool failed = false;
    try {
        sweep(state, stream);
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "Floating point overflow");
        failed = true;
    }
    EXPECT_EQ(failed, c.fails);
    EXPECT_EQ(state.E, c.energyAfter);
    EXPECT_EQ(state.AcceptedFlips, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SweepHugeField,
    ::testing::Values(HugeFieldCase{"SiteHoldingZeroLeavesE", 0, 5.0, false, 5.0},
                      HugeFieldCase{"FlipBackIntoRange", -1, 1.7e308, false,
                                    static_cast<double>(static_cast<long double>(1.7e308) -
                                                        2.0L * static_cast<long double>(1e308 + 4))},
                      HugeFieldCase{"FlipBeyondRange", -1, -1e308, true, -1e308}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ising
