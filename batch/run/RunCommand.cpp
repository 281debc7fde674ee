#include <unistd.h>

#include <iostream>
#include <optional>
#include <thread>

#include "batch/cli/CommandLine.h"
#include "batch/files/AtomicFile.h"
#include "batch/files/RunRecord.h"
#include "batch/run/Commands.h"
#include "batch/run/Progress.h"
#include "batch/run/Report.h"
#include "batch/run/Resume.h"
#include "batch/run/RunOptions.h"
#include "batch/run/Scheduler.h"
#include "core/RandomStream.h"

namespace ising::batch::run {

namespace {

// Where the rows go: FILE's temporary, or standard output.
void emit(std::optional<files::AtomicOutputFile>& file, std::string_view text) {
    if (file)
        file->write(text);
    else
        files::writeFully(STDOUT_FILENO, text, "standard output");
}

// A run whose command line has been read and whose output is open.
class Run {
public:
    Run(const RunOptions& options, const Report& report, std::optional<files::AtomicOutputFile>& file,
        std::size_t lines)
        : options_(options),
          report_(report),
          file_(file),
          shard_(options.shard.value_or(Shard{})),
          points_(shard_.pointsOf(options.points.size())),
          resumedLines_(lines),
          resumed_(lines > 0 ? lines - 1 : 0),
          written_(resumed_) {}

    // The header, unless an interrupted run wrote it; the progress bar on a terminal.
    void start() {
        if (resumedLines_ == 0) emit(file_, report_.header());
        if (::isatty(STDERR_FILENO)) progress_.emplace(stderr, points_, resumed_);
    }

    void finishProgress() {
        if (progress_) progress_->finish();
    }

    // Runs the points not yet written and delivers their rows in order.
    void points() {
        const int threads = options_.threads > 0 ? options_.threads
                                                 : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        const std::uint64_t runSeed = options_.seed.value_or(utcMillisecondsOfDay());
        runPointsInOrder(options_.run, options_.points, shard_, resumed_, points_ - resumed_, runSeed, threads,
                         [&](const std::vector<FinishedPoint>& ready) { deliver(ready); });
        finishProgress();
    }

    // FILE in place, a shard's record completed beside it.
    void commit() {
        if (!file_) return;
        file_->commit(options_.shard ? files::recordTail(written_, file_->digest()) : "");
    }

    // After a failing point: the rows before it in FILE.
    void commitAfterFailure() {
        if (!file_) return;
        try {
            commit();
            std::cerr << "ising-batch: '" << file_->path() << "' holds the " << written_
                      << " rows finished before that point\n";
        } catch (const std::exception& failure) {
            std::cerr << "ising-batch: " << failure.what() << "\n";
        }
    }

    // After any other failure: where the rows are.
    void keepAfterFailure() {
        if (!file_ || !file_->resumable()) return;
        if (const std::string gone = file_->whatIsGone(); !gone.empty())
            std::cerr << "ising-batch: " << gone << "\n";
        else
            std::cerr << "ising-batch: the finished rows are kept in '" << file_->temporaryPath()
                      << "'; the same command line with --resume goes on from there\n";
    }

private:
    // The rows of points that are ready together go out in one write; a row that
    // cannot be written (a result that is not a finite number) fails its point
    // after the rows before it.
    void deliver(const std::vector<FinishedPoint>& ready) {
        std::string text, warnings;
        std::size_t rows = 0;
        const auto flush = [&] {
            emit(file_, text);
            written_ += rows;
            if (progress_ && !warnings.empty()) progress_->finish();
            std::cerr << warnings;
            if (progress_) progress_->update(written_);
        };
        try {
            for (const FinishedPoint& done : ready) {
                namingPointFailures(done.index, done.point,
                                    [&] { text += report_.row(done.index, done.point, done.summary); });
                if (const auto warning = blockLengthWarning(options_.run, done.point, done.summary))
                    warnings += "ising-batch: " + *warning + "\n";
                ++rows;
            }
        } catch (const PointFailure&) {
            flush();
            throw;
        }
        flush();
    }

    const RunOptions& options_;
    const Report& report_;
    std::optional<files::AtomicOutputFile>& file_;
    const Shard shard_;
    const std::size_t points_;        // of this run (or shard)
    const std::size_t resumedLines_;  // lines an interrupted run left, header included
    const std::size_t resumed_;       // rows an interrupted run left
    std::size_t written_;
    std::optional<ProgressBar> progress_;
};

}  // namespace

int runCommand(const std::vector<std::string>& arguments) {
    RunOptions options;
    std::optional<Report> report;
    std::optional<files::AtomicOutputFile> file;
    std::size_t lines = 0;
    const int opened = cli::guarded("ising-batch", std::cerr, [&] {
        options = parseRunOptions(arguments);
        if (options.help) return cli::ExitStatus::Done;
        report.emplace(options);
        if (options.output) lines = openOutput(options, *report, file);
        return cli::ExitStatus::Done;
    });
    if (opened != 0) return opened;
    if (options.help) return static_cast<int>(cli::printHelp(runHelpText(), "ising-batch", std::cout, std::cerr));

    Run run(options, *report, file, lines);
    try {
        run.start();
        run.points();
        run.commit();
        return static_cast<int>(cli::ExitStatus::Done);
    } catch (const PointFailure& failure) {
        run.finishProgress();
        std::cerr << "ising-batch: " << failure.what() << "\n";
        run.commitAfterFailure();
        return static_cast<int>(cli::ExitStatus::Failed);
    } catch (const std::exception& failure) {
        run.finishProgress();
        std::cerr << "ising-batch: " << failure.what() << "\n";
        run.keepAfterFailure();
        return static_cast<int>(cli::ExitStatus::Failed);
    }
}

}  // namespace ising::batch::run
