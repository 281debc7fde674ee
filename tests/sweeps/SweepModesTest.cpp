/*
 * Drives runSweepStep through callbacks bound to a StepBench, whose strings, numbers and log stand
 * in for a window. A step adds the increment to the box text, initialises from the new text,
 * records at the value that held before, then counts. The tests compare the final box text and the
 * log, so both the effects and their order are fixed. The parametrised cases make one stage fail
 * and check what the earlier stages left behind.
 */
#include "sweeps/SweepModes.h"

#include "core/Failure.h"
#include "core/TextConversions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The parts of a main window that a step touches, as plain values, with a log
// of what the step did and switches that make a part fail.
struct StepBench {
    std::string box = "1";
    double lastInitialised = 1.0;  // T or H as the last initialisation read it
    std::vector<std::string> log;
    bool initializeFails = false;
    bool recordFails = false;

    // The callbacks capture this, so the bench must outlive the returned parts; repeated calls act
    // on the same box and log.
    ising::SweepStepParts parts() {
        return {
            [this] { return box; },
            [this](const std::string& text) { box = text; },
            [this] { return lastInitialised; },
            [this] {
                // Logged before the throw, so a failed initialisation still shows in the log while
                // lastInitialised keeps its old value.
                log.push_back("initialize " + box);
                if (initializeFails) throw ising::Failure("'q' is not a valid integer value");
                // Because this overwrites the value, a step that read it after initialising would
                // log 1.2 instead of 1 in the first step test.
                lastInitialised = ising::realFromText(box);
            },
            [this](double x) {
                log.push_back("record at " + std::to_string(x));
                if (recordFails) throw ising::Failure("'Edit8' is not a valid floating point value");
            },
            [this] { log.push_back("count"); },
        };
    }
};

TEST(SweepStep, DueOnlyAfterMoreThanFiveTicks) {
    EXPECT_FALSE(ising::sweepStepDue(0.0));
    // Exactly five ticks is the boundary and is not yet due.
    EXPECT_FALSE(ising::sweepStepDue(5.0));
    EXPECT_TRUE(ising::sweepStepDue(6.0));
    EXPECT_TRUE(ising::sweepStepDue(40.0));
}

TEST(SweepStep, StepsBoxInitialisesRecordsAtTheMeasuredValueAndCounts) {
    StepBench bench;
    ising::runSweepStep(bench.parts(), ising::TemperatureStep);
    EXPECT_EQ(bench.box, "1.2");
    // The point goes to T = 1, where the observables were measured, not to 1.2.
    EXPECT_EQ(bench.log, (std::vector<std::string>{"initialize 1.2", "record at 1.000000", "count"}));
}

TEST(SweepStep, MeasuredValueIsTheLastInitialisationsNotTheBoxText) {
    // RESET wrote "1" into the box while the lattice still runs at 2.6.
    StepBench bench;
    bench.lastInitialised = 2.6;
    ising::runSweepStep(bench.parts(), ising::TemperatureStep);
    EXPECT_EQ(bench.box, "1.2");
    EXPECT_EQ(bench.log.at(1), "record at 2.600000");
}

TEST(SweepStep, BoxReadsInPlainRealFormatStepAfterStep) {
    StepBench t;
    std::vector<std::string> temperatures;
    for (int i = 0; i < 11; ++i) {
        ising::runSweepStep(t.parts(), ising::TemperatureStep);
        temperatures.push_back(t.box);
    }
    // Each step parses the text the previous one wrote, so a rounding residue in the text would
    // show here. Whole values carry no decimals: 1.8 + 0.2 reads "2".
    EXPECT_EQ(temperatures, (std::vector<std::string>{"1.2", "1.4", "1.6", "1.8", "2", "2.2", "2.4", "2.6", "2.8",
                                                      "3", "3.2"}));
    StepBench h;
    for (int k = 1; k <= 5; ++k) {
        ising::runSweepStep(h.parts(), ising::FieldStep);
        EXPECT_EQ(h.box, std::to_string(1 + 10 * k));
    }
}

struct FailureCase {
    const char* name;
    std::string box;
    bool initializeFails;
    bool recordFails;
    std::string boxAfter;
    std::vector<std::string> log;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class SweepStepFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SweepStepFailure, EndsTheStepWhereItFailsAndKeepsWhatWasDone) {
    const FailureCase& c = GetParam();
    StepBench bench;
    bench.box = c.box;
    bench.initializeFails = c.initializeFails;
    bench.recordFails = c.recordFails;
    EXPECT_THROW(ising::runSweepStep(bench.parts(), ising::TemperatureStep), ising::Failure);
    EXPECT_EQ(bench.box, c.boxAfter);
    EXPECT_EQ(bench.log, c.log);
}

// "abc" fails in conversion, before the box is written or anything logged. In the other two cases
// the box already reads 1.4 + 0.2 = 1.6 and is not rolled back.
INSTANTIATE_TEST_SUITE_P(
    Cases, SweepStepFailure,
    ::testing::Values(FailureCase{"BoxNotANumber", "abc", false, false, "abc", {}},
                      FailureCase{"InitializeFails", "1.4", true, false, "1.6", {"initialize 1.6"}},
                      FailureCase{"RecordingFails", "1.4", false, true, "1.6",
                                  {"initialize 1.6", "record at 1.000000"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SweepStep, BoxTextFailureCarriesTheConversionMessage) {
    StepBench bench;
    bench.box = "1,5";
    try {
        ising::runSweepStep(bench.parts(), ising::TemperatureStep);
        FAIL() << "no failure";
    } catch (const ising::Failure& failure) {
        EXPECT_STREQ(failure.what(), "'1,5' is not a valid floating point value");
    }
}

}  // namespace
