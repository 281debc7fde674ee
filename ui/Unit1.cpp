/*
 * Builds the main window and ties its controls to the simulation: handlers pass the input texts to
 * the lattice set-up, run measurement blocks, redraw the picture and write the results back as
 * text. A block calls PerSweepHook after each sweep, and the hook drives a temperature or field
 * sweep through callbacks that can rewrite an input box and click INITIALIZE from code. The
 * enabled states of Button6 and Button8 double as the sweep flags, so changing them also starts or
 * stops stepping. CreateWindows has to run before the global form pointers are used.
 */
#include "ui/Unit1.h"

#include <QLocale>

#include "core/Simulation.h"
#include "sweeps/SweepModes.h"
#include "ui/LatticePicture.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"
#include "ui/WindowParts.h"

// Null until CreateWindows has run; the result windows reach the boxes and buttons here through
// this pointer without a null check.
TForm1* Form1 = nullptr;
ising::SimulationState State;
ising::RandomStream Stream;
char DecimalSeparator = '.';

namespace {

// Anything not set here, such as the typeface, keeps the default of TFont.
TFont boldFont(int height, TColor colour) {
    TFont font;
    font.Height = height;
    font.Color = colour;
    font.Bold = true;
    return font;
}

TLabel* makeLabel(TForm* form, int left, int top, const char* caption, int height, TColor colour) {
    auto* label = new TLabel(form);
    label->SetBounds(left, top, 0, 0);
    label->SetFont(boldFont(height, colour));
    label->SetCaption(caption);
    return label;
}

TEdit* makeEdit(TForm* form, int left, int top, int width, const char* text, int tabOrder) {
    auto* edit = new TEdit(form);
    edit->SetBounds(left, top, width, 21);
    edit->SetText(text);
    edit->SetTabOrder(tabOrder);
    return edit;
}

}  // namespace

TForm1::TForm1() {
    SetCaption("Form1");
    SetBounds(254, 124, 696, 480);
    SetColor(clBtnFace);

    // The menu bar first, so that the controls are placed below it.
    MainMenu1 = new TMainMenu(this);
    ReadMe1 = new TMenuItem(MainMenu1, "Read Me");
    INTRODUCTION1 = new TMenuItem(ReadMe1, "INTRODUCTION");

    Label1 = makeLabel(this, 504, 16, "INPUT", 16, clPurple);
    Label2 = makeLabel(this, 504, 48, "SIZE", 11, clPurple);
    Edit1 = makeEdit(this, 504, 72, 97, "30", 0);
    Label3 = makeLabel(this, 504, 112, "TEMPERATURE", 11, clPurple);
    Edit2 = makeEdit(this, 504, 136, 97, "1", 1);
    Label4 = makeLabel(this, 504, 176, "# OF MONTE CARLO STEP", 11, clPurple);
    Edit3 = makeEdit(this, 504, 200, 97, "1000", 2);
    Label5 = makeLabel(this, 504, 240, "MEGNETIC FIELD", 11, clPurple);
    Edit4 = makeEdit(this, 504, 264, 97, "1", 3);
    Label6 = makeLabel(this, 24, 128, "ENERGY", 11, clPurple);
    // The output boxes show their own names until the first finished block overwrites them in
    // Button3Click.
    Edit5 = makeEdit(this, 16, 152, 81, "Edit5", 4);
    Label7 = makeLabel(this, 8, 184, "MAGNETIZATION", 11, clPurple);
    Edit6 = makeEdit(this, 16, 208, 81, "Edit6", 5);
    Label8 = makeLabel(this, 8, 240, "SPACIFIC HEAT", 11, clPurple);
    Edit7 = makeEdit(this, 16, 264, 81, "Edit7", 6);
    Label9 = makeLabel(this, 8, 296, "SUSCEPTIBILITY", 11, clPurple);
    Edit8 = makeEdit(this, 16, 320, 81, "Edit8", 7);
    Button2 = MakeButton(this, 336, 16, 105, 33, "INITIALIZE", 8);
    // Stays disabled until INTRODUCTION1Click enables it, so the user has to open the Read Me
    // window before the first INITIALIZE.
    Button2->SetEnabled(false);
    Button3 = MakeButton(this, 160, 16, 97, 33, "ONESTEP", 9);

    Panel1 = new TPanel(this);
    Panel1->SetBounds(144, 72, 300, 300);
    Panel1->SetFont(boldFont(32, clRed));
    Panel1->SetCaption("ISING MODEL");
    Panel1->SetBevelOuter(TBevelCut::bvLowered);
    Panel1->SetBevelInner(TBevelCut::bvNone);
    Panel1->SetBevelWidth(3);
    Panel1->SetBorderWidth(0);
    Panel1->SetColor(clBtnFace);
    Panel1->SetTabOrder(10);
    // The picture belongs to the panel and fills it, so its height follows the panel's inner size;
    // Button2Click passes that height to the lattice set-up.
    Image1 = new TImage(Panel1);
    Image1->SetAlign(TAlign::alClient);

    Button4 = MakeButton(this, 160, 384, 81, 33, "EXIT", 11);
    Button5 = MakeButton(this, 336, 384, 81, 33, "RUN", 12);
    label10 = makeLabel(this, 16, 96, "OUTPUT", 16, clPurple);
    Label11 = makeLabel(this, 0, 352, "Probability of Acception", 11, clPurple);
    Edit9 = makeEdit(this, 16, 376, 81, "Edit9", 13);

    Timer1 = new TTimer(this);
    // A timer is on from creation, so it is switched off here; otherwise blocks would start
    // running before RUN is clicked.
    Timer1->SetEnabled(false);

    Button6 = MakeButton(this, 472, 352, 185, 33, "Result for Changing H", 14);
    Button7 = MakeButton(this, 576, 392, 81, 33, "RESET", 15);
    // Hidden from the user but still needed: both sweep starters and the EXIT buttons of both
    // result windows click it from code to reset the series.
    Button7->SetVisible(false);
    Label12 = makeLabel(this, 8, 32, "WELCOME!", 24, clRed);
    Button8 = MakeButton(this, 472, 304, 185, 33, "Result for changing T", 16);

    // Handlers are connected last, when every control they use already exists.
    Button4->OnClick = [this](TObject* s) { Button4Click(s); };
    Button2->OnClick = [this](TObject* s) { Button2Click(s); };
    Button3->OnClick = [this](TObject* s) { Button3Click(s); };
    Button5->OnClick = [this](TObject* s) { Button5Click(s); };
    Timer1->OnTimer = [this](TObject* s) { Timer1Timer(s); };
    Button6->OnClick = [this](TObject* s) { Button6Click(s); };
    INTRODUCTION1->OnClick = [this](TObject* s) { INTRODUCTION1Click(s); };
    Button7->OnClick = [this](TObject* s) { Button7Click(s); };
    Button8->OnClick = [this](TObject* s) { Button8Click(s); };
}

void TForm1::Button4Click(TObject*) { Close(); }

// Also the way a sweep puts its next value into force: the hook's callbacks click this button
// after the box text can have changed, so the boxes are read afresh on each call.
void TForm1::Button2Click(TObject*) {
    ising::initialise(State, Stream, Edit1->Text(), Edit2->Text(), Edit3->Text(), Edit4->Text(), Image1->Height(),
                      DecimalSeparator);
    // Clearing must come before drawing, or it would wipe the lattice just drawn.
    ClearPicture(*Image1, State);
    DrawLattice(*Image1, State);
}

void TForm1::Button3Click(TObject*) {
    {
        // The block can take seconds; the busy pointer says so.
        const TBusyCursor busy;
        // The hook runs inside this call and can reach Button2Click, which sets up the same State
        // again while the block is still under way.
        ising::runMeasurementBlock(State, Stream, [this] { PerSweepHook(); });
    }
    DrawLattice(*Image1, State);
    // The texts are written after the block has returned, so a point recorded by the hook during a
    // block reads what the previous finished block left in the boxes.
    const ising::Observables results = ising::computeObservables(State, DecimalSeparator);
    Edit9->SetText(results.AcceptanceText);
    Edit5->SetText(results.EnergyText);
    Edit7->SetText(results.SpecificHeatText);
    Edit6->SetText(results.MagnetizationText);
    Edit8->SetText(results.SusceptibilityText);
}

void TForm1::Button5Click(TObject*) {
    // The timer's own enabled state is the run flag, and the caption names what the next click
    // will do; change both together.
    if (Timer1->Enabled()) {
        Timer1->SetEnabled(false);
        Button5->SetCaption("RUN");
    } else {
        Timer1->SetEnabled(true);
        Button5->SetCaption("STOP");
    }
}

void TForm1::Timer1Timer(TObject*) {
    // The block runs first and the count goes up afterwards, so the hook's test during this block
    // does not yet include this tick. A ONESTEP click by the user skips this increment.
    Button3->Click();
    State.TickCount += 1;
}

// Result for Changing H: the field sweep.
void TForm1::Button6Click(TObject*) {
    Form3->Show();
    Button7->Click();
    // This switches the field sweep on in PerSweepHook and also stops the user from starting the
    // temperature sweep beside it. EXIT in Form3 enables the button again.
    Button8->SetEnabled(false);
}

void TForm1::INTRODUCTION1Click(TObject*) {
    Button2->SetEnabled(true);
    Form4->Show();
}

// RESET: a new series of points; the buffers keep their points until the
// next recording into them.
void TForm1::Button7Click(TObject*) {
    State.TPointCount = 0;
    State.HPointCount = 0;
    // Changes the box texts alone; the lattice keeps its present temperature and field until
    // INITIALIZE reads the boxes.
    Edit2->SetText("1");
    Edit4->SetText("1");
}

// Result for changing T: the temperature sweep.
void TForm1::Button8Click(TObject*) {
    Form2->Show();
    Button7->Click();
    // Marks the temperature sweep as running and locks out the field sweep; EXIT in Form2 undoes
    // it.
    Button6->SetEnabled(false);
}

// The sweeps step here. The temperature sweep is on while Button6 is
// disabled, the field sweep while Button8 is.
void TForm1::PerSweepHook() {
    if (!Button6->Enabled() && ising::sweepStepDue(State.TickCount)) {
        // The callbacks are matched by position: read the box, write the box, give the value in
        // force, set up the lattice, record a point, count it. The value in force comes from
        // State.T, not from the box, because the box may already hold another temperature.
        ising::runSweepStep({[this] { return Edit2->Text(); },
                             [this](const std::string& text) { Edit2->SetText(text); },
                             [] { return State.T; },
                             [this] { Button2->Click(); },
                             [](double measuredT) { RecordTPoint(measuredT); },
                             [] { State.TPointCount += 1; }},
                            ising::TemperatureStep, DecimalSeparator);
    }
    if (!Button8->Enabled() && ising::sweepStepDue(State.TickCount)) {
        // Same order of callbacks as above, with the field box, State.H, the field buffers and
        // their own point counter.
        ising::runSweepStep({[this] { return Edit4->Text(); },
                             [this](const std::string& text) { Edit4->SetText(text); },
                             [] { return State.H; },
                             [this] { Button2->Click(); },
                             [](double measuredH) { RecordHPoint(measuredH); },
                             [] { State.HPointCount += 1; }},
                            ising::FieldStep, DecimalSeparator);
    }
}

char LocaleDecimalSeparator() {
    const QString point = QLocale().decimalPoint();
    // The separator is kept in one char, so anything outside ASCII falls back to a full stop. A
    // comma is U+002C, below 0x7F, and is kept; the Arabic separator U+066B is above it and gives
    // '.'.
    if (point.isEmpty() || point.at(0).unicode() > 0x7F) return '.';
    return static_cast<char>(point.at(0).unicode());
}

void CreateWindows(TApplication& application) {
    // Read before the windows exist, so no handler can parse or format a number with the start
    // value instead of the locale's character.
    DecimalSeparator = LocaleDecimalSeparator();
    application.CreateForm(Form1);
    application.CreateForm(Form2);
    application.CreateForm(Form4);
    application.CreateForm(Form3);
}
