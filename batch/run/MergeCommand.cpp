/*
 * Joins the outputs of a split run into one output in point order, and on request their series
 * files too. mergeCommand parses the arguments, reads each file's run record into a ShardFile,
 * then has checkShards verify the files against their records and against one another before any
 * output is opened. The rows are read a second time when they are written, through the same
 * ShardReader checks, so a file altered between the two passes is still noticed. Row r of shard k
 * of M is point r * M + k; the checks, the gap messages and both merging loops rest on this rule.
 * Refused files and incomplete sets are told apart by exception type, which decides the exit
 * status.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "batch/cli/CommandLine.h"
#include "batch/files/SeriesFile.h"
#include "batch/files/AtomicFile.h"
#include "batch/files/Digest.h"
#include "batch/files/PosixIo.h"
#include "batch/files/ResultColumns.h"
#include "batch/files/ResultTable.h"
#include "batch/files/RunRecord.h"
#include "batch/files/SameFile.h"
#include "batch/files/SeriesStore.h"
#include "batch/run/Commands.h"
#include "batch/run/Points.h"

namespace ising::batch::run {

using files::Digest;
using files::FileTarget;
using files::followLinks;
using files::joined;
using files::parseRecord;
using files::readFileStart;
using files::recordPath;
using files::settingDifferences;
using files::LineReader;
using files::MaxPoints;
using files::RecordLimit;
using files::RunRecord;

namespace {

// Files that cannot be merged: exit status 2.
using MergeRefused = cli::Refusal;

// Points missing or doubled: exit status 1.
class MergeIncomplete : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string mergeHelp() {
    return R"(ising-batch merge: the shards of one run as the whole run's output.

Usage:
  ising-batch merge FILE... [--output FILE] [--series FILE.h5]

Each FILE is the output of `ising-batch ... --seed S --shard K/M --output FILE`
with its run record FILE.run beside it. The files must come from the same command
line (same options, seed and M), and together hold every point once; the rows are
written in point order, byte for byte what the run without --shard writes.
--output FILE (or --output=FILE) writes to FILE, which appears only once complete;
without it, or with -, to standard output.

Shards run with --series have their series files named in their run records;
--series FILE.h5 joins them, checked like the rows, into FILE.h5: byte for byte
the series file of the run without --shard.

Exit status: 0 done, 1 points missing or doubled (or the merge failed), 2 the
command line or the files were refused.
)";
}

// What readShard learns of one input. Once it returns, the record has its rows, digest, shard and
// points settings, shard.index is below shard.count, and the recorded rows are no more than the
// shard's share, so later code dereferences these optionals without asking again.
struct ShardFile {
    std::string name;  // as given
    std::string path;  // after following links
    std::string recordName;
    RunRecord record;
    Shard shard;
    std::size_t points = 0;  // of the whole run
    std::string seriesPath;  // its series file, when it has one
};

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Accepts plain decimal digits up to 4294967295, with no sign or spaces. The limit of 10 digits
// keeps std::stoull from overflowing and throwing; a 10-digit number such as 4294967296 gets past
// it and is turned away by the comparison below.
std::optional<std::uint32_t> wholeNumber(const std::string& text) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const auto value = std::stoull(text);
    if (value > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// "1, 5, 9, 13, 17, ... (250 in all)": the indices first + k * stride, k < count.
std::string indexList(std::size_t first, std::size_t stride, std::size_t count) {
    // Up to five indices are written out; the total is added only when some were left off. A count
    // of 0 gives an empty string.
    constexpr std::size_t shown = 5;
    std::string text;
    for (std::size_t k = 0; k < count && k < shown; ++k) text += (k ? ", " : "") + std::to_string(first + k * stride);
    if (count > shown) text += ", ... (" + std::to_string(count) + " in all)";
    return text;
}

// Reads a shard's run record and checks its file against it: the digest, and a
// header followed by the shard's rows in order.
ShardFile readShard(const std::string& name) {
    ShardFile file;
    file.name = name;
    FileTarget target;
    try {
        target = followLinks(name);
    } catch (const files::FileError& refusal) {
        throw MergeRefused(refusal.what());
    }
    if (!target.exists) throw MergeRefused(quoted(name) + " does not exist");
    if (!S_ISREG(target.mode)) throw MergeRefused(quoted(name) + " is not a regular file");
    file.path = target.path;
    file.recordName = recordPath(target);
    std::optional<std::string> text;
    try {
        text = readFileStart(file.recordName, RecordLimit);
    } catch (const files::FileError& refusal) {
        throw MergeRefused(refusal.what());
    }
    // A missing record is told apart from one that cannot be read, which has thrown above: here
    // the likely cause is a file written without --shard, and the message says so.
    if (!text)
        throw MergeRefused(quoted(name) + " has no run record " + quoted(file.recordName) +
                           " beside it: only files written with --shard and --output can be merged");
    const auto record = parseRecord(*text);
    // Without the row count and the digest there is nothing to check the file against, and without
    // the two settings its place in the run is unknown.
    if (!record || !record->rows || !record->digest || !record->settings.count("shard") ||
        !record->settings.count("points"))
        throw MergeRefused(quoted(file.recordName) + " is not the run record of a finished shard");
    if (const std::string why = files::formatMismatch(*record, quoted(name)); !why.empty())
        throw MergeRefused(why + ": run that shard again with this program");
    file.record = *record;
    const std::string& shard = record->settings.at("shard");
    const auto slash = shard.find('/');
    const std::uint32_t k = wholeNumber(shard.substr(0, slash)).value_or(0);
    // For "1/4" this gives k = 1 and m = 4. Without a slash, or with a count that is no number, m
    // is 0, so the test k >= m below refuses the record whatever k is.
    const std::uint32_t m = slash == std::string::npos ? 0 : wholeNumber(shard.substr(slash + 1)).value_or(0);
    // An unreadable number of points becomes one more than the maximum, so that the range check
    // refuses it together with numbers that are too large.
    const std::uint32_t points = wholeNumber(record->settings.at("points")).value_or(MaxPoints + 1);
    // More rows than the shard's share are refused here. Fewer are let through: checkShards
    // reports them as missing points, with another exit status.
    if (k >= m || points > MaxPoints || *record->rows > Shard{k, m}.pointsOf(points))
        throw MergeRefused(quoted(file.recordName) + " is not the run record of a finished shard");
    file.shard = {k, m};
    file.points = points;
    if (record->seriesFile) {
        if (!record->seriesDigest) throw MergeRefused(quoted(file.recordName) + " is not the run record of a finished shard");
        const std::string& series = *record->seriesFile;
        // A relative name in the record is taken from the folder of the shard's file after
        // following links, not from the current directory, so the merge can be run from elsewhere.
        file.seriesPath = series.empty() || series[0] == '/' ? series : target.folder + series;
    }
    return file;
}

// Reads a shard's file line by line, checking every line against the record as it goes.
class ShardReader {
public:
    // Keeps a reference to `file`, which must outlive the reader. The calls have to come in file
    // order, header(), then row() for each row, then finish(), because the digest is built up from
    // the lines as they are read.
    ShardReader(const ShardFile& file, std::size_t chunk) : file_(file) {
        fd_ = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw MergeRefused("cannot read " + quoted(file.name));
        reader_.emplace(fd_, quoted(file.name), chunk);
    }
    ~ShardReader() { ::close(fd_); }
    ShardReader(const ShardReader&) = delete;
    ShardReader& operator=(const ShardReader&) = delete;

    const std::string& header() {
        if (!next(header_)) throw changed();
        return header_;
    }

    // The next row, which must be that of point `index`.
    const std::string& row(std::size_t index) {
        // Running out of lines and finding another point's row are the same failure: the record
        // promised this row at this place.
        if (!next(line_) || files::pointIndexOf(line_) != index) throw changed();
        return line_;
    }

    // After the last row: the file ends here and its digest is the recorded one.
    void finish() {
        // Three ways to differ from the record: a further line, bytes left over that did not make
        // up a line, or other content under the same point indices. The digest can be compared
        // only now, when the whole file has gone through it.
        if (next(line_) || reader_->unread() > 0 || digest_.text() != *file_.record.digest) throw changed();
    }

private:
    bool next(std::string& line) {
        if (!reader_->next(line)) return false;
        // What text tools change in a whole file, to name it if the file no longer matches.
        if (lines_++ == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0) byteOrderMark_ = true;
        if (!line.empty() && line.back() == '\r') crLf_ = true;
        // The reader hands out lines without their newline, so it is added back for the digest to
        // cover the bytes of the file. A carriage return is still part of the line and is digested
        // with it, which makes a converted file fail.
        digest_.add(line);
        digest_.add("\n");
        return true;
    }
    // Builds the exception without throwing it. The byte-order mark and CR LF flags reflect the
    // lines read so far, so the hint can be given even when the very first row fails.
    MergeRefused changed() const {
        std::string how;
        if (byteOrderMark_) how = "it begins with a byte-order mark";
        if (crLf_) how += std::string(how.empty() ? "its" : " and its") + " lines end in CR LF";
        if (!how.empty())
            how = " (" + how + ", which this program never writes: a tool that converts text, an editor or a " +
                  "transfer, changed it; its bytes as the run wrote them are needed, e.g. converted back with " +
                  "dos2unix)";
        return MergeRefused(quoted(file_.name) + " has changed since its run: it no longer matches " +
                            quoted(file_.recordName) + how);
    }

    const ShardFile& file_;
    int fd_ = -1;
    // Optional because it can be built only once the constructor has opened the descriptor.
    std::optional<LineReader> reader_;
    Digest digest_;
    std::string header_, line_;
    std::size_t lines_ = 0;
    bool byteOrderMark_ = false, crLf_ = false;
};

// Every row's point checked as plot and fss check it (a record vouches for the
// bytes, not for what they say). A shard written as a table has no CSV to read.
void checkRows(const ShardFile& file) {
    // The setting is absent when the record does not name a format; the file is then read as CSV.
    const auto format = file.record.settings.find("--format");
    if (format != file.record.settings.end() && format->second == "table") return;
    try {
        std::ifstream in = files::openResultFile(file.path);
        files::ResultReader reader(in);
        const files::IdentityColumns identity(reader);
        while (reader.next()) identity.of(reader);
    } catch (const files::ResultFileError& refusal) {
        throw MergeRefused(quoted(file.name) + ": " + refusal.what());
    }
}

// Every file checked against its record, the records against one another, every
// point there once.
void checkShards(const std::vector<ShardFile>& files) {
    // `files` must not be empty: the first file is the yardstick for the others, and is compared
    // with itself as well, which changes nothing.
    const ShardFile& first = files.front();
    // The header is copied, since the reader that owns it is a temporary gone at the end of this
    // statement.
    const std::string header = ShardReader(first, 1 << 12).header();
    for (const ShardFile& file : files) {
        // The shard and the series file name are expected to differ between shards and are left
        // out. What matters of them is compared separately below: the number of shards, and
        // whether there is a series file at all.
        const auto differences = settingDifferences(file.record.settings, first.record.settings,
                                                    "in " + quoted(file.name), "in " + quoted(first.name),
                                                    {"shard", "--series"});
        if (!differences.empty())
            throw MergeRefused(quoted(file.name) + " and " + quoted(first.name) +
                               " come from different command lines: " + joined(differences));
        if (file.seriesPath.empty() != first.seriesPath.empty())
            throw MergeRefused(quoted((file.seriesPath.empty() ? first : file).name) + " has a series file but " +
                               quoted((file.seriesPath.empty() ? file : first).name) + " has none");
        if (file.shard.count != first.shard.count)
            throw MergeRefused(quoted(file.name) + " is shard " + file.record.settings.at("shard") + " but " +
                               quoted(first.name) + " is shard " + first.record.settings.at("shard") +
                               ": shards of different splits");
        // Each file against its own record first: a file changed since its run (even
        // in every line end) is reported as changed, not as of other columns.
        ShardReader reader(file, 1 << 16);
        const std::string ownHeader = reader.header();
        // Shard 1/4 must hold points 1, 5, 9 and so on, as many as its record counts.
        for (std::uint64_t r = 0; r < *file.record.rows; ++r) reader.row(file.shard.index + r * file.shard.count);
        reader.finish();
        // Done after finish(), so that text which fails to parse here is what the run itself
        // recorded, not the result of a later change.
        checkRows(file);
        if (ownHeader != header)
            throw MergeRefused(quoted(file.name) + " has other columns than " + quoted(first.name) +
                               " (written by another version of the program?)");
    }

    const std::size_t points = first.points;
    const std::uint32_t count = first.shard.count;
    // Keyed by shard index, so a second file for the same shard shows up as a failed insertion,
    // and the entry already there names the earlier file.
    std::map<std::uint32_t, const ShardFile*> byShard;
    for (const ShardFile& file : files) {
        const auto [earlier, added] = byShard.emplace(file.shard.index, &file);
        if (!added)
            throw MergeIncomplete(
                "points " + indexList(file.shard.index, count, file.shard.pointsOf(points)) + " are doubled: " +
                quoted(earlier->second->name) + " and " + quoted(file.name) + " are both shard " +
                file.record.settings.at("shard"));
    }
    std::vector<std::string> gaps;
    // With fewer points than shards the last shards have nothing to do: of 3 points split 5 ways,
    // shards 3 and 4 need not be given.
    for (std::uint32_t k = 0; k < count && k < points; ++k) {
        const Shard shard{k, count};
        const std::size_t expected = shard.pointsOf(points);
        const auto found = byShard.find(k);
        const std::string name = "shard " + std::to_string(k) + "/" + std::to_string(count);
        if (found == byShard.end()) {
            gaps.push_back(indexList(k, count, expected) + " (" + name + ": no file given)");
            continue;
        }
        const std::size_t rows = *found->second->record.rows;
        // The missing points follow the rows that are there. Of 10 points split 4 ways, shard 1
        // has points 1, 5 and 9; after 1 row the list starts at 1 + 1 * 4 = 5 and names 5 and 9.
        if (rows < expected)
            gaps.push_back(indexList(k + rows * count, count, expected - rows) + " (" + quoted(found->second->name) +
                           ", " + name + ", ends after " + std::to_string(rows) + " of its " +
                           std::to_string(expected) + " points: its run failed)");
    }
    // Thrown after the loop, so one message names the gaps of all the shards.
    if (!gaps.empty()) throw MergeIncomplete("points missing: " + joined(gaps));
}

// Merging into one of the files merged, or into one's run record or series, would
// replace it, and the set could not be merged again.
void refuseOwnInput(const std::optional<std::string>& output, const std::optional<std::string>& series,
                    const std::vector<ShardFile>& shards) {
    // Inputs and outputs are registered together and compared in a single call. The quoted
    // descriptions are the words by which a clash is reported.
    files::CommandFiles named;
    for (const ShardFile& shard : shards) {
        named.reads(shard.path, quoted(shard.name) + ", one of the files to merge");
        named.reads(shard.recordName, quoted(shard.recordName) + ", the run record of " + quoted(shard.name));
        if (!shard.seriesPath.empty())
            named.reads(shard.seriesPath, quoted(shard.seriesPath) + ", the series file of " + quoted(shard.name));
    }
    if (output) named.writes(*output, "--output");
    if (series) named.writes(*series, "--series");
    try {
        named.refuseSameFiles();
    } catch (const files::FileError& refusal) {
        throw MergeRefused(refusal.what());
    }
}

// Writes the header and the rows in point order: row r of shard k is point r*M+k.
void writeMerged(const std::vector<ShardFile>& files, const std::function<void(std::string_view)>& emit) {
    const std::size_t points = files.front().points;
    const std::uint32_t count = files.front().shard.count;
    // One reader per shard, all open at once: raise the soft limit on open files
    // as far as allowed, and keep each reader's buffer small when there are many.
    rlimit limit{};
    // A failure to raise the limit is not reported here; if descriptors then run out, opening a
    // shard fails with its own message.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const std::size_t chunk = files.size() > 16 ? 1 << 12 : 1 << 16;
    // One slot per shard that has points. checkShards has made sure that each slot gets a file, so
    // the loops below use the readers without a null check; files of shards beyond the points are
    // left out.
    std::vector<std::unique_ptr<ShardReader>> readers(std::min<std::size_t>(count, points));
    for (const ShardFile& file : files)
        if (file.shard.index < readers.size()) readers[file.shard.index] = std::make_unique<ShardReader>(file, chunk);
    std::string text;
    // Assigned, not appended: each reader has to move past its header before its rows can be read,
    // but the output gets one header, and checkShards found them equal.
    for (auto& reader : readers) text = reader->header() + "\n";
    for (std::size_t index = 0; index < points; ++index) {
        // With 4 shards, point 9 is in shard 9 % 4 = 1, as its third row. The readers advance in
        // turn, each strictly forwards, so no shard is held in memory whole.
        text += readers[index % count]->row(index);
        text += '\n';
        // Rows are gathered into pieces of about 64 KiB to keep the number of writes down; the
        // rest goes out after the loop.
        if (text.size() >= (1 << 16)) {
            emit(text);
            text.clear();
        }
    }
    emit(text);
    // Comes after the last row is emitted, so a late mismatch cannot take back what went to
    // standard output. With --output the exception arrives before the commit.
    for (auto& reader : readers) reader->finish();
}

// Opens a shard's series file once its bytes are those its record vouches for and
// it holds the shard's points in order.
std::unique_ptr<files::SeriesReader> openSeries(const ShardFile& file) {
    const auto changed = [&] {
        return MergeRefused(quoted(file.seriesPath) + " has changed since its run: it no longer matches " +
                            quoted(file.recordName));
    };
    std::unique_ptr<files::SeriesReader> reader;
    try {
        // The digest is compared before the file is opened as a series file, so a changed file is
        // reported as changed and not by whatever parsing it would run into.
        if (files::fileDigest(file.seriesPath) != *file.record.seriesDigest) throw changed();
        reader = std::make_unique<files::SeriesReader>(file.seriesPath);
    } catch (const files::FileError& refusal) {
        throw MergeRefused(refusal.what());
    }
    const auto& points = reader->points();
    // The number of points is compared first, which keeps the loop within the rows the record
    // vouches for.
    if (points.size() != *file.record.rows) throw changed();
    for (std::size_t r = 0; r < points.size(); ++r)
        if (points[r] != file.shard.pointIndex(r)) throw changed();
    return reader;
}

// Joins the shards' series files into `output`, points in order.
void mergeSeries(const std::vector<ShardFile>& files, const std::string& output) {
    const std::size_t points = files.front().points;
    const std::uint32_t count = files.front().shard.count;
    std::vector<std::unique_ptr<files::SeriesReader>> readers(std::min<std::size_t>(count, points));
    for (const ShardFile& file : files)
        if (file.shard.index < readers.size()) readers[file.shard.index] = openSeries(file);
    // The records were compared without the series settings, so the series files are also held
    // against one another by what they say of their own run.
    for (const auto& reader : readers)
        if (reader->run().commandLine != readers.front()->run().commandLine ||
            reader->run().runSeed != readers.front()->run().runSeed ||
            reader->run().format != readers.front()->run().format)
            throw MergeRefused("the shards' series files come from different command lines");
    std::optional<files::SeriesStore> store;
    try {
        // Opened after the shards' series files have passed their checks, so a mismatch there is
        // refused before the output is touched.
        store.emplace(output, 0, 1);
    } catch (const files::FileError& refusal) {
        throw MergeRefused("--series '" + output + "': " + refusal.what());
    }
    store->removeOnEndingSignals();
    // The first shard's run description serves for the whole, as the loop above found the command
    // line, seed and format equal in all.
    store->write(readers.front()->run(), [&](files::SeriesWriter& writer) {
        for (std::size_t index = 0; index < points; ++index) {
            const files::SeriesReader& reader = *readers[index % count];
            const files::SeriesPoint info = reader.point(index);
            // The writer asks for the discarded sweeps first, then the kept ones.
            std::uint64_t first = 0;
            writer.add(info, [&](std::int64_t* e, std::int64_t* m, double* f, std::size_t n) {
                // Without Fourier power in the shard's file the reader is given a null pointer in
                // place of the buffer.
                double* const power = reader.holdsFourierPower() ? f : nullptr;
                // `first` counts sweeps from the start of the point across calls. With 100
                // discarded, a call at 100 reads kept sweep 0. The source is chosen by where a
                // block starts, so a block must not run across that border.
                if (first < info.discarded)
                    reader.readDiscarded(index, first, n, e, m, power);
                else
                    reader.read(index, first - info.discarded, n, e, m, power);
                first += n;
            });
        }
    });
    store->commit();
    store->removeSideFiles();
}

}  // namespace

// Works in two guarded stages: the first parses the command line and returns its status on
// failure, the second reads, checks and merges. Help is answered in between, before any file is
// looked at.
int mergeCommand(const std::vector<std::string>& arguments) {
    const std::string command = "ising-batch merge";
    std::vector<std::string> names;
    std::optional<std::string> output, series;
    bool help = false;
    const int read = cli::guarded(command, std::cerr, [&] {
        cli::CommandLine line;
        line.value("--output",
                   [&](const std::string& o, const std::string& v) {
                       if (v.empty()) throw cli::UsageError(o + " '': the file name is empty");
                       // "-" leaves `output` unset, which is what selects standard output further
                       // down.
                       if (v != "-") output = v;
                   })
            .value("--series",
                   [&](const std::string& o, const std::string& v) {
                       if (v.empty() || v == "-") throw cli::UsageError(o + " '" + v + "': expected a file name");
                       series = v;
                   })
            .arguments([&](const std::string& name) { names.push_back(name); });
        help = line.parse(arguments);
        if (!help && names.empty()) throw cli::UsageError("no files given");
        return cli::ExitStatus::Done;
    });
    if (read != 0) return read;
    if (help) return static_cast<int>(cli::printHelp(mergeHelp(), command, std::cout, std::cerr));

    // Declared outside the guarded call, so it outlives the function passed there and is destroyed
    // when the command returns, committed or not.
    std::optional<files::AtomicOutputFile> file;
    return cli::guarded(command, std::cerr, [&] {
        std::vector<ShardFile> shards;
        for (const std::string& name : names) shards.push_back(readShard(name));
        // Looking at the first shard is enough: checkShards refuses a set in which some shards
        // have a series file and others do not.
        if (series && shards.front().seriesPath.empty())
            throw MergeRefused("--series '" + *series + "': the shards have no series files (run them with --series)");
        // Has to come before the output is opened and before writeMerged, which relies on a
        // complete set with equal headers.
        checkShards(shards);
        refuseOwnInput(output, series, shards);
        if (series)
            if (const std::string why = files::seriesNameProblem(*series); !why.empty())
                throw cli::UsageError("--series '" + *series + "': " + why);
        if (output) {
            try {
                file.emplace(*output, files::AtomicOutputFile::Leftover::Discard, "", false);
            } catch (const files::FileError& refusal) {
                throw MergeRefused("--output '" + *output + "': " + refusal.what());
            }
        }
        writeMerged(shards, [&](std::string_view text) {
            if (file)
                file->write(text);
            else
                files::writeFully(STDOUT_FILENO, text, "standard output");
        });
        // The series file is finished before the rows are committed, so a failure in it keeps the
        // --output file from appearing. Rows sent to standard output are already out by then.
        if (series) mergeSeries(shards, *series);
        if (file) file->commit();
        return cli::ExitStatus::Done;
    });
}

}  // namespace ising::batch::run
