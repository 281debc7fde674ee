/*
 * Carries out a batch run from its arguments to its exit code. Options and the output file are
 * dealt with first, so a refused command line ends before any point is computed. Points are then
 * computed by several threads, while their rows pass through a ring of slots and are written in
 * point order. That order is what makes an interrupted file resumable: its lines are the header
 * and an unbroken run of the first points, so their number alone tells where to go on.
 */
#include <unistd.h>

#include <iostream>
#include <optional>
#include <thread>

#include "core/RandomStream.h"
#include "tools/batch/BatchOptions.h"
#include "tools/batch/Commands.h"
#include "tools/batch/OutputFile.h"
#include "tools/batch/PointRun.h"
#include "tools/batch/Progress.h"
#include "tools/batch/Report.h"
#include "tools/batch/RunRecord.h"
#include "tools/batch/Scheduler.h"

namespace ising::batch {

// Returns the number of lines kept from an earlier run, header included. 0 means that the file
// holds nothing yet and the caller has to write the header.
std::size_t openOutput(const BatchOptions& options, const Report& report, std::optional<AtomicOutputFile>& file) {
    const std::string record = options.seed ? recordText(options) : "";
    try {
        file.emplace(*options.output,
                     options.resume ? AtomicOutputFile::Leftover::Keep : AtomicOutputFile::Leftover::Discard, record,
                     options.shard.has_value());
    } catch (const OutputRefused& refusal) {
        throw UsageError("--output '" + *options.output + "': " + refusal.what());
    }
    const std::string partial = "'" + file->temporaryPath() + "'";
    if (!file->foundLeftover()) return 0;
    if (!options.resume) {
        if (file->leftoverSize() > 0)
            std::cerr << "ising-batch: the rows that an unfinished run left in " << partial
                      << " are discarded (--resume goes on with them)\n";
        return 0;
    }
    const auto& found = file->leftoverRecord();
    if (!found)
        throw UsageError("--resume: " + partial +
                         " has no run record beside it, so the run that left it had no --seed: nothing to resume "
                         "(without --resume the run starts afresh)");
    const auto theirs = parseRecord(*found);
    if (!theirs) throw UsageError("--resume: the run record beside " + partial + " is damaged");
    // The settings are compared before any row is read, since rows made with other settings could
    // have the right point indices and would pass the check below.
    const auto differences =
        settingDifferences(theirs->settings, parseRecord(record)->settings, "in the interrupted run", "here");
    if (!differences.empty())
        throw UsageError("--resume: the interrupted run in " + partial + " had another command line: " +
                         joined(differences));

    const Shard shard = options.shard.value_or(Shard{});
    const std::size_t points = shard.pointsOf(options.points.size());
    const std::string header = report.header();
    return file->resume([&](std::string_view line, std::size_t number) {
        const bool fits = number == 0 ? std::string(line) + "\n" == header
                                      : number <= points &&
                                            Report::pointIndexOf(line) == shard.index + (number - 1) * shard.count;
        if (!fits)
            throw UsageError("--resume: line " + std::to_string(number + 1) + " of " + partial +
                             " is not one that this run writes (without --resume the run starts afresh)");
    });
}

// A failed write of the help text gives the failure code, so a caller does not take missing output
// for success.
int printHelp(const std::string& text, const std::string& command) {
    try {
        writeFully(STDOUT_FILENO, text, "standard output");
    } catch (const std::exception& failure) {
        std::cerr << command << ": " << failure.what() << "\n";
        return ExitFailure;
    }
    return ExitDone;
}

int runCommand(const std::vector<std::string>& arguments) {
    BatchOptions options;
    std::optional<Report> report;
    std::optional<AtomicOutputFile> file;
    std::size_t lines = 0;
    try {
        options = parseOptions(arguments);
        if (options.help) return printHelp(helpText(), "ising-batch");
        report.emplace(options);
        if (options.output) lines = openOutput(options, *report, file);
    } catch (const UsageError& refusal) {
        std::cerr << "ising-batch: " << refusal.what() << "\nTry 'ising-batch --help'.\n";
        return ExitUsage;
    } catch (const std::exception& failure) {
        std::cerr << "ising-batch: " << failure.what() << "\n";
        return ExitFailure;
    }

    const Shard shard = options.shard.value_or(Shard{});
    const std::size_t points = shard.pointsOf(options.points.size());
    // The header is not a point: 5 kept lines mean 4 finished points. A file with the header alone
    // also resumes at 0, but the header is not written again.
    const std::size_t resumed = lines > 0 ? lines - 1 : 0;
    std::size_t written = resumed;
    // hardware_concurrency() may return 0 when the number is unknown; the run then uses one
    // thread.
    const int threads = options.threads > 0 ? options.threads
                                            : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const std::uint64_t runSeed = options.seed.value_or(utcMillisecondsOfDay());
    const auto emit = [&](std::string_view text) { writeOutput(file, text); };
    std::optional<ProgressBar> progress;
    try {
        if (lines == 0) emit(report->header());
        if (::isatty(STDERR_FILENO)) progress.emplace(stderr, points, resumed);
        // Rows (and warnings about a point's blocks) wait in these slots for the points
        // before them; a few per thread keep the threads busy when points take
        // unequal times.
        struct Finished {
            std::string row;
            std::optional<std::string> warning;
        };
        // With 8 threads this gives 4 * 8 + 16 = 48 slots.
        const std::size_t window = 4 * static_cast<std::size_t>(threads) + 16;
        std::vector<Finished> slots(window);
        runInOrder(
            points - resumed, threads, window,
            [&](std::size_t j) {
                // j counts the points still to do, index counts those of the whole run: with shard
                // index 1 of count 4 and 3 points resumed, j = 0 stands for 1 + 3 * 4 = 13.
                const std::size_t index = shard.index + (resumed + j) * shard.count;
                const PointParameters point = options.points[index];
                namingPointFailures(index, point, [&] {
                    const PointSummary result = runPoint(options.run, point, pointSeed(runSeed, index),
                                                         threadsPerPoint(points - resumed, threads));
                    // Jobs j and j + window share a slot, so this relies on runInOrder not
                    // starting a job before the one a window earlier has been handed on. Otherwise
                    // a waiting row would be overwritten.
                    slots[j % window] = {report->row(index, point, result),
                                         blockLengthWarning(options.run, point, result)};
                });
            },
            [&](std::size_t from, std::size_t to) {
                std::string text, warnings;
                for (std::size_t j = from; j < to; ++j) {
                    Finished& slot = slots[j % window];
                    text += slot.row;
                    if (slot.warning) warnings += "ising-batch: " + *slot.warning + "\n";
                    // Lets go of the row's text now instead of holding it until the slot is used
                    // again.
                    slot = {};
                }
                emit(text);
                // Counted only after emit returns, so a failed write does not add its rows to the
                // number that commit() and the messages use.
                written += to - from;
                // The bar and the warnings share standard error, so the bar is ended before
                // warnings are printed.
                if (progress && !warnings.empty()) progress->finish();
                std::cerr << warnings;
                if (progress) progress->update(written);
            });
        if (progress) progress->finish();
        if (file) file->commit(written);
        return ExitDone;
    } catch (const PointFailure& failure) {
        // A point that fails does not spoil the rows before it, so they are committed to FILE. The
        // exit code still reports failure, and a commit that fails in turn is only added to the
        // messages.
        if (progress) progress->finish();
        std::cerr << "ising-batch: " << failure.what() << "\n";
        if (file) {
            try {
                file->commit(written);
                std::cerr << "ising-batch: '" << file->path() << "' holds the " << written
                          << " rows finished before that point\n";
            } catch (const std::exception& commitFailure) {
                std::cerr << "ising-batch: " << commitFailure.what() << "\n";
            }
        }
        return ExitFailure;
    } catch (const std::exception& failure) {
        // Here, unlike after a failed point, nothing is committed. The temporary outlives the run
        // only when there is a run record, so only then is --resume suggested.
        if (progress) progress->finish();
        std::cerr << "ising-batch: " << failure.what() << "\n";
        if (file && file->resumable())
            std::cerr << "ising-batch: the finished rows are kept in '" << file->temporaryPath()
                      << "'; the same command line with --resume goes on from there\n";
        return ExitFailure;
    }
}

}  // namespace ising::batch
