// Saves pictures of the two result windows for the README: a temperature
// sweep from T = 1 past T = 3 at H = 0 on a 20 x 20 lattice, and a field sweep at T = 5
// from H = 1 to H = 101. Runs without a display on the offscreen platform.
#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "platform/Forms.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"

namespace {

// RUN ticks, as the timer would give them.
void runTicks(int n) {
    for (int i = 0; i < n; ++i) Form1->Timer1->Fire();
}

bool save(TForm* form, const char* path) {
    QApplication::processEvents();
    if (form->Widget()->grab().toImage().save(QString::fromLocal8Bit(path))) return true;
    std::fprintf(stderr, "cannot write %s\n", path);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TEMPERATURE.png FIELD.png\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qt(argc, argv);
    InitializeWidgetLook();
    TApplication application("Ising");
    application.SetFailureHandler([](const std::string& message, const std::string&) {
        std::fprintf(stderr, "failure: %s\n", message.c_str());
    });
    CreateWindows(application);
    Form1->Show();
    Form1->INTRODUCTION1->Click();
    Form4->Hide();

    // Temperature sweep without a field: 12 steps from T = 1, the last point
    // measured at T = 3.2.
    Form1->Edit1->SetText("20");
    Form1->Button8->Click();
    Form1->Edit4->SetText("0");
    Form1->Button2->Click();  // INITIALIZE at T = 1, H = 0
    runTicks(6 * 13);
    Form2->Button2->Click();  // START
    Form2->Timer1->Fire();
    const bool temperatureSaved = save(Form2, argv[1]);

    // Field sweep at T = 5: 10 steps from H = 1.
    Form2->Button1->Click();  // EXIT
    Form1->Button6->Click();
    Form1->Edit2->SetText("5");
    Form1->Button2->Click();  // INITIALIZE at T = 5, H = 1
    runTicks(6 * 11 + 1);
    Form3->Timer1->Fire();
    const bool fieldSaved = save(Form3, argv[2]);

    application.DestroyForms();
    return temperatureSaved && fieldSaved ? 0 : 1;
}
