/*
 * Runs measurement blocks and checks the averages drawn from them. A state is initialised from
 * texts or filled by hand, runMeasurementBlock sweeps its lattice and adds up E, M and their
 * squares, and computeObservables divides those sums into numbers and display texts. Lattice, E
 * and M carry on from block to block, while the sums and the accepted count start afresh. The hook
 * runs after a sweep has been added to the sums, so tests use it to watch or disturb a block
 * midway. Observables must be read before the next block or initialise clears the sums.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <cmath>
#include <memory>
#include <string>

#include "core/NumberFormat.h"
#include "core/Simulation.h"
#include "core/SimulationTemplates.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/core/ScriptedStream.h"

namespace ising {
namespace {

using testing::failureOf;

// Sweeps times sites is 0 in a fresh state. The block accepts that and simply does nothing; the
// failure comes only when computeObservables divides by the product.
TEST(Measurement, BeforeAnyInitialisationNoSweepThenDivisionByZero) {
    SimulationState state;
    testing::ScriptedStream stream;
    int hookCalls = 0;
    runMeasurementBlock(state, stream, [&] { ++hookCalls; });
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(stream.drawsTaken, 0);
    EXPECT_EQ(failureOf([&] { computeObservables(state); }), "Floating point division by zero");
}

struct SweepCountCase {
    const char* name;
    friend std::ostream& operator<<(std::ostream& os, const SweepCountCase& c) { return os << c.name; }
    const char* sweeps;
    const char* message;  // nullptr: observables all "0"
};

class MeasurementSweepCount : public ::testing::TestWithParam<SweepCountCase> {};

TEST_P(MeasurementSweepCount, NoSweepForCountsBelowOne) {
    SimulationState state;
    RandomStream stream;
    initialise(state, stream, "10", "2", GetParam().sweeps, "0", 294);
    // Copied before the block runs, so that a single flipped spin or a changed E would show in the
    // comparison below.
    const auto spins = state.Spin;
    const double e = state.E;
    int hookCalls = 0;
    runMeasurementBlock(state, stream, [&] { ++hookCalls; });
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(state.E, e);
    for (int j = 1; j <= 10; ++j)
        for (int i = 1; i <= 10; ++i) ASSERT_EQ(state.Spin(i, j), spins(i, j));
    if (GetParam().message != nullptr) {
        EXPECT_EQ(failureOf([&] { computeObservables(state); }), GetParam().message);
    } else {
        // With -5 sweeps the divisor is -5 * 100 = -500, which is not zero, so the division goes
        // through. The sums are still 0, and a negative zero also prints as "0".
        const Observables o = computeObservables(state);
        for (const auto* text :
             {&o.AcceptanceText, &o.EnergyText, &o.SpecificHeatText, &o.MagnetizationText, &o.SusceptibilityText}) {
            EXPECT_EQ(*text, "0");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MeasurementSweepCount,
                         ::testing::Values(SweepCountCase{"Zero", "0", "Floating point division by zero"},
                                           SweepCountCase{"MinusFive", "-5", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Measurement, OneSweepShowsTheLatticeItLeaves) {
    // The block's sums hold the lattice after the sweep, not the one before it:
    // counted afresh from the spins, E and M give the observables.
    SimulationState state;
    RandomStream stream;
    initialise(state, stream, "12", "2.27", "1", "0.2", 294);
    const LatticeTotals before = recountTotals(state);
    runMeasurementBlock(state, stream);
    const LatticeTotals after = recountTotals(state);
    // Without a change in E the checks below could not tell the lattice after the sweep from the
    // one before it.
    ASSERT_NE(after.E, before.E);
    const Observables o = computeObservables(state);
    // A tolerance is needed because E is kept by adding the change of each flip, and with H = 0.2
    // its last bits may differ from a fresh recount.
    EXPECT_NEAR(o.Energy, after.E / 144, 1e-12);
    // SpecificHeat is the mean of E * E over N^4, with no squared mean subtracted. For one sweep
    // it is therefore just (E / 144) squared, and Susceptibility is the same for M.
    EXPECT_NEAR(o.SpecificHeat, after.E * after.E / (144.0 * 144.0), 1e-12);
    EXPECT_NEAR(o.Magnetization, after.M / 144, 1e-12);
    EXPECT_NEAR(o.Susceptibility, after.M * after.M / (144.0 * 144.0), 1e-12);
    EXPECT_GT(o.Acceptance, 0.0);
    EXPECT_LE(o.Acceptance, 1.0);
    EXPECT_EQ(o.EnergyText, displayFormat(o.Energy));
}

TEST(Measurement, FrozenLatticeInFieldShowsTheExpectedTexts) {
    // 30 x 30, all +1, H = 1, a temperature so low that nothing flips.
    SimulationState state;
    state.N = 30;
    state.NSquared = 900;
    state.SweepsPerStep = 1000;
    state.H = 1;
    for (int j = 1; j <= 30; ++j)
        for (int i = 1; i <= 30; ++i) state.Spin(i, j) = 1;
    // Each site counts -2 for its bonds and -1 for the field, so E = -3 * 900. Sweeps add to this
    // value and do not recount it, so it has to match the spins set above.
    state.E = -2700;
    state.M = 900;
    // A flip here would cost 2 * (4 + 1) = 10, and exp(-10 / 0.001) underflows to 0. No draw r is
    // below 0, so every trial is rejected.
    fillBoltzmannTable(state, 1e-3, 1);
    RandomStream stream;
    runMeasurementBlock(state, stream);
    const Observables o = computeObservables(state);
    EXPECT_EQ(o.EnergyText, "-3");
    EXPECT_EQ(o.SpecificHeatText, "9");
    EXPECT_EQ(o.MagnetizationText, "1");
    EXPECT_EQ(o.SusceptibilityText, "1");
    EXPECT_EQ(o.AcceptanceText, "0");
}

TEST(Measurement, BlockContinuesTheStreamWithoutReseeding) {
    SimulationState state;
    testing::ScriptedStream stream;
    // initialise takes one real for each of the 2 x 2 sites, so these four have to be scripted
    // before it is called.
    stream.reals(4, 0.2);
    initialise(state, stream, "2", "1", "3", "0", 294);
    ASSERT_EQ(stream.reseeds, 1);
    // Three sweeps of four trials, each taking two integers and a real. The real is drawn even
    // when the flip needs none, so the block takes 36 draws: one more would throw, one fewer would
    // leave a remainder.
    for (int k = 0; k < 3 * 4; ++k) stream.trial(1, 1, 0.5);
    runMeasurementBlock(state, stream);
    EXPECT_EQ(stream.reseeds, 1);
    EXPECT_EQ(stream.remaining(), 0u);
}

TEST(Measurement, BlocksContinueEAndMAndRestartTheSums) {
    SimulationState state;
    RandomStream stream;
    initialise(state, stream, "6", "2.5", "4", "0", 294);
    runMeasurementBlock(state, stream);
    // The second block's sweeps go on from the lattice, E and M the first left:
    // the same sweeps by hand from a copy give the same E and M after each.
    SimulationState byHand = state;
    // The stream is copied together with the state and before the second block, or the sweeps by
    // hand would see other draws.
    RandomStream byHandStream = stream;
    double sumE = 0, sumE2 = 0, sumM = 0, sumM2 = 0, accepted = 0;
    int sweepsSeen = 0;
    runMeasurementBlock(state, stream, [&] {
        // sweep only adds to AcceptedFlips, and byHand still holds the first block's count, so the
        // flips of one sweep are found as a difference.
        const double flipsBefore = byHand.AcceptedFlips;
        sweep(byHand, byHandStream);
        accepted += byHand.AcceptedFlips - flipsBefore;
        EXPECT_EQ(state.E, byHand.E) << "sweep " << sweepsSeen;
        EXPECT_EQ(state.M, byHand.M) << "sweep " << sweepsSeen;
        // With H = 0, E and M are whole numbers, so these sums are exact and can be compared
        // without a tolerance.
        sumE += state.E;
        sumE2 += state.E * state.E;
        sumM += state.M;
        sumM2 += state.M * state.M;
        ++sweepsSeen;
    });
    EXPECT_EQ(sweepsSeen, 4);
    // The sums and the count hold this block's sweeps only.
    EXPECT_EQ(state.SumE, sumE);
    EXPECT_EQ(state.SumE2, sumE2);
    EXPECT_EQ(state.SumM, sumM);
    EXPECT_EQ(state.SumM2, sumM2);
    EXPECT_EQ(state.AcceptedFlips, accepted);
}

TEST(Measurement, HookInitialisingAfterFirstSweepLeavesOnlyLaterSweeps) {
    SimulationState state;
    RandomStream stream;
    initialise(state, stream, "8", "2", "3", "0", 294);
    int calls = 0;
    double sumE = 0;
    runMeasurementBlock(state, stream, [&] {
        ++calls;
        if (calls == 1) {
            // The first sweep is already in the sums when the hook runs, and initialise clears
            // them. The block still goes on to its third sweep, now on the new lattice.
            initialise(state, stream, "5", "2", "3", "0", 294);
        } else {
            sumE += state.E;
        }
    });
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(state.N, 5);
    EXPECT_EQ(state.SumE, sumE);  // the two sweeps on the new 5 x 5 lattice
    const Observables o = computeObservables(state);
    // The divisor is the full 3 * 25 = 75 although only two sweeps are in the sum. The expected
    // value multiplies by the reciprocal, since sumE / 75 could differ in the last bit.
    EXPECT_EQ(o.Energy, sumE * (1.0 / 75));
}

TEST(Measurement, HookInitialisingInAOneSweepBlockShowsZeros) {
    SimulationState state;
    RandomStream stream;
    initialise(state, stream, "8", "2", "1", "0", 294);
    // The only sweep is added to the sums first and then wiped by the hook, which leaves 0 / 64
    // for each observable.
    runMeasurementBlock(state, stream, [&] { initialise(state, stream, "8", "2", "1", "0", 294); });
    const Observables o = computeObservables(state);
    EXPECT_EQ(o.EnergyText, "0");
    EXPECT_EQ(o.SpecificHeatText, "0");
    EXPECT_EQ(o.MagnetizationText, "0");
    EXPECT_EQ(o.SusceptibilityText, "0");
    EXPECT_EQ(o.AcceptanceText, "0");
}

TEST(Measurement, FailureInHookEndsTheBlock) {
    SimulationState state;
    RandomStream stream;
    initialise(state, stream, "8", "2", "5", "0", 294);
    int calls = 0;
    EXPECT_EQ(failureOf([&] {
                  runMeasurementBlock(state, stream, [&] {
                      ++calls;
                      // The text "x" makes initialise throw out of the hook and through the block,
                      // so the remaining three of the five sweeps never run.
                      if (calls == 2) initialise(state, stream, "8", "x", "5", "0", 294);
                  });
              }),
              "'x' is not a valid floating point value");
    EXPECT_EQ(calls, 2);
}

TEST(Measurement, HugeFieldOverflowsTheSquareOfE) {
    SimulationState state;
    RandomStream stream;
    // One unpaired spin in this field already puts E near 1e200, and its square near 1e400 is far
    // past the double limit of about 1.8e308.
    initialise(state, stream, "30", "1", "1000", "1e200", 294);
    int calls = 0;
    EXPECT_EQ(failureOf([&] { runMeasurementBlock(state, stream, [&] { ++calls; }); }), "Floating point overflow");
    // The failure comes while the first sweep is being added to the sums, before the hook's turn.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(state.SumE, state.E);  // stored before the failing E * E
    EXPECT_EQ(state.SumE2, 0.0);
    EXPECT_EQ(state.SumM, 0.0);
}

TEST(Measurement, NormalisationProductFormedIn64Bits) {
    SimulationState state;
    // 300000 * 10000 = 3e9 does not fit in 32 signed bits, where it would wrap to -1294967296 and
    // turn the acceptance negative. The right divisor gives 1.5e9 / 3e9 = 0.5 and -6e9 / 3e9 = -2.
    state.SweepsPerStep = 300'000;
    state.N = 100;
    state.NSquared = 10'000;
    state.AcceptedFlips = 1.5e9;
    state.SumE = -6e9;
    const Observables o = computeObservables(state);
    EXPECT_DOUBLE_EQ(o.Acceptance, 0.5);
    EXPECT_DOUBLE_EQ(o.Energy, -2.0);
    EXPECT_EQ(o.AcceptanceText, "0.5");
}

TEST(Measurement, ObservablesUseTheCallersSeparator) {
    SimulationState state;
    state.SweepsPerStep = 4;
    state.N = 1;
    state.NSquared = 1;
    // -3 over 4 sweeps of one site is -0.75; the separator changes the text and not the number.
    state.SumE = -3;
    const Observables o = computeObservables(state, ',');
    EXPECT_EQ(o.EnergyText, "-0,75");
}

}  // namespace
}  // namespace ising
