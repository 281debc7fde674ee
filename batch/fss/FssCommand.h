#pragma once
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "batch/cli/CommandLine.h"
#include "batch/fss/FssAnalysis.h"

namespace ising::batch::fss {

// Draws fss's picture of a result as `shape` asks and returns its bytes. The build
// with Qt supplies it (batch/plot); without one there is none.
using PictureDrawer = std::function<std::string(const FssResult& result, const cli::PictureShape& shape)>;

// The names of the picture's panels, for --panel.
const std::vector<std::string>& fssPanelNames();

// ising-batch fss FILE.h5... [FILE.csv...] [--output FILE.csv] [--plot PICTURE]
// [--tc T] [--min-size L] [--omega W]: `arguments` are those after
// "fss". The table goes to `out`, messages to `errors`. Returns the exit status:
// 0 done, 1 an output could not be written, 2 the command line or an input was
// refused (nothing is written then).
int fssCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors,
               const PictureDrawer& draw);

std::string fssHelpText();

}  // namespace ising::batch::fss
