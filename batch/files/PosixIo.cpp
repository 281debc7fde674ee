#include "batch/files/PosixIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ising::batch::files {

std::string systemReason(const std::string& what, const std::string& path) {
    return what + " '" + path + "': " + std::strerror(errno);
}

std::optional<std::string> readFileStart(const std::string& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw FileError(systemReason("cannot read", path));
    }
    std::string text;
    constexpr std::size_t chunk = 1 << 16;
    while (text.size() < limit) {
        const std::size_t have = text.size();
        text.resize(std::min(limit, have + chunk));
        const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
        text.resize(have + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string why = systemReason("cannot read", path);
            ::close(fd);
            throw FileError(why);
        }
        if (n == 0) break;
    }
    ::close(fd);
    return text;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* const dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

void writeFully(int fd, std::string_view text, const std::string& what) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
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
        if (n < 0) throw FileError("cannot read " + what_ + ": " + std::strerror(errno));
        if (n == 0) atEnd_ = true;
    }
}

}  // namespace ising::batch::files
