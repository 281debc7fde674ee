// Starts the program: the application object, the four windows, the main
// window shown, then the message loop until the main window is closed.
#include <QApplication>

#include "platform/Forms.h"
#include "ui/Unit1.h"

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    InitializeWidgetLook();
    TApplication application(QCoreApplication::applicationFilePath().toStdString());
    CreateWindows(application);
    Form1->Show();
    const int code = application.Run();
    application.DestroyForms();
    return code;
}
