// The automatic sweeps through the real windows: entering and leaving a mode,
// the step schedule, what a point holds, and failures on the way.
#include <QApplication>
#include <QCursor>

#include "tests/ui/SweepFixture.h"

namespace {

TEST_F(SweepWindowsTest, ResultButtonShowsItsWindowResetsAndDisablesTheOtherButton) {
    Form1->Edit2->SetText("2.5");
    Form1->Edit4->SetText("7");
    State.TPointCount = 12;
    State.HPointCount = 3;
    userClick(Form1->Button8);
    EXPECT_TRUE(shown(Form2));
    EXPECT_FALSE(shown(Form3));
    EXPECT_FALSE(Form1->Button6->Enabled());
    EXPECT_TRUE(Form1->Button8->Enabled());
    EXPECT_EQ(State.TPointCount, 0);
    EXPECT_EQ(State.HPointCount, 0);
    EXPECT_EQ(Form1->Edit2->Text(), "1");
    EXPECT_EQ(Form1->Edit4->Text(), "1");

    userClick(Form2->Button1);  // EXIT
    userClick(Form1->Button6);
    EXPECT_TRUE(shown(Form3));
    EXPECT_FALSE(shown(Form2));
    EXPECT_FALSE(Form1->Button8->Enabled());
    EXPECT_TRUE(Form1->Button6->Enabled());
    EXPECT_TRUE(failures.empty());
}

TEST_F(SweepWindowsTest, TemperatureStepsInTicksSevenThirteenNineteenTwentyFive) {
    startWith();
    userClick(Form1->Button8);
    std::vector<int> stepTicks;
    std::vector<std::string> boxes;
    for (int n = 1; n <= 30; ++n) {
        const int before = State.TPointCount;
        tick();
        if (State.TPointCount != before) {
            stepTicks.push_back(n);
            boxes.push_back(Form1->Edit2->Text());
        }
    }
    EXPECT_EQ(stepTicks, (std::vector<int>{7, 13, 19, 25}));
    EXPECT_EQ(boxes, (std::vector<std::string>{"1.2", "1.4", "1.6", "1.8"}));
    EXPECT_EQ(State.TickCount, 6.0);  // due again in tick 31
    EXPECT_TRUE(failures.empty());
}

TEST_F(SweepWindowsTest, PointPairsTheLastOutputsWithTheTemperatureTheyWereMeasuredAt) {
    startWith();
    userClick(Form1->Button8);
    ticks(6);
    const Shown sixth = shownNow();
    tick();  // steps after its first sweep
    EXPECT_EQ(Form1->Edit2->Text(), "1.2");
    EXPECT_EQ(State.T, 1.2);  // the step's INITIALIZE read the new box
    EXPECT_EQ(tSlot(1), (std::array<double, 4>{sixth.chi, sixth.m, sixth.c, 1.0}));
    for (int k = 2; k <= 100; ++k) ASSERT_EQ(tSlot(k), (std::array<double, 4>{0, 0, 0, 0})) << k;

    // The next points follow at 1.2 and 1.4, each with its own stage's outputs.
    const auto second = tickUntilNextTPoint();
    EXPECT_EQ(tSlot(2), second);
    EXPECT_EQ(TSweepT[2], 1.2);
    const auto third = tickUntilNextTPoint();
    EXPECT_EQ(tSlot(3), third);
    EXPECT_EQ(TSweepT[3], 1.4);
}

TEST_F(SweepWindowsTest, FirstStageIsPlottedAtTheLastInitialisationsTemperature) {
    // RESET writes "1" into the T box, but the lattice goes on at 2.6 until
    // the first step; that is where the first point belongs.
    chooseIntroduction();
    Form1->Edit2->SetText("2.6");
    initializeWith("4", "3");
    userClick(Form1->Button8);
    EXPECT_EQ(Form1->Edit2->Text(), "1");
    ticks(7);
    EXPECT_EQ(State.TPointCount, 1);
    EXPECT_EQ(TSweepT[1], 2.6);
    EXPECT_EQ(Form1->Edit2->Text(), "1.2");
}

TEST_F(SweepWindowsTest, FieldSweepStepsHByTenAndRecordsAtTheMeasuredField) {
    startWith();
    userClick(Form1->Button6);
    std::vector<std::string> boxes;
    std::vector<double> measuredAt;
    for (int n = 1; n <= 25; ++n) {
        const double h = State.H;
        const std::string m = Form1->Edit6->Text();
        const int before = State.HPointCount;
        tick();
        if (State.HPointCount != before) {
            boxes.push_back(Form1->Edit4->Text());
            measuredAt.push_back(h);
            EXPECT_EQ(HSweepM[State.HPointCount], value(m));
        }
    }
    EXPECT_EQ(boxes, (std::vector<std::string>{"11", "21", "31", "41"}));
    EXPECT_EQ(measuredAt, (std::vector<double>{1, 11, 21, 31}));
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(HSweepH[k], measuredAt[static_cast<std::size_t>(k - 1)]);
    EXPECT_EQ(State.T, 1.0);           // the field sweep runs at T = 1
    EXPECT_EQ(State.TPointCount, 0);  // and records nothing into the temperature set
    for (int k = 1; k <= 100; ++k) ASSERT_EQ(tSlot(k), (std::array<double, 4>{0, 0, 0, 0}));
}

TEST_F(SweepWindowsTest, TheTwoSetsAreIndependent) {
    startWith();
    userClick(Form1->Button8);
    ticks(13);  // two temperature points
    ASSERT_EQ(State.TPointCount, 2);
    std::vector<std::array<double, 4>> temperatureSet;
    for (int k = 1; k <= 100; ++k) temperatureSet.push_back(tSlot(k));

    userClick(Form2->Button1);  // EXIT: no sweep
    userClick(Form1->Button6);  // the field sweep
    for (int guard = 0; guard < 30 && State.HPointCount < 3; ++guard) tick();
    EXPECT_EQ(State.HPointCount, 3);
    EXPECT_EQ(State.TPointCount, 0);
    for (int k = 1; k <= 100; ++k) ASSERT_EQ(tSlot(k), temperatureSet[static_cast<std::size_t>(k - 1)]) << k;
    EXPECT_EQ(HSweepH[3], 21.0);
}

TEST_F(SweepWindowsTest, FirstPointAfterResetClearsTheSetButResetAloneKeepsIt) {
    startWith();
    userClick(Form1->Button8);
    ticks(24);  // three points, at 1, 1.2 and 1.4; the fourth is due
    ASSERT_EQ(State.TPointCount, 3);
    ASSERT_EQ(State.TickCount, 6.0);
    const auto third = tSlot(3);

    userClick(Form1->Button8);  // choosing the running mode again restarts its points
    EXPECT_EQ(State.TPointCount, 0);
    EXPECT_EQ(Form1->Edit2->Text(), "1");
    EXPECT_EQ(tSlot(3), third);  // RESET alone leaves the set
    Form2->Timer1->Fire();
    EXPECT_EQ(Form2->Series1->Count(), 100);
    EXPECT_EQ(Form2->Series1->XValue(99), 1.4);  // the old points are still plotted

    tick();  // TickCount is past 5: the next ONESTEP steps at once
    EXPECT_EQ(State.TPointCount, 1);
    EXPECT_EQ(TSweepT[1], 1.6);  // measured at the T of the last initialisation
    EXPECT_EQ(Form1->Edit2->Text(), "1.2");
    for (int k = 2; k <= 100; ++k) ASSERT_EQ(tSlot(k), (std::array<double, 4>{0, 0, 0, 0})) << k;
}

TEST_F(SweepWindowsTest, HundredthPointFillsSlotHundredAndTheNextShiftsTheSetByOne) {
    startWith("3", "1");
    userClick(Form1->Button8);
    std::vector<std::array<double, 4>> recorded;
    for (int p = 1; p <= 100; ++p) recorded.push_back(tickUntilNextTPoint());
    for (int k = 1; k <= 100; ++k) ASSERT_EQ(tSlot(k), recorded[static_cast<std::size_t>(k - 1)]) << k;
    EXPECT_EQ(TSweepT[1], 1.0);

    recorded.push_back(tickUntilNextTPoint());
    EXPECT_EQ(State.TPointCount, 101);
    for (int k = 1; k <= 100; ++k) ASSERT_EQ(tSlot(k), recorded[static_cast<std::size_t>(k)]) << k;
    EXPECT_NEAR(TSweepT[1], 1.2, 1e-12);
    EXPECT_NEAR(TSweepT[100], 21.0, 1e-9);
    for (int k = 101; k <= 500; ++k) ASSERT_EQ(TSweepT[k], 0.0) << k;
}

TEST_F(SweepWindowsTest, OnestepFromTheButtonStepsOnlyPastFiveTicksAndDoesNotCount) {
    startWith();
    userClick(Form1->Button8);
    ticks(5);
    for (int i = 0; i < 4; ++i) userClick(Form1->Button3);
    EXPECT_EQ(State.TPointCount, 0);
    EXPECT_EQ(State.TickCount, 5.0);
    tick();
    userClick(Form1->Button3);  // TickCount is 6 now
    EXPECT_EQ(State.TPointCount, 1);
    EXPECT_EQ(State.TickCount, 0.0);
    userClick(Form1->Button3);
    EXPECT_EQ(State.TPointCount, 1);
    EXPECT_TRUE(failures.empty());
}

TEST_F(SweepWindowsTest, WithOneSweepPerStepTheSteppingOnestepShowsZeros) {
    startWith("4", "1");
    userClick(Form1->Button8);
    ticks(7);
    EXPECT_EQ(outputs(), (std::vector<std::string>{"0", "0", "0", "0", "0"}));
}

TEST_F(SweepWindowsTest, TemperatureBoxNotANumberFailsTheTickUntilItIsMended) {
    startWith();
    userClick(Form1->Button8);
    ticks(6);
    const auto shownBefore = outputs();
    Form1->Edit2->SetText("abc");
    tick();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].message, "'abc' is not a valid floating point value.");
    EXPECT_EQ(failures[0].caption, "Ising");
    // Nothing of the step happened and the tick was not counted.
    EXPECT_EQ(Form1->Edit2->Text(), "abc");
    EXPECT_EQ(State.TPointCount, 0);
    EXPECT_EQ(State.TickCount, 6.0);
    EXPECT_EQ(State.T, 1.0);
    EXPECT_EQ(outputs(), shownBefore);
    tick();  // fails again
    EXPECT_EQ(failures.size(), 2u);

    Form1->Edit2->SetText("2");
    tick();
    EXPECT_EQ(failures.size(), 2u);
    EXPECT_EQ(Form1->Edit2->Text(), "2.2");
    EXPECT_EQ(State.TPointCount, 1);
    EXPECT_EQ(TSweepT[1], 1.0);
}

// The sweep step runs INITIALIZE from inside the measurement block, so what
// that INITIALIZE sees is the pointer of the block.
TEST_F(SweepWindowsTest, BusyPointerShowsWhileABlockRunsAndGoesAfterItAlsoWhenItFails) {
    const auto pointer = [] {
        const QCursor* cursor = QApplication::overrideCursor();
        return cursor ? cursor->shape() : Qt::ArrowCursor;
    };
    startWith();
    userClick(Form1->Button8);
    std::vector<Qt::CursorShape> inBlock;
    const TNotifyEvent initialize = Form1->Button2->OnClick;
    Form1->Button2->OnClick = [&](TObject* sender) {
        inBlock.push_back(pointer());
        initialize(sender);
    };
    ticks(7);  // the seventh tick steps
    EXPECT_EQ(pointer(), Qt::ArrowCursor);
    ticks(5);
    userClick(Form1->Button3);  // ONESTEP by hand steps as well
    EXPECT_EQ(pointer(), Qt::ArrowCursor);
    EXPECT_EQ(inBlock, (std::vector<Qt::CursorShape>{Qt::WaitCursor, Qt::WaitCursor}));
    ASSERT_TRUE(failures.empty());

    std::vector<Qt::CursorShape> whileShown;
    app->SetFailureHandler([&](const std::string& message, const std::string& caption) {
        failures.push_back({message, caption});
        whileShown.push_back(pointer());
    });
    ticks(6);
    Form1->Edit2->SetText("abc");
    tick();  // the step fails inside the block
    userClick(Form1->Button3);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(whileShown, (std::vector<Qt::CursorShape>{Qt::ArrowCursor, Qt::ArrowCursor}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(SweepWindowsTest, OutputBoxNotANumberLeavesAHalfRecordedSlotAndTheNextStepRefillsIt) {
    startWith();
    userClick(Form1->Button8);
    ticks(24);  // three points, and the fourth is due
    userClick(Form1->Button8);  // a new series: the next point goes to slot 1
    const auto oldSecond = tSlot(2);
    ASSERT_NE(oldSecond[3], 0.0);
    const double chiShown = value(Form1->Edit8->Text());
    Form1->Edit6->SetText("M?");  // MAGNETIZATION, read second
    tick();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].message, "'M?' is not a valid floating point value.");
    // Stepped and initialised, slot 1 half written, the rest of the set cleared.
    EXPECT_EQ(Form1->Edit2->Text(), "1.2");
    EXPECT_EQ(State.T, 1.2);
    EXPECT_EQ(State.TickCount, 0.0);
    EXPECT_EQ(State.TPointCount, 0);
    EXPECT_EQ(tSlot(1), (std::array<double, 4>{chiShown, 0, 0, 0}));
    EXPECT_EQ(tSlot(2), (std::array<double, 4>{0, 0, 0, 0}));
    EXPECT_EQ(Form1->Edit6->Text(), "M?");  // the failed ONESTEP wrote no output

    // Six good ticks later the next step fills slot 1 again, at T = 1.2.
    const auto point = tickUntilNextTPoint();
    EXPECT_EQ(tSlot(1), point);
    EXPECT_EQ(TSweepT[1], 1.2);
    EXPECT_EQ(Form1->Edit2->Text(), "1.4");
    EXPECT_EQ(failures.size(), 1u);
}

TEST_F(SweepWindowsTest, FailingInitialiseKeepsTheSteppedBoxAndStepsAgainNextTime) {
    startWith();
    userClick(Form1->Button8);
    ticks(6);
    Form1->Edit1->SetText("four");
    tick();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].message, "'four' is not a valid integer value.");
    EXPECT_EQ(Form1->Edit2->Text(), "1.2");
    EXPECT_EQ(State.TPointCount, 0);
    Form1->Edit1->SetText("4");
    tick();
    EXPECT_EQ(Form1->Edit2->Text(), "1.4");
    EXPECT_EQ(State.TPointCount, 1);
    EXPECT_EQ(TSweepT[1], 1.0);  // the lattice last ran at T = 1
}

TEST_F(SweepWindowsTest, ExitEndsTheModeResetsAndStopsTheSteps) {
    startWith();
    userClick(Form1->Button8);
    ticks(8);
    ASSERT_EQ(State.TPointCount, 1);
    userClick(Form2->Button1);
    EXPECT_FALSE(shown(Form2));
    EXPECT_TRUE(Form1->Button6->Enabled());
    EXPECT_EQ(State.TPointCount, 0);
    EXPECT_EQ(Form1->Edit2->Text(), "1");
    EXPECT_EQ(State.T, 1.2);  // no re-initialisation
    ticks(12);
    EXPECT_EQ(State.TPointCount, 0);
    EXPECT_EQ(Form1->Edit2->Text(), "1");

    userClick(Form1->Button6);
    userClick(Form3->Button1);
    EXPECT_FALSE(shown(Form3));
    EXPECT_TRUE(Form1->Button8->Enabled());
    tick();
    EXPECT_EQ(State.HPointCount, 0);
    EXPECT_TRUE(failures.empty());
}

TEST_F(SweepWindowsTest, TitleBarCloseOnlyHidesTheWindowAndTheSweepGoesOn) {
    startWith();
    userClick(Form1->Button8);
    ticks(7);
    Form2->Widget()->close();  // what the title bar's close button does
    EXPECT_FALSE(shown(Form2));
    EXPECT_FALSE(Form1->Button6->Enabled());
    ticks(6);
    EXPECT_EQ(State.TPointCount, 2);
    EXPECT_EQ(Form1->Edit2->Text(), "1.4");

    userClick(Form1->Button8);  // shows it again and restarts the points
    EXPECT_TRUE(shown(Form2));
    EXPECT_EQ(State.TPointCount, 0);
    ticks(6);
    EXPECT_EQ(Form1->Edit2->Text(), "1.2");
    EXPECT_EQ(TSweepT[1], 1.4);
}

}  // namespace
