/*
 * Drives the main window as a user would, from its start state and layout through INTRODUCTION,
 * INITIALIZE, ONESTEP, RUN and EXIT, and checks what it then shows. The tests act through the
 * fixture's helpers and read back the controls, the picture's pixels and the shared State. Errors
 * met by a button or a timer tick land in the failures list, which a test must clear before it
 * counts afresh. INITIALIZE is disabled until INTRODUCTION has been chosen, so tests that click it
 * as a user call chooseIntroduction() first. Ticks are triggered with Fire() instead of being
 * waited for.
 */
#include <QLabel>
#include <QLocale>
#include <cstdlib>

#include "tests/support/Pixels.h"
#include "tests/ui/WindowFixture.h"
#include "ui/LatticePicture.h"

namespace {

// The widget that Tab moves the focus to from the given one.
QWidget* nextTabStop(QWidget* from) {
    // Qt's focus chain is a ring, so the walk comes back to the starting widget and ends there
    // even when nothing else qualifies.
    for (QWidget* w = from->nextInFocusChain(); w != from; w = w->nextInFocusChain()) {
        // Qt::TabFocus is a single bit that the stronger policies also contain, so masking accepts
        // them too, where a comparison for equality would miss them.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) return w;
    }
    return from;
}

using MainWindow = WindowsTest;

TEST_F(MainWindow, StartsWithOnlyTheMainWindowShownInItsStartState) {
    const std::vector<TForm*> created = app->Forms();
    // An ASSERT, because the four indexed reads below need the list to be this long.
    ASSERT_EQ(created.size(), 4u);
    EXPECT_EQ(created[0], Form1);
    EXPECT_EQ(created[1], Form2);
    // Creation order is not number order: Form4 comes before Form3.
    EXPECT_EQ(created[2], Form4);
    EXPECT_EQ(created[3], Form3);
    EXPECT_EQ(app->MainForm(), Form1);
    EXPECT_TRUE(Form1->Widget()->isVisible());
    EXPECT_FALSE(Form2->Widget()->isVisible());
    EXPECT_FALSE(Form3->Widget()->isVisible());
    EXPECT_FALSE(Form4->Widget()->isVisible());

    EXPECT_EQ(Form1->Caption(), "Form1");
    EXPECT_FALSE(Form1->Button2->Enabled());
    EXPECT_EQ(Form1->Button5->Caption(), "RUN");
    EXPECT_FALSE(Form1->Timer1->Enabled());
    EXPECT_EQ(Form1->Timer1->Interval(), 1000);
    EXPECT_FALSE(Form1->Button7->Visible());
    // The control's own property and the Qt widget are checked separately, since they could
    // disagree.
    EXPECT_FALSE(Form1->Button7->Widget()->isVisible());
    EXPECT_EQ(Form1->Edit1->Text(), "30");
    EXPECT_EQ(Form1->Edit2->Text(), "1");
    EXPECT_EQ(Form1->Edit3->Text(), "1000");
    EXPECT_EQ(Form1->Edit4->Text(), "1");
    EXPECT_EQ(outputs(), initialOutputs());
    EXPECT_EQ(Form1->ReadMe1->Caption(), "Read Me");
    EXPECT_EQ(Form1->INTRODUCTION1->Caption(), "INTRODUCTION");

    // No picture yet: the panel's red caption shows through the image.
    EXPECT_FALSE(Form1->Image1->HasPicture());
    const QImage panel = Form1->Panel1->Widget()->grab().toImage();
    // The bound is loose because the number of purely red pixels depends on the font and its
    // smoothing.
    EXPECT_GT(countPixels(panel, QColor(255, 0, 0)), 100);
}

TEST_F(MainWindow, ControlsSitWhereTheLayoutPutsThem) {
    struct Row {
        const char* name;
        TControl* control;
        int left, top, width, height;
    };
    // Positions are relative to the parent. Image1 at 3, 3 is measured inside Panel1, whose bevel
    // is 3 wide: 3 + 294 + 3 gives the panel's 300.
    const std::vector<Row> rows = {
        {"Edit1", Form1->Edit1, 504, 72, 97, 21},     {"Edit2", Form1->Edit2, 504, 136, 97, 21},
        {"Edit3", Form1->Edit3, 504, 200, 97, 21},    {"Edit4", Form1->Edit4, 504, 264, 97, 21},
        {"Edit5", Form1->Edit5, 16, 152, 81, 21},     {"Edit6", Form1->Edit6, 16, 208, 81, 21},
        {"Edit7", Form1->Edit7, 16, 264, 81, 21},     {"Edit8", Form1->Edit8, 16, 320, 81, 21},
        {"Edit9", Form1->Edit9, 16, 376, 81, 21},     {"Button2", Form1->Button2, 336, 16, 105, 33},
        {"Button3", Form1->Button3, 160, 16, 97, 33}, {"Button4", Form1->Button4, 160, 384, 81, 33},
        {"Button5", Form1->Button5, 336, 384, 81, 33}, {"Button6", Form1->Button6, 472, 352, 185, 33},
        {"Button7", Form1->Button7, 576, 392, 81, 33}, {"Button8", Form1->Button8, 472, 304, 185, 33},
        {"Panel1", Form1->Panel1, 144, 72, 300, 300}, {"Image1", Form1->Image1, 3, 3, 294, 294},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.control->Left(), row.left) << row.name;
        EXPECT_EQ(row.control->Top(), row.top) << row.name;
        EXPECT_EQ(row.control->Width(), row.width) << row.name;
        EXPECT_EQ(row.control->Height(), row.height) << row.name;
    }
    EXPECT_EQ(Form1->OuterLeft(), 254);
    EXPECT_EQ(Form1->OuterTop(), 124);
    EXPECT_EQ(Form1->OuterWidth(), 696);
    EXPECT_EQ(Form1->OuterHeight(), 480);
    // The menu bar lies above the controls' area.
    EXPECT_GT(Form1->ClientWidget()->y(), 0);
}

TEST_F(MainWindow, LabelsShowTheirCaptionsInBoldAtTheirHeightsAndColours) {
    struct Row {
        TLabel* label;
        int left, top;
        const char* caption;
        int height;
        TColor colour;
    };
    const std::vector<Row> rows = {
        {Form1->Label1, 504, 16, "INPUT", 16, clPurple},
        {Form1->Label2, 504, 48, "SIZE", 11, clPurple},
        {Form1->Label3, 504, 112, "TEMPERATURE", 11, clPurple},
        {Form1->Label4, 504, 176, "# OF MONTE CARLO STEP", 11, clPurple},
        {Form1->Label5, 504, 240, "MEGNETIC FIELD", 11, clPurple},
        {Form1->Label6, 24, 128, "ENERGY", 11, clPurple},
        {Form1->Label7, 8, 184, "MAGNETIZATION", 11, clPurple},
        {Form1->Label8, 8, 240, "SPACIFIC HEAT", 11, clPurple},
        {Form1->Label9, 8, 296, "SUSCEPTIBILITY", 11, clPurple},
        {Form1->label10, 16, 96, "OUTPUT", 16, clPurple},
        {Form1->Label11, 0, 352, "Probability of Acception", 11, clPurple},
        {Form1->Label12, 8, 32, "WELCOME!", 24, clRed},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.label->Caption(), row.caption);
        EXPECT_EQ(row.label->Left(), row.left) << row.caption;
        EXPECT_EQ(row.label->Top(), row.top) << row.caption;
        EXPECT_EQ(row.label->Font().Height, row.height) << row.caption;
        EXPECT_EQ(row.label->Font().Color, row.colour) << row.caption;
        EXPECT_TRUE(row.label->Font().Bold) << row.caption;
        // The expected width is measured in the label's own font, because a fixed number would
        // hold only for one installed font.
        const QFontMetrics metrics(row.label->Widget()->font());
        EXPECT_EQ(row.label->Width(), metrics.horizontalAdvance(QString::fromStdString(row.caption))) << row.caption;
    }
    // Spells out the components of the purple, so that the table above does not rest on the named
    // constant alone.
    EXPECT_EQ(Form1->Label1->Font().Color, RGBColor(128, 0, 128));
    EXPECT_EQ(Form1->Panel1->Caption(), "ISING MODEL");
    EXPECT_EQ(Form1->Panel1->Font().Height, 32);
    EXPECT_EQ(Form1->Panel1->BevelOuter(), TBevelCut::bvLowered);
    EXPECT_EQ(Form1->Panel1->BevelInner(), TBevelCut::bvNone);
    EXPECT_EQ(Form1->Panel1->BevelWidth(), 3);
}

TEST_F(MainWindow, TabVisitsTheBoxesAndButtonsInTabOrder) {
    // Edit9 comes after the three buttons and not after Edit8, so this order has to be listed and
    // cannot be derived from the names or positions.
    const std::vector<TControl*> order = {Form1->Edit1,   Form1->Edit2,   Form1->Edit3,   Form1->Edit4,
                                          Form1->Edit5,   Form1->Edit6,   Form1->Edit7,   Form1->Edit8,
                                          Form1->Button3, Form1->Button4, Form1->Button5, Form1->Edit9,
                                          Form1->Button6, Form1->Button8};  // INITIALIZE disabled, RESET hidden
    for (std::size_t k = 0; k < order.size(); ++k) {
        // The modulo closes the ring: after the last stop, k = 13, the index (13 + 1) % 14 is 0
        // and Edit1 is expected again.
        const TControl* next = order[(k + 1) % order.size()];
        EXPECT_EQ(nextTabStop(order[k]->Widget()), next->Widget()) << "after stop " << k;
    }
    // Choosing INTRODUCTION enables Button2, which then takes its place between Edit8 and Button3.
    chooseIntroduction();
    EXPECT_EQ(nextTabStop(Form1->Edit8->Widget()), Form1->Button2->Widget());
    EXPECT_EQ(nextTabStop(Form1->Button2->Widget()), Form1->Button3->Widget());
}

TEST_F(MainWindow, IntroductionEnablesInitializeForGood) {
    chooseIntroduction();
    EXPECT_TRUE(Form1->Button2->Enabled());
    EXPECT_TRUE(Form4->Widget()->isVisible());
    userClick(Form4->Button1);  // OK
    EXPECT_FALSE(Form4->Widget()->isVisible());
    // Checked after OK and again after the title-bar close, because neither way of leaving the
    // window may disable the button again.
    EXPECT_TRUE(Form1->Button2->Enabled());
    chooseIntroduction();
    EXPECT_TRUE(Form4->Widget()->isVisible());
    Form4->Widget()->close();  // title-bar close
    EXPECT_FALSE(Form4->Widget()->isVisible());
    EXPECT_TRUE(Form1->Button2->Enabled());
    EXPECT_TRUE(failures.empty());
}

// A disabled INITIALIZE looks disabled: its caption is drawn in the style's
// disabled colour until INTRODUCTION enables it, then in its own.
TEST_F(MainWindow, InitializeCaptionIsGreyedUntilIntroduction) {
    // The grab below covers the whole window, so the button's rectangle has to be mapped into
    // window coordinates before it can limit the pixel count.
    QWidget* button = Form1->Button2->Widget();
    // The caption's area on the grabbed window, inside the button's frame.
    const QRect caption = QRect(button->mapTo(Form1->Widget(), QPoint(0, 0)), button->size()).adjusted(4, 4, -4, -4);
    const QColor own = qColorOf(Form1->Button2->Font().Color);
    const QColor greyed = button->palette().color(QPalette::Disabled, QPalette::ButtonText);
    // If the style used the same colour for both states, the pixel counts could not tell them
    // apart, so the test stops here.
    ASSERT_NE(greyed, own);

    const QImage before = Form1->Widget()->grab().toImage();
    EXPECT_EQ(countPixels(before, own, caption, TextTolerance), 0);
    EXPECT_GT(countPixels(before, greyed, caption, TextTolerance), 20);

    chooseIntroduction();
    const QImage after = Form1->Widget()->grab().toImage();
    EXPECT_GT(countPixels(after, own, caption, TextTolerance), 20);
}

TEST_F(MainWindow, InitializeWithTheDefaultsDrawsAWhitePictureWithThirtyByThirtyDots) {
    chooseIntroduction();
    userClick(Form1->Button2);
    // The message is evaluated only when the assertion fails, that is when the list has an
    // element, so failures[0] is never read from an empty list.
    ASSERT_TRUE(failures.empty()) << failures[0].message;
    EXPECT_EQ(State.N, 30);
    EXPECT_EQ(State.SweepsPerStep, 1000);
    // The picture's 294 pixels divided by 30 sites.
    EXPECT_DOUBLE_EQ(State.CellSize, 9.8);
    EXPECT_EQ(State.ImageRect.Right, 294);
    EXPECT_EQ(State.ImageRect.Bottom, 294);
    ASSERT_TRUE(Form1->Image1->HasPicture());
    TCanvas* canvas = Form1->Image1->Canvas();
    // Left of and above the first boxes (which start at 4) the picture is white.
    for (int k = 0; k < 294; ++k) {
        EXPECT_EQ(canvas->Pixel(k, 1), clWhite) << k;
        EXPECT_EQ(canvas->Pixel(1, k), clWhite) << k;
    }
    auto colourOf = [](int spin) { return spin == 1 ? clRed : clBlue; };
    // The last box starts at 289, so pixel 293 is its fifth and the last one inside the picture.
    EXPECT_EQ(canvas->Pixel(293, 293), colourOf(State.Spin(30, 30)));  // the cut-off last dot
    // The first box starts at 4, which puts pixel 8 near its middle.
    EXPECT_EQ(canvas->Pixel(8, 8), colourOf(State.Spin(1, 1)));
    EXPECT_EQ(outputs(), initialOutputs());  // INITIALIZE writes no output box
}

TEST_F(MainWindow, InitializeDrawsOneDotPerSiteAtItsPlace) {
    struct Row {
        const char* size;
        std::vector<int> starts;
    };
    // Box starts for pitches of 294, 147 and 58.8 pixels. All are far wider than a 10-pixel box,
    // so the dots stay apart and the pixels just outside each box can be expected white. At the
    // default size of 30 the pitch is 9.8 and neighbouring boxes overlap.
    const std::vector<Row> rows = {{"1", {147}}, {"2", {73, 220}}, {"5", {29, 88, 146, 205, 264}}};
    chooseIntroduction();
    for (const Row& row : rows) {
        initializeWith(row.size);
        const int n = static_cast<int>(row.starts.size());
        ASSERT_EQ(State.N, n);
        TCanvas* canvas = Form1->Image1->Canvas();
        for (int i = 1; i <= n; ++i) {
            for (int j = 1; j <= n; ++j) {
                // The first index selects the column and the second the row, so i gives x and j
                // gives y.
                const int x = row.starts[static_cast<std::size_t>(i - 1)];
                const int y = row.starts[static_cast<std::size_t>(j - 1)];
                const TColor colour = State.Spin(i, j) == 1 ? clRed : clBlue;
                // The line above paints whatever is not 1 as blue, so the spin itself has to be
                // checked or a site with spin 0 would pass for -1.
                ASSERT_TRUE(State.Spin(i, j) == 1 || State.Spin(i, j) == -1);
                // Centre and the middle of the left and right edges of the box.
                EXPECT_EQ(canvas->Pixel(x + 5, y + 5), colour) << "N=" << n << " i=" << i << " j=" << j;
                EXPECT_EQ(canvas->Pixel(x, y + 5), colour) << "N=" << n << " i=" << i << " j=" << j;
                EXPECT_EQ(canvas->Pixel(x + 9, y + 5), colour) << "N=" << n << " i=" << i << " j=" << j;
                // Just outside the box, and the box's own corner.
                EXPECT_EQ(canvas->Pixel(x - 1, y + 5), clWhite) << "N=" << n << " i=" << i << " j=" << j;
                // A box covers x to x + 9, so x + 10 is the first pixel beyond it. With N=5 the
                // last one is 264 + 10 = 274, still inside the picture.
                EXPECT_EQ(canvas->Pixel(x + 10, y + 5), clWhite) << "N=" << n << " i=" << i << " j=" << j;
                // The dot is round and leaves the corner of its box unpainted.
                EXPECT_EQ(canvas->Pixel(x, y), clWhite) << "N=" << n << " i=" << i << " j=" << j;
            }
        }
    }
}

TEST_F(MainWindow, BadInputTextsAreShownWithPeriodAndTitleAndLeaveThePictureAsItWas) {
    struct Row {
        const char* name;
        // A pointer to member: the row names which edit box gets the bad text, and the loop
        // applies it to Form1.
        TEdit* TForm1::*box;
        const char* text;
        const char* shown;
    };
    const std::vector<Row> rows = {
        {"size not a number", &TForm1::Edit1, "abc", "'abc' is not a valid integer value."},
        {"size a real", &TForm1::Edit1, "1.5", "'1.5' is not a valid integer value."},
        {"temperature", &TForm1::Edit2, "x1", "'x1' is not a valid floating point value."},
        {"sweeps", &TForm1::Edit3, "many", "'many' is not a valid integer value."},
        {"field empty", &TForm1::Edit4, "", "'' is not a valid floating point value."},
    };
    chooseIntroduction();
    // Draws a valid picture first, so that there is something a failed INITIALIZE could damage.
    initializeWith("5");
    const QImage before = Form1->Image1->Widget()->grab().toImage();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All four boxes get valid texts again before one is spoiled, so each row has a single bad
        // input and its message can come from that box only.
        Form1->Edit1->SetText("5");
        Form1->Edit2->SetText("1");
        Form1->Edit3->SetText("1000");
        Form1->Edit4->SetText("1");
        (Form1->*row.box)->SetText(row.text);
        // Without this the failures of earlier rows would add up and the count of 1 would hold for
        // the first row only.
        failures.clear();
        userClick(Form1->Button2);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].message, row.shown);
        EXPECT_EQ(failures[0].caption, "Ising");
        EXPECT_EQ(Form1->Image1->Widget()->grab().toImage(), before);
    }
}

TEST_F(MainWindow, FailedFirstInitializeLeavesThePanelCaptionVisible) {
    chooseIntroduction();
    Form1->Edit1->SetText("abc");
    userClick(Form1->Button2);
    ASSERT_EQ(failures.size(), 1u);
    // The text is rejected before a bitmap is made, so the image stays see-through over the panel.
    EXPECT_FALSE(Form1->Image1->HasPicture());
}

TEST_F(MainWindow, OnestepBeforeAnyInitializeFailsWithDivisionByZeroAndChangesNothing) {
    // Unlike INITIALIZE, ONESTEP is enabled from the start, so this click reaches its handler
    // although no lattice has been set up.
    userClick(Form1->Button3);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].message, "Floating point division by zero.");
    EXPECT_EQ(failures[0].caption, "Ising");
    EXPECT_EQ(outputs(), initialOutputs());
    EXPECT_FALSE(Form1->Image1->HasPicture());
}

TEST_F(MainWindow, OnestepWritesTheFiveOutputsAndRedrawsTheLattice) {
    chooseIntroduction();
    initializeWith("5", "20");
    // Puts a foreign text into an output box to show that the step overwrites whatever stands
    // there.
    Form1->Edit5->SetText("typed");
    userClick(Form1->Button3);
    ASSERT_TRUE(failures.empty()) << failures[0].message;
    for (const std::string& text : outputs()) {
        // Searching backwards from position 0 can match only at the very start, so a result other
        // than 0 means the text no longer begins with the "Edit" of the start texts.
        EXPECT_NE(text.rfind("Edit", 0), 0u) << text;
        EXPECT_NE(text, "typed");
    }
    const double acceptance = std::strtod(Form1->Edit9->Text().c_str(), nullptr);
    // The spins are random and the exact value is unknown, but a probability has to lie between 0
    // and 1.
    EXPECT_GE(acceptance, 0.0);
    EXPECT_LE(acceptance, 1.0);
    TCanvas* canvas = Form1->Image1->Canvas();
    // Spin(1, 3) of a lattice of 5 has its box at column start 29 and row start 146; adding 5 to
    // each gives its centre.
    EXPECT_EQ(canvas->Pixel(29 + 5, 146 + 5), State.Spin(1, 3) == 1 ? clRed : clBlue);
}

TEST_F(MainWindow, SweepCountZeroFailsAfterDrawingAndMinusFiveShowsZeros) {
    chooseIntroduction();
    // A sweep count of 0 is accepted by INITIALIZE, which draws the lattice; the failure appears
    // only once ONESTEP runs.
    initializeWith("5", "0");
    ASSERT_TRUE(Form1->Image1->HasPicture());
    userClick(Form1->Button3);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].message, "Floating point division by zero.");
    // The failure comes before any output is written, so no box is left half updated.
    EXPECT_EQ(outputs(), initialOutputs());

    failures.clear();
    // A negative count, by contrast, raises no failure, and the step writes 0 into all five boxes.
    initializeWith("5", "-5");
    userClick(Form1->Button3);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(outputs(), (std::vector<std::string>{"0", "0", "0", "0", "0"}));
}

TEST_F(MainWindow, RunAndStopSwitchTheTimerAndItsCaption) {
    userClick(Form1->Button5);
    // The caption names what the next click will do, not the present state.
    EXPECT_EQ(Form1->Button5->Caption(), "STOP");
    EXPECT_TRUE(Form1->Timer1->Enabled());
    userClick(Form1->Button5);
    EXPECT_EQ(Form1->Button5->Caption(), "RUN");
    EXPECT_FALSE(Form1->Timer1->Enabled());
    EXPECT_EQ(State.TickCount, 0.0);  // RUN then STOP at once: no tick
    EXPECT_TRUE(failures.empty());
}

TEST_F(MainWindow, EveryTickBeforeInitializeReportsTheFailureAndCountsNothing) {
    userClick(Form1->Button5);
    Form1->Timer1->Fire();
    Form1->Timer1->Fire();
    // One failure per tick: the first one neither stops the timer nor keeps the second tick from
    // running.
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[1].message, "Floating point division by zero.");
    // A tick counts only after its step has succeeded, so a failing step leaves the count alone.
    EXPECT_EQ(State.TickCount, 0.0);
    EXPECT_TRUE(Form1->Timer1->Enabled());
    EXPECT_EQ(Form1->Button5->Caption(), "STOP");
}

TEST_F(MainWindow, TickRunsOnestepThenCountsAndInitializeResetsTheCount) {
    chooseIntroduction();
    initializeWith("5", "3");
    userClick(Form1->Button5);
    Form1->Timer1->Fire();
    Form1->Timer1->Fire();
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(State.TickCount, 2.0);
    EXPECT_NE(Form1->Edit5->Text(), "Edit5");
    userClick(Form1->Button3);  // ONESTEP by hand does not count
    EXPECT_EQ(State.TickCount, 2.0);
    // Click() presses the button from code, while the timer is still switched on; the count starts
    // again from 0.
    Form1->Button2->Click();
    EXPECT_EQ(State.TickCount, 0.0);
}

TEST_F(MainWindow, TicksWhileAFailureIsShownAreDropped) {
    userClick(Form1->Button5);
    int ticksDuringBox = 0;
    // Replaces the fixture's handler with one that fires the timer from inside, as happens when a
    // tick falls due while a message box is open.
    app->SetFailureHandler([&](const std::string& message, const std::string& caption) {
        failures.push_back({message, caption});
        // Fires on the first failure only. If the nested tick did run and fail, the handler would
        // otherwise call itself without end.
        if (failures.size() == 1) {
            Form1->Timer1->Fire();  // falls due while the first box is open
            ++ticksDuringBox;
        }
    });
    Form1->Timer1->Fire();
    EXPECT_EQ(ticksDuringBox, 1);
    // No lattice is set up, so a tick that ran would have added a second failure. One entry,
    // together with the count of 1 above, shows that the nested tick was fired and dropped.
    EXPECT_EQ(failures.size(), 1u);  // the tick during the box ran nothing
}

TEST_F(MainWindow, ClickFromCodeRunsTheDisabledInitialize) {
    ASSERT_FALSE(Form1->Button2->Enabled());
    userClick(Form1->Button2);  // the user cannot
    EXPECT_EQ(State.N, 0);
    EXPECT_FALSE(Form1->Image1->HasPicture());
    // Click() ignores the disabled state that stops the user, and it leaves that state as it was.
    Form1->Button2->Click();
    EXPECT_EQ(State.N, 30);
    EXPECT_TRUE(Form1->Image1->HasPicture());
    EXPECT_FALSE(Form1->Button2->Enabled());
}

TEST_F(MainWindow, ClosingOtherWindowsHidesThemAndClosingTheMainWindowEndsTheProgram) {
    chooseIntroduction();
    Form2->Show();
    Form3->Show();
    Form2->Widget()->close();
    Form3->Close();
    Form4->Widget()->close();
    EXPECT_FALSE(Form2->Widget()->isVisible());
    EXPECT_FALSE(Form3->Widget()->isVisible());
    EXPECT_FALSE(Form4->Widget()->isVisible());
    EXPECT_FALSE(app->Terminated());

    // Leaves a second window open and the timer running, so that EXIT has to end the program in
    // spite of both.
    Form4->Show();
    userClick(Form1->Button5);  // RUN
    userClick(Form1->Button4);  // EXIT
    EXPECT_TRUE(app->Terminated());
    // Taken after EXIT and compared below, so the check does not depend on how many ticks came
    // before.
    const double ticks = State.TickCount;
    Form1->Timer1->Fire();  // no tick after the end
    EXPECT_EQ(State.TickCount, ticks);
    // This is the stronger check: no lattice is set up, so a tick that ran would fail and not be
    // counted, and only this list would show it.
    EXPECT_TRUE(failures.empty());
}

TEST_F(MainWindow, TitleBarCloseOfTheMainWindowEndsTheProgramToo) {
    Form1->Widget()->close();
    EXPECT_TRUE(app->Terminated());
}

TEST(DecimalSeparator, IsTheLocalesOwn) {
    // A default-constructed QLocale copies the current default, which is put back at the end
    // because it is shared by the whole process.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // EXPECT and not ASSERT, so that a mismatch still lets the test go on and restore the locale.
    EXPECT_EQ(LocaleDecimalSeparator(), ',');
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(LocaleDecimalSeparator(), '.');
    QLocale::setDefault(saved);
}

TEST_F(MainWindow, RealTextsFollowTheLocalesDecimalSeparator) {
    // A global that the other tests share; the last line sets it back to a period, so nothing in
    // between may leave the test early.
    DecimalSeparator = ',';
    chooseIntroduction();
    // Has to be set before initializeWith(), which presses INITIALIZE and so reads the box; it
    // changes only the size and the sweep count.
    Form1->Edit2->SetText("1,5");
    initializeWith("5", "2");
    EXPECT_TRUE(failures.empty());
    EXPECT_DOUBLE_EQ(State.T, 1.5);
    DecimalSeparator = '.';
}

}  // namespace
