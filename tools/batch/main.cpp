// ising-batch: the desktop program's simulation run from the command line over
// ranges of temperature and field, with standard errors and CSV output.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>

#include "core/RandomStream.h"
#include "tools/batch/BatchOptions.h"
#include "tools/batch/OutputFile.h"
#include "tools/batch/PointRun.h"
#include "tools/batch/Scheduler.h"
#include "tools/batch/Progress.h"
#include "tools/batch/Report.h"
#ifdef ISING_BATCH_PLOT
#include "tools/plot/PlotCommand.h"
#endif

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

// ising-batch plot ...: drawn by tools/plot, which builds with Qt only.
int plot(const std::vector<std::string>& arguments) {
#ifdef ISING_BATCH_PLOT
    return ising::plot::plotCommand(arguments, std::cout, std::cerr);
#else
    (void)arguments;
    std::cerr << "ising-batch: plot is unavailable: this build has no Qt (ISING_GUI=OFF)\n";
    return ExitUsage;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ising::batch;
    if (argc > 1 && std::string_view(argv[1]) == "plot") return plot(std::vector<std::string>(argv + 2, argv + argc));
    BatchOptions options;
    std::optional<AtomicOutputFile> outputFile;
    try {
        options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::cout << helpText();
            return 0;
        }
        if (options.output) {
            try {
                outputFile.emplace(*options.output);
            } catch (const std::exception& failure) {
                throw UsageError("--output '" + *options.output + "': " + failure.what());
            }
        }
    } catch (const UsageError& refusal) {
        std::cerr << "ising-batch: " << refusal.what() << "\nTry 'ising-batch --help'.\n";
        return ExitUsage;
    }

    const int threads = options.threads > 0 ? options.threads
                                            : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::optional<ProgressBar> progress;
    try {
        if (::isatty(STDERR_FILENO)) progress.emplace(stderr, options.points.size());
        const auto results = runPoints(options.run, options.points, options.seed.value_or(ising::utcMillisecondsOfDay()), threads,
                                       [&](std::size_t done) {
                                           if (progress) progress->update(done);
                                       });
        if (progress) progress->finish();
        progress.reset();
        for (std::size_t k = 0; k < results.size(); ++k)
            if (const auto warning = blockLengthWarning(options.run, options.points[k], results[k]))
                std::cerr << "ising-batch: " << *warning << "\n";
        const std::string text =
            options.format == OutputFormat::Csv ? formatCsv(options, results) : formatTable(options, results);
        if (outputFile) {
            outputFile->commit(text);
        } else {
            std::cout << text << std::flush;
            if (!std::cout) throw std::runtime_error("cannot write to standard output");
        }
    } catch (const std::exception& failure) {
        if (progress) progress->finish();
        std::cerr << "ising-batch: " << failure.what() << "\n";
        return ExitFailure;
    }
    return 0;
}
