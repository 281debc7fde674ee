#pragma once
// The file that an output path stands for, and the names of the files kept beside it.
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "batch/files/PosixIo.h"

namespace ising::batch::files {

// An output path that cannot be used; what() says why, without naming the option.
class OutputRefused : public FileError {
public:
    using FileError::FileError;
};

// The file that a path stands for: the path itself, or the file that a symbolic
// link there leads to, as the system follows it (the file need not exist yet).
struct FileTarget {
    std::string path;    // the file itself
    std::string folder;  // its folder with a trailing '/', or empty for the working folder
    std::string name;
    bool exists = false;
    mode_t mode = 0;  // of an existing file
    uid_t owner = 0;
    gid_t group = 0;
};

// Follows symbolic links through the system, whose link protections apply. Throws
// OutputRefused when the path cannot be looked at or the system will not follow it.
FileTarget followLinks(const std::string& path);

// The file that an output path replaces: refuses (OutputRefused) folders, devices,
// pipes and sockets, files this user may not write and read-only files.
FileTarget outputTarget(const std::string& path);

// FILE's temporary `name` in `folder`, open and locked (flock) so that no other run
// writes FILE meanwhile.
struct LockedTemporary {
    int fd = -1;
    bool created = false;  // made by this call; else one that an earlier run left
    struct stat info {};
};
// Makes it exclusively (with `mode`), or takes the one there when it is a regular
// file of this user's. Refuses (OutputRefused) anything else there, and a
// temporary that another run holds; `requested` is FILE as the user named it.
LockedTemporary lockTemporary(const Folder& folder, const std::string& name, const FileTarget& target,
                              const std::string& requested, mode_t mode);

// The names of a run's files beside its FILE: the rows so far (.FILE.partial), the
// run record beside them (.FILE.partial.run), a shard's run record (FILE.run) and
// a series file's side folder (.FILE.partial.d).
// A name that would exceed 255 bytes is shortened the same way every time (part
// of FILE's name and a hash of all of it), so that --resume and merge find it.
std::string partialPath(const FileTarget& target);
std::string partialRecordPath(const FileTarget& target);
// Where a new partial record is made whole before it replaces the old one.
std::string partialRecordDraftPath(const FileTarget& target);
std::string recordPath(const FileTarget& target);
// The folder of a running run's checkpoints (.FILE.checkpoints).
std::string checkpointFolderPath(const FileTarget& target);
// The folder of a series file's side files while its run goes (.FILE.partial.d).
std::string sideFolderPath(const FileTarget& target);

}  // namespace ising::batch::files
