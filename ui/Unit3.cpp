/*
 * Shows the field sweep as one chart of magnetization and holds its two buffers. RecordHPoint,
 * called from the main window's sweep hook, fills them, and the timer redraws the chart from them.
 */
#include "ui/Unit3.h"

#include "ui/ResultWindowParts.h"
#include "ui/Unit1.h"
#include "ui/WindowParts.h"

TForm3* Form3 = nullptr;
ising::SweepBuffer HSweepM;
ising::SweepBuffer HSweepH;

TForm3::TForm3() {
    SetCaption("Form3");
    SetBounds(226, 260, 271, 251);
    SetColor(clBtnFace);

    Chart1 = results::MakeChart(this, 8, 8, 241, 177, "Magnetization  versus  H", 0);
    Chart1->SetBackWallClear();
    Button1 = MakeButton(this, 8, 192, 73, 25, "EXIT", 1);
    Series1 = results::MakeSeries(Chart1, TSeriesPointerStyle::psCircle, 0);
    Button2 = MakeButton(this, 192, 192, 65, 25, "START", 2);
    Timer1 = new TTimer(this);  // on from creation
    Timer1->SetInterval(6000);
    Button3 = MakeButton(this, 104, 192, 65, 25, "CLEAR", 3);

    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button2->OnClick = [this](TObject* s) { Button2Click(s); };
    Timer1->OnTimer = [this](TObject* s) { Timer1Timer(s); };
    Button3->OnClick = [this](TObject* s) { Button3Click(s); };
}

// EXIT: hides the window and ends the field sweep.
void TForm3::Button1Click(TObject*) {
    Close();
    // Enabling Button8 ends the stepping in PerSweepHook and lets the user start a temperature
    // sweep again; the RESET click then zeroes the counters.
    Form1->Button8->SetEnabled(true);
    Form1->Button7->Click();
}

void TForm3::Button2Click(TObject*) { results::ToggleReplots(Timer1, Button2); }

void TForm3::Timer1Timer(TObject*) {
    // The series is rebuilt from slots 1 to 100 on each tick, so old points have to go first or
    // they would pile up.
    Series1->Clear();
    for (std::int32_t k = 1; k <= ising::SweepLiveSlots; ++k) {
        results::PlotSlot(Series1, HSweepH, HSweepM, k);
    }
}

// Leaves the buffers alone; while the timer is on, the points return within 6 s.
void TForm3::Button3Click(TObject*) { Series1->Clear(); }

void RecordHPoint(double measuredH) {
    const ising::SweepField set[] = {
        {&HSweepM, [] { return results::BoxValue(Form1->Edit6); }},
        {&HSweepH, [measuredH] { return measuredH; }},
    };
    ising::recordSweepPoint(State.HPointCount, set);
}
