/*
 * Gathers the files one command names and throws when an output, or a name kept beside it, is also
 * a file of another group. reads() and writes() each append one group to groups_, and
 * refuseSameFiles() turns every path into an Identity and compares the groups pairwise. It sees
 * only the groups added so far, so it has to be called after the last of them.
 */
#include "batch/files/SameFile.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "batch/files/OutputTarget.h"

namespace ising::batch::files {

namespace {

// What makes two names one file.
struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;  // the full name, of a file not there yet
};

Identity identify(const std::string& path) {
    Identity identity;
    struct stat info {};
    // stat follows links, so a link and the file it leads to get the same device and inode. Any
    // failure of stat, not just a missing file, falls through to the comparison by name.
    if (::stat(path.c_str(), &info) == 0) {
        identity.exists = true;
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
        return identity;
    }
    std::error_code error;
    // Made absolute first so that, in /data, "a.csv" and "./a.csv" both end as "/data/a.csv".
    const auto absolute = std::filesystem::absolute(path, error);
    const auto full = std::filesystem::weakly_canonical(absolute, error);
    identity.name = (error ? absolute : full).lexically_normal().string();
    return identity;
}

bool same(const Identity& a, const Identity& b) {
    if (a.exists != b.exists) return false;
    return a.exists ? a.device == b.device && a.inode == b.inode : a.name == b.name;
}

// Where FILE's companions go: beside the file that a link at FILE leads to.
FileTarget besideWhat(const std::string& path) {
    FileTarget target;
    target.path = path;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        // realpath allocates its result with malloc, hence free as the deleter. It gives null for
        // a dangling link, and the path then stays as given.
        const std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
        if (real) target.path = real.get();
    }
    const auto slash = target.path.rfind('/');
    // The folder keeps its slash: "out/a.csv" splits into "out/" and "a.csv", while "a.csv" has an
    // empty folder.
    target.folder = slash == std::string::npos ? "" : target.path.substr(0, slash + 1);
    target.name = target.path.substr(target.folder.size());
    return target;
}

}  // namespace

void CommandFiles::reads(const std::string& path, const std::string& role) {
    groups_.push_back({{{path, role}}, false});
}

void CommandFiles::writes(const std::string& path, const std::string& option) {
    const std::string output = option + " '" + path + "'";
    Group group{{{path, output}}, true};
    const FileTarget target = besideWhat(path);
    // A path such as "out/" or ".." has no file name to build companions from, so it is compared
    // alone.
    if (!target.name.empty() && target.name != "." && target.name != "..") {
        const auto add = [&](const std::string& name, const std::string& what) {
            group.files.push_back({name, "'" + name + "', " + what + " of " + output});
        };
        add(partialPath(target), "the temporary");
        add(partialRecordPath(target), "the run record");
        add(recordPath(target), "the shard's run record");
        add(checkpointFolderPath(target), "the checkpoints");
        add(sideFolderPath(target), "the series' side folder");
    }
    groups_.push_back(std::move(group));
}

void CommandFiles::refuseSameFiles() const {
    // Parallel to groups_: identities[g][k] belongs to groups_[g].files[k].
    std::vector<std::vector<Identity>> identities;
    for (const Group& group : groups_) {
        identities.emplace_back();
        for (const Named& file : group.files) identities.back().push_back(identify(file.path));
    }
    for (std::size_t later = 0; later < groups_.size(); ++later)
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            // Two inputs may be the same file. Names within one group are never compared with each
            // other.
            if (!groups_[later].written && !groups_[earlier].written) continue;
            for (std::size_t a = 0; a < groups_[later].files.size(); ++a)
                for (std::size_t b = 0; b < groups_[earlier].files.size(); ++b)
                    if (same(identities[later][a], identities[earlier][b]))
                        throw OutputRefused(groups_[later].files[a].role + " is the same file as " +
                                            groups_[earlier].files[b].role + ": give each a name of its own");
        }
}

}  // namespace ising::batch::files
