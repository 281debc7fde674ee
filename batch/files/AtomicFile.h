#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "batch/files/Digest.h"
#include "batch/files/OutputTarget.h"

namespace ising::batch::files {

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
    // Throws FileError (OutputRefused for a path that cannot be used).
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

    // The digest of everything in the temporary so far.
    std::string digest() const { return digest_.text(); }

    // Closes the temporary and renames it onto FILE. A shard's record gets
    // `recordTail` appended (its rows and digest) and moves to FILE.run; otherwise
    // the record goes, and so does a FILE.run that this program wrote.
    // Throws std::runtime_error.
    void commit(const std::string& recordTail = "");

    const std::string& temporaryPath() const { return partial_; }
    const std::string& path() const { return target_.path; }

private:
    void open(Leftover leftover);
    void writeRecord();
    void removeTemporary() noexcept;

    std::string requested_;  // the path as the user gave it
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

}  // namespace ising::batch::files
