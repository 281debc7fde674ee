// Starts the program: the application object, the four windows, the main
// window shown, then the message loop until the main window is closed.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "core/Version.h"
#include "platform/Forms.h"
#include "ui/Unit1.h"

int main(int argc, char** argv) {
    // Ising --version: the name and version, before any window is made.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return std::printf("Ising %s\n", ising::programVersion()) > 0 && std::fflush(stdout) == 0 ? 0 : 1;
    QApplication qt(argc, argv);
    InitializeWidgetLook();
    TApplication application(QCoreApplication::applicationFilePath().toStdString());
    CreateWindows(application);
    Form1->Show();
    const int code = application.Run();
    application.DestroyForms();
    return code;
}
