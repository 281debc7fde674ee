/*
 * Exercises the widget toolkit built on Qt: application and forms, failure display, timers,
 * controls, canvas drawing and tab order. The main fixture builds an application with two forms
 * and collects shown failures in a vector, so that tests can inspect them. User input is simulated
 * with QTest on the underlying widgets, whereas calls such as Click act from code; the two differ
 * in where an exception ends up. Drawing is checked by reading pixels from the canvas or from a
 * grabbed widget. A QApplication must exist before any test starts.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/Menus.h"
#include "platform/StdCtrls.h"
#include "tests/support/Pixels.h"

namespace {

// The widget that Tab moves the focus to from the given one.
QWidget* nextTabStop(QWidget* from) {
    // Qt's focus chain is a ring, so the walk ends when it comes back to the starting widget,
    // which is then the answer.
    for (QWidget* w = from->nextInFocusChain(); w != from; w = w->nextInFocusChain()) {
        // TabFocus is a bit that StrongFocus also contains, hence the mask. isVisible() is false
        // until the window is shown, so callers must show the form first.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) return w;
    }
    return from;
}

struct Failure {
    std::string message;
    std::string caption;
};

// An application with one main form and one other form, and a failure display
// that records instead of opening a box.
class ToolkitTest : public ::testing::Test {
protected:
    // The order of the two CreateForm calls matters: the first form becomes the main form, whose
    // closing ends the application.
    void SetUp() override {
        app.SetFailureHandler([this](const std::string& message, const std::string& caption) {
            failures.push_back({message, caption});
        });
        app.CreateForm(mainForm);
        app.CreateForm(otherForm);
    }

    // The title comes from this path: the file name up to its first dot is TOOLKIT, which becomes
    // "Toolkit", the caption expected on failures.
    TApplication app{"/opt/prog/TOOLKIT.test.bin"};
    TForm* mainForm = nullptr;
    TForm* otherForm = nullptr;
    std::vector<Failure> failures;
};

// The title is the part after the last slash, cut at its first dot, with the first letter kept and
// the rest lowered. /a.b/mIxEd.Case.exe gives mIxEd and then "mixed": the dot in the directory
// plays no part and the small m stays small. A name that starts with a dot leaves an empty title.
TEST(ApplicationTitle, ComesFromTheProgramFileName) {
    struct Row {
        const char* path;
        const char* title;
    };
    for (const Row& row : {Row{"/work/build/ui/Ising", "Ising"}, Row{"ISING.EXE", "Ising"},
                           Row{"/a.b/mIxEd.Case.exe", "mixed"}, Row{"./Ising.exe", "Ising"}, Row{"/dir/.hidden", ""}}) {
        EXPECT_EQ(TApplication::TitleFromPath(row.path), row.title) << row.path;
    }
}

// The last character is compared with the period by character code. A slash (47) or a digit sorts
// above the period (46) and gets one added; a dash (45), comma, bracket, exclamation mark or blank
// sorts below and is left alone. Empty text stays empty.
TEST(FailureMessage, GetsAPeriodUnlessItEndsInOneOrBelowIt) {
    struct Row {
        const char* name;
        const char* text;
        const char* shown;
    };
    for (const Row& row : {Row{"plain", "Floating point division by zero", "Floating point division by zero."},
                           Row{"quote", "'abc' is not a valid integer value", "'abc' is not a valid integer value."},
                           Row{"empty", "", ""},
                           Row{"period", "Done.", "Done."},
                           Row{"blank", "trailing ", "trailing "},
                           Row{"bang", "Stop!", "Stop!"},
                           Row{"paren", "(x)", "(x)"},
                           Row{"comma", "a,", "a,"},
                           Row{"dash", "a-", "a-"},
                           Row{"slash sorts above", "a/", "a/."},
                           Row{"digit", "x 1", "x 1."}}) {
        EXPECT_EQ(TApplication::MessageWithPeriod(row.text), row.shown) << row.name;
    }
}

TEST_F(ToolkitTest, FirstFormIsTheMainFormAndFormsStartHidden) {
    EXPECT_EQ(app.MainForm(), mainForm);
    EXPECT_EQ(app.Title(), "Toolkit");
    EXPECT_FALSE(mainForm->Widget()->isVisible());
    EXPECT_FALSE(otherForm->Widget()->isVisible());
}

// The application has to keep hold of the variables handed to CreateForm, not just the forms,
// because destroying the forms must set the caller's pointers to null.
TEST_F(ToolkitTest, DestroyingFormsClearsTheirVariables) {
    app.DestroyForms();
    EXPECT_EQ(mainForm, nullptr);
    EXPECT_EQ(otherForm, nullptr);
}

TEST_F(ToolkitTest, ClosingAnotherFormHidesItAndClosingTheMainFormEndsTheApplication) {
    mainForm->Show();
    otherForm->Show();
    otherForm->Close();
    EXPECT_FALSE(otherForm->Widget()->isVisible());
    EXPECT_FALSE(app.Terminated());
    // Closing merely hid the form, so the same object can be shown again.
    otherForm->Show();
    EXPECT_TRUE(otherForm->Widget()->isVisible());
    // The title-bar close goes the same way.
    otherForm->Widget()->close();
    EXPECT_FALSE(otherForm->Widget()->isVisible());
    EXPECT_FALSE(app.Terminated());

    mainForm->Widget()->close();
    EXPECT_TRUE(app.Terminated());
    EXPECT_EQ(app.Run(), 0);  // returns at once
}

TEST_F(ToolkitTest, FormBoundsAreOuterBoundsAndControlsKeepTheirPlace) {
    mainForm->SetBounds(254, 124, 696, 480);
    auto* button = new TButton(mainForm);
    button->SetBounds(160, 384, 81, 33);
    mainForm->Show();
    // No window manager here, so there is no frame: outer size is window size.
    EXPECT_EQ(mainForm->OuterWidth(), 696);
    EXPECT_EQ(mainForm->OuterHeight(), 480);
    EXPECT_EQ(mainForm->OuterLeft(), 254);
    EXPECT_EQ(mainForm->OuterTop(), 124);
    // Shrinking the form must neither move nor scale the button.
    mainForm->Widget()->resize(400, 300);
    EXPECT_EQ(button->Left(), 160);
    EXPECT_EQ(button->Top(), 384);
    EXPECT_EQ(button->Width(), 81);
}

// Click from code runs the handler directly, past the state of the control; a simulated mouse
// click goes through the widget and respects it.
TEST_F(ToolkitTest, ClickFromCodeRunsTheHandlerWhateverEnabledAndVisibleSay) {
    auto* button = new TButton(mainForm);
    button->SetBounds(0, 0, 80, 30);
    int clicks = 0;
    TObject* sender = nullptr;
    button->OnClick = [&](TObject* s) {
        ++clicks;
        sender = s;
    };
    mainForm->Show();
    button->SetEnabled(false);
    button->Click();
    button->SetVisible(false);
    button->Click();
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(sender, button);
    EXPECT_FALSE(button->Enabled());
    EXPECT_FALSE(button->Visible());

    // The user cannot click a disabled button.
    button->SetVisible(true);
    // The button is visible again at this point, so being disabled is the one reason why the count
    // stays at 2.
    QTest::mouseClick(button->Widget(), Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    button->SetEnabled(true);
    QTest::mouseClick(button->Widget(), Qt::LeftButton);
    EXPECT_EQ(clicks, 3);
}

TEST_F(ToolkitTest, AFailingHandlerStopsAtTheFailureAndIsShownWithTitleAndPeriod) {
    auto* inner = new TButton(mainForm);
    auto* outer = new TButton(mainForm);
    outer->SetBounds(0, 0, 80, 30);
    std::vector<std::string> steps;
    inner->OnClick = [&](TObject*) {
        steps.push_back("inner");
        throw std::runtime_error("Floating point division by zero");
    };
    outer->OnClick = [&](TObject*) {
        steps.push_back("outer before");
        inner->Click();  // a click from code: its failure ends this handler too
        steps.push_back("outer after");
    };
    mainForm->Show();
    QTest::mouseClick(outer->Widget(), Qt::LeftButton);
    EXPECT_EQ(steps, (std::vector<std::string>{"outer before", "inner"}));
    // One entry, not two: the exception passes from the inner Click through the outer handler and
    // is caught once, where the user's click was dispatched.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].message, "Floating point division by zero.");
    EXPECT_EQ(failures[0].caption, "Toolkit");
    EXPECT_FALSE(app.FailureShowing());
}

TEST_F(ToolkitTest, MenuCommandsGoThroughTheDispatch) {
    auto* menu = new TMainMenu(mainForm);
    auto* top = new TMenuItem(menu, "Read Me");
    auto* item = new TMenuItem(top, "INTRODUCTION");
    item->OnClick = [](TObject*) { throw std::runtime_error("menu failed"); };
    EXPECT_EQ(item->Caption(), "INTRODUCTION");
    EXPECT_THROW(item->Click(), std::runtime_error);  // from code: travels to the caller
    item->Action()->trigger();                         // by the user: shown
    // The single entry comes from the trigger; the direct Click threw to its caller and recorded
    // nothing.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].message, "menu failed.");
}

TEST_F(ToolkitTest, TimerStartsOnAtOneSecondAndSwitches) {
    TTimer timer(nullptr);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000);
    timer.SetEnabled(false);
    // Changing the interval of a stopped timer must not start it.
    timer.SetInterval(2000);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 2000);
}

TEST_F(ToolkitTest, TicksAreDroppedWhileAFailureIsShownOrAHandlerRunsOrAfterTheEnd) {
    auto* timer = new TTimer(mainForm);
    // With the timer stopped, ticks come from the explicit Fire calls alone, which keeps the
    // counts exact.
    timer->SetEnabled(false);
    int ticks = 0;
    timer->OnTimer = [&](TObject*) {
        ++ticks;
        if (ticks == 1) throw std::runtime_error("tick failed");
    };
    // The -1 can be replaced only by the failure handler, so a final 0 proves that the box was
    // shown and that the tick inside it was dropped.
    int ticksDuringBox = -1;
    // Replaces the fixture's handler, so this test does not fill the failures vector.
    app.SetFailureHandler([&](const std::string&, const std::string&) {
        const int before = ticks;
        timer->Fire();  // falls due while the box is open
        ticksDuringBox = ticks - before;
    });
    timer->Fire();
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(ticksDuringBox, 0);

    auto* button = new TButton(mainForm);
    button->OnClick = [&](TObject*) { timer->Fire(); };  // a tick inside a running command
    // Dispatch marks a command as running; the tick that the button fires from inside it is
    // dropped, not kept for later.
    app.Dispatch([&] { button->Click(); });
    EXPECT_EQ(ticks, 1);

    // Nothing is shown or running now, so the tick gets through: dropping earlier ones did not
    // disable the timer.
    timer->Fire();
    EXPECT_EQ(ticks, 2);
    app.Terminate();
    timer->Fire();
    EXPECT_EQ(ticks, 2);
}

TEST_F(ToolkitTest, RunningTimerTicksThroughTheEventLoop) {
    auto* timer = new TTimer(mainForm);
    timer->SetInterval(5);
    int ticks = 0;
    timer->OnTimer = [&](TObject*) { ++ticks; };
    // Waits for at least two ticks, which shows that the timer repeats. The 5000 ms are an upper
    // limit, so a slow machine does not fail the test.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, 5000));
    timer->SetEnabled(false);
    const int stopped = ticks;
    // Six intervals' worth of waiting, enough for a timer that was still running to show itself.
    QTest::qWait(30);
    EXPECT_EQ(ticks, stopped);
}

TEST_F(ToolkitTest, TicksThatFellDueDuringALongHandlerRunOnceAfterIt) {
    auto* timer = new TTimer(mainForm);
    timer->SetInterval(5);
    int ticks = 0;
    timer->OnTimer = [&](TObject*) { ++ticks; };
    // The handler holds the thread for many intervals.
    app.Dispatch([] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); });
    // The 60 ms sleep spans about twelve intervals of 5 ms and blocks the event loop meanwhile.
    // One pass afterwards must deliver exactly one tick: the missed ones merge instead of arriving
    // in a burst or getting lost.
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 1);
    timer->SetEnabled(false);
}

// Whatever its font colour, a disabled control draws its text in the style's
// disabled colour, and in its own again once enabled.
TEST_F(ToolkitTest, DisabledControlsDrawTheirTextInTheStylesDisabledColour) {
    auto* button = new TButton(mainForm);
    button->SetBounds(0, 0, 120, 33);
    button->SetCaption("INITIALIZE");
    TFont red = button->Font();
    red.Color = clRed;
    button->SetFont(red);
    auto* edit = new TEdit(mainForm);
    edit->SetBounds(0, 40, 120, 21);
    // The edit keeps its default font, so the rule is tried on an unset colour as well as on the
    // red and purple ones.
    edit->SetText("MMMM");
    auto* label = new TLabel(mainForm);
    label->SetBounds(0, 70, 0, 0);
    TFont purple = label->Font();
    purple.Color = clPurple;
    purple.Bold = true;
    label->SetFont(purple);
    label->SetCaption("MAGNETIZATION");
    mainForm->Show();

    // The role names the palette entry from which the style takes the disabled text colour for
    // that kind of control.
    struct Row {
        const char* name;
        TControl* control;
        QPalette::ColorRole role;
        int frame;  // pixels of frame around the text
    };
    for (const Row& row : {Row{"button", button, QPalette::ButtonText, 4}, Row{"edit", edit, QPalette::Text, 3},
                           Row{"label", label, QPalette::WindowText, 0}}) {
        SCOPED_TRACE(row.name);
        QWidget* widget = row.control->Widget();
        // Counts pixels close to a colour in a fresh grab of the widget. The frame is cut off
        // first, since its lines could match the text colour and be counted as text.
        const auto textPixels = [&](QColor colour) {
            const QRect text = widget->rect().adjusted(row.frame, row.frame, -row.frame, -row.frame);
            return countPixels(widget->grab().toImage(), colour, text, TextTolerance);
        };
        const QColor own = qColorOf(row.control->Font().Color);
        const QColor greyed = widget->palette().color(QPalette::Disabled, row.role);
        // If both colours were equal, the counts below could not tell an enabled control from a
        // disabled one.
        ASSERT_NE(greyed, own);
        EXPECT_GT(textPixels(own), 10);
        row.control->SetEnabled(false);
        // The own colour must vanish completely; finding some grey would not be enough if part of
        // the text were still drawn in the font colour.
        EXPECT_EQ(textPixels(own), 0);
        EXPECT_GT(textPixels(greyed), 10);
        row.control->SetEnabled(true);
        EXPECT_GT(textPixels(own), 10);
    }
}

TEST_F(ToolkitTest, BusyCursorShowsWhileItLivesAlsoNestedAndGoesAfterAFailure) {
    // Qt returns null when no override cursor is set; that case is reported as the arrow.
    const auto shown = [] {
        const QCursor* cursor = QApplication::overrideCursor();
        return cursor ? cursor->shape() : Qt::ArrowCursor;
    };
    // The override cursor belongs to the whole application, so one left behind by another test
    // would spoil this one.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    std::vector<Qt::CursorShape> seen;
    app.Dispatch([&] {
        const TBusyCursor busy;
        seen.push_back(shown());
        {
            const TBusyCursor inner;
            seen.push_back(shown());
        }
        // The inner object is gone by now, but the outer one must still keep the wait cursor up.
        seen.push_back(shown());
        // Leaves the block by an exception, so the cursor is taken away by the destructor during
        // unwinding.
        throw std::runtime_error("block failed");
    });
    EXPECT_EQ(seen, (std::vector<Qt::CursorShape>{Qt::WaitCursor, Qt::WaitCursor, Qt::WaitCursor}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_EQ(failures.size(), 1u);
}

TEST_F(ToolkitTest, LabelSizesItselfToItsText) {
    auto* label = new TLabel(mainForm);
    // The 1 x 1 size is replaced by the size of the text; the position must survive the later font
    // and caption changes.
    label->SetBounds(504, 16, 1, 1);
    label->SetCaption("SIZE");
    const int shortWidth = label->Width();
    TFont bold = label->Font();
    bold.Bold = true;
    bold.Height = 16;
    label->SetFont(bold);
    EXPECT_GT(label->Width(), shortWidth);
    label->SetCaption("SIZE AND MORE");
    EXPECT_GT(label->Width(), 2 * shortWidth);
    EXPECT_EQ(label->Left(), 504);
    EXPECT_EQ(label->Top(), 16);
    EXPECT_GE(label->Height(), 16);
}

// A bevel of width 3 takes 3 pixels from either side, so the client area runs from 3 to 297, right
// and bottom excluded, and the image is 294 wide. Adding an inner bevel of the same width and a
// border of 2 leaves 300 - 2 * 8 = 284, and the image must follow without being aligned again.
TEST_F(ToolkitTest, PanelClientAreaLiesInsideItsBevelsAndAlClientFillsIt) {
    auto* panel = new TPanel(mainForm);
    panel->SetBounds(144, 72, 300, 300);
    panel->SetBevelOuter(TBevelCut::bvLowered);
    panel->SetBevelWidth(3);
    auto* image = new TImage(panel);
    image->SetAlign(TAlign::alClient);
    EXPECT_EQ(panel->ClientRect(), (TRect{3, 3, 297, 297}));
    EXPECT_EQ(image->Left(), 3);
    EXPECT_EQ(image->Top(), 3);
    EXPECT_EQ(image->Width(), 294);
    EXPECT_EQ(image->Height(), 294);
    panel->SetBevelInner(TBevelCut::bvRaised);
    panel->SetBorderWidth(2);
    EXPECT_EQ(image->Width(), 300 - 2 * (3 + 3 + 2));
}

// A 20 x 20 image on a panel whose face shows through until the canvas is used.
class CanvasTest : public ToolkitTest {
protected:
    // The base SetUp has to run first because the panel needs the main form. Without an outer
    // bevel the image starts at the panel's corner, so canvas and screen coordinates agree.
    void SetUp() override {
        ToolkitTest::SetUp();
        panel = new TPanel(mainForm);
        panel->SetBounds(0, 0, 20, 20);
        panel->SetBevelOuter(TBevelCut::bvNone);
        panel->SetColor(clSilver);
        image = new TImage(panel);
        image->SetAlign(TAlign::alClient);
        mainForm->Show();
    }
    // Grabs the panel rather than the image, so the panel's face is in the picture wherever the
    // image lets it through.
    QImage screen() { return panel->Widget()->grab().toImage(); }

    TPanel* panel = nullptr;
    TImage* image = nullptr;
};

TEST_F(CanvasTest, WithoutABitmapTheParentShowsThroughThenTheFirstUseMakesItWhite) {
    EXPECT_FALSE(image->HasPicture());
    // This is clSilver, the panel's own colour, seen through the empty image.
    EXPECT_EQ(screen().pixelColor(10, 10), QColor(192, 192, 192));
    TCanvas* canvas = image->Canvas();
    canvas->CopyMode = cmWhiteness;
    canvas->CopyRect(TRect{0, 0, 20, 20}, *canvas, TRect{0, 0, 20, 20});
    canvas->CopyMode = cmSrcCopy;
    EXPECT_TRUE(image->HasPicture());
    EXPECT_EQ(screen().pixelColor(10, 10), QColor(255, 255, 255));
}

// The box from 5 to 15 covers pixels 5 to 14. Pen and brush share a colour so that outline and
// inside count as one shape.
TEST_F(CanvasTest, EllipseFillsTheRoundOfItsBoxRightAndBottomEdgesExcluded) {
    TCanvas* canvas = image->Canvas();
    canvas->Pen.Color = clRed;
    canvas->Brush.Color = clRed;
    canvas->Ellipse(5, 5, 15, 15);
    // Inside: centre and the middle of each edge of the 10 x 10 box.
    for (auto [x, y] : {std::pair{10, 10}, {5, 10}, {14, 10}, {10, 5}, {10, 14}}) {
        EXPECT_EQ(canvas->Pixel(x, y), clRed) << x << "," << y;
    }
    // Outside: the corners of the box and everything beyond its edges.
    for (auto [x, y] : {std::pair{5, 5}, {14, 14}, {5, 14}, {14, 5}, {4, 10}, {15, 10}, {10, 4}, {10, 15}}) {
        EXPECT_EQ(canvas->Pixel(x, y), clWhite) << x << "," << y;
    }
    EXPECT_EQ(screen().pixelColor(10, 10), QColor(255, 0, 0));
}

// The outline lies inside the box: it touches column 0 and row 0, while the centre has the brush
// colour.
TEST_F(CanvasTest, PenDrawsTheOutlineAndBrushTheInside) {
    TCanvas* canvas = image->Canvas();
    canvas->Pen.Color = clBlue;
    canvas->Brush.Color = clRed;
    canvas->Ellipse(0, 0, 10, 10);
    EXPECT_EQ(canvas->Pixel(0, 5), clBlue);
    EXPECT_EQ(canvas->Pixel(5, 0), clBlue);
    EXPECT_EQ(canvas->Pixel(5, 5), clRed);
}

TEST_F(CanvasTest, LaterDrawingCoversEarlierAndDrawingIsCutAtTheEdge) {
    TCanvas* canvas = image->Canvas();
    canvas->Pen.Color = canvas->Brush.Color = clRed;
    canvas->Ellipse(14, 14, 24, 24);  // reaches 4 pixels beyond the bitmap
    canvas->Pen.Color = canvas->Brush.Color = clBlue;
    canvas->Ellipse(10, 10, 20, 20);
    // Pixel (15,15) lies in both circles, so blue shows that the later one wins. (19,19) and
    // (19,17) are inside the blue circle's box but outside its curve, so the red beneath must
    // remain.
    EXPECT_EQ(canvas->Pixel(15, 15), clBlue);
    EXPECT_EQ(canvas->Pixel(19, 19), clRed);
    EXPECT_EQ(canvas->Pixel(19, 17), clRed);
}

TEST_F(CanvasTest, WhitenessClearsAndSrcCopyCopies) {
    TCanvas* canvas = image->Canvas();
    canvas->Pen.Color = canvas->Brush.Color = clBlue;
    canvas->Ellipse(0, 0, 10, 10);
    // CopyMode has not been set yet, so this relies on a plain copy being the default. The shift
    // is 10 pixels both ways, which takes the blue at (5,5) to (15,15).
    canvas->CopyRect(TRect{10, 10, 20, 20}, *canvas, TRect{0, 0, 10, 10});
    EXPECT_EQ(canvas->Pixel(15, 15), clBlue);
    canvas->CopyMode = cmWhiteness;
    canvas->CopyRect(TRect{0, 0, 20, 20}, *canvas, TRect{0, 0, 20, 20});
    EXPECT_EQ(canvas->Pixel(5, 5), clWhite);
    EXPECT_EQ(canvas->Pixel(15, 15), clWhite);
}

TEST_F(ToolkitTest, MemoWrapsHasNoScrollBarsAndKeepsWhatIsTyped) {
    auto* memo = new TMemo(mainForm);
    memo->SetBounds(0, 0, 200, 100);
    // The empty line and the trailing blanks must come back unchanged.
    memo->SetLines({"first", "", "third  "});
    EXPECT_EQ(memo->Lines(), (std::vector<std::string>{"first", "", "third  "}));
    // The cast is unchecked and relies on the memo being built on a QPlainTextEdit.
    auto* edit = static_cast<QPlainTextEdit*>(memo->Widget());
    EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(edit->isReadOnly());
    mainForm->Show();
    edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit, "x");
    QTest::keyClick(edit, Qt::Key_Return);
    // The x lands after the two trailing blanks, and Return at the end adds an empty last line.
    EXPECT_EQ(memo->Lines(), (std::vector<std::string>{"first", "", "third  x", ""}));
}

// The tab order differs from the order of creation, so following the latter would fail. The panel
// is no stop itself; its edit is reached at the panel's place, 2. The hidden button at 3 is passed
// over and the walk wraps round to the first edit.
TEST_F(ToolkitTest, TabFollowsTabOrderAcrossPanelsAndSkipsHiddenControls) {
    auto* first = new TEdit(mainForm);
    auto* panel = new TPanel(mainForm);
    auto* inPanel = new TEdit(panel);
    auto* hidden = new TButton(mainForm);
    auto* last = new TButton(mainForm);
    first->SetTabOrder(0);
    last->SetTabOrder(1);
    panel->SetTabOrder(2);
    hidden->SetTabOrder(3);
    hidden->SetVisible(false);
    mainForm->Show();
    EXPECT_EQ(nextTabStop(first->Widget()), last->Widget());
    EXPECT_EQ(nextTabStop(last->Widget()), inPanel->Widget());
    EXPECT_EQ(nextTabStop(inPanel->Widget()), first->Widget());
}

}  // namespace
