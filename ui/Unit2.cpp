/*
 * Shows the temperature sweep as three point charts and holds the buffers behind them. The main
 * window's sweep hook fills the buffers through RecordTPoint, while a timer separately redraws the
 * charts from them. Buffers and charts meet only in the timer handler, so recording does not
 * depend on the window being open.
 */
#include "ui/Unit2.h"

#include "ui/ResultWindowParts.h"
#include "ui/Unit1.h"
#include "ui/WindowParts.h"

TForm2* Form2 = nullptr;
ising::SweepBuffer TSweepChi;
ising::SweepBuffer TSweepM;
ising::SweepBuffer TSweepC;
ising::SweepBuffer TSweepT;

TForm2::TForm2() {
    SetCaption("Form2");
    SetBounds(685, 114, 311, 591);
    SetColor(clBtnFace);

    Button1 = MakeButton(this, 8, 528, 57, 25, "EXIT", 0);
    Chart1 = results::MakeChart(this, 8, 8, 281, 169, "Susceptibility versus T", 1);
    Chart1->SetBackWallClear();
    Chart1->SetMarginTop(1);
    Chart2 = results::MakeChart(this, 8, 184, 281, 153, "Magnetization versus T", 2);
    Chart2->SetBackWallClear();
    Series1 = results::MakeSeries(Chart1, TSeriesPointerStyle::psCircle, 0);
    Chart3 = results::MakeChart(this, 8, 352, 281, 169, "Heat Capacity versus T", 3);
    Chart3->SetBackWallColor(clSilver);
    Chart3->SetBackColor(clSilver);
    Chart3->SetBevelInner(TBevelCut::bvRaised);
    Button2 = MakeButton(this, 80, 528, 57, 25, "START", 4);
    Timer1 = new TTimer(this);
    Timer1->SetInterval(2000);
    Timer1->SetEnabled(false);
    Series2 = results::MakeSeries(Chart2, TSeriesPointerStyle::psStar, 8);
    Series3 = results::MakeSeries(Chart3, TSeriesPointerStyle::psTriangle, 8);
    Button3 = MakeButton(this, 152, 528, 49, 25, "Clear", 5);

    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button2->OnClick = [this](TObject* s) { Button2Click(s); };
    Timer1->OnTimer = [this](TObject* s) { Timer1Timer(s); };
    Button3->OnClick = [this](TObject* s) { Button3Click(s); };
}

// EXIT: hides the window and ends the temperature sweep.
void TForm2::Button1Click(TObject*) {
    // Enabling Button6 is what stops the stepping, since PerSweepHook takes the disabled button as
    // its sign to go on. The RESET click then zeroes both point counters; the buffers and the
    // replot timer are left as they are.
    Close();
    Form1->Button6->SetEnabled(true);
    Form1->Button7->Click();
}

void TForm2::Button2Click(TObject*) { results::ToggleReplots(Timer1, Button2); }

// Replot: all 100 slots, empty ones at the origin.
void TForm2::Timer1Timer(TObject*) {
    // Without clearing first, each tick would add another 100 points to every series, making 300
    // after three ticks.
    Series1->Clear();
    Series2->Clear();
    Series3->Clear();
    // Slots count from 1 and the last one is included, so slot 0 is not asked for.
    for (std::int32_t k = 1; k <= ising::SweepLiveSlots; ++k) {
        results::PlotSlot(Series1, TSweepT, TSweepChi, k);
        results::PlotSlot(Series2, TSweepT, TSweepM, k);
        results::PlotSlot(Series3, TSweepT, TSweepC, k);
    }
}

// Empties the charts but not the buffers, so the points come back at the next tick if the timer is
// on.
void TForm2::Button3Click(TObject*) {
    Series1->Clear();
    Series2->Clear();
    Series3->Clear();
}

void RecordTPoint(double measuredT) {
    // Pairs each buffer with a function that supplies its value. Three values are read back from
    // the main window's boxes, so a point carries the figures as displayed there.
    const ising::SweepField set[] = {
        {&TSweepChi, [] { return results::BoxValue(Form1->Edit8); }},
        {&TSweepM, [] { return results::BoxValue(Form1->Edit6); }},
        {&TSweepC, [] { return results::BoxValue(Form1->Edit7); }},
        {&TSweepT, [measuredT] { return measuredT; }},
    };
    ising::recordSweepPoint(State.TPointCount, set);
}
