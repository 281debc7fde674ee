#include "batch/files/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "batch/files/RunRecord.h"
#include "batch/files/SignalCleanup.h"

namespace ising::batch::files {

namespace {

// The name of a file beside FILE within their folder.
std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

AtomicOutputFile::AtomicOutputFile(const std::string& path, Leftover leftover, std::string record, bool shard)
    : requested_(path),
      target_(outputTarget(path)),
      partial_(partialPath(target_)),
      partialRecord_(partialRecordPath(target_)),
      finalRecord_(recordPath(target_)),
      record_(std::move(record)),
      shard_(shard) {
    try {
        folder_ = Folder::open(target_.folder, requested_);
    } catch (const FileError& refusal) {
        throw OutputRefused(refusal.what());
    }
    if (shard_) {
        struct stat info {};
        const auto isRecord = [&] {
            try {
                return isRunRecord(readFileStart(folder_, nameOf(finalRecord_), RecordLimit, false).value_or(""));
            } catch (const FileError&) {
                return false;
            }
        };
        if (folder_.look(nameOf(finalRecord_), info) && (!S_ISREG(info.st_mode) || !isRecord()))
            throw OutputRefused("'" + finalRecord_ + "', where the run record goes, is something else");
    }
    // Signals wait while the temporary is made and its removal registered, so that
    // no interruption can leave it behind unregistered.
    const EndingSignalsHeld held;
    try {
        open(leftover);
    } catch (...) {
        if (descriptor_ >= 0) {
            if (!leftover_) folder_.removeIfHolds(nameOf(partial_), descriptor_);
            ::close(descriptor_);
            descriptor_ = -1;
        }
        throw;
    }
}

void AtomicOutputFile::open(Leftover leftover) {
    // Until the mode of an existing FILE is copied, nobody else may read the rows.
    const LockedTemporary temporary =
        lockTemporary(folder_, nameOf(partial_), target_, requested_, target_.exists ? 0600 : 0666);
    descriptor_ = temporary.fd;
    const bool created = temporary.created;
    const struct stat& opened = temporary.info;
    // An empty one holds nothing to go on with: a run ended before it wrote a
    // line, perhaps before its record was complete. It is taken as new.
    leftover_ = !created && opened.st_size > 0;
    leftoverSize_ = leftover_ ? static_cast<std::uint64_t>(opened.st_size) : 0;
    if (target_.exists) {
        // Owner and mode of the file it replaces (the owner as far as this user
        // may give it); set-user-ID and the like are not carried over.
        if (opened.st_uid != target_.owner || opened.st_gid != target_.group)
            (void)::fchown(descriptor_, target_.owner, target_.group);
        if (::fchmod(descriptor_, target_.mode & 0777) != 0)
            throw OutputRefused(systemReason("cannot set the mode of", partial_));
    }
    if (leftover_ && leftover == Leftover::Keep) {
        try {
            leftoverRecord_ = readFileStart(folder_, nameOf(partialRecord_), LedgerRecordLimit, true);
        } catch (const FileError& refusal) {
            throw OutputRefused(refusal.what());
        }
    } else {
        if (leftover_ && ::ftruncate(descriptor_, 0) != 0) throw OutputRefused(systemReason("cannot empty", partial_));
        if (!record_.empty())
            writeRecord();
        else if (!folder_.remove(nameOf(partialRecord_)) && errno != ENOENT)
            throw OutputRefused(systemReason("cannot remove", partialRecord_));
    }
    if (record_.empty()) signalSlot_ = removeOnEndingSignals(folder_.fd(), nameOf(partial_));
}

void AtomicOutputFile::writeRecord(std::string_view ledger) {
    if (recordDescriptor_ >= 0) ::close(recordDescriptor_);
    // Made whole beside the record and renamed onto it, so that a run killed
    // meanwhile leaves the old record (and the rows it vouches for) as they were;
    // the ledger then goes on in the same file.
    const std::string fresh = partialRecordDraftPath(target_);
    recordDescriptor_ = -1;
    try {
        // What the draft replaces is checked as the record itself would be.
        if (const int old = openChecked(folder_, nameOf(partialRecord_), O_RDONLY, 0, true); old >= 0) ::close(old);
        recordDescriptor_ = openChecked(folder_, nameOf(fresh), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600, true);
    } catch (const FileError& refusal) {
        throw OutputRefused(refusal.what());
    }
    struct stat data {};
    if (::fstat(descriptor_, &data) != 0 || ::fchmod(recordDescriptor_, data.st_mode & 0777) != 0)
        throw OutputRefused(systemReason("cannot set the mode of", fresh));
    writeFully(recordDescriptor_, record_, "'" + fresh + "'");
    writeFully(recordDescriptor_, ledger, "'" + fresh + "'");
    try {
        folder_.rename(nameOf(fresh), nameOf(partialRecord_));
    } catch (const FileError& refusal) {
        throw OutputRefused(refusal.what());
    }
}

void AtomicOutputFile::addToLedger(std::string_view text) {
    std::string entries;
    for (std::size_t start = 0; start < text.size();) {
        const auto end = text.find('\n', start);
        lineDigest_.add(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        entries += ledgerEntry(lineDigest_.text());
        lineDigest_ = {};
        start = end + 1;
    }
    writeFully(recordDescriptor_, entries, "'" + partialRecord_ + "'");
}

AtomicOutputFile::~AtomicOutputFile() {
    if (recordDescriptor_ >= 0) ::close(recordDescriptor_);
    if (descriptor_ < 0) return;
    if (!resumable()) removeTemporary();
    ::close(descriptor_);
}

void AtomicOutputFile::abandonIfEmpty() noexcept {
    struct stat info {};
    if (descriptor_ < 0 || ::fstat(descriptor_, &info) != 0 || info.st_size != 0) return;
    if (recordDescriptor_ >= 0) {
        folder_.removeIfHolds(nameOf(partialRecord_), recordDescriptor_);
        ::close(std::exchange(recordDescriptor_, -1));
    }
    removeTemporary();
    ::close(std::exchange(descriptor_, -1));
}

void AtomicOutputFile::removeTemporary() noexcept {
    folder_.removeIfHolds(nameOf(partial_), descriptor_);
    forgetRemovalOnEndingSignals(std::exchange(signalSlot_, -1));
}

std::size_t AtomicOutputFile::resume(const std::vector<std::string>& ledger,
                                     const std::function<void(std::string_view line, std::size_t number)>& accept) {
    if (::lseek(descriptor_, 0, SEEK_SET) != 0) throw std::runtime_error(systemReason("cannot read", partial_));
    LineReader reader(descriptor_, "'" + partial_ + "'");
    std::size_t lines = 0;
    std::string kept;
    for (std::string line; reader.next(line); ++lines) {
        // The ledger is written before the lines: a line without an entry, or with
        // another, was not written by the run.
        Digest digest;
        digest.add(line);
        if (lines >= ledger.size() || digest.text() != ledger[lines])
            throw LedgerMismatch(lines, "line " + std::to_string(lines + 1) + " of '" + partial_ +
                                            "' is not what the interrupted run wrote there");
        accept(line, lines);
        digest_.add(line);
        digest_.add("\n");
        kept += ledgerEntry(ledger[lines]);
    }
    // A line cut short by the end of the earlier run goes, and so do ledger entries
    // of lines it did not write.
    const auto length = static_cast<off_t>(reader.consumed());
    if (::ftruncate(descriptor_, length) != 0 || ::lseek(descriptor_, length, SEEK_SET) != length)
        throw std::runtime_error(systemReason("cannot cut", partial_));
    writeRecord(kept);
    return lines;
}

std::string AtomicOutputFile::whatIsGone() const {
    if (folder_.holds(nameOf(partial_), descriptor_)) return "";
    // A folder that was removed has no links left.
    struct stat info {};
    if (::fstat(folder_.fd(), &info) != 0 || info.st_nlink == 0)
        return "the folder of '" + requested_ + "' is gone, and the finished rows with it: nothing is left to resume";
    return "'" + partial_ + "' was removed, and the finished rows with it: nothing is left to resume";
}

void AtomicOutputFile::write(std::string_view text) {
    if (descriptor_ < 0) throw std::runtime_error("'" + target_.path + "' was already written");
    if (recordDescriptor_ >= 0) addToLedger(text);
    writeFully(descriptor_, text, "'" + partial_ + "'");
    digest_.add(text);
}

void writeOutput(std::optional<AtomicOutputFile>& file, std::string_view text) {
    if (file)
        file->write(text);
    else
        writeFully(STDOUT_FILENO, text, "standard output");
}

void AtomicOutputFile::commit(const std::string& recordTail) {
    if (descriptor_ < 0) throw std::runtime_error("'" + target_.path + "' was already written");
    if (::fsync(descriptor_) != 0) throw std::runtime_error(systemReason("cannot write", partial_));
    // The rows first: a run ended between the two renames leaves a FILE.run that
    // does not match FILE, which merge refuses, never a record that vouches for
    // rows it does not describe.
    // From here on a signal leaves the temporary (which the next run discards)
    // rather than remove a name that may already be another run's.
    forgetRemovalOnEndingSignals(std::exchange(signalSlot_, -1));
    // Renamed by name: only while the name is still the file written.
    if (!folder_.holds(nameOf(partial_), descriptor_))
        throw FileError("'" + partial_ + "' was replaced during the run: '" + target_.path + "' is not written");
    folder_.rename(nameOf(partial_), target_.name);
    ::close(descriptor_);
    descriptor_ = -1;
    if (shard_) {
        // The record without its ledger, completed with the rows and the digest.
        if (::ftruncate(recordDescriptor_, static_cast<off_t>(record_.size())) != 0)
            throw std::runtime_error(systemReason("cannot write", partialRecord_));
        writeFully(recordDescriptor_, recordTail, "'" + partialRecord_ + "'");
        if (::fsync(recordDescriptor_) != 0) throw std::runtime_error(systemReason("cannot write", partialRecord_));
        folder_.rename(nameOf(partialRecord_), nameOf(finalRecord_));
        return;
    }
    folder_.removeIfHolds(nameOf(partialRecord_), recordDescriptor_);
    // A shard's record of an earlier run to the same FILE no longer describes it.
    struct stat info {};
    try {
        if (folder_.look(nameOf(finalRecord_), info) && S_ISREG(info.st_mode) &&
            isRunRecord(readFileStart(folder_, nameOf(finalRecord_), RecordFirstLine.size() + 1, false).value_or("")))
            (void)folder_.remove(nameOf(finalRecord_));
    } catch (const FileError&) {
        // Not this program's record: it stays.
    }
}

}  // namespace ising::batch::files
