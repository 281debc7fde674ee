/*
 * Opens, reads, writes and renames files through descriptors, so that a name changed by someone
 * else midway does not redirect the work. A Folder holds a descriptor of a directory, and its
 * methods resolve names against that. Opening goes through openCheckedAt, which creates a file
 * exclusively or else inspects the one there, asks refusalOf about it and has reopen open that
 * same file. Failures become FileError, mostly worded by systemReason from errno, so the message
 * has to be built before another call can change errno. LineReader separately hands out a
 * descriptor's lines from a buffer.
 */
#include "batch/files/PosixIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ising::batch::files {

std::string systemReason(const std::string& what, const std::string& path) {
    return what + " '" + path + "': " + std::strerror(errno);
}

namespace {

// Why a file found at one of this program's names is not used; empty when it may be.
std::string refusalOf(const struct stat& found, const std::string& shown, bool ownOnly,
                      uid_t alsoOwner = static_cast<uid_t>(-1)) {
    const std::string quoted = "'" + shown + "'";
    // Reachable because the callers look at the name itself, without following a link.
    if (S_ISLNK(found.st_mode)) return quoted + " is a symbolic link, which is not followed there: refused";
    if (S_ISDIR(found.st_mode)) return quoted + " is a folder, not a file: refused";
    if (!S_ISREG(found.st_mode)) return quoted + " is a FIFO, socket or device, not a regular file: refused";
    // The default `alsoOwner`, the uid -1, belongs to no user, so by default only this user's
    // files pass.
    if (ownOnly && found.st_uid != ::geteuid() && found.st_uid != alsoOwner)
        return quoted + " belongs to another user (uid " + std::to_string(found.st_uid) + "): refused";
    // A hard link planted there would make this program write the file it names.
    if (ownOnly && found.st_nlink != 1) return quoted + " has other names (hard links): refused";
    return "";
}

// An inode number is unique only within its device, and only while the file exists; hold a
// descriptor of one side open when comparing.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens the file that `pathFd` (an O_PATH descriptor) stands for. Through
// /proc/self/fd the system opens that very file, whatever its name has become
// meanwhile; without /proc, by name, never blocking and checked to be it.
int reopen(int pathFd, int dirfd, const std::string& name, int flags, const struct stat& seen) {
    const std::string self = "/proc/self/fd/" + std::to_string(pathFd);
    int fd = ::open(self.c_str(), flags | O_CLOEXEC);
    // ENOENT here means that /proc is not there. The name may now stand for something else, hence
    // O_NONBLOCK against a FIFO and the comparison below.
    if (fd < 0 && errno == ENOENT) fd = ::openat(dirfd, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return fd;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !sameFile(opened, seen) || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        // EAGAIN is the signal to openCheckedAt that the file was swapped and the look should
        // start over.
        errno = EAGAIN;
        return -1;
    }
    // Regular files never block; a descriptor opened by name above may carry the flag.
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int openCheckedAt(int dirfd, const std::string& name, const std::string& shown, int flags, mode_t mode, bool ownOnly,
                  bool* created, uid_t alsoOwner = static_cast<uid_t>(-1)) {
    // Returns an open descriptor, or -1 only when the file is missing and O_CREAT was not asked
    // for; other failures throw.
    if (created) *created = false;
    // O_TRUNC is held back so that nothing is emptied before the file has passed its checks.
    const int access = flags & ~(O_CREAT | O_EXCL | O_TRUNC);
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (flags & O_CREAT) {
            // Exclusive: never a file (or link) that someone else put at the name.
            const int fd = ::openat(dirfd, name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd >= 0) {
                // A file made just now needs no checks: O_EXCL guarantees that this call created
                // it.
                if (created) *created = true;
                return fd;
            }
            if (errno != EEXIST) throw FileError(systemReason("cannot create", shown));
        }
        // O_PATH with O_NOFOLLOW gets hold of the thing at the name, even a link or a FIFO,
        // without opening it for reading or writing and without blocking.
        const int pathFd = ::openat(dirfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (pathFd < 0) {
            if (errno == ENOENT && (flags & O_CREAT)) continue;  // removed meanwhile
            if (errno == ENOENT) return -1;
            throw FileError(systemReason("cannot open", shown));
        }
        struct stat seen {};
        if (::fstat(pathFd, &seen) != 0) {
            // Worded before the close, which may overwrite errno.
            const std::string why = systemReason("cannot look at", shown);
            ::close(pathFd);
            throw FileError(why);
        }
        if (const std::string refusal = refusalOf(seen, shown, ownOnly, alsoOwner); !refusal.empty()) {
            ::close(pathFd);
            throw FileError(refusal);
        }
        const int fd = reopen(pathFd, dirfd, name, access, seen);
        const int error = errno;
        ::close(pathFd);
        if (fd < 0 && error == EAGAIN) continue;  // replaced meanwhile: look again
        if (fd < 0) {
            errno = error;
            throw FileError(systemReason("cannot open", shown));
        }
        // Emptied through the checked descriptor, so it is the inspected file that loses its
        // contents.
        if ((flags & O_TRUNC) && ::ftruncate(fd, 0) != 0) {
            const std::string why = systemReason("cannot empty", shown);
            ::close(fd);
            throw FileError(why);
        }
        return fd;
    }
    throw FileError("'" + shown + "' keeps changing under this run");
}

std::optional<std::string> readStart(int dirfd, const std::string& name, const std::string& shown, std::size_t limit,
                                     bool ownOnly) {
    const int fd = openCheckedAt(dirfd, name, shown, O_RDONLY, 0, ownOnly, nullptr);
    // Only a missing file comes here, so none never hides a refusal or a read error.
    if (fd < 0) return std::nullopt;
    try {
        std::string text = readAll(fd, limit, shown);
        ::close(fd);
        return text;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

}  // namespace

Folder Folder::open(const std::string& path, const std::string& forFile) {
    Folder folder;
    const std::string opened = path.empty() ? "." : path;
    const int fd = ::open(opened.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // When the folder was wanted for a file, the message names that file, which is what the caller
    // asked for.
    if (fd < 0 && !forFile.empty()) throw FileError(systemReason("cannot create", forFile));
    if (fd < 0) throw FileError(systemReason("cannot open the folder", opened));
    // Copies of a Folder share this descriptor; the last one to go closes it.
    folder.fd_ = std::shared_ptr<const int>(new int(fd), [](const int* held) {
        ::close(*held);
        delete held;
    });
    // Kept either empty or ending in '/', so that a name can follow directly: "out" becomes
    // "out/".
    folder.path_ = path.empty() || path.back() == '/' ? path : path + "/";
    return folder;
}

std::optional<Folder> Folder::own(const Folder& parent, const std::string& name, bool create) {
    const std::string shown = parent.shown(name);
    // A folder already there is fine at this point; its kind and owner are checked below.
    if (create && ::mkdirat(parent.fd(), name.c_str(), 0700) != 0 && errno != EEXIST)
        throw FileError(systemReason("cannot create", shown));
    // O_DIRECTORY fails on anything but a folder before opening it: a FIFO there
    // does not block.
    const int fd = ::openat(parent.fd(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat found {};
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT && !create) return std::nullopt;
        if (::fstatat(parent.fd(), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(found.st_mode))
            throw FileError(refusalOf(found, shown, true));
        errno = error;
        throw FileError(systemReason("cannot open", shown));
    }
    Folder folder;
    // Given to the Folder before the remaining checks, so that a throw from them closes the
    // descriptor.
    folder.fd_ = std::shared_ptr<const int>(new int(fd), [](const int* held) {
        ::close(*held);
        delete held;
    });
    folder.path_ = shown + "/";
    if (::fstat(fd, &found) != 0) throw FileError(systemReason("cannot look at", shown));
    // Asked of the descriptor, not the name, so the folder checked is the one that later calls
    // use.
    if (found.st_uid != ::geteuid())
        throw FileError("'" + shown + "' belongs to another user (uid " + std::to_string(found.st_uid) + "): refused");
    return folder;
}

std::vector<std::string> Folder::names() const {
    std::vector<std::string> names;
    // An O_PATH descriptor cannot list entries, so "." is opened again for reading. When that
    // fails, the list is empty.
    const int fd = ::openat(this->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    // From here `dir` owns `fd`, and closedir closes both; only a failed fdopendir leaves it to be
    // closed by hand.
    DIR* const dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

bool Folder::look(const std::string& name, struct stat& info) const {
    // Describes a link itself, not its target. False means any failure, not just a missing name.
    return ::fstatat(fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Folder::holds(const std::string& name, int fd) const {
    struct stat named {}, opened {};
    // False for a negative `fd` or a missing name. lockTemporary relies on this to notice that the
    // name moved on between open and lock.
    return fd >= 0 && look(name, named) && ::fstat(fd, &opened) == 0 && sameFile(named, opened);
}

bool Folder::remove(const std::string& name) const noexcept { return ::unlinkat(fd(), name.c_str(), 0) == 0; }

void Folder::removeIfHolds(const std::string& name, int fd) const noexcept {
    // A name that by now stands for another file, such as another run's temporary, is left alone.
    if (holds(name, fd)) (void)remove(name);
}

bool Folder::removeFolder(const std::string& name) const noexcept {
    return ::unlinkat(fd(), name.c_str(), AT_REMOVEDIR) == 0;
}

void Folder::rename(const std::string& from, const std::string& to) const {
    // Replaces a file already at `to` in one step; both names are in this folder.
    if (::renameat(fd(), from.c_str(), fd(), to.c_str()) != 0) throw FileError(systemReason("cannot rename to", shown(to)));
}

int openChecked(const Folder& folder, const std::string& name, int flags, mode_t mode, bool ownOnly, bool* created,
                uid_t alsoOwner) {
    return openCheckedAt(folder.fd(), name, folder.shown(name), flags, mode, ownOnly, created, alsoOwner);
}

std::optional<std::string> readFileStart(const std::string& path, std::size_t limit) {
    // Relative paths start at the working folder. Other users' files and hard links are accepted
    // here, but a link as the last part of the path is still refused.
    return readStart(AT_FDCWD, path, path, limit, false);
}

std::optional<std::string> readFileStart(const Folder& folder, const std::string& name, std::size_t limit,
                                         bool ownOnly) {
    return readStart(folder.fd(), name, folder.shown(name), limit, ownOnly);
}

std::string readAll(int fd, std::size_t limit, const std::string& shown) {
    std::string text;
    constexpr std::size_t chunk = 1 << 16;
    while (text.size() < limit) {
        const std::size_t have = text.size();
        // Grows by a chunk but not past the limit: with a limit of 100000 the text is sized to
        // 65536, then to 100000.
        text.resize(std::min(limit, have + chunk));
        const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
        // Cut back to what was really read before the result is judged, so a retry after EINTR
        // leaves no stray zero bytes in the text.
        text.resize(have + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError(systemReason("cannot read", shown));
        if (n == 0) break;
    }
    // A text of exactly `limit` bytes may be only the start of the file.
    return text;
}

void writeFully(int fd, std::string_view text, const std::string& what) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing sets no errno, so it is reported as EIO instead of looping
        // forever.
        if (n <= 0) throw FileError("cannot write " + what + ": " + std::strerror(n < 0 ? errno : EIO));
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
            // Counts the newline too: returning "ab" from "ab\ncd" adds 3, and the next line
            // starts at offset 3.
            consumed_ += end + 1 - start_;
            start_ = end + 1;
            return true;
        }
        // Bytes after the last newline are not returned as a line, nor counted in `consumed_`.
        if (atEnd_) return false;
        // Drops the lines already returned and moves the unfinished one to the front, so the
        // buffer does not grow with the file.
        buffer_.erase(0, start_);
        start_ = 0;
        // What is left holds no newline, so the next search covers just the bytes about to be
        // read.
        searchFrom = buffer_.size();
        if (buffer_.size() > longestLine) throw std::runtime_error(what_ + " holds a line longer than 1 MiB");
        const std::size_t have = buffer_.size();
        buffer_.resize(have + chunk_);
        const ssize_t n = ::read(fd_, buffer_.data() + have, chunk_);
        buffer_.resize(have + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError("cannot read " + what_ + ": " + std::strerror(errno));
        if (n == 0) atEnd_ = true;
    }
}

}  // namespace ising::batch::files
