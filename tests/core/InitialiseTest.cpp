/*
 * Checks how initialise turns text fields and a random stream into a complete SimulationState:
 * parsed settings, random spins, energy and magnetisation, and the table of flip probabilities.
 * Tests that need known spins queue their draws in a ScriptedStream, so that totals can be worked
 * out by hand; others use a RandomStream and compare with recountTotals or with a second state.
 * The failure table starts from recognisable old values and tells from those that survive how far
 * the call got. The order of the steps is therefore part of what is tested: reset, size,
 * temperature, sweeps, field, cell size, fill, energy, probability table.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <cmath>
#include <string>

#include "core/Simulation.h"
#include "core/SimulationTemplates.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/core/ScriptedStream.h"

namespace ising {
namespace {

using testing::ScriptedStream;

// The sum of the four neighbours runs from -4 to 4 and is shifted to the columns 0 to 8; a sum
// below -4 would wrap to a huge index in the cast.
double tableAt(const SimulationState& state, int spin, int sum) {
    return state.BoltzmannTable[spinIndex(spin)][static_cast<std::size_t>(sum + 4)];
}

// The tick counter starts at 12 so that its reset to 0 can be seen.
TEST(Initialise, StartUpValues) {
    SimulationState state;
    state.TickCount = 12;
    RandomStream stream;
    initialise(state, stream, "30", "1", "1000", "1", 294);
    EXPECT_EQ(state.N, 30);
    EXPECT_EQ(state.NSquared, 900);
    EXPECT_EQ(state.T, 1.0);
    EXPECT_EQ(state.SweepsPerStep, 1000);
    EXPECT_EQ(state.H, 1.0);
    // The image height shared among the sites of one side: 294 / 30 = 9.8.
    EXPECT_DOUBLE_EQ(state.CellSize, 9.8);
    EXPECT_EQ(state.TickCount, 0.0);

    // The fill is random here, so the total is counted from the spins themselves; whole numbers
    // this small add up exactly in a double.
    double m = 0;
    for (int j = 1; j <= 30; ++j) {
        for (int i = 1; i <= 30; ++i) {
            ASSERT_TRUE(state.Spin(i, j) == 1 || state.Spin(i, j) == -1);
            m += state.Spin(i, j);
        }
    }
    EXPECT_EQ(state.M, m);
    EXPECT_EQ(state.E, recountTotals(state).E);

    // In a field the probabilities depend on the spin: dE = 2 s (sum + H).
    EXPECT_DOUBLE_EQ(tableAt(state, 1, 4), std::exp(-10.0));
    // With T = 1 and H = 1, spin +1 and sum 2 give dE = 2 (2 + 1) = 6, hence exp(-6).
    EXPECT_DOUBLE_EQ(tableAt(state, 1, 2), std::exp(-6.0));
    EXPECT_DOUBLE_EQ(tableAt(state, 1, 0), std::exp(-2.0));
    // Here dE = 2 (-2 + 1) = -2. For a flip that lowers the energy the table holds 0, not exp(2).
    EXPECT_EQ(tableAt(state, 1, -2), 0.0);
    // For spin -1 the signs turn round: dE = -2 (-4 + 1) = 6.
    EXPECT_DOUBLE_EQ(tableAt(state, -1, -4), std::exp(-6.0));
    EXPECT_DOUBLE_EQ(tableAt(state, -1, -2), std::exp(-2.0));
    EXPECT_EQ(tableAt(state, -1, 0), 0.0);
    // Four spins of +1 or -1 have an even sum, so the odd columns belong to no lattice state and
    // stay 0.
    for (int odd : {-3, -1, 1, 3}) {
        EXPECT_EQ(tableAt(state, 1, odd), 0.0);
        EXPECT_EQ(tableAt(state, -1, odd), 0.0);
    }
}

TEST(Initialise, ZeroFieldTableIsTheClassicOne) {
    SimulationState state;
    RandomStream stream;
    initialise(state, stream, "10", "2.27", "5", "0", 294);
    // Without a field a sum of 2s costs dE = 4 and 4s costs 8, so the second entry is the square
    // of the first. The comparison is exact: the table must hold b * b, since exp(-8 / T) taken
    // directly may round differently.
    const double b = std::exp(-4.0 / 2.27);
    for (int s : {-1, 1}) {
        EXPECT_EQ(tableAt(state, s, 2 * s), b);
        EXPECT_EQ(tableAt(state, s, 4 * s), b * b);
        for (int sum = -4; sum <= 4; ++sum) {
            // The remaining sums are the odd ones and those with dE of 0 or less; a flip that
            // costs nothing also has the entry 0.
            if (sum != 2 * s && sum != 4 * s) {
                EXPECT_EQ(tableAt(state, s, sum), 0.0) << s << " " << sum;
            }
        }
    }
}

TEST(Initialise, RandomFillOrderAndHalfRule) {
    // j is the outer loop, i the inner; r = 0.5 gives -1, anything below gives +1.
    SimulationState state;
    ScriptedStream stream;
    // The third value is the largest double below 0.5, so the rule is tested right at its edge.
    stream.real(0.1).real(0.5).real(0.49999999999999994).real(0.9);
    initialise(state, stream, "2", "1", "1", "0", 100);
    EXPECT_EQ(stream.reseeds, 1);
    // Four sites use four draws; a leftover would mean that some site was not drawn.
    EXPECT_EQ(stream.remaining(), 0u);
    EXPECT_EQ(state.Spin(1, 1), 1);
    // The second draw, 0.5, belongs to i = 2, j = 1. With the loops exchanged this site would get
    // the third draw and be +1.
    EXPECT_EQ(state.Spin(2, 1), -1);
    EXPECT_EQ(state.Spin(1, 2), 1);
    EXPECT_EQ(state.Spin(2, 2), -1);
    EXPECT_EQ(state.M, 0.0);
}

// A full lattice of 100 x 100 is filled first, then a 4 x 4 one in the same state; the second fill
// may touch just i and j from 1 to 4.
TEST(Initialise, SpinsOutsideTheSquareKeepTheirValues) {
    SimulationState state;
    RandomStream stream;
    stream.seed(1);
    initialise(state, stream, "100", "1", "1", "0", 294);
    const int corner = state.Spin(100, 100);
    const int edge = state.Spin(5, 100);
    // This site lies directly beside the small square, where a loop running one step too far would
    // write.
    const int beside = state.Spin(5, 1);
    initialise(state, stream, "4", "1", "1", "0", 294);
    EXPECT_EQ(state.Spin(100, 100), corner);
    EXPECT_EQ(state.Spin(5, 100), edge);
    EXPECT_EQ(state.Spin(5, 1), beside);
}

// A lattice with all spins equal, whose energy can be worked out by hand.
struct SmallLatticeCase {
    const char* name;
    // GoogleTest prints a parameter through this operator; without it a failing case would show up
    // as raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const SmallLatticeCase& c) { return os << c.name; }
    const char* size;
    const char* field;
    double fill;  // the scripted real for every site
    double energy;
};

class InitialiseSmallLattice : public ::testing::TestWithParam<SmallLatticeCase> {};

TEST_P(InitialiseSmallLattice, EnergyCountsNeighboursThroughTheWrap) {
    const auto& c = GetParam();
    SimulationState state;
    ScriptedStream stream;
    const int n = std::stoi(c.size);
    // One draw for each site, all the same, which makes the lattice uniform.
    stream.reals(static_cast<std::size_t>(n * n), c.fill);
    initialise(state, stream, c.size, "1", "1", c.field, 294);
    EXPECT_EQ(state.E, c.energy);
    EXPECT_EQ(state.M, (c.fill < 0.5 ? 1.0 : -1.0) * n * n);
}

// The last two cases by hand: TwoDownInField has bonds -8 and field term -1 * (-4) = 4, giving -4;
// ThreeUpInField has 9 * 2 = 18 bonds and field term +9, giving -9.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitialiseSmallLattice,
    ::testing::Values(
        // N = 1: the site is its own right and lower neighbour: E = -(2 + H s).
        SmallLatticeCase{"OneUpInField", "1", "0.5", 0.1, -2.5}, SmallLatticeCase{"OneDownInField", "1", "0.5", 0.7, -1.5},
        // N = 2: every pair counted twice: 4 sites * (1 + 1) = 8, plus the field.
        SmallLatticeCase{"TwoUp", "2", "0", 0.1, -8.0}, SmallLatticeCase{"TwoDownInField", "2", "1", 0.9, -4.0},
        SmallLatticeCase{"ThreeUpInField", "3", "-1", 0.2, -9.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Initialise, EnergyOfAMixedLatticeCountsEveryBondOnceAndTheField) {
    // Rows j = 1..3, i across:  + + -  /  + - -  /  + + +
    // Bonds to the right, by row: -1, -1, 3; bonds below, by column: 3, -1, -1.
    SimulationState state;
    ScriptedStream stream;
    // Draws are queued row by row as sketched above: 0.1 for +, 0.9 for -.
    for (const double r : {0.1, 0.1, 0.9, 0.1, 0.9, 0.9, 0.1, 0.1, 0.1}) stream.real(r);
    initialise(state, stream, "3", "1", "1", "0.5", 294);
    EXPECT_EQ(state.M, 3.0);
    // The bonds to the right add up to 1 and those below to 1, so the bond energy is -2; the field
    // takes off 0.5 * 3, which leaves -3.5.
    EXPECT_EQ(state.E, -2.0 - 0.5 * 3.0);
    const LatticeTotals recount = recountTotals(state);
    EXPECT_EQ(recount.E, state.E);
    EXPECT_EQ(recount.M, state.M);
}

// The failure table: which fields an initialisation has already changed when
// it stops, starting from a known earlier state.
enum class Completed { Nothing = 2, Size, Temperature, Sweeps, Field, CellSize, Fill };

// One set of input texts, the last step it gets through and the message it stops with.
// energyOverflow marks a stop inside the energy sum, where the fill is done but the energy is not.
struct FailureCase {
    const char* name;
    friend std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }
    const char* size;
    const char* temperature;
    const char* sweeps;
    const char* field;
    std::int32_t imageHeight;
    Completed completed;
    const char* message;
    bool energyOverflow = false;
};

class InitialiseFailure : public ::testing::TestWithParam<FailureCase> {};

// Each field of the state gets an old value that the new inputs would not give, so that afterwards
// a changed field can be told from an untouched one.
TEST_P(InitialiseFailure, StopsAtTheFailingStepKeepingEarlierEffects) {
    const auto& c = GetParam();
    SimulationState state;
    // An earlier state with recognisable values everywhere.
    for (int j = 1; j <= MaxLatticeSize; ++j)
        for (int i = 1; i <= MaxLatticeSize; ++i) state.Spin(i, j) = 5;
    state.N = 20;
    state.NSquared = 400;
    state.T = 3;
    state.SweepsPerStep = 50;
    state.H = 0.5;
    state.CellSize = 14.7;
    for (auto& row : state.BoltzmannTable) row.fill(0.123);
    state.TickCount = 9;
    state.E = -17;
    state.M = 11;
    state.AcceptedFlips = 3;
    state.SumE = state.SumE2 = state.SumM = state.SumM2 = 4;

    ScriptedStream stream;
    // Enough draws for the largest lattice in the table that reaches the fill.
    stream.reals(100, 0.25);  // every site +1 in a new lattice of up to 10 x 10
    try {
        initialise(state, stream, c.size, c.temperature, c.sweeps, c.field, c.imageHeight);
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), c.message);
    }

    // Steps 1 and 2 always run.
    EXPECT_EQ(stream.reseeds, 1);
    EXPECT_EQ(state.AcceptedFlips, 0.0);
    EXPECT_EQ(state.SumE, 0.0);
    EXPECT_EQ(state.SumE2, 0.0);
    EXPECT_EQ(state.SumM, 0.0);
    EXPECT_EQ(state.SumM2, 0.0);

    // The enumerators rise in the order of the steps, so a step is done when the last completed
    // one is not before it.
    const auto done = [&](Completed step) { return c.completed >= step; };
    const int newN = done(Completed::Size) ? integerFromText(c.size) : 20;
    EXPECT_EQ(state.N, newN);
    // N and its square change together, also for size 0, which is accepted here and fails later at
    // the cell size.
    EXPECT_EQ(state.NSquared, newN * newN);
    EXPECT_EQ(state.T, done(Completed::Temperature) ? realFromText(c.temperature) : 3.0);
    EXPECT_EQ(state.SweepsPerStep, done(Completed::Sweeps) ? integerFromText(c.sweeps) : 50);
    EXPECT_EQ(state.H, done(Completed::Field) ? realFromText(c.field) : 0.5);
    if (done(Completed::CellSize)) {
        EXPECT_EQ(state.CellSize, static_cast<double>(c.imageHeight) / newN);
    } else {
        EXPECT_EQ(state.CellSize, 14.7);
    }
    EXPECT_EQ(state.Spin(1, 1), done(Completed::Fill) ? 1 : 5);
    // The first site outside the lattice in row 1 keeps its mark. For size 0 that is site (1, 1)
    // itself.
    EXPECT_EQ(state.Spin(newN + 1, 1), 5);
    // The old total was 11, so 0 shows that it is cleared before the size is even parsed.
    EXPECT_EQ(state.M, done(Completed::Fill) ? newN * newN : 0.0);
    if (c.energyOverflow) {
        // The energy sum stopped at the site whose term would overflow.
        EXPECT_TRUE(std::isfinite(state.E));
        // With H = 1.7e308 the first site's term still fits, but a second one would pass the
        // largest double, about 1.8e308. The sum so far stays in E.
        EXPECT_NE(state.E, 0.0);
    } else if (done(Completed::Fill)) {
        // These cases fail while the table is built, after the energy is complete.
        EXPECT_EQ(state.E, recountTotals(state).E);
    } else {
        EXPECT_EQ(state.E, 0.0);
    }
    // The table and the tick counter are only set by a complete initialisation.
    for (const auto& row : state.BoltzmannTable)
        for (double entry : row) EXPECT_EQ(entry, 0.123);
    EXPECT_EQ(state.TickCount, 9.0);
    // Draws: only the random fill takes any.
    EXPECT_EQ(stream.drawsTaken, done(Completed::Fill) ? newN * newN : 0);
}

// A temperature of 0 parses without complaint and fails just at the table, after the fill. At T =
// -0.01 the first entry, exp(400), still fits, but its square, exp(800), is beyond a double. Size
// 0 gives 294 / 0, a division by zero, while height 0 makes it 0 / 0, an invalid operation.
INSTANTIATE_TEST_SUITE_P(
    Table, InitialiseFailure,
    ::testing::Values(
        FailureCase{"SizeNotInteger", "ten", "2", "7", "0.25", 294, Completed::Nothing, "'ten' is not a valid integer value"},
        FailureCase{"SizeWithBlank", " 10 ", "2", "7", "0.25", 294, Completed::Nothing, "' 10 ' is not a valid integer value"},
        FailureCase{"SizeAbove100", "101", "2", "7", "0.25", 294, Completed::Nothing,
                    "'101' is not a valid lattice size (1 to 100)"},
        FailureCase{"SizeNegative", "-1", "2", "7", "0.25", 294, Completed::Nothing,
                    "'-1' is not a valid lattice size (1 to 100)"},
        FailureCase{"SizeHexMinusOne", "$FFFFFFFF", "2", "7", "0.25", 294, Completed::Nothing,
                    "'$FFFFFFFF' is not a valid lattice size (1 to 100)"},
        FailureCase{"TemperatureNotReal", "10", "2,5", "7", "0.25", 294, Completed::Size,
                    "'2,5' is not a valid floating point value"},
        FailureCase{"TemperatureBeyondDouble", "10", "1e309", "7", "0.25", 294, Completed::Size, "Floating point overflow"},
        FailureCase{"SweepsNotInteger", "10", "2", "1e3", "0.25", 294, Completed::Temperature,
                    "'1e3' is not a valid integer value"},
        FailureCase{"FieldNotReal", "10", "2", "7", "", 294, Completed::Sweeps, "'' is not a valid floating point value"},
        FailureCase{"FieldBeyondDouble", "10", "2", "7", "-2e308", 294, Completed::Sweeps, "Floating point overflow"},
        FailureCase{"SizeZero", "0", "2", "7", "0.25", 294, Completed::Field, "Floating point division by zero"},
        FailureCase{"SizeZeroAndHeightZero", "0", "2", "7", "0.25", 0, Completed::Field, "Invalid floating point operation"},
        FailureCase{"EnergyOverflow", "3", "2", "7", "1.7e308", 294, Completed::Fill, "Floating point overflow", true},
        FailureCase{"TemperatureZero", "10", "0", "7", "0.25", 294, Completed::Fill, "Floating point division by zero"},
        FailureCase{"TemperatureUnderflowsToZero", "10", "1e-400", "7", "0.25", 294, Completed::Fill,
                    "Floating point division by zero"},
        FailureCase{"SmallNegativeTemperatureOverflowsTable", "10", "-0.01", "7", "0", 294, Completed::Fill,
                    "Floating point overflow"},
        FailureCase{"TinyTemperatureWithHugeFieldOverflowsTable", "10", "-1e-300", "7", "-1e300", 294, Completed::Fill,
                    "Floating point overflow"}),
    [](const auto& info) { return std::string(info.param.name); });

// At T = -0.02 the entries are exp(200) and its square exp(400), both within the range of a
// double, so initialisation succeeds although they are no longer probabilities.
TEST(Initialise, NegativeTemperatureBelowThresholdGivesEntriesAboveOne) {
    SimulationState state;
    RandomStream stream;
    initialise(state, stream, "5", "-0.02", "1", "0", 294);
    EXPECT_GT(tableAt(state, 1, 2), 1.0);
    EXPECT_GT(tableAt(state, 1, 4), tableAt(state, 1, 2));
}

// The smallest positive dE here is 2 * 0.5 = 1, and exp(-1e300) underflows to 0. Unlike an
// overflow, this must not end the initialisation.
TEST(Initialise, VerySmallPositiveTemperatureGivesZeroEntries) {
    SimulationState state;
    RandomStream stream;
    initialise(state, stream, "5", "1e-300", "1", "0.5", 294);
    for (int s : {-1, 1})
        for (int sum = -4; sum <= 4; ++sum) EXPECT_EQ(tableAt(state, s, sum), 0.0);
}

TEST(Initialise, SameSeedSameLattice) {
    SimulationState a;
    SimulationState b;
    // Two initialisations in the same millisecond get the same seed; seeding
    // both streams alike after the reseed is the same situation.
    RandomStream fa;
    RandomStream fb;
    fa.fixSeed(4242);
    fb.fixSeed(4242);
    initialise(a, fa, "17", "1", "1", "0", 294);
    initialise(b, fb, "17", "1", "1", "0", 294);
    // ASSERT stops at the first site that differs instead of reporting up to 289 of them.
    for (int j = 1; j <= 17; ++j)
        for (int i = 1; i <= 17; ++i) ASSERT_EQ(a.Spin(i, j), b.Spin(i, j));
    EXPECT_EQ(a.E, b.E);
}

}  // namespace
}  // namespace ising
