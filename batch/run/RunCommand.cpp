#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "batch/cli/CommandLine.h"
#include "batch/files/AtomicFile.h"
#include "batch/files/RunRecord.h"
#include "batch/run/Checkpoints.h"
#include "batch/run/Commands.h"
#include "batch/run/Progress.h"
#include "batch/run/Report.h"
#include "batch/run/Resume.h"
#include "batch/run/RunOptions.h"
#include "batch/run/Scheduler.h"
#include "batch/run/SeriesOutput.h"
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
        std::optional<files::SeriesStore>& series, std::optional<Checkpoints>& checkpoints, std::size_t lines)
        : options_(options),
          report_(report),
          file_(file),
          series_(series),
          checkpoints_(checkpoints),
          runSeed_(options.seed.value_or(utcMillisecondsOfDay())),
          shard_(options.shard.value_or(Shard{})),
          points_(shard_.pointsOf(options.points.size())),
          resumedLines_(lines),
          resumed_(lines > 0 ? lines - 1 : 0),
          written_(resumed_) {}

    // The header, unless an interrupted run wrote it; the settings once, then the
    // progress (a line that redraws itself on a terminal, else a line per point).
    void start() {
        if (resumedLines_ == 0) emit(file_, report_.header());
        std::cerr << runSummary(options_, runSeed_);
        std::vector<double> costs(points_);
        for (std::size_t j = 0; j < points_; ++j) {
            const std::int32_t size = options_.points[shard_.pointIndex(j)].size;
            const RunSettings run = options_.run.forSize(size);
            // A point that runs for a target error: its pilot and about as many blocks again.
            const double blocks = run.target ? 2.0 * run.blocks : run.blocks;
            const double sweeps = static_cast<double>(run.sweeps) * (blocks + run.discard);
            const double side = size;
            costs[j] = side * side * sweeps;
        }
        progress_.emplace(stderr, ::isatty(STDERR_FILENO) != 0, std::move(costs), resumed_,
                          static_cast<std::size_t>(threads()));
    }

    void finishProgress() {
        const std::lock_guard hold(progressMutex_);
        if (progress_) progress_->finish();
    }

    // Runs the points not yet written and delivers their rows in order.
    void points() {
        const int threads = this->threads();
        RecorderOf recorderOf;
        if (series_)
            recorderOf = [&](std::size_t index, const files::SeriesStore::Recorder::Position* from) {
                return series_->recorder(index, from);
            };
        if (checkpoints_ && checkpoints_->saving()) Checkpoints::stopOnSignals();
        runPointsInOrder({.settings = options_.run,
                          .points = options_.points,
                          .shard = shard_,
                          .first = resumed_,
                          .count = points_ - resumed_,
                          .runSeed = runSeed_,
                          .threads = threads,
                          .recorderOf = recorderOf,
                          .seriesDiscarded = options_.seriesDiscarded,
                          .checkpoints = checkpoints_ ? &*checkpoints_ : nullptr,
                          .progress =
                              [&](std::size_t index, double share) {
                                  const std::lock_guard hold(progressMutex_);
                                  if (progress_) progress_->progress((index - shard_.index) / shard_.count, share);
                              }},
                         [&](const std::vector<FinishedPoint>& ready) { deliver(ready); });
        finishProgress();
    }

    // The series file and FILE in place, a shard's record completed beside FILE. The
    // side files of the series go last: until FILE is in place, a resumed run
    // needs them.
    void commit() {
        std::optional<std::pair<std::string, std::string>> seriesTail;
        if (series_) {
            const std::string digest = series_->build(seriesRunOf(options_, runSeed_), written_, [&](std::size_t r) {
                return seriesPointOf(options_, shard_.pointIndex(r), runSeed_);
            });
            series_->commit();
            seriesTail = {{seriesName(), digest}};
        }
        if (file_) file_->commit(options_.shard ? files::recordTail(written_, file_->digest(), seriesTail) : "");
        if (series_) series_->removeSideFiles();
        if (checkpoints_) checkpoints_->removeAll();
    }

    // After a failing point: the rows before it in FILE.
    void commitAfterFailure() {
        if (!file_ && !series_) return;
        try {
            commit();
            if (file_)
                std::cerr << "ising-batch: '" << file_->path() << "' holds the " << written_
                          << " rows finished before that point\n";
        } catch (const std::exception& failure) {
            std::cerr << "ising-batch: " << failure.what() << "\n";
            if (file_)
                if (const std::string gone = file_->whatIsGone(); !gone.empty())
                    std::cerr << "ising-batch: " << gone << "\n";
        }
    }

    // After any other failure: where the rows are.
    void keepAfterFailure() {
        if (!file_ || !file_->resumable()) return;
        if (const std::string gone = file_->whatIsGone(); !gone.empty())
            std::cerr << "ising-batch: " << gone << "\n";
        else
            std::cerr << "ising-batch: the finished rows are kept in '" << file_->temporaryPath() << "'"
                      << (series_ ? " (their series in '" + series_->sideFolder() + "')" : std::string())
                      << (checkpoints_ ? ", the running points' checkpoints in '" + checkpoints_->folder() + "'"
                                       : std::string())
                      << "; the same command line with --resume goes on from there\n";
    }

    // After the run was asked to stop: what is kept, then the signal's own end.
    [[noreturn]] void stop(int signalNumber) {
        std::cerr << "ising-batch: stopped by SIG" << sigabbrev_np(signalNumber) << "; the " << written_
                  << " finished rows are kept in '" << file_->temporaryPath() << "' and the running points' checkpoints in '"
                  << checkpoints_->folder() << "'; the same command line with --resume goes on from there\n";
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        std::_Exit(128 + signalNumber);
    }

private:
    int threads() const {
        return options_.threads > 0 ? options_.threads : usableCores();
    }

    // The series file as a shard's record names it: its name when it lies beside
    // FILE, else its absolute path.
    std::string seriesName() const {
        const files::FileTarget& target = series_->target();
        if (file_ && target.folder == folderOf(file_->path())) return target.name;
        if (!target.path.empty() && target.path[0] == '/') return target.path;
        std::string here(4096, '\0');
        if (!::getcwd(here.data(), here.size())) return target.path;
        return std::string(here.c_str()) + "/" + target.path;
    }
    static std::string folderOf(const std::string& path) {
        const auto slash = path.rfind('/');
        return slash == std::string::npos ? "" : path.substr(0, slash + 1);
    }

    // The rows of points that are ready together go out in one write; a row that
    // cannot be written (a result that is not a finite number) fails its point
    // after the rows before it. Then each point's warning, if any, and its progress.
    void deliver(const std::vector<FinishedPoint>& ready) {
        std::string text;
        std::vector<std::string> warnings;
        const auto flush = [&] {
            emit(file_, text);
            const std::lock_guard hold(progressMutex_);
            for (std::size_t k = 0; k < warnings.size(); ++k) {
                if (!warnings[k].empty()) {
                    if (progress_) progress_->finish();
                    std::cerr << warnings[k];
                }
                if (progress_) progress_->finished(written_, ready[k].index, written_ + 1);
                ++written_;
            }
        };
        try {
            for (const FinishedPoint& done : ready) {
                namingPointFailures(done.index, done.point,
                                    [&] { text += report_.row(done.index, done.point, done.summary); });
                const RunSettings own = options_.run.forSize(done.point.size);
                std::string said;
                for (const auto& warning : {targetCapWarning(own, done.index, done.point, done.summary),
                                            blockLengthWarning(own, done.index, done.point, done.summary),
                                            convergenceWarning(done.index, done.point, done.summary)})
                    if (warning) said += "ising-batch: " + *warning + "\n";
                warnings.push_back(said);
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
    std::optional<files::SeriesStore>& series_;
    std::optional<Checkpoints>& checkpoints_;
    const std::uint64_t runSeed_;
    const Shard shard_;
    const std::size_t points_;        // of this run (or shard)
    const std::size_t resumedLines_;  // lines an interrupted run left, header included
    const std::size_t resumed_;       // rows an interrupted run left
    std::size_t written_;
    std::optional<ProgressBar> progress_;
    std::mutex progressMutex_;  // the points' threads tell their progress
};

}  // namespace

int runCommand(const std::vector<std::string>& arguments) {
    RunOptions options;
    std::optional<Report> report;
    std::optional<files::AtomicOutputFile> file;
    std::optional<files::SeriesStore> series;
    std::optional<Checkpoints> checkpoints;
    std::size_t lines = 0;
    const int opened = cli::guarded("ising-batch", std::cerr, [&] {
        options = parseRunOptions(arguments);
        if (options.help) return cli::ExitStatus::Done;
        for (const std::string& warning : options.warnings) std::cerr << "ising-batch: " << warning << "\n";
        resolveLeftovers(options);
        report.emplace(options);
        std::vector<files::SeriesStore::Checkpointed> checkpointed;
        if (options.output) {
            lines = openOutput(options, *report, file);
            checkpointed = openCheckpoints(options, *file, lines, checkpoints);
        }
        if (options.series) openSeries(options, lines, series, checkpointed);
        // Nothing to resume: the ending signals take the series with the rows.
        if (series && !(file && file->resumable())) series->removeOnEndingSignals();
        if (checkpoints) keepCheckpoints(options, lines, *checkpoints);
        return cli::ExitStatus::Done;
    });
    if (opened != 0) {
        // Refused once the output was open: what this run made so far holds
        // nothing (what an interrupted run left, and --resume goes on with, stays).
        if (file) file->abandonIfEmpty();
        if (checkpoints) checkpoints->removeIfEmpty();
        return opened;
    }
    if (options.help) return static_cast<int>(cli::printHelp(runHelpText(), "ising-batch", std::cout, std::cerr));

    Run run(options, *report, file, series, checkpoints, lines);
    try {
        run.start();
        run.points();
        run.commit();
        return static_cast<int>(cli::ExitStatus::Done);
    } catch (const Stopped&) {
        run.finishProgress();
        run.stop(Checkpoints::stopSignal());
    } catch (const PointFailure& failure) {
        run.finishProgress();
        std::cerr << "ising-batch: " << failure.what() << "\n";
        // A failure from around the point leaves what a resumed run goes on with.
        if (failure.fromAround() && file && file->resumable())
            run.keepAfterFailure();
        else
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
