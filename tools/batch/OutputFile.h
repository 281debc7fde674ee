#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/batch/RunRecord.h"

namespace ising::batch {

// An output path that cannot be used; what() says why, without naming the option.
class OutputRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file that a path stands for: the path itself, or the file that a symbolic
// link there leads to (followed to its end; the file need not exist yet).
struct FileTarget {
    std::string path;    // the file itself
    std::string folder;  // its folder with a trailing '/', or empty for the working folder
    std::string name;
    bool exists = false;
    mode_t mode = 0;  // of an existing file
    uid_t owner = 0;
    gid_t group = 0;
};

// Follows symbolic links. Throws OutputRefused when the path cannot be looked at.
FileTarget followLinks(const std::string& path);

// The file that --output FILE replaces: refuses (OutputRefused) folders, devices,
// pipes and sockets, files this user may not write and read-only files.
FileTarget outputTarget(const std::string& path);

// The names of a run's files beside its FILE: the rows so far (.FILE.partial), the
// run record beside them (.FILE.partial.run) and a shard's run record (FILE.run).
// A name that would exceed 255 bytes is shortened the same way every time (part
// of FILE's name and a hash of all of it), so that --resume and merge find it.
std::string partialPath(const FileTarget& target);
std::string partialRecordPath(const FileTarget& target);
std::string recordPath(const FileTarget& target);

// The first `limit` bytes of a file; none when it does not exist. Does not follow
// a symbolic link. Throws OutputRefused when it cannot read.
std::optional<std::string> readFileStart(const std::string& path, std::size_t limit);

// Large enough for any run record this program writes.
inline constexpr std::size_t RecordLimit = 1 << 20;

// Writes all of `text` to descriptor `fd`; throws std::runtime_error naming `what`.
void writeFully(int fd, std::string_view text, const std::string& what);

// Reads a file line by line with a buffer of its own (memory stays bounded
// whatever the file's size). Throws std::runtime_error when it cannot read.
class LineReader {
public:
    // Reads `chunk` bytes at a time; `what` names the file in messages.
    LineReader(int fd, std::string what, std::size_t chunk = 1 << 16)
        : fd_(fd), what_(std::move(what)), chunk_(chunk) {}
    // The next complete line (without its line end) into `line`; false at the end.
    // Bytes after the last line end are left: unread() tells how many.
    bool next(std::string& line);
    // Bytes consumed by the lines returned so far, line ends included.
    std::uint64_t consumed() const { return consumed_; }
    std::size_t unread() const { return buffer_.size() - start_; }

private:
    int fd_;
    std::string what_;
    std::size_t chunk_;
    std::string buffer_;
    std::size_t start_ = 0;
    std::uint64_t consumed_ = 0;
    bool atEnd_ = false;
};

// The output file of a run. Rows go to a temporary file beside FILE as they are
// written (.FILE.partial, handed to the system at once), which commit() renames
// onto FILE; an existing FILE keeps its mode. While a run lives it holds a lock on
// its temporary, so two runs never write the same FILE; a temporary that no run
// holds is one left by a run that ended early.
//
// A run with a run record (one with --seed) keeps that record beside the
// temporary, and its temporary survives any end without commit(), so that
// --resume can go on with it. A run without one has nothing to resume: its
// temporary is removed when it ends early, by SIGINT, SIGTERM and SIGHUP as well
// (unless the process inherited them ignored, as under nohup: they stay ignored).
class AtomicOutputFile {
public:
    enum class Leftover { Discard, Keep };

    // Opens FILE's temporary. A temporary left by an earlier run is emptied
    // (Discard) or kept as it is for resume() (Keep). `record` is this run's run
    // record (empty: none). With `shard`, commit() leaves the record beside FILE
    // as FILE.run, so a FILE.run that is not a run record is refused.
    // Throws OutputRefused.
    AtomicOutputFile(const std::string& path, Leftover leftover, std::string record, bool shard);
    ~AtomicOutputFile();
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

    // Whether an earlier run's temporary with something in it was found, its size
    // (before emptying) and, when kept, its run record as found (none: it has none).
    bool foundLeftover() const { return leftover_; }
    std::uint64_t leftoverSize() const { return leftoverSize_; }
    const std::optional<std::string>& leftoverRecord() const { return leftoverRecord_; }

    // Goes on with a kept temporary: passes its complete lines in order to
    // `accept` (which throws to refuse one), cuts off what follows the last
    // complete line, and makes this run's record the temporary's. Returns the
    // number of lines.
    std::size_t resume(const std::function<void(std::string_view line, std::size_t number)>& accept);

    // Appends `text` (one system call at a time, no buffer in the process).
    // Throws std::runtime_error.
    void write(std::string_view text);

    // Whether the temporary outlives this object when commit() is not called.
    bool resumable() const { return !record_.empty(); }

    // Closes the temporary and renames it onto FILE. A shard's record is completed
    // with the number of rows written (`rows`, used for shards only) and the file's
    // digest and moved to FILE.run; otherwise the record goes, and so does a
    // FILE.run that this program wrote. Throws std::runtime_error.
    void commit(std::uint64_t rows = 0);

    const std::string& temporaryPath() const { return partial_; }
    const std::string& path() const { return target_.path; }

private:
    void open(Leftover leftover);
    void writeRecord();
    void removeTemporary() noexcept;

    FileTarget target_;
    std::string partial_, partialRecord_, finalRecord_;
    std::string record_;
    bool shard_ = false;
    int descriptor_ = -1;
    bool leftover_ = false;
    std::uint64_t leftoverSize_ = 0;
    std::optional<std::string> leftoverRecord_;
    Digest digest_;
};

// Writes `text` to `file`, or to standard output when there is none.
void writeOutput(std::optional<AtomicOutputFile>& file, std::string_view text);

}  // namespace ising::batch
