#pragma once
#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/StdCtrls.h"
#include "platform/TChart.h"
#include "sweeps/SweepBuffers.h"

// Field results window: magnetisation against H, replotted from the field
// set every 6 s from start-up on, shown or not.
class TForm3 : public TForm {
public:
    TForm3();

    TChart* Chart1;
    TButton* Button1;       // EXIT
    TPointSeries* Series1;  // in Chart1
    TButton* Button2;       // START
    TTimer* Timer1;
    TButton* Button3;       // CLEAR

    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void Timer1Timer(TObject* Sender);
    void Button3Click(TObject* Sender);
};

extern TForm3* Form3;

// The field set: slot k of both buffers is point k.
extern ising::SweepBuffer HSweepM;
extern ising::SweepBuffer HSweepH;

// Records one field point: the main window's MAGNETIZATION box at the field
// `measuredH` the lattice ran at. Leaves HPointCount to the caller.
void RecordHPoint(double measuredH);
