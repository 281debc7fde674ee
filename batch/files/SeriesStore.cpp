#include "batch/files/SeriesStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "batch/files/Digest.h"
#include "batch/files/SignalCleanup.h"

namespace ising::batch::files {

namespace {

// Records per piece of a side file, as it is written.
constexpr std::size_t SideRecords = 8192;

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

// The digest state of the first `bytes` of descriptor `fd` (read from its start).
std::uint64_t prefixDigest(int fd, std::uint64_t bytes, const std::string& shown) {
    Digest digest;
    std::string buffer(1 << 16, '\0');
    for (std::uint64_t at = 0; at < bytes;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), bytes - at));
        const ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw FileError(got == 0 ? "'" + shown + "' ends too soon" : systemReason("cannot read", shown));
        digest.add(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        at += static_cast<std::uint64_t>(got);
    }
    return digest.value();
}

}  // namespace

std::string fileDigest(int fd, const std::string& shown) {
    Digest digest;
    std::string buffer(1 << 16, '\0');
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw FileError(systemReason("cannot read", shown));
        if (got == 0) break;
        digest.add(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        at += got;
    }
    return digest.text();
}

std::string fileDigest(const std::string& path) {
    // Not blocking on a FIFO, and never opening a device.
    const int fd = openChecked(Folder::open(""), path, O_RDONLY, 0, false);
    if (fd < 0) throw FileError("cannot read '" + path + "': " + std::strerror(ENOENT));
    try {
        const std::string digest = fileDigest(fd, path);
        ::close(fd);
        return digest;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

SeriesStore::Recorder::Recorder(Folder folder, std::size_t index, std::int32_t every, const Position* from)
    : folder_(std::move(folder)),
      partialName_(std::to_string(index) + ".part"),
      completeName_(std::to_string(index)),
      partial_(folder_.shown(partialName_)),
      every_(every) {
    // A checkpointed point's side file was checked when the run was resumed: it is
    // never made afresh under its checkpoint.
    fd_ = openChecked(folder_, partialName_, O_RDWR | (from ? 0 : O_CREAT | O_TRUNC), 0600, true);
    if (fd_ < 0) throw FileError("the series of a checkpointed point is missing: '" + partial_ + "'");
    buffer_.reserve(SideWords * SideRecords);
    if (!from) return;
    struct stat info {};
    const auto bytes = static_cast<off_t>(from->bytes);
    if (::fstat(fd_, &info) != 0 || info.st_size < bytes)
        throw FileError("the series of a checkpointed point is shorter in '" + partial_ + "' than its checkpoint says");
    if (prefixDigest(fd_, from->bytes, partial_) != from->digest)
        throw FileError("the series of a checkpointed point in '" + partial_ + "' has changed since its checkpoint");
    digest_ = Digest(from->digest);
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
    return {static_cast<std::uint64_t>(at), seen_, digest_.value()};
}

SeriesStore::Recorder::~Recorder() {
    if (fd_ < 0) return;
    if (!checkpointed_) folder_.removeIfHolds(partialName_, fd_);
    ::close(fd_);
}

void SeriesStore::Recorder::flush() {
    const std::string_view bytes(reinterpret_cast<const char*>(buffer_.data()), buffer_.size() * sizeof(std::int32_t));
    writeFully(fd_, bytes, "'" + partial_ + "'");
    digest_.add(bytes);
    buffer_.clear();
}

void SeriesStore::Recorder::finish() {
    flush();
    // Complete on disk before the point's row can be written.
    if (::fsync(fd_) != 0) throw FileError(systemReason("cannot write", partial_));
    ::close(std::exchange(fd_, -1));
    // One line in one write: the points finishing at once do not mix their lines.
    const std::string shown = folder_.shown(SideDigests);
    const int list = ::openat(folder_.fd(), SideDigests, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (list < 0) throw FileError(systemReason("cannot write", shown));
    try {
        writeFully(list, completeName_ + "=" + digest_.text() + "\n", "'" + shown + "'");
        if (::fsync(list) != 0) throw FileError(systemReason("cannot write", shown));
    } catch (...) {
        ::close(list);
        throw;
    }
    ::close(list);
    folder_.rename(partialName_, completeName_);
}

SeriesStore::SeriesStore(const std::string& path, std::function<std::uint64_t(std::size_t index)> valuesOf,
                         std::int32_t every)
    : requested_(path),
      target_(outputTarget(path)),
      partial_(partialPath(target_)),
      folder_(sideFolderPath(target_) + "/"),
      values_(std::move(valuesOf)),
      every_(every) {
    try {
        outputFolder_ = Folder::open(target_.folder, requested_);
    } catch (const FileError& refusal) {
        throw OutputRefused(refusal.what());
    }
    const std::string name = partial_.substr(target_.folder.size());
    fd_ = lockTemporary(outputFolder_, name, target_, requested_, target_.exists ? 0600 : 0666).fd;
    try {
        if (target_.exists) (void)::fchmod(fd_, target_.mode & 0777);
        // Made if missing; an existing one is used only if it is a folder of this
        // user's, never through a link: discard() removes every name in it.
        const std::string side = folder_.substr(target_.folder.size(), folder_.size() - target_.folder.size() - 1);
        sideFolder_ = *Folder::own(outputFolder_, side, true);
    } catch (const FileError& refusal) {
        outputFolder_.removeIfHolds(name, fd_);
        ::close(fd_);
        fd_ = -1;
        throw OutputRefused(refusal.what());
    }
}

SeriesStore::~SeriesStore() {
    if (fd_ < 0) return;
    if (!committed_) {
        outputFolder_.removeIfHolds(partial_.substr(target_.folder.size()), fd_);
        // An empty side folder holds nothing to resume (removing a folder leaves
        // one that does).
        (void)outputFolder_.removeFolder(sideFolderName());
    }
    forgetSignals();
    ::close(fd_);
}

void SeriesStore::discard() {
    for (const std::string& name : sideFolder_.names()) (void)sideFolder_.remove(name);
}

std::optional<std::uint64_t> SeriesStore::sideFileSize(const std::string& name) const {
    struct stat info {};
    if (!sideFolder_.look(name, info)) return std::nullopt;
    if (!S_ISREG(info.st_mode)) throw FileError("'" + folder_ + name + "' is not a regular file");
    return static_cast<std::uint64_t>(info.st_size);
}

std::map<std::string, std::string> SeriesStore::sideDigests() const {
    std::map<std::string, std::string> digests;
    const auto text = readFileStart(sideFolder_, SideDigests, 64 << 20, true);
    if (!text) return digests;
    for (std::size_t start = 0; start < text->size();) {
        const auto end = text->find('\n', start);
        if (end == std::string::npos) break;  // cut short while written: its file was not renamed
        const std::string line = text->substr(start, end - start);
        const auto equals = line.find('=');
        if (equals != std::string::npos) digests[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
    return digests;
}

void SeriesStore::checkDigest(const std::map<std::string, std::string>& digests, const std::string& index,
                              const std::string& name) const {
    const auto found = digests.find(index);
    const int fd = openChecked(sideFolder_, name, O_RDONLY, 0, true);
    if (fd < 0) throw FileError("cannot read '" + folder_ + name + "': " + std::strerror(ENOENT));
    std::string digest;
    try {
        digest = fileDigest(fd, folder_ + name);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    if (found == digests.end() || found->second != digest)
        throw FileError("the series of point " + index + " in '" + folder_ + name +
                        "' has changed since it was written (its digest in '" + folder_ + SideDigests +
                        "' does not match)");
}

void SeriesStore::keep(std::size_t rows, const std::function<std::size_t(std::size_t row)>& indexOf,
                       const std::vector<Checkpointed>& checkpointed) {
    for (std::size_t r = 0; r < rows; ++r)
        if (sideFileSize(std::to_string(indexOf(r))) != completeBytes(indexOf(r)))
            throw FileError("the series of point " + std::to_string(indexOf(r)) + " is missing from '" + folder_ +
                            "' or incomplete");
    const auto digests = sideDigests();
    for (std::size_t r = 0; r < rows; ++r) checkDigest(digests, std::to_string(indexOf(r)), std::to_string(indexOf(r)));
    // Which name each checkpointed point goes on with, all checked first.
    enum class Use { Complete, Partial };
    std::vector<Use> uses;
    for (const Checkpointed& point : checkpointed) {
        const std::string file = std::to_string(point.index), part = file + ".part";
        const auto done = sideFileSize(file), running = sideFileSize(part);
        const std::string which = "point " + std::to_string(point.index) + " ";
        const std::uint64_t complete = completeBytes(point.index);
        if (point.finished) {
            if (done != complete && running != complete)
                throw FileError(which + "has a checkpoint of its finished run, but its series in '" + folder_ +
                                "' is missing or incomplete");
            uses.push_back(done == complete ? Use::Complete : Use::Partial);
            const std::string name = std::to_string(point.index);
            checkDigest(digests, name, done == complete ? name : name + ".part");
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
    // The side files kept are opened again later: each must be a file of this
    // user's (refused here, before any point runs, rather than when it is read).
    const auto mustBeOwn = [&](const std::string& name) {
        const int fd = openChecked(sideFolder_, name, O_RDONLY, 0, true);
        if (fd >= 0) ::close(fd);
    };
    for (std::size_t r = 0; r < rows; ++r) mustBeOwn(std::to_string(indexOf(r)));
    for (const Checkpointed& point : checkpointed) {
        mustBeOwn(std::to_string(point.index));
        mustBeOwn(std::to_string(point.index) + ".part");
    }
    // Anything but the side files of the rows written and of the checkpointed
    // points goes (they are named by index, so a name is kept when it is one of them).
    for (const std::string& name : sideFolder_.names()) {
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
        wanted = wanted || name == SideDigests;
        if (!wanted) (void)sideFolder_.remove(name);
    }
    // A finished point's side file is <index>, a running one's <index>.part.
    for (std::size_t k = 0; k < checkpointed.size(); ++k) {
        const std::string file = std::to_string(checkpointed[k].index), part = file + ".part";
        const std::string& used = uses[k] == Use::Complete ? file : part;
        const std::string& other = uses[k] == Use::Complete ? part : file;
        if (!sideFolder_.remove(other) && errno != ENOENT) throw FileError(systemReason("cannot remove", folder_ + other));
        const std::string& wantedName = checkpointed[k].finished ? file : part;
        if (used != wantedName) sideFolder_.rename(used, wantedName);
    }
}

std::unique_ptr<SeriesStore::Recorder> SeriesStore::recorder(std::size_t index, const Recorder::Position* from) const {
    return std::make_unique<Recorder>(sideFolder_, index, every_, from);
}

std::string SeriesStore::write(const SeriesRun& run, const std::function<void(SeriesWriter&)>& fill) {
    // HDF5 opens files by name. It is given /proc/self/fd/N, which the system
    // resolves to the very file open as N (the one made and locked above), not to
    // whatever the name .FILE.partial may stand for by then.
    if (!outputFolder_.holds(partial_.substr(target_.folder.size()), fd_))
        throw FileError("'" + partial_ + "' was replaced during the run: the series file is not written");
    SeriesWriter writer(partial_, run, "/proc/self/fd/" + std::to_string(fd_));
    fill(writer);
    writer.close();
    if (::fsync(fd_) != 0) throw FileError(systemReason("cannot write", partial_));
    return fileDigest(fd_, partial_);
}

std::string SeriesStore::build(const SeriesRun& run, std::size_t rows,
                               const std::function<SeriesPoint(std::size_t row)>& info) {
    return write(run, [&](SeriesWriter& writer) { addSideFiles(writer, rows, info); });
}

void SeriesStore::addSideFiles(SeriesWriter& writer, std::size_t rows,
                               const std::function<SeriesPoint(std::size_t row)>& info) const {
    std::vector<std::int32_t> records(SideWords * SeriesChunk);
    const auto digests = sideDigests();
    for (std::size_t r = 0; r < rows; ++r) {
        SeriesPoint point = info(r);
        // The side file holds the discarded sweeps it keeps, then the measured ones.
        point.count = values_(point.point) - point.discarded;
        const std::string file = sideFile(point.point);
        const int fd = openChecked(sideFolder_, std::to_string(point.point), O_RDONLY, 0, true);
        if (fd < 0) throw FileError("cannot read '" + file + "': " + std::strerror(ENOENT));
        try {
            // The file as its recorder finished it, read once for its digest and
            // once into the series (it is a point's series: a few MB at most).
            checkDigest(digests, std::to_string(point.point), std::to_string(point.point));
            writer.add(point, [&](std::int64_t* e, std::int64_t* m, double* f, std::size_t n) {
                readFully(fd, records.data(), n * SideWords * sizeof(std::int32_t), "'" + file + "'");
                for (std::size_t k = 0; k < n; ++k) {
                    const std::int32_t* record = records.data() + SideWords * k;
                    e[k] = record[0];
                    m[k] = record[1];
                    float power = 0.0f;
                    std::memcpy(&power, record + 2, sizeof power);
                    f[k] = power;
                }
            });
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    }
}

void SeriesStore::removeOnEndingSignals() {
    const EndingSignalsHeld held;
    forgetSignals();
    signalSlots_[0] = files::removeOnEndingSignals(outputFolder_.fd(), partial_.substr(target_.folder.size()));
    signalSlots_[1] = removeFolderOnEndingSignals(outputFolder_.fd(), sideFolderName(), sideFolder_.fd());
}

void SeriesStore::forgetSignals() noexcept {
    for (int& slot : signalSlots_) forgetRemovalOnEndingSignals(std::exchange(slot, -1));
}

void SeriesStore::commit() {
    // From here on a signal leaves the files: the name may be FILE's already.
    forgetSignals();
    // Renamed by name: only while the name is still the file written.
    if (!outputFolder_.holds(partial_.substr(target_.folder.size()), fd_))
        throw FileError("'" + partial_ + "' was replaced during the run: the series file is not written");
    outputFolder_.rename(partial_.substr(target_.folder.size()), target_.name);
    committed_ = true;
}

void SeriesStore::removeSideFiles() {
    discard();
    (void)outputFolder_.removeFolder(sideFolderName());
}

}  // namespace ising::batch::files
