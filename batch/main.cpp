// ising-batch: the desktop program's simulation run from the command line over
// lists of points, with standard errors, CSV output, shards, pictures and the
// finite-size scaling of a study (fss).
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "batch/cli/CommandLine.h"
#include "batch/fss/FssCommand.h"
#include "batch/run/Commands.h"
#include "core/Version.h"
#ifdef ISING_BATCH_PLOT
#include "batch/plot/FssPicture.h"
#include "batch/plot/Offscreen.h"
#include "batch/plot/PlotCommand.h"
#endif

namespace {

// ising-batch plot ...: drawn by batch/plot, which builds with Qt only.
int plotCommand(const std::vector<std::string>& arguments) {
#ifdef ISING_BATCH_PLOT
    return ising::batch::plot::plotCommand(arguments, std::cout, std::cerr);
#else
    (void)arguments;
    std::cerr << "ising-batch: plot is unavailable: this build has no Qt (ISING_GUI=OFF)\n";
    return static_cast<int>(ising::batch::cli::ExitStatus::Refused);
#endif
}

// ising-batch fss ...: its picture comes from batch/plot when the build has Qt.
int fssCommand(const std::vector<std::string>& arguments) {
    using namespace ising::batch;
    fss::PictureDrawer draw;
#ifdef ISING_BATCH_PLOT
    draw = [](const fss::FssResult& result, const cli::PictureShape& shape) {
        return plot::drawOffscreen([&] { return plot::drawFssPicture(result, shape); });
    };
#endif
    return fss::fssCommand(arguments, std::cout, std::cerr, draw);
}

// ising-batch --version: the program's name and the project's version, alone on
// the command line.
int versionCommand(const std::vector<std::string>& rest) {
    using namespace ising::batch::cli;
    return guarded("ising-batch", std::cerr, [&] {
        if (!rest.empty()) throw UsageError("--version: takes no other arguments ('" + rest.front() + "')");
        return printHelp(std::string("ising-batch ") + ising::programVersion() + "\n", "ising-batch", std::cout,
                         std::cerr);
    });
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ising::batch;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        // Subcommands first; anything else is a run.
        const std::vector<std::string> rest(arguments.empty() ? arguments.begin() : arguments.begin() + 1,
                                            arguments.end());
        if (!arguments.empty() && arguments.front() == "--version") return versionCommand(rest);
        if (!arguments.empty() && arguments.front() == "plot") return plotCommand(rest);
        if (!arguments.empty() && arguments.front() == "merge") return run::mergeCommand(rest);
        if (!arguments.empty() && arguments.front() == "fss") return fssCommand(rest);
        if (!arguments.empty() && arguments.front() == "status") return run::statusCommand(rest);
        return run::runCommand(arguments);
    } catch (const std::exception& failure) {
        std::cerr << "ising-batch: " << failure.what() << "\n";
        return static_cast<int>(cli::ExitStatus::Failed);
    }
}
