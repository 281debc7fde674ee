/*
 * Runs a drawing function with a Qt application present, making a temporary one when there is
 * none, and filters one known Qt warning while it runs.
 */
#include "batch/plot/Offscreen.h"

#include <QApplication>

#include <optional>

namespace ising::batch::plot {

namespace {

QtMessageHandler previousHandler = nullptr;

void withoutRuntimeFolderRemark(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    if (previousHandler) previousHandler(type, context, message);
}

}  // namespace

std::string drawOffscreen(const std::function<std::string()>& draw) {
    std::optional<QApplication> application;
    previousHandler = qInstallMessageHandler(withoutRuntimeFolderRemark);
    // Declared after the application, so destroyed before it, also when draw throws: the earlier
    // handler is back before the application is torn down.
    struct Restore {
        ~Restore() { qInstallMessageHandler(previousHandler); }
    } restore;
    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps referring to argc and argv while it lives, so they are static.
        static int argc = 1;
        static char name[] = "ising-batch";
        static char* argv[] = {name, nullptr};
        application.emplace(argc, argv);
    }
    return draw();
}

}  // namespace ising::batch::plot
