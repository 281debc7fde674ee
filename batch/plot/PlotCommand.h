#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace ising::batch::plot {

// ising-batch plot FILE.csv... --output PICTURE.(png|svg) [--exact] [--linear-chi]: draws result
// files. `arguments` are those after "plot". Help goes to `out`, messages to
// `errors`. Returns the exit status: 0 drawn, 1 the picture could not be written,
// 2 the command line or an input file was refused (nothing is written then).
// Makes a QApplication on the offscreen platform (unless QT_QPA_PLATFORM says
// otherwise) when there is none.
int plotCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors);

std::string plotHelpText();

}  // namespace ising::batch::plot
