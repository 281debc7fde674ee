#include "batch/files/SeriesStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "batch/files/Digest.h"

namespace ising::batch::files {

namespace {

// Pairs per piece of a side file, as it is written and read.
constexpr std::size_t SidePairs = 8192;

void readFully(int fd, void* data, std::size_t bytes, const std::string& what) {
    auto* at = static_cast<char*>(data);
    while (bytes > 0) {
        const ssize_t got = ::read(fd, at, bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw FileError(got == 0 ? what + " ends too soon" : systemReason("cannot read", what));
        at += got;
        bytes -= static_cast<std::size_t>(got);
    }
}

}  // namespace

std::string fileDigest(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError(systemReason("cannot read", path));
    Digest digest;
    std::string buffer(1 << 16, '\0');
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            throw FileError(systemReason("cannot read", path));
        }
        if (got == 0) break;
        digest.add(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    ::close(fd);
    return digest.text();
}

SeriesStore::Recorder::Recorder(std::string folder, std::size_t index, std::int32_t every, const Position* from)
    : partial_(folder + std::to_string(index) + ".part"), complete_(folder + std::to_string(index)), every_(every) {
    // A checkpointed point's side file was checked when the run was resumed: it is
    // never made afresh under its checkpoint.
    fd_ = ::open(partial_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (from ? 0 : O_CREAT | O_TRUNC), 0600);
    if (fd_ < 0) throw FileError(systemReason(from ? "cannot open" : "cannot create", partial_));
    buffer_.reserve(2 * SidePairs);
    if (!from) return;
    struct stat info {};
    const auto bytes = static_cast<off_t>(from->bytes);
    if (::fstat(fd_, &info) != 0 || info.st_size < bytes)
        throw FileError("the series of a checkpointed point is shorter in '" + partial_ + "' than its checkpoint says");
    if (::ftruncate(fd_, bytes) != 0 || ::lseek(fd_, bytes, SEEK_SET) != bytes)
        throw FileError(systemReason("cannot cut", partial_));
    seen_ = from->seen;
    checkpointed_ = true;
}

SeriesStore::Recorder::Position SeriesStore::Recorder::checkpoint() {
    flush();
    if (::fsync(fd_) != 0) throw FileError(systemReason("cannot write", partial_));
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) throw FileError(systemReason("cannot write", partial_));
    checkpointed_ = true;
    return {static_cast<std::uint64_t>(at), seen_};
}

SeriesStore::Recorder::~Recorder() {
    if (fd_ < 0) return;
    ::close(fd_);
    if (!checkpointed_) ::unlink(partial_.c_str());
}

void SeriesStore::Recorder::flush() {
    writeFully(fd_, std::string_view(reinterpret_cast<const char*>(buffer_.data()), buffer_.size() * sizeof(std::int32_t)),
               "'" + partial_ + "'");
    buffer_.clear();
}

void SeriesStore::Recorder::finish() {
    flush();
    // Complete on disk before the point's row can be written.
    if (::fsync(fd_) != 0) throw FileError(systemReason("cannot write", partial_));
    ::close(std::exchange(fd_, -1));
    if (::rename(partial_.c_str(), complete_.c_str()) != 0) throw FileError(systemReason("cannot rename to", complete_));
}

SeriesStore::SeriesStore(const std::string& path, std::uint64_t valuesPerPoint, std::int32_t every)
    : requested_(path),
      target_(outputTarget(path)),
      partial_(partialPath(target_)),
      folder_(sideFolderPath(target_) + "/"),
      values_(valuesPerPoint),
      every_(every) {
    fd_ = ::open(partial_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, target_.exists ? 0600 : 0666);
    if (fd_ < 0) throw OutputRefused(systemReason("cannot create", requested_));
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw OutputRefused("'" + partial_ + "' is not a regular file");
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
        throw OutputRefused("another run is writing '" + target_.path + "' (it holds '" + partial_ + "')");
    }
    if (target_.exists) (void)::fchmod(fd_, target_.mode & 0777);
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST)
        throw OutputRefused(systemReason("cannot create", folder_));
    struct stat folder {};
    if (::lstat(folder_.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        throw OutputRefused("'" + folder_ + "' is not a folder");
}

SeriesStore::~SeriesStore() {
    if (fd_ < 0) return;
    if (!committed_) {
        ::unlink(partial_.c_str());
        // An empty side folder holds nothing to resume (rmdir leaves one that does).
        ::rmdir(folder_.c_str());
    }
    ::close(fd_);
}

void SeriesStore::discard() {
    for (const std::string& name : namesIn(folder_)) ::unlink((folder_ + name).c_str());
}

namespace {

// The size of a side file; none when there is none. Anything but a regular file
// at its name is refused.
std::optional<std::uint64_t> sideFileSize(const std::string& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throw FileError(systemReason("cannot read", file));
    }
    if (!S_ISREG(info.st_mode)) throw FileError("'" + file + "' is not a regular file");
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace

void SeriesStore::keep(std::size_t rows, const std::function<std::size_t(std::size_t row)>& indexOf,
                       const std::vector<Checkpointed>& checkpointed) {
    const std::uint64_t complete = completeBytes();
    for (std::size_t r = 0; r < rows; ++r)
        if (sideFileSize(sideFile(indexOf(r))) != complete)
            throw FileError("the series of point " + std::to_string(indexOf(r)) + " is missing from '" + folder_ +
                            "' or incomplete");
    // Which name each checkpointed point goes on with, all checked first.
    enum class Use { Complete, Partial };
    std::vector<Use> uses;
    for (const Checkpointed& point : checkpointed) {
        const std::string file = sideFile(point.index), part = file + ".part";
        const auto done = sideFileSize(file), running = sideFileSize(part);
        const std::string which = "point " + std::to_string(point.index) + " ";
        if (point.finished) {
            if (done != complete && running != complete)
                throw FileError(which + "has a checkpoint of its finished run, but its series in '" + folder_ +
                                "' is missing or incomplete");
            uses.push_back(done == complete ? Use::Complete : Use::Partial);
        } else {
            if (point.bytes > complete)
                throw FileError(which + "has a checkpoint whose series goes beyond the point's sweeps");
            if (running && *running >= point.bytes)
                uses.push_back(Use::Partial);
            else if (done == complete)
                uses.push_back(Use::Complete);  // finished after its checkpoint
            else
                throw FileError("the series of " + which + "in '" + folder_ +
                                (running || done ? "' is shorter than its checkpoint says" : "' is missing"));
        }
    }
    // Anything but the side files of the rows written and of the checkpointed
    // points goes (they are named by index, so a name is kept when it is one of them).
    for (const std::string& name : namesIn(folder_)) {
        bool wanted = false;
        if (!name.empty() && name.size() < 8 && name.find_first_not_of("0123456789") == std::string::npos) {
            const std::size_t index = std::stoul(name);
            // indexOf is increasing: a binary search finds the row.
            std::size_t low = 0, high = rows;
            while (low < high) {
                const std::size_t middle = (low + high) / 2;
                if (indexOf(middle) < index)
                    low = middle + 1;
                else
                    high = middle;
            }
            wanted = low < rows && indexOf(low) == index && std::to_string(index) == name;
        }
        for (const Checkpointed& point : checkpointed)
            wanted = wanted || name == std::to_string(point.index) || name == std::to_string(point.index) + ".part";
        if (!wanted) ::unlink((folder_ + name).c_str());
    }
    // A finished point's side file is <index>, a running one's <index>.part.
    for (std::size_t k = 0; k < checkpointed.size(); ++k) {
        const std::string file = sideFile(checkpointed[k].index), part = file + ".part";
        const bool finished = checkpointed[k].finished;
        const std::string& used = uses[k] == Use::Complete ? file : part;
        const std::string& other = uses[k] == Use::Complete ? part : file;
        if (::unlink(other.c_str()) != 0 && errno != ENOENT) throw FileError(systemReason("cannot remove", other));
        const std::string& wantedName = finished ? file : part;
        if (used != wantedName && ::rename(used.c_str(), wantedName.c_str()) != 0)
            throw FileError(systemReason("cannot rename to", wantedName));
    }
}

std::unique_ptr<SeriesStore::Recorder> SeriesStore::recorder(std::size_t index, const Recorder::Position* from) const {
    return std::make_unique<Recorder>(folder_, index, every_, from);
}

std::string SeriesStore::write(const SeriesRun& run, const std::function<void(SeriesWriter&)>& fill) {
    SeriesWriter writer(partial_, run);
    fill(writer);
    writer.close();
    if (::fsync(fd_) != 0) throw FileError(systemReason("cannot write", partial_));
    return fileDigest(partial_);
}

std::string SeriesStore::build(const SeriesRun& run, std::size_t rows,
                               const std::function<SeriesPoint(std::size_t row)>& info) {
    return write(run, [&](SeriesWriter& writer) { addSideFiles(writer, rows, info); });
}

void SeriesStore::addSideFiles(SeriesWriter& writer, std::size_t rows,
                               const std::function<SeriesPoint(std::size_t row)>& info) const {
    std::vector<std::int32_t> pairs(2 * SeriesChunk);
    for (std::size_t r = 0; r < rows; ++r) {
        SeriesPoint point = info(r);
        point.count = values_;
        const std::string file = sideFile(point.point);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) throw FileError(systemReason("cannot read", file));
        try {
            writer.add(point, [&](std::int64_t* e, std::int64_t* m, std::size_t n) {
                readFully(fd, pairs.data(), n * 2 * sizeof(std::int32_t), "'" + file + "'");
                for (std::size_t k = 0; k < n; ++k) {
                    e[k] = pairs[2 * k];
                    m[k] = pairs[2 * k + 1];
                }
            });
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    }
}

void SeriesStore::commit() {
    if (::rename(partial_.c_str(), target_.path.c_str()) != 0)
        throw FileError(systemReason("cannot rename to", target_.path));
    committed_ = true;
}

void SeriesStore::removeSideFiles() {
    discard();
    ::rmdir(folder_.c_str());
}

}  // namespace ising::batch::files
