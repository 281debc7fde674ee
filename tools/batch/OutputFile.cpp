#include "tools/batch/OutputFile.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace ising::batch {

namespace {

// The temporary file to remove when a signal ends the process. One at a time.
char pendingPath[4096];
std::atomic<bool> pendingSet{false};

extern "C" void removePendingAndDie(int signalNumber) {
    if (pendingSet.load()) ::unlink(pendingPath);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Signals that end the process remove the pending temporary first. A signal the
// process inherited as ignored (nohup) stays ignored.
void removePendingOnEndingSignals() {
    for (const int signalNumber : EndingSignals) {
        struct sigaction previous {};
        if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = removePendingAndDie;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber, &action, nullptr);
    }
}

std::string reason(const std::string& what, const std::string& path) {
    return what + " '" + path + "': " + std::strerror(errno);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// `prefix` + FILE's name + `suffix` beside FILE, at most 255 bytes.
std::string besidePath(const FileTarget& target, std::string_view prefix, std::string_view suffix) {
    constexpr std::size_t nameMax = 255;
    std::string name = target.name;
    if (prefix.size() + name.size() + suffix.size() > nameMax) {
        Digest hash;
        hash.add(target.name);
        std::size_t keep = nameMax - prefix.size() - suffix.size() - 17;
        // Not in the middle of a UTF-8 sequence.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name = name.substr(0, keep) + "~" + hash.text();
    }
    return target.folder + std::string(prefix) + name + std::string(suffix);
}

}  // namespace

std::optional<std::string> readFileStart(const std::string& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw OutputRefused(reason("cannot read", path));
    }
    std::string text(limit, '\0');
    std::size_t have = 0;
    while (have < limit) {
        const ssize_t n = ::read(fd, text.data() + have, limit - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string why = reason("cannot read", path);
            ::close(fd);
            throw OutputRefused(why);
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(have);
    return text;
}

namespace {

bool startsAsRecord(const std::string& text) {
    return text.compare(0, RecordFirstLine.size(), RecordFirstLine) == 0 && text.size() > RecordFirstLine.size() &&
           text[RecordFirstLine.size()] == '\n';
}

}  // namespace

FileTarget followLinks(const std::string& requested) {
    FileTarget target;
    target.path = requested;
    struct stat info {};
    for (int hops = 0;; ++hops) {
        if (::lstat(target.path.c_str(), &info) != 0) {
            if (errno != ENOENT) throw OutputRefused(reason("cannot look at", target.path));
            break;
        }
        if (!S_ISLNK(info.st_mode)) {
            target.exists = true;
            break;
        }
        if (hops == 40) throw OutputRefused("'" + requested + "': too many symbolic links");
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(target.path.c_str(), link.data(), link.size());
        if (length < 0) throw OutputRefused(reason("cannot read the link", target.path));
        if (length == 0 || static_cast<std::size_t>(length) >= link.size())
            throw OutputRefused("'" + target.path + "': a symbolic link that leads nowhere");
        link.resize(static_cast<std::size_t>(length));
        target.path = link[0] == '/' ? link : folderOf(target.path) + link;
    }
    target.folder = folderOf(target.path);
    target.name = target.path.substr(target.folder.size());
    if (target.name.empty() || target.name == "." || target.name == "..")
        throw OutputRefused("'" + target.path + "' names a folder, not a file");
    if (target.exists) {
        target.mode = info.st_mode;
        target.owner = info.st_uid;
        target.group = info.st_gid;
    }
    return target;
}

FileTarget outputTarget(const std::string& path) {
    FileTarget target = followLinks(path);
    if (!target.exists) return target;
    const std::string shown = "'" + target.path + "'";
    if (S_ISDIR(target.mode)) throw OutputRefused(shown + " is a folder");
    if (!S_ISREG(target.mode))
        throw OutputRefused(shown + " is not a regular file but a device, pipe or socket (- stands for standard output)");
    if (::access(target.path.c_str(), W_OK) != 0) throw OutputRefused(reason("cannot write", target.path));
    // Root may write anything; a file that nobody may write is still not replaced.
    if ((target.mode & 0222) == 0) throw OutputRefused(shown + " is read-only");
    return target;
}

std::string partialPath(const FileTarget& target) { return besidePath(target, ".", ".partial"); }
std::string partialRecordPath(const FileTarget& target) { return besidePath(target, ".", ".partial.run"); }
std::string recordPath(const FileTarget& target) { return besidePath(target, "", ".run"); }

void writeFully(int fd, std::string_view text, const std::string& what) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("cannot write " + what + ": " + std::strerror(n < 0 ? errno : EIO));
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool LineReader::next(std::string& line) {
    constexpr std::size_t longestLine = 1 << 20;
    std::size_t searchFrom = start_;
    for (;;) {
        const auto end = buffer_.find('\n', searchFrom);
        if (end != std::string::npos) {
            line.assign(buffer_, start_, end - start_);
            consumed_ += end + 1 - start_;
            start_ = end + 1;
            return true;
        }
        if (atEnd_) return false;
        buffer_.erase(0, start_);
        start_ = 0;
        searchFrom = buffer_.size();
        if (buffer_.size() > longestLine) throw std::runtime_error(what_ + " holds a line longer than 1 MiB");
        const std::size_t have = buffer_.size();
        buffer_.resize(have + chunk_);
        const ssize_t n = ::read(fd_, buffer_.data() + have, chunk_);
        buffer_.resize(have + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("cannot read " + what_ + ": " + std::strerror(errno));
        if (n == 0) atEnd_ = true;
    }
}

AtomicOutputFile::AtomicOutputFile(const std::string& path, Leftover leftover, std::string record, bool shard)
    : target_(outputTarget(path)),
      partial_(partialPath(target_)),
      partialRecord_(partialRecordPath(target_)),
      finalRecord_(recordPath(target_)),
      record_(std::move(record)),
      shard_(shard) {
    if (shard_) {
        struct stat info {};
        if (::lstat(finalRecord_.c_str(), &info) == 0 &&
            (!S_ISREG(info.st_mode) || !startsAsRecord(readFileStart(finalRecord_, RecordLimit).value_or(""))))
            throw OutputRefused("'" + finalRecord_ + "', where the run record goes, is something else");
    }
    // Signals wait while the temporary is made and its removal registered, so that
    // no interruption can leave it behind unregistered.
    sigset_t endingSignals, previousMask;
    sigemptyset(&endingSignals);
    for (const int signalNumber : EndingSignals) sigaddset(&endingSignals, signalNumber);
    ::pthread_sigmask(SIG_BLOCK, &endingSignals, &previousMask);
    try {
        open(leftover);
    } catch (...) {
        if (descriptor_ >= 0) {
            if (!leftover_) ::unlink(partial_.c_str());
            ::close(descriptor_);
            descriptor_ = -1;
        }
        ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
        throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}

void AtomicOutputFile::open(Leftover leftover) {
    // Until the mode of an existing FILE is copied, nobody else may read the rows.
    const mode_t creationMode = target_.exists ? 0600 : 0666;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 100) throw OutputRefused("'" + partial_ + "' keeps changing under this run");
        int fd = ::open(partial_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, creationMode);
        const bool created = fd >= 0;
        if (!created) {
            if (errno != EEXIST) throw OutputRefused(reason("cannot create", partial_));
            // Never opened unless it is a regular file: opening a device can act on it.
            struct stat found {};
            if (::lstat(partial_.c_str(), &found) == 0 && !S_ISREG(found.st_mode))
                throw OutputRefused("'" + partial_ + "' is not a regular file");
            fd = ::open(partial_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0 && errno == ENOENT) continue;
            if (fd < 0) throw OutputRefused(reason("cannot open", partial_));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Even one this run has just made: another run locked it first.
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                throw OutputRefused("another run is writing '" + target_.path + "' (it holds '" + partial_ + "')");
            errno = error;
            throw OutputRefused(reason("cannot lock", partial_));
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
            if (::fchmod(fd, target_.mode & 0777) != 0) throw OutputRefused(reason("cannot set the mode of", partial_));
        }
        break;
    }
    if (leftover_ && leftover == Leftover::Keep) {
        leftoverRecord_ = readFileStart(partialRecord_, RecordLimit);
    } else {
        if (leftover_ && ::ftruncate(descriptor_, 0) != 0) throw OutputRefused(reason("cannot empty", partial_));
        if (!record_.empty())
            writeRecord();
        else if (::unlink(partialRecord_.c_str()) != 0 && errno != ENOENT)
            throw OutputRefused(reason("cannot remove", partialRecord_));
    }
    if (record_.empty() && partial_.size() < sizeof pendingPath) {
        std::memcpy(pendingPath, partial_.c_str(), partial_.size() + 1);
        pendingSet.store(true);
        removePendingOnEndingSignals();
    }
}

void AtomicOutputFile::writeRecord() {
    const int fd = ::open(partialRecord_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw OutputRefused(reason("cannot create", partialRecord_));
    struct stat data {};
    try {
        if (::fstat(descriptor_, &data) != 0 || ::fchmod(fd, data.st_mode & 0777) != 0)
            throw OutputRefused(reason("cannot set the mode of", partialRecord_));
        writeFully(fd, record_, "'" + partialRecord_ + "'");
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

AtomicOutputFile::~AtomicOutputFile() {
    if (descriptor_ < 0) return;
    if (!resumable()) removeTemporary();
    ::close(descriptor_);
}

void AtomicOutputFile::removeTemporary() noexcept {
    ::unlink(partial_.c_str());
    pendingSet.store(false);
}

std::size_t AtomicOutputFile::resume(const std::function<void(std::string_view line, std::size_t number)>& accept) {
    if (::lseek(descriptor_, 0, SEEK_SET) != 0) throw std::runtime_error(reason("cannot read", partial_));
    LineReader reader(descriptor_, "'" + partial_ + "'");
    std::size_t lines = 0;
    for (std::string line; reader.next(line); ++lines) {
        accept(line, lines);
        digest_.add(line);
        digest_.add("\n");
    }
    // A line cut short by the end of the earlier run goes.
    const auto kept = static_cast<off_t>(reader.consumed());
    if (::ftruncate(descriptor_, kept) != 0 || ::lseek(descriptor_, kept, SEEK_SET) != kept)
        throw std::runtime_error(reason("cannot cut", partial_));
    // The record as this run would write it; what a commit cut short had added goes.
    if (leftoverRecord_ && leftoverRecord_->compare(0, record_.size(), record_) == 0) {
        const int fd = ::open(partialRecord_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        const bool cut = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(record_.size())) == 0;
        const std::string why = reason("cannot cut", partialRecord_);
        if (fd >= 0) ::close(fd);
        if (!cut) throw std::runtime_error(why);
    } else {
        writeRecord();
    }
    return lines;
}

void AtomicOutputFile::write(std::string_view text) {
    if (descriptor_ < 0) throw std::runtime_error("'" + target_.path + "' was already written");
    writeFully(descriptor_, text, "'" + partial_ + "'");
    digest_.add(text);
}

void writeOutput(std::optional<AtomicOutputFile>& file, std::string_view text) {
    if (file)
        file->write(text);
    else
        writeFully(STDOUT_FILENO, text, "standard output");
}

void AtomicOutputFile::commit(std::uint64_t rows) {
    if (descriptor_ < 0) throw std::runtime_error("'" + target_.path + "' was already written");
    if (::fsync(descriptor_) != 0) throw std::runtime_error(reason("cannot write", partial_));
    if (shard_) {
        const int fd = ::open(partialRecord_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) throw std::runtime_error(reason("cannot write", partialRecord_));
        try {
            writeFully(fd, recordTail(rows, digest_.text()), "'" + partialRecord_ + "'");
            if (::fsync(fd) != 0) throw std::runtime_error(reason("cannot write", partialRecord_));
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    }
    // The rows first: a run ended between the two renames leaves a FILE.run that
    // does not match FILE, which merge refuses, never a record that vouches for
    // rows it does not describe.
    // From here on a signal leaves the temporary (which the next run discards)
    // rather than remove a name that may already be another run's.
    pendingSet.store(false);
    if (::rename(partial_.c_str(), target_.path.c_str()) != 0)
        throw std::runtime_error(reason("cannot rename to", target_.path));
    ::close(descriptor_);
    descriptor_ = -1;
    if (shard_) {
        if (::rename(partialRecord_.c_str(), finalRecord_.c_str()) != 0)
            throw std::runtime_error(reason("cannot rename to", finalRecord_));
        return;
    }
    ::unlink(partialRecord_.c_str());
    // A shard's record of an earlier run to the same FILE no longer describes it.
    struct stat info {};
    if (::lstat(finalRecord_.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        startsAsRecord(readFileStart(finalRecord_, RecordFirstLine.size() + 1).value_or("")))
        ::unlink(finalRecord_.c_str());
}

}  // namespace ising::batch
