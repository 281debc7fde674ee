// Saves a picture of the main window after INITIALIZE at T = 2.3, H = 0 and
// three ONESTEPs, for the README. Runs without a display on the offscreen platform.
#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "platform/Forms.h"
#include "ui/Unit1.h"
#include "ui/Unit4.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s MAIN.png [READ-ME.png]\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qt(argc, argv);
    InitializeWidgetLook();
    TApplication application("Ising");
    CreateWindows(application);
    Form1->Show();
    Form1->INTRODUCTION1->Click();
    Form4->Hide();
    Form1->Edit2->SetText("2.3");
    Form1->Edit4->SetText("0");
    Form1->Button2->Click();
    for (int step = 0; step < 3; ++step) Form1->Button3->Click();
    QApplication::processEvents();
    if (!Form1->Widget()->grab().toImage().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc == 3) {
        Form4->Show();
        QApplication::processEvents();
        if (!Form4->Widget()->grab().toImage().save(QString::fromLocal8Bit(argv[2]))) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
    }
    application.DestroyForms();
    return 0;
}
