#pragma once
#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/StdCtrls.h"
#include "platform/TChart.h"
#include "sweeps/SweepBuffers.h"

// Temperature results window: susceptibility, magnetisation and heat capacity
// against T, replotted from the temperature set every 2 s once START is clicked.
class TForm2 : public TForm {
public:
    TForm2();

    TButton* Button1;       // EXIT
    TChart* Chart1;
    TChart* Chart2;
    TPointSeries* Series1;  // in Chart1
    TChart* Chart3;
    TButton* Button2;       // START
    TTimer* Timer1;
    TPointSeries* Series2;  // in Chart2
    TPointSeries* Series3;  // in Chart3
    TButton* Button3;       // Clear

    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void Timer1Timer(TObject* Sender);
    void Button3Click(TObject* Sender);
};

extern TForm2* Form2;

// The temperature set: slot k of the four buffers is point k.
extern ising::SweepBuffer TSweepChi;
extern ising::SweepBuffer TSweepM;
extern ising::SweepBuffer TSweepC;
extern ising::SweepBuffer TSweepT;

// Records one temperature point: the main window's SUSCEPTIBILITY,
// MAGNETIZATION and SPACIFIC HEAT boxes, at the temperature `measuredT` the
// lattice ran at. Leaves TPointCount to the caller.
void RecordTPoint(double measuredT);
