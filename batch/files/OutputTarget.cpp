#include "batch/files/OutputTarget.h"

#include <limits.h>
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
    for (int hops = 0;; ++hops) {
        if (::lstat(target.path.c_str(), &info) != 0) {
            if (errno != ENOENT) throw OutputRefused(systemReason("cannot look at", target.path));
            break;
        }
        if (!S_ISLNK(info.st_mode)) {
            target.exists = true;
            break;
        }
        if (hops == 40) throw OutputRefused("'" + requested + "': too many symbolic links");
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(target.path.c_str(), link.data(), link.size());
        if (length < 0) throw OutputRefused(systemReason("cannot read the link", target.path));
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
    if (::access(target.path.c_str(), W_OK) != 0) throw OutputRefused(systemReason("cannot write", target.path));
    // Root may write anything; a file that nobody may write is still not replaced.
    if ((target.mode & 0222) == 0) throw OutputRefused(shown + " is read-only");
    return target;
}

std::string partialPath(const FileTarget& target) { return besidePath(target, ".", ".partial"); }
std::string partialRecordPath(const FileTarget& target) { return besidePath(target, ".", ".partial.run"); }
std::string partialRecordDraftPath(const FileTarget& target) { return besidePath(target, ".", ".partial.run.new"); }
std::string recordPath(const FileTarget& target) { return besidePath(target, "", ".run"); }
std::string checkpointFolderPath(const FileTarget& target) { return besidePath(target, ".", ".checkpoints"); }
std::string sideFolderPath(const FileTarget& target) { return besidePath(target, ".", ".partial.d"); }

}  // namespace ising::batch::files
