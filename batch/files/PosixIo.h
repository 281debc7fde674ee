#pragma once
// Plain POSIX file I/O that retries what may be retried and says what failed.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ising::batch::files {

// A file that cannot be used as asked; what() says why and names the file.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "WHAT 'PATH': the system's reason for errno".
std::string systemReason(const std::string& what, const std::string& path);

// A folder held open: the names in it are made, opened, renamed and removed
// relative to it (openat and the like), so that a folder on the way that is later
// swapped for a link changes nothing. Copies share the descriptor.
class Folder {
public:
    Folder() = default;
    // The folder at `path` (empty: the working folder), as the system finds it.
    // Throws FileError; with `forFile`, one that says it cannot create that file.
    static Folder open(const std::string& path, const std::string& forFile = "");
    // The folder `name` inside `parent`, which `create` makes (0700) when missing.
    // Refuses (FileError) a link, anything but a folder and a folder of another
    // user; none when it does not exist and `create` is false.
    static std::optional<Folder> own(const Folder& parent, const std::string& name, bool create);

    int fd() const { return fd_ ? *fd_ : -1; }
    // The folder as messages name it: empty, or with a trailing '/'.
    const std::string& path() const { return path_; }
    std::string shown(const std::string& name) const { return path_ + name; }

    // The names in it, "." and ".." aside.
    std::vector<std::string> names() const;
    // Whether `name` is there, with what lstat says of it (links are not followed).
    bool look(const std::string& name, struct stat& info) const;
    // Whether `name` is the file open as `fd` (the same device and inode).
    bool holds(const std::string& name, int fd) const;
    // Removes the name itself (a link goes, never what it leads to); false when it cannot.
    bool remove(const std::string& name) const noexcept;
    // Removes `name` only while it is still the file open as `fd`.
    void removeIfHolds(const std::string& name, int fd) const noexcept;
    bool removeFolder(const std::string& name) const noexcept;
    // Renames `from` onto `to`, both in this folder. Throws FileError.
    void rename(const std::string& from, const std::string& to) const;

private:
    std::shared_ptr<const int> fd_;
    std::string path_;
};

// Opens `name` in `folder` without following a link and without ever opening
// what is not a regular file (a FIFO, socket or device is looked at, never opened,
// so nothing blocks and no device acts). With O_CREAT in `flags` a missing file is
// made exclusively with `mode`; with O_TRUNC an existing one is emptied once it
// passed. Refuses (FileError) a link, anything but a regular file and, with
// `ownOnly`, a file of another user or one with other names (hard links). Returns -1 (errno ENOENT) when it is missing
// and not to be made; `created` says whether this call made it.
// `alsoOwner` is a user whose file is taken as this user's own (the owner of the
// file that a temporary replaces, which the temporary is given).
int openChecked(const Folder& folder, const std::string& name, int flags, mode_t mode, bool ownOnly,
                bool* created = nullptr, uid_t alsoOwner = static_cast<uid_t>(-1));

// The first `limit` bytes of a file; none when it does not exist. Does not follow
// a symbolic link, and refuses (FileError) what is not a regular file without
// opening it. Throws FileError when it cannot read.
std::optional<std::string> readFileStart(const std::string& path, std::size_t limit);
// The same for `name` in `folder`; `ownOnly` refuses a file of another user.
std::optional<std::string> readFileStart(const Folder& folder, const std::string& name, std::size_t limit,
                                         bool ownOnly);
// Reads all that is left of descriptor `fd`, at most `limit` bytes.
std::string readAll(int fd, std::size_t limit, const std::string& shown);

// Writes all of `text` to descriptor `fd`; throws FileError naming `what`.
void writeFully(int fd, std::string_view text, const std::string& what);

// Reads a file line by line with a buffer of its own (memory stays bounded
// whatever the file's size). Throws FileError when it cannot read.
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

}  // namespace ising::batch::files
