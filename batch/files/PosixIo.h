#pragma once
// Plain POSIX file I/O that retries what may be retried and says what failed.
#include <cstdint>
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

// The first `limit` bytes of a file; none when it does not exist. Does not follow
// a symbolic link. Throws FileError when it cannot read.
std::optional<std::string> readFileStart(const std::string& path, std::size_t limit);

// The names in a folder, "." and ".." aside (none when it does not exist).
std::vector<std::string> namesIn(const std::string& folder);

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
