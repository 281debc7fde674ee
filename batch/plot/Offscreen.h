#pragma once
// Pictures drawn by a command-line program: Qt wants an application object.
#include <functional>
#include <string>

namespace ising::batch::plot {

// Runs `draw` with a QApplication, made on the offscreen platform (unless
// QT_QPA_PLATFORM says otherwise) when there is none, and returns what it drew.
// Qt's remark that XDG_RUNTIME_DIR is not set (as under cron, sudo or ssh without a
// login session) is left out: the offscreen platform never needs that folder.
std::string drawOffscreen(const std::function<std::string()>& draw);

}  // namespace ising::batch::plot
