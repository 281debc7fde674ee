#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

    // Goes on with a kept temporary whose record's ledger is `ledger`: checks
    // every complete line against its ledger entry (LedgerMismatch for the first
    // that differs or has none), passes it to `accept` (which throws to refuse
    // one), cuts off what follows the last complete line, and makes this run's
    // record, with the ledger of the lines kept, the temporary's. Returns the
    // number of lines.
    std::size_t resume(const std::vector<std::string>& ledger,
                       const std::function<void(std::string_view line, std::size_t number)>& accept);

    // Appends `text` (one system call at a time, no buffer in the process); a
    // resumable run first adds the digests of its lines to the record's ledger.
    // Throws std::runtime_error.
    void write(std::string_view text);

    // Whether the temporary outlives this object when commit() is not called.
    bool resumable() const { return !record_.empty(); }
    // For a run refused before it wrote a byte: removes the temporary and its
    // record when the temporary is empty (nothing to go on with), as if never made.
    void abandonIfEmpty() noexcept;

    // What is left of an unfinished run: empty when its temporary is still in
    // place, else why not (its folder, or the temporary itself, removed meanwhile).
    std::string whatIsGone() const;

    // The digest of everything in the temporary so far.
    std::string digest() const { return digest_.text(); }

    // Closes the temporary and renames it onto FILE. A shard's record, without its
    // ledger and with `recordTail` appended (its rows and digest), then moves to
    // FILE.run; otherwise the record goes, and so does a FILE.run that this program
    // wrote. Throws std::runtime_error.
    void commit(const std::string& recordTail = "");

    const std::string& temporaryPath() const { return partial_; }
    const FileTarget& target() const { return target_; }
    const std::string& path() const { return target_.path; }
    const Folder& folder() const { return folder_; }

private:
    void open(Leftover leftover);
    void writeRecord(std::string_view ledger = {});
    void addToLedger(std::string_view text);
    void removeTemporary() noexcept;

    std::string requested_;  // the path as the user gave it
    FileTarget target_;
    Folder folder_;  // FILE's: every name beside FILE is used through it
    std::string partial_, partialRecord_, finalRecord_;
    std::string record_;
    bool shard_ = false;
    int descriptor_ = -1;
    int recordDescriptor_ = -1;  // the record's, open for the ledger while the run goes
    int signalSlot_ = -1;        // of its removal by the ending signals
    Digest lineDigest_;          // of the line being written
    bool leftover_ = false;
    std::uint64_t leftoverSize_ = 0;
    std::optional<std::string> leftoverRecord_;
    Digest digest_;
};

// A kept temporary whose line `line` (0 is the first) is not what its ledger says
// the run wrote there (or has no ledger entry).
class LedgerMismatch : public FileError {
public:
    LedgerMismatch(std::size_t line, const std::string& what) : FileError(what), line_(line) {}
    std::size_t line() const { return line_; }

private:
    std::size_t line_;
};

// Writes `text` to `file`, or to standard output when there is none.
void writeOutput(std::optional<AtomicOutputFile>& file, std::string_view text);

}  // namespace ising::batch::files
