#include "batch/files/OutputTarget.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "batch/files/Digest.h"

namespace ising::batch::files {

namespace {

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
        // 17 is the "~" and the 16 digits of the hash. With "." and ".partial.run" a name of 250
        // bytes keeps 255 - 1 - 12 - 17 = 225, and the result has exactly 255.
        std::size_t keep = nameMax - prefix.size() - suffix.size() - 17;
        // Not in the middle of a UTF-8 sequence.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name = name.substr(0, keep) + "~" + hash.text();
    }
    return target.folder + std::string(prefix) + name + std::string(suffix);
}

}  // namespace

FileTarget followLinks(const std::string& requested) {
    FileTarget target;
    target.path = requested;
    struct stat info {};
    if (::lstat(requested.c_str(), &info) != 0) {
        if (errno != ENOENT) throw OutputRefused(systemReason("cannot look at", requested));
    } else if (!S_ISLNK(info.st_mode)) {
        target.exists = true;
    } else {
        // The system follows the link, not this program, so that its own link
        // protections apply (fs.protected_symlinks refuses a link that another user
        // planted in a shared folder such as /tmp); where it leads is read back from
        // the descriptor. O_PATH opens nothing: a FIFO there does not block.
        int fd = ::open(requested.c_str(), O_PATH | O_CLOEXEC);
        bool made = false;
        if (fd < 0 && errno == ENOENT) {
            // A link to a name not there yet: the system makes that (empty) file,
            // which is removed again once its place is known.
            fd = ::open(requested.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
            made = fd >= 0;
        }
        if (fd < 0 && errno == ENOENT) throw OutputRefused("'" + requested + "': a symbolic link that leads nowhere");
        if (fd < 0) throw OutputRefused(systemReason("cannot follow the link", requested));
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size() || ::fstat(fd, &info) != 0) {
            ::close(fd);
            throw OutputRefused("'" + requested + "': cannot tell where the symbolic link leads");
        }
        link.resize(static_cast<std::size_t>(length));
        target.path = link;
        if (made && S_ISREG(info.st_mode) && info.st_size == 0 && info.st_uid == ::geteuid()) {
            Folder::open(folderOf(link)).removeIfHolds(link.substr(folderOf(link).size()), fd);
        } else {
            target.exists = true;
        }
        ::close(fd);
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
    if (::access(target.path.c_str(), W_OK) != 0) throw OutputRefused(systemReason("cannot write", target.path));
    // Root may write anything; a file that nobody may write is still not replaced.
    if ((target.mode & 0222) == 0) throw OutputRefused(shown + " is read-only");
    return target;
}

LockedTemporary lockTemporary(const Folder& folder, const std::string& name, const FileTarget& target,
                              const std::string& requested, mode_t mode) {
    const std::string shown = folder.shown(name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        LockedTemporary temporary;
        try {
            // A temporary is given the owner of the FILE it replaces (as root may).
            temporary.fd = openChecked(folder, name, O_RDWR | O_CREAT, mode, true, &temporary.created,
                                       target.exists ? target.owner : static_cast<uid_t>(-1));
        } catch (const FileError& refusal) {
            // Named by the user's own path: the temporary is ours, its folder theirs.
            const std::string why = refusal.what(), failed = "cannot create '" + shown + "'";
            if (why.rfind(failed, 0) == 0) throw OutputRefused("cannot create '" + requested + "'" + why.substr(failed.size()));
            throw OutputRefused(why);
        }
        if (::flock(temporary.fd, LOCK_EX | LOCK_NB) != 0) {
            // Even one this run has just made: another run locked it first.
            const int error = errno;
            ::close(temporary.fd);
            if (error == EWOULDBLOCK)
                throw OutputRefused("another run is writing '" + target.path + "' (it holds '" + shown + "')");
            errno = error;
            throw OutputRefused(systemReason("cannot lock", shown));
        }
        // The name may have been removed or replaced between open and lock.
        if (!folder.holds(name, temporary.fd) || ::fstat(temporary.fd, &temporary.info) != 0) {
            ::close(temporary.fd);
            continue;
        }
        return temporary;
    }
    throw OutputRefused("'" + shown + "' keeps changing under this run");
}

std::string partialPath(const FileTarget& target) { return besidePath(target, ".", ".partial"); }
std::string partialRecordPath(const FileTarget& target) { return besidePath(target, ".", ".partial.run"); }
std::string partialRecordDraftPath(const FileTarget& target) { return besidePath(target, ".", ".partial.run.new"); }
std::string recordPath(const FileTarget& target) { return besidePath(target, "", ".run"); }
std::string checkpointFolderPath(const FileTarget& target) { return besidePath(target, ".", ".checkpoints"); }
std::string sideFolderPath(const FileTarget& target) { return besidePath(target, ".", ".partial.d"); }

}  // namespace ising::batch::files
