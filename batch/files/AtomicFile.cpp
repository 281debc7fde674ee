#include "batch/files/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "batch/files/RunRecord.h"
#include "batch/files/SignalCleanup.h"

namespace ising::batch::files {

AtomicOutputFile::AtomicOutputFile(const std::string& path, Leftover leftover, std::string record, bool shard)
    : requested_(path),
      target_(outputTarget(path)),
      partial_(partialPath(target_)),
      partialRecord_(partialRecordPath(target_)),
      finalRecord_(recordPath(target_)),
      record_(std::move(record)),
      shard_(shard) {
    if (shard_) {
        struct stat info {};
        if (::lstat(finalRecord_.c_str(), &info) == 0 &&
            (!S_ISREG(info.st_mode) || !isRunRecord(readFileStart(finalRecord_, RecordLimit).value_or(""))))
            throw OutputRefused("'" + finalRecord_ + "', where the run record goes, is something else");
    }
    // Signals wait while the temporary is made and its removal registered, so that
    // no interruption can leave it behind unregistered.
    const EndingSignalsHeld held;
    try {
        open(leftover);
    } catch (...) {
        if (descriptor_ >= 0) {
            if (!leftover_) ::unlink(partial_.c_str());
            ::close(descriptor_);
            descriptor_ = -1;
        }
        throw;
    }
}

void AtomicOutputFile::open(Leftover leftover) {
    // Until the mode of an existing FILE is copied, nobody else may read the rows.
    const mode_t creationMode = target_.exists ? 0600 : 0666;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 100) throw OutputRefused("'" + partial_ + "' keeps changing under this run");
        int fd = ::open(partial_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, creationMode);
        const bool created = fd >= 0;
        if (!created) {
            // Named by the user's own path: the temporary is ours, its folder theirs.
            if (errno != EEXIST) throw OutputRefused(systemReason("cannot create", requested_));
            // Never opened unless it is a regular file: opening a device can act on it.
            struct stat found {};
            if (::lstat(partial_.c_str(), &found) == 0 && !S_ISREG(found.st_mode))
                throw OutputRefused("'" + partial_ + "' is not a regular file");
            fd = ::open(partial_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0 && errno == ENOENT) continue;
            if (fd < 0) throw OutputRefused(systemReason("cannot open", partial_));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Even one this run has just made: another run locked it first.
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                throw OutputRefused("another run is writing '" + target_.path + "' (it holds '" + partial_ + "')");
            errno = error;
            throw OutputRefused(systemReason("cannot lock", partial_));
        }
        // The name may have been removed or replaced between open and lock.
        struct stat opened {}, named {};
        if (::fstat(fd, &opened) != 0 || ::lstat(partial_.c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
            opened.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        descriptor_ = fd;
        if (!S_ISREG(opened.st_mode)) throw OutputRefused("'" + partial_ + "' is not a regular file");
        // An empty one holds nothing to go on with: a run ended before it wrote a
        // line, perhaps before its record was complete. It is taken as new.
        leftover_ = !created && opened.st_size > 0;
        leftoverSize_ = leftover_ ? static_cast<std::uint64_t>(opened.st_size) : 0;
        if (target_.exists) {
            // Owner and mode of the file it replaces (the owner as far as this user
            // may give it); set-user-ID and the like are not carried over.
            if (opened.st_uid != target_.owner || opened.st_gid != target_.group)
                (void)::fchown(fd, target_.owner, target_.group);
            if (::fchmod(fd, target_.mode & 0777) != 0) throw OutputRefused(systemReason("cannot set the mode of", partial_));
        }
        break;
    }
    if (leftover_ && leftover == Leftover::Keep) {
        leftoverRecord_ = readFileStart(partialRecord_, LedgerRecordLimit);
    } else {
        if (leftover_ && ::ftruncate(descriptor_, 0) != 0) throw OutputRefused(systemReason("cannot empty", partial_));
        if (!record_.empty())
            writeRecord();
        else if (::unlink(partialRecord_.c_str()) != 0 && errno != ENOENT)
            throw OutputRefused(systemReason("cannot remove", partialRecord_));
    }
    if (record_.empty()) removeOnEndingSignals(partial_);
}

void AtomicOutputFile::writeRecord(std::string_view ledger) {
    if (recordDescriptor_ >= 0) ::close(recordDescriptor_);
    // Made whole beside the record and renamed onto it, so that a run killed
    // meanwhile leaves the old record (and the rows it vouches for) as they were;
    // the ledger then goes on in the same file.
    const std::string fresh = partialRecordDraftPath(target_);
    recordDescriptor_ = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (recordDescriptor_ < 0) throw OutputRefused(systemReason("cannot create", fresh));
    struct stat data {};
    if (::fstat(descriptor_, &data) != 0 || ::fchmod(recordDescriptor_, data.st_mode & 0777) != 0)
        throw OutputRefused(systemReason("cannot set the mode of", fresh));
    writeFully(recordDescriptor_, record_, "'" + fresh + "'");
    writeFully(recordDescriptor_, ledger, "'" + fresh + "'");
    if (::rename(fresh.c_str(), partialRecord_.c_str()) != 0)
        throw OutputRefused(systemReason("cannot rename to", partialRecord_));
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

void AtomicOutputFile::removeTemporary() noexcept {
    ::unlink(partial_.c_str());
    forgetRemovalOnEndingSignals();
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
    struct stat opened {}, named {};
    if (descriptor_ >= 0 && ::fstat(descriptor_, &opened) == 0 && ::lstat(partial_.c_str(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
        return "";
    const std::string folder = target_.folder.empty() ? "." : target_.folder;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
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
    forgetRemovalOnEndingSignals();
    if (::rename(partial_.c_str(), target_.path.c_str()) != 0)
        throw std::runtime_error(systemReason("cannot rename to", target_.path));
    ::close(descriptor_);
    descriptor_ = -1;
    if (shard_) {
        // The record without its ledger, completed with the rows and the digest.
        if (::ftruncate(recordDescriptor_, static_cast<off_t>(record_.size())) != 0)
            throw std::runtime_error(systemReason("cannot write", partialRecord_));
        writeFully(recordDescriptor_, recordTail, "'" + partialRecord_ + "'");
        if (::fsync(recordDescriptor_) != 0) throw std::runtime_error(systemReason("cannot write", partialRecord_));
        if (::rename(partialRecord_.c_str(), finalRecord_.c_str()) != 0)
            throw std::runtime_error(systemReason("cannot rename to", finalRecord_));
        return;
    }
    ::unlink(partialRecord_.c_str());
    // A shard's record of an earlier run to the same FILE no longer describes it.
    struct stat info {};
    if (::lstat(finalRecord_.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        isRunRecord(readFileStart(finalRecord_, RecordFirstLine.size() + 1).value_or("")))
        ::unlink(finalRecord_.c_str());
}

}  // namespace ising::batch::files
