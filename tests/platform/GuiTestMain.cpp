// The one main of the window tests: the offscreen Qt platform at 96 dpi, so
// that the windows come out at their laid-out pixel sizes without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <cstdlib>

#include "platform/Forms.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_FONT_DPI", "96", 1);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    InitializeWidgetLook();
    // Numbers in the tests are written with a decimal point.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return RUN_ALL_TESTS();
}
