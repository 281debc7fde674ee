#pragma once
// No command writes onto what it reads: the files of one command, each named by
// the role it plays there, compared before anything is opened.
#include <string>
#include <vector>

#include "batch/files/OutputTarget.h"

namespace ising::batch::files {

class CommandFiles {
public:
    // A file the command reads; `role` names it in messages ("the input 'a.h5'").
    void reads(const std::string& path, const std::string& role);
    // An output FILE given with `option` ("--series"): FILE and every name kept
    // beside it (its temporary, run records, checkpoints and side folder).
    void writes(const std::string& path, const std::string& option);

    // Refuses (OutputRefused, naming both roles) an output or a name kept beside
    // one that is the same file as another output's or as a file read: the same
    // device and inode where both exist, the same full name where neither does
    // yet. Looks at the files only (stat): nothing is made or opened.
    void refuseSameFiles() const;

private:
    struct Named {
        std::string path, role;
    };
    struct Group {
        std::vector<Named> files;
        bool written = false;
    };
    std::vector<Group> groups_;
};

}  // namespace ising::batch::files
