// ising-batch status FILE: how far the run writing --output FILE has got, read
// from the run's own files only (its temporary, the record beside it, its
// checkpoints, or FILE once complete). Nothing is written, locked or waited for.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iostream>
#include <optional>
#include <sstream>

#include "batch/cli/CommandLine.h"
#include "batch/files/Checkpoint.h"
#include "batch/files/OutputTarget.h"
#include "batch/files/PosixIo.h"
#include "batch/files/RunRecord.h"
#include "batch/run/Commands.h"
#include "batch/run/Progress.h"
#include "batch/run/Resume.h"
#include "batch/run/RunOptions.h"
#include "batch/simulation/PointRun.h"

namespace ising::batch::run {

namespace {

std::string statusHelp() {
    return R"(ising-batch status: how far a run with --output FILE has got.

Usage:
  ising-batch status FILE

Reads only the run's own files: FILE's temporary (.FILE.partial), the run record
beside it (.FILE.partial.run), its checkpoints (.FILE.checkpoints/) and, once the
run is complete, FILE. It writes nothing, takes no lock and never waits (a pipe
or device at one of those names is refused, never opened). It prints:
  - whether a run is going on now (it holds the temporary) or was interrupted;
  - the points done (rows written) of the run's (or its shard's) points;
  - every running point's sweeps done of its total at its last checkpoint, and
    that checkpoint's age;
  - the share of the work done and the time left. A point's work is its sites
    times its sweeps (all blocks, the discarded ones included), as the run's own
    progress line weighs it. The rate is the work done over the time from the
    making of the temporary to now (a run going on) or to the last change of
    the run's files (an interrupted run: the time left is then the time of
    running once it goes on). A run interrupted and taken up again counts its
    pause as running time, so its estimate errs on the long side. Running
    points count with their last checkpoint only (a run with --checkpoint-every 0
    or one without --seed keeps none).

A run without --seed keeps no record, so only its rows are counted.

Exit status: 0 when it could tell; 2 when FILE has no run beside it, or for a
name that cannot be read as the run's files.
)";
}

// A double near today's epoch seconds still resolves less than a microsecond, ample for ages shown
// in whole seconds.
double secondsOf(const struct timespec& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// The wall clock, not a monotonic one, because the result is compared with the files' time stamps.
double now() {
    struct timespec time {};
    ::clock_gettime(CLOCK_REALTIME, &time);
    return secondsOf(time);
}

// When the file at `path` was made (the system's birth time), if it says.
std::optional<double> madeAt(const std::string& path) {
    // statx can succeed on a file system that stores no birth time, so the returned mask is tested
    // as well as the result.
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info) != 0 ||
        (info.stx_mask & STATX_BTIME) == 0)
        return std::nullopt;
    // statx has a time stamp type of its own, which secondsOf does not take.
    return static_cast<double>(info.stx_btime.tv_sec) + static_cast<double>(info.stx_btime.tv_nsec) * 1e-9;
}

// "12 s", "3 min 5 s", "2 h 7 min".
std::string age(double seconds) {
    // A file time ahead of the clock gives a negative age, shown as 0 s. For 7620 seconds the
    // hours are 7620 / 3600 = 2 and the minutes 127 % 60 = 7: "2 h 7 min".
    const auto s = static_cast<long long>(std::max(0.0, std::floor(seconds)));
    if (s < 60) return std::to_string(s) + " s";
    if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
    return std::to_string(s / 3600) + " h " + std::to_string(s / 60 % 60) + " min";
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The complete lines of the regular file `name` in `folder`; none when it is missing.
std::optional<std::size_t> linesOf(const files::Folder& folder, const std::string& name) {
    const int fd = files::openChecked(folder, name, O_RDONLY, 0, false);
    if (fd < 0) return std::nullopt;
    std::size_t lines = 0;
    // The descriptor is closed on both ways out, since the reader may throw in the middle of the
    // file.
    try {
        files::LineReader reader(fd, quoted(folder.shown(name)));
        for (std::string line; reader.next(line);) ++lines;
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return lines;
}

// Takes its map by value, so the record's own settings stay whole. The two entries dropped here
// are handed to checkpointIdentityOf as separate arguments.
std::map<std::string, std::string> withoutCounts(std::map<std::string, std::string> settings) {
    settings.erase("points");
    settings.erase("shard");
    return settings;
}

std::string pointName(const RunOptions& options, std::size_t index) {
    const auto point = options.points[index];
    return "point " + std::to_string(index) + " (L = " + std::to_string(point.size) + ", T = " +
           point.temperatureText + ", H = " + point.fieldText + ")";
}

// Writes the report to `out` and returns Done, or throws a Refusal when nothing can be told. The
// stages go from least to most knowledge: no temporary, a temporary without a usable record, then
// the full report with checkpoints and time left. Each early return still gives the count of rows.
cli::ExitStatus status(const std::string& output, std::ostream& out) {
    files::FileTarget target;
    try {
        target = files::followLinks(output);
    } catch (const files::FileError& refusal) {
        throw cli::Refusal(quoted(output) + ": " + refusal.what());
    }
    const std::string partial = files::partialPath(target), recordPath = files::partialRecordPath(target),
                      checkpointFolder = files::checkpointFolderPath(target);
    const files::Folder folder = files::Folder::open(target.folder);
    // Works only for paths that begin with target.folder: what is left is the name relative to the
    // opened folder.
    const auto nameIn = [&](const std::string& path) { return path.substr(target.folder.size()); };

    std::optional<std::string> recordText;
    std::optional<std::size_t> lines;
    try {
        recordText = files::readFileStart(recordPath, files::LedgerRecordLimit);
        lines = linesOf(folder, nameIn(partial));
    } catch (const files::FileError& refusal) {
        throw cli::Refusal(refusal.what());
    }
    // Without a temporary there is no unfinished run to describe. A record on its own is refused;
    // otherwise FILE itself is counted as the complete output.
    if (!lines) {
        if (recordText) throw cli::Refusal(quoted(recordPath) + " has no temporary " + quoted(partial) + " beside it");
        std::optional<std::size_t> complete;
        try {
            complete = linesOf(folder, target.name);
        } catch (const files::FileError& refusal) {
            throw cli::Refusal(refusal.what());
        }
        if (!complete) throw cli::Refusal(quoted(output) + ": no run is going on or left beside it (no " + quoted(partial) + ")");
        // The first line is the header, not a point; an empty file must not wrap the unsigned
        // count below 0.
        out << quoted(output) << ": complete, " << (*complete > 0 ? *complete - 1 : 0)
            << " points written (no run is going on or interrupted beside it)\n";
        return cli::ExitStatus::Done;
    }

    const bool running = heldByARun(partial);
    // The header line is taken off again, so 6 lines mean 5 points, and a temporary with no
    // complete line yet means 0.
    const std::size_t rows = *lines > 0 ? *lines - 1 : 0;
    out << quoted(output) << ": "
        << (running ? "a run is going on (it holds " + quoted(partial) + ")"
                    : "an interrupted run (no run holds " + quoted(partial) +
                          "; the same command line goes on with it)")
        << "\n";
    // No record leads to the same short answer whether it is missing or damaged; recordText tells
    // the two apart in the message.
    const auto record = recordText ? files::parseRecord(*recordText, true) : std::nullopt;
    if (!record) {
        out << "points done: " << rows << " (" << (recordText ? "its run record is damaged" : "a run without --seed keeps no record")
            << ", so nothing more is known)\n";
        return cli::ExitStatus::Done;
    }
    // The points and their lengths are rebuilt from the record, so a record of another format
    // cannot be used to weigh the work; only its rows are reported.
    const auto options = optionsOfRecord(*record, output);
    if (!options || files::formatMismatch(*record, "it") != "") {
        out << "points done: " << rows << " (its run record is of another format: "
            << (record->program.empty() ? "an older program" : "ising-batch " + record->program) << ")\n";
        return cli::ExitStatus::Done;
    }

    // A run that is not a shard uses the default Shard, so the same index formulas serve both
    // cases.
    const Shard shard = options->shard.value_or(Shard{});
    const std::size_t points = shard.pointsOf(options->points.size());
    // Each point's settings: its size's lengths.
    const auto runOf = [&](std::size_t index) { return options->run.forSize(options->points[index].size); };
    // Widened before the product, so long runs do not overflow 32 bits. 1000 sweeps with 10 blocks
    // and 2 discarded make 12000.
    const auto sweepsOf = [](const RunSettings& run) {
        return static_cast<std::int64_t>(run.sweeps) * (run.blocks + run.discard);
    };
    // Indexed by j, the place within this shard, not by the point's index in the whole run; `rows`
    // and `fractions` count in j too. A point of L = 16 with 12000 sweeps costs 256 * 12000 =
    // 3072000.
    std::vector<double> costs(points);
    for (std::size_t j = 0; j < points; ++j) {
        const double side = options->points[shard.pointIndex(j)].size;
        costs[j] = side * side * static_cast<double>(sweepsOf(runOf(shard.pointIndex(j))));
    }
    out << "points done: " << rows << " of " << points << (options->shard ? " (shard " + options->shard->text() + ")" : "")
        << "\n";

    // The running points, from their checkpoints.
    const double at = now();
    // The latest modification time among the temporary, the record and the checkpoints looked at
    // below. It stays 0 if none could be read, and then no last change is printed.
    double lastChange = 0;
    for (const std::string& path : {partial, recordPath}) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0) lastChange = std::max(lastChange, secondsOf(info.st_mtim));
    }
    std::vector<std::pair<std::size_t, double>> fractions;  // (j, share of its work)
    std::size_t running_points = 0;
    std::optional<files::Folder> checkpoints;
    try {
        // A checkpoint folder that is refused costs only the running points' lines; the rows
        // already counted still give a report.
        checkpoints = files::Folder::own(folder, nameIn(checkpointFolder), false);
    } catch (const files::FileError& refusal) {
        out << "checkpoints: " << refusal.what() << "\n";
    }
    if (checkpoints) {
        // The identity must be built from the same settings, point count and shard as the run's
        // own, as readCheckpoint takes it to match the file against.
        const auto identity = checkpointIdentityOf(withoutCounts(record->settings), options->points.size(),
                                                   options->shard ? std::optional(options->shard->text()) : std::nullopt);
        std::vector<std::pair<std::size_t, std::string>> found;
        for (const std::string& name : checkpoints->names())
            if (const auto index = files::checkpointIndexOf(name)) found.emplace_back(*index, name);
        // Sorted by point index, so the report does not depend on the order in which the folder
        // lists its names.
        std::sort(found.begin(), found.end());
        for (const auto& [index, name] : found) {
            // Passes over indices of other shards or beyond the run's points, which would index
            // outside `costs` and the points.
            if (index % shard.count != shard.index || index >= options->points.size()) continue;
            // The remainder test above ensures index >= shard.index, so the subtraction cannot
            // wrap. With shard index 1 of count 4, point 9 is j = (9 - 1) / 4 = 2.
            const std::size_t j = (index - shard.index) / shard.count;
            // Rows are written in point order, so every j below `rows` is already in the
            // temporary. Counting its checkpoint as well would enter the point twice.
            if (j < rows) continue;  // written: its checkpoint is no longer needed
            const std::string shown = checkpointFolder + "/" + name;
            struct stat info {};
            // A run going on may remove a checkpoint after the names were listed, so one that is
            // gone is passed over.
            if (!checkpoints->look(name, info)) continue;
            const double modified = secondsOf(info.st_mtim);
            lastChange = std::max(lastChange, modified);
            out << pointName(*options, index) << ": ";
            try {
                const auto body = files::readCheckpoint(*checkpoints, name, identity, index);
                if (!body) continue;
                const auto position = simulation::positionOf(*body, shown);
                ++running_points;
                // No position means that the point has done all its sweeps; its row waits until
                // the earlier points are written, and its work counts in full.
                if (!position) {
                    out << "finished, waiting for the points before it";
                    fractions.emplace_back(j, 1.0);
                } else {
                    const RunSettings run = runOf(index);
                    const std::int64_t sweepsPerPoint = sweepsOf(run);
                    // Whole blocks before the current one plus the sweeps into it, capped at the
                    // total: block 3, sweep 250 and 1000 sweeps a block give 3250, or 27 % of
                    // 12000.
                    const std::int64_t done =
                        std::min<std::int64_t>(static_cast<std::int64_t>(position->block) * run.sweeps + position->sweep,
                                               sweepsPerPoint);
                    // A point with no sweeps at all counts as done, which avoids dividing by 0.
                    const double share = sweepsPerPoint > 0 ? static_cast<double>(done) / sweepsPerPoint : 1.0;
                    // The small addend keeps rounding from losing a percent: 29 of 100 sweeps
                    // gives 0.29 * 100 = 28.999999999999996, which floor alone would show as 28.
                    out << done << " of " << sweepsPerPoint << " sweeps ("
                        << static_cast<int>(std::floor(share * 100 + 1e-9)) << " %)";
                    fractions.emplace_back(j, share);
                }
                out << " at its last checkpoint, " << age(at - modified) << " ago\n";
            } catch (const files::FileError& refusal) {
                // One unreadable checkpoint does not end the report; its point simply adds no
                // share to the work done.
                out << "its checkpoint cannot be read: " << refusal.what() << "\n";
            }
        }
    }

    // The last argument is at least 1 even when no running point was found, as before the first
    // checkpoint.
    TimeLeft left(costs, 0, std::max<std::size_t>(running_points, 1));
    // Bounded by `points`, the length of `costs`, in case the temporary holds more rows than the
    // record has points.
    for (std::size_t j = 0; j < std::min(rows, points); ++j) left.finished(j);
    for (const auto& [j, share] : fractions) left.progress(j, share);
    std::optional<double> secondsLeft;
    const auto began = madeAt(partial);
    if (began) {
        // An interrupted run's clock stops at its last change, so the time since then does not
        // slow the rate. The bound by *began keeps the span from being negative.
        const double until = running ? at : std::max(lastChange, *began);
        // With no time elapsed there is no rate, so secondsLeft stays empty and the line says that
        // there is no estimate.
        if (until > *began) secondsLeft = left.seconds(until - *began);
    }
    out << ProgressBar::line(std::min(rows, points), points, left.shareDone(), secondsLeft);
    if (!secondsLeft && rows < points) out << ", no estimate of the time left yet";
    out << (running || rows >= points ? "" : " (of running, once it goes on)") << "\n";
    // Printed only for an interrupted run with points still to do, where the age hints at when it
    // stopped.
    if (!running && rows < points && lastChange > 0)
        out << "last change to its files: " << age(at - lastChange) << " ago\n";
    return cli::ExitStatus::Done;
}

}  // namespace

// Runs in two guarded stages, the arguments first and then the report, so that a usage error or a
// request for help returns before any file is looked at.
int statusCommand(const std::vector<std::string>& arguments) {
    const std::string command = "ising-batch status";
    std::vector<std::string> names;
    bool help = false;
    const int read = cli::guarded(command, std::cerr, [&] {
        cli::CommandLine line;
        line.arguments([&](const std::string& name) { names.push_back(name); });
        help = line.parse(arguments);
        // Help wins over the check of names, so asking for it works with no FILE or with several.
        if (!help && names.size() != 1)
            throw cli::UsageError(names.empty() ? "no file given (the --output FILE of a run)"
                                                : "one file only ('" + names[1] + "' is a second)");
        // An empty name or "-" names no file that a run's temporary could lie beside.
        if (!help && (names.front().empty() || names.front() == "-"))
            throw cli::UsageError("'" + names.front() + "': expected the --output FILE of a run");
        return cli::ExitStatus::Done;
    });
    // Anything but 0 is the exit status of a failed parse, already settled by guarded.
    if (read != 0) return read;
    if (help) return static_cast<int>(cli::printHelp(statusHelp(), command, std::cout, std::cerr));
    return cli::guarded(command, std::cerr, [&] {
        // The report is gathered first and printed in one go: if status throws halfway, standard
        // output gets no half report.
        std::ostringstream text;
        const cli::ExitStatus done = status(names.front(), text);
        std::cout << text.str() << std::flush;
        return done;
    });
}

}  // namespace ising::batch::run
