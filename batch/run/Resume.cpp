/*
 * Lets a run go on from what an interrupted one left, or refuses with a usage error that says why.
 * resolveLeftovers must come first, since it may switch options.resume on and replace the settings
 * and points that the record and the checkpoints' identity are made from. openOutput then checks
 * the kept lines and returns their count, header included. From that count openCheckpoints works
 * out which points are pending, and openSeries needs both the count and the checkpoints found. All
 * of this rests on rows standing in point order: row r of a shard, from 0, is point index + r ×
 * count.
 */
#include "batch/run/Resume.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <iostream>

#include "batch/cli/CommandLine.h"
#include "batch/files/Checkpoint.h"
#include "batch/files/ResultColumns.h"
#include "batch/files/RunRecord.h"
#include "batch/simulation/PointRun.h"
#include "batch/run/SeriesOutput.h"

namespace ising::batch::run {

namespace {

// The run record and the checkpoints' identity both take the shard's text from here, so they agree
// on how it is written.
std::optional<std::string> shardText(const RunOptions& options) {
    return options.shard ? std::optional<std::string>(options.shard->text()) : std::nullopt;
}

}  // namespace

// Without --seed there is no record, and resolveLeftovers counts that as a difference from an
// interrupted run that has one. The text comes from options.settings, so equal lists must be
// adopted before this is called.
std::string runRecordOf(const RunOptions& options) {
    if (!options.seed) return "";
    return files::recordText(options.settings, options.points.size(), shardText(options));
}

namespace {

// What a left-over file's name says, for messages: '.FILE.partial'.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Whether a left-over file or folder is at `path` (not following a link there).
bool leftAt(const std::string& path) {
    // lstat looks at the link itself, so a link that leads nowhere still counts as something left.
    // A failure of the call for any reason reads as nothing there.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

// Asks for a shared lock without waiting; being refused with EWOULDBLOCK means that another open
// file holds an exclusive one. The answer holds for the moment of the call: a run may take or drop
// its lock right after. A shared lock gained here ends with the close.
bool heldByARun(const std::string& path) {
    // O_NOFOLLOW refuses a link at the path's end, and O_NONBLOCK keeps the open from hanging on a
    // pipe that nobody writes to.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // The order matters: the lock is tried on a regular file only, and errno is read right after
    // flock, before close could change it.
    const bool held = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) != 0 &&
                      errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Writes the record's settings out as a command line again and parses it, so that the points come
// from the same code as those of a typed one. None when the parser refuses the settings.
std::optional<RunOptions> optionsOfRecord(const files::RunRecord& record, const std::string& output) {
    std::vector<std::string> arguments{"--repeated-points", "--output=" + output};
    for (const auto& [key, value] : record.settings) {
        // "points" is a count the record keeps and not an option.
        if (key == "points" || key == "--series" || key == "--series-discarded") continue;
        // The shard's key is stored without dashes and gets them here. The other keys are passed
        // on as they stand: "--sizes" with the value "8,16" becomes "--sizes=8,16".
        if (key == "shard")
            arguments.push_back("--shard=" + value);
        else
            arguments.push_back(key + "=" + value);
    }
    try {
        return parseRunOptions(arguments);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// The options that give the points' sizes, temperatures and fields.
bool isPointList(const std::string& option) {
    // The single and the plural form both count, since either may give the same values.
    for (const char* name : {"--size", "--sizes", "--temperature", "--temperatures", "--field", "--fields"})
        if (option == name) return true;
    return false;
}

// Lists of the same values written otherwise (2.20:2.34:0.020 for 2.2:2.34:0.02, or
// --temperature 2.2 for --temperatures 2.2) are the same run: when every other
// setting agrees and the points are the same values in the same order, this run
// takes the interrupted run's texts and points, so that its record, its
// checkpoints' identity and its rows are those of the run it goes on with.
void adoptEqualLists(RunOptions& options, const files::RunRecord& theirs) {
    // Compares what is left once the point lists are taken out. "points" and "shard" go from their
    // side too, because options.settings does not carry them; a different shard is found later,
    // when the records are compared.
    std::map<std::string, std::string> ours, others;
    for (const auto& [key, value] : options.settings)
        if (!isPointList(key)) ours[key] = value;
    for (const auto& [key, value] : theirs.settings)
        if (!isPointList(key) && key != "points" && key != "shard") others[key] = value;
    if (ours != others || !options.output) return;
    const auto before = optionsOfRecord(theirs, *options.output);
    // The counts must agree before the loop, which reads both grids at the same index.
    if (!before || before->points.size() != options.points.size()) return;
    for (std::size_t i = 0; i < options.points.size(); ++i) {
        // The numbers must be exactly equal, and at the same index, because rows and checkpoints
        // are known by that index. 2.20 and 2.2 parse to one value and pass; 2.2 and 2.21 do not.
        const auto a = options.points[i], b = before->points[i];
        if (a.size != b.size || a.temperature != b.temperature || a.field != b.field) return;
    }
    // This run's list options go first, all of them: if it had --temperature and the other
    // --temperatures, both would otherwise stand in the settings and the records would still
    // differ.
    for (auto at = options.settings.begin(); at != options.settings.end();)
        at = isPointList(at->first) ? options.settings.erase(at) : std::next(at);
    for (const auto& [key, value] : theirs.settings)
        if (isPointList(key)) options.settings[key] = value;
    // The grid goes along with the settings, because a table prints a point's temperatureText and
    // fieldText: new rows then write them as the kept ones do.
    options.points = before->points;
}

}  // namespace

// Made from the settings' text and not from the parsed values, so the same lists written otherwise
// can give another identity unless adoptEqualLists has run before.
std::uint64_t checkpointIdentityOf(const std::map<std::string, std::string>& settings, std::size_t points,
                                   const std::optional<std::string>& shard) {
    return files::runIdentity(files::settingsText(settings, points, shard));
}

namespace {

// With --resume: the interrupted run's texts of lists of the same values.
void takeUpEqualLists(RunOptions& options) {
    // An attempt that refuses nothing: with no record, a damaged one, another format or a live run
    // on the file, the options stay as they are and openOutput judges the leftover.
    if (!options.output) return;
    try {
        const files::FileTarget target = files::outputTarget(*options.output);
        if (heldByARun(files::partialPath(target))) return;
        const auto found = files::readFileStart(files::partialRecordPath(target), files::LedgerRecordLimit);
        if (!found || !files::isRunRecord(*found)) return;
        const auto theirs = files::parseRecord(*found, true);
        if (theirs && files::formatMismatch(*theirs, "it").empty()) adoptEqualLists(options, *theirs);
    } catch (const files::FileError&) {
        // openOutput names what is wrong.
    }
}

}  // namespace

// Decides for a run given neither --resume nor --restart: the same command line as the interrupted
// run's switches resume on, another one is a usage error, and no leftover changes nothing. Returns
// true only when it switched resume on itself, so false does not mean that options.resume is
// unset.
bool resolveLeftovers(RunOptions& options) {
    if (options.resume) takeUpEqualLists(options);
    if (options.resume || options.restart) return false;
    const char* restart = "; give --restart to discard it and start afresh";
    bool goesOn = false;
    if (options.output) {
        std::optional<files::FileTarget> target;
        try {
            target = files::outputTarget(*options.output);
        } catch (const files::FileError&) {
            return false;  // openOutput names what is wrong with it
        }
        const std::string partial = files::partialPath(*target);
        std::optional<std::string> found;
        try {
            // A partial file held by a live run is not taken for an interrupted one: found stays
            // empty and nothing is decided about it here.
            if (!heldByARun(partial)) found = files::readFileStart(files::partialRecordPath(*target), files::LedgerRecordLimit);
        } catch (const files::FileError&) {
            // Something that is no record is there: openOutput refuses it.
        }
        // A partial file without a record passes by; openOutput then discards its rows and says
        // so.
        if (found && files::isRunRecord(*found)) {
            const std::string here = "--output '" + *options.output + "': an interrupted run is kept in " +
                                     quoted(partial);
            const auto theirs = files::parseRecord(*found, true);
            if (!theirs) throw cli::UsageError(here + ", its run record damaged" + restart);
            if (const std::string why = files::formatMismatch(*theirs, "it"); !why.empty())
                throw cli::UsageError(here + ": " + why + restart);
            // Must come before runRecordOf, or lists of the same values written otherwise would
            // show up as differences.
            adoptEqualLists(options, *theirs);
            const std::string ours = runRecordOf(options);
            const auto differences =
                ours.empty() ? std::vector<std::string>{"it has --seed, this run none"}
                             : files::settingDifferences(theirs->settings, files::parseRecord(ours)->settings,
                                                         "in the interrupted run", "here");
            if (!differences.empty())
                throw cli::UsageError(here + " with another command line (" + files::joined(differences) +
                                      "): give its command line to go on with it" + restart);
            std::cerr << "ising-batch: going on from the interrupted run in " << quoted(partial)
                      << " (the same command line; --restart starts afresh instead)\n";
            // Set after the checks above have passed, so a refusal leaves resume unset.
            options.resume = goesOn = true;
        }
    }
    // Skipped when the output's run has just been taken up, as its series goes on with it.
    // Otherwise a left-over series has no run to go on with here, and the user must choose.
    if (options.series && !options.resume) {
        try {
            const files::FileTarget series = files::outputTarget(*options.series);
            if (heldByARun(files::partialPath(series))) return goesOn;  // openSeries says so
            // Either of the two is enough to refuse: the partial series file or the folder beside
            // it.
            for (const std::string& left : {files::partialPath(series), files::sideFolderPath(series)})
                if (leftAt(left))
                    throw cli::UsageError("--series '" + *options.series + "': " + quoted(left) +
                                          " holds the series of an interrupted run; go on with that run (its "
                                          "--output and the same command line)" + restart);
        } catch (const files::FileError&) {
            // openSeries names what is wrong with the name.
        }
    }
    return goesOn;
}

// Returns the number of lines kept, the header included, or 0 for a fresh start. The leftover is
// kept or discarded as the file is opened, so options.resume must be settled by then.
std::size_t openOutput(const RunOptions& options, const Report& report, std::optional<files::AtomicOutputFile>& file) {
    const std::string record = runRecordOf(options);
    try {
        file.emplace(*options.output,
                     options.resume ? files::AtomicOutputFile::Leftover::Keep
                                    : files::AtomicOutputFile::Leftover::Discard,
                     record, options.shard.has_value());
    } catch (const files::FileError& refusal) {
        throw cli::UsageError("--output '" + *options.output + "': " + refusal.what());
    }
    const std::string partial = "'" + file->temporaryPath() + "'";
    // With nothing left over, --resume starts from the beginning and is no error.
    if (!file->foundLeftover()) return 0;
    if (!options.resume) {
        if (file->leftoverSize() > 0)
            std::cerr << "ising-batch: the rows that an unfinished run left in " << partial
                      << " are discarded (--resume goes on with them)\n";
        return 0;
    }
    const auto& found = file->leftoverRecord();
    if (!found)
        throw cli::UsageError("--resume: " + partial +
                         " has no run record beside it, so the run that left it had no --seed: nothing to resume "
                         "(without --resume the run starts afresh)");
    const auto theirs = files::parseRecord(*found, true);
    if (!theirs) throw cli::UsageError("--resume: the run record beside " + partial + " is damaged");
    if (const std::string why = files::formatMismatch(*theirs, "the interrupted run in " + partial); !why.empty())
        throw cli::UsageError("--resume: " + why + " (without --resume the run starts afresh)");
    const auto differences =
        files::settingDifferences(theirs->settings, files::parseRecord(record)->settings, "in the interrupted run", "here");
    if (!differences.empty())
        throw cli::UsageError("--resume: the interrupted run in " + partial + " had another command line: " +
                         files::joined(differences));

    const Shard shard = options.shard.value_or(Shard{});
    const std::size_t points = shard.pointsOf(options.points.size());
    const std::string header = report.header();
    try {
        return file->resume(theirs->lines, [&](std::string_view line, std::size_t number) {
            const bool fits = number == 0 ? std::string(line) + "\n" == header
                                          : number <= points &&
                                                files::pointIndexOf(line) == shard.index + (number - 1) * shard.count;
            if (!fits)
                throw cli::UsageError("--resume: line " + std::to_string(number + 1) + " of " + partial +
                                      " is not one that this run writes (without --resume the run starts afresh)");
        });
    } catch (const files::LedgerMismatch& changed) {
        throw cli::UsageError("--resume: " + std::string(changed.what()) +
                              ": it has changed since (without --resume the run starts afresh)");
    }
}

void openSeries(const RunOptions& options, std::size_t lines, std::optional<files::SeriesStore>& series,
                const std::vector<files::SeriesStore::Checkpointed>& checkpointed) {
    try {
        // The function handed over refers to options, which must stay alive for as long as the
        // store may call it.
        series.emplace(
            *options.series, [&options](std::size_t index) { return seriesValues(options, index); }, options.seriesEvery);
    } catch (const files::FileError& refusal) {
        throw cli::UsageError("--series '" + *options.series + "': " + refusal.what());
    }
    // Takes the header off the count; 0 lines must not wrap, and a header alone also gives 0 rows.
    const std::size_t rows = lines > 0 ? lines - 1 : 0;
    // A checkpointed point may have part of a series although no row is written yet, so the old
    // series is dropped only when there are neither rows nor checkpoints.
    if (rows == 0 && checkpointed.empty()) {
        series->discard();
        return;
    }
    const Shard shard = options.shard.value_or(Shard{});
    try {
        series->keep(rows, [&](std::size_t r) { return shard.pointIndex(r); }, checkpointed);
    } catch (const files::FileError& missing) {
        throw cli::UsageError(std::string("--resume: ") + missing.what() + "; what the run left stays as it is (" +
                              (checkpointed.empty() ? "" : "a point whose checkpoint is removed runs again; ") +
                              "without --resume the run starts afresh)");
    }
}

namespace {

// What a run's checkpoints belong to: the options that shape its output, its
// points and its shard (not the program's version, which their files name apart).
std::uint64_t checkpointIdentity(const RunOptions& options) {
    return checkpointIdentityOf(options.settings, options.points.size(), shardText(options));
}

// The points still to run: those from the first row not written, of this shard.
std::function<bool(std::size_t)> pendingPoints(const RunOptions& options, std::size_t lines) {
    // Example: index 1, count 4 and 3 kept lines are the header and the rows of points 1 and 5, so
    // the first pending point is 1 + 2 × 4 = 9.
    const Shard shard = options.shard.value_or(Shard{});
    const std::size_t rows = lines > 0 ? lines - 1 : 0;
    const std::size_t firstPending = shard.index + rows * shard.count;
    const std::size_t points = options.points.size();
    // Captures copies, so the test stays valid after options changes or goes away.
    return [=](std::size_t index) {
        return index >= firstPending && index < points && index % shard.count == shard.index;
    };
}

}  // namespace

// Opens the checkpoint folder that belongs to the output and returns the pending points that have
// a checkpoint, in the form openSeries takes. Needs the file and the line count from openOutput.
std::vector<files::SeriesStore::Checkpointed> openCheckpoints(const RunOptions& options,
                                                              const files::AtomicOutputFile& file, std::size_t lines,
                                                              std::optional<Checkpoints>& checkpoints) {
    if (!options.seed) return {};
    try {
        checkpoints.emplace(files::checkpointFolderPath(file.target()), checkpointIdentity(options),
                            std::chrono::duration<double>(options.checkpointSeconds));
    } catch (const files::FileError& refusal) {
        throw cli::UsageError("--output '" + *options.output + "': " + refusal.what());
    }
    // A run that starts afresh must not take up the points of the one it replaces, so their
    // checkpoints go before any new one is written.
    if (!options.resume) {
        checkpoints->discard();
        return {};
    }
    // Points whose rows are written need no checkpoint; the rest may go on from one.
    std::vector<files::SeriesStore::Checkpointed> found;
    try {
        for (const std::size_t index : checkpoints->takeUp(pendingPoints(options, lines))) {
            const std::string name = files::checkpointPath(checkpoints->folder(), index);
            const std::string body = checkpoints->read(index).value_or("");
            files::SeriesStore::Checkpointed point;
            point.index = index;
            // A point can be finished and still pending: rows stand in point order, so its row may
            // have been waiting for an earlier point's.
            point.finished = simulation::finishedSummary(body, name).has_value();
            if (!point.finished) {
                const auto position = simulation::seriesPositionOf(body, name);
                // A missing position matters only with --series; without it the point can go on
                // all the same. Thrown inside the try, so the handler below adds the advice to
                // remove the file.
                if (options.series && !position)
                    throw files::CheckpointRefused("'" + name + "' is damaged: it says nothing of its point's series");
                if (position) point.bytes = position->bytes;
            }
            found.push_back(point);
        }
    } catch (const files::CheckpointRefused& refusal) {
        throw cli::UsageError(std::string("--resume: ") + refusal.what() +
                              " (remove it to run that point again; without --resume the run starts afresh)");
    }
    return found;
}

// Drops the checkpoints of points whose rows are already written; a fresh run had its old ones
// discarded in openCheckpoints. Belongs after openSeries, whose refusal tells the user that what
// the run left stays as it is.
void keepCheckpoints(const RunOptions& options, std::size_t lines, const Checkpoints& checkpoints) {
    if (options.resume) checkpoints.removeUnwanted(pendingPoints(options, lines));
}

}  // namespace ising::batch::run
