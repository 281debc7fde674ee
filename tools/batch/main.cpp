// ising-batch: the desktop program's simulation run from the command line over
// ranges of temperature and field, with standard errors and CSV output.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/batch/Commands.h"
#ifdef ISING_BATCH_PLOT
#include "tools/plot/PlotCommand.h"
#endif

namespace {

// ising-batch plot ...: drawn by tools/plot, which builds with Qt only.
int plot(const std::vector<std::string>& arguments) {
#ifdef ISING_BATCH_PLOT
    return ising::plot::plotCommand(arguments, std::cout, std::cerr);
#else
    (void)arguments;
    std::cerr << "ising-batch: plot is unavailable: this build has no Qt (ISING_GUI=OFF)\n";
    return ising::batch::ExitUsage;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ising::batch;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        // Subcommands first; anything else is a run.
        if (!arguments.empty() && arguments.front() == "plot") return plot({arguments.begin() + 1, arguments.end()});
        if (!arguments.empty() && arguments.front() == "merge")
            return mergeCommand({arguments.begin() + 1, arguments.end()});
        return runCommand(arguments);
    } catch (const std::exception& failure) {
        std::cerr << "ising-batch: " << failure.what() << "\n";
        return ExitFailure;
    }
}
