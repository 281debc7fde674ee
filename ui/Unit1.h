#pragma once
#include "core/RandomStream.h"
#include "core/SimulationState.h"
#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/Menus.h"
#include "platform/StdCtrls.h"

// The main window: four input boxes, five output boxes, the lattice picture,
// the command buttons and the Read Me menu.
class TForm1 : public TForm {
public:
    TForm1();

    TLabel* Label1;
    TLabel* Label2;
    TEdit* Edit1;
    TLabel* Label3;
    TEdit* Edit2;
    TLabel* Label4;
    TEdit* Edit3;
    TLabel* Label5;
    TEdit* Edit4;
    TLabel* Label6;
    TEdit* Edit5;
    TLabel* Label7;
    TEdit* Edit6;
    TLabel* Label8;
    TEdit* Edit7;
    TLabel* Label9;
    TEdit* Edit8;
    TButton* Button2;
    TButton* Button3;
    TPanel* Panel1;
    TImage* Image1;
    TButton* Button4;
    TButton* Button5;
    TLabel* label10;
    TLabel* Label11;
    TEdit* Edit9;
    TTimer* Timer1;
    TMainMenu* MainMenu1;
    TMenuItem* ReadMe1;
    TMenuItem* INTRODUCTION1;
    TButton* Button6;
    TButton* Button7;
    TLabel* Label12;
    TButton* Button8;

    void Button4Click(TObject* Sender);  // EXIT
    void Button2Click(TObject* Sender);  // INITIALIZE
    void Button3Click(TObject* Sender);  // ONESTEP
    void Button5Click(TObject* Sender);  // RUN / STOP
    void Timer1Timer(TObject* Sender);   // RUN tick
    void Button6Click(TObject* Sender);  // Result for Changing H
    void INTRODUCTION1Click(TObject* Sender);
    void Button7Click(TObject* Sender);  // RESET (clicked from code only)
    void Button8Click(TObject* Sender);  // Result for changing T

    // Runs after every sweep of a measurement block.
    void PerSweepHook();
};

extern TForm1* Form1;

// Everything the simulation remembers, the program's random stream and the
// decimal separator of the user's locale (read at start-up).
extern ising::SimulationState State;
extern ising::RandomStream Stream;
extern char DecimalSeparator;

// The first character of the locale's decimal separator; '.' when it has
// none or it is not a single-byte character.
char LocaleDecimalSeparator();

// Start-up: reads the decimal separator and creates the windows, hidden, in
// the order main window, temperature results, Read Me, field results.
void CreateWindows(TApplication& application);
