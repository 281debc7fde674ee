// Faults from around the program end a run or a merge cleanly: a full disk while
// the series file or the run record is written, threads that cannot be started.
// Each ends with a message and exit status 1 (no crash), and a run with --seed
// keeps what --resume goes on with.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "tests/batch/BatchProgram.h"

namespace ising::batch::run {
namespace {

using namespace ising::batch::test;
using Fault = BatchProgram;

// 62 small points: side files of 8 KB each, a series file of some 270 KB.
const std::vector<std::string> manyPoints = {"--size", "8", "--temperatures", "1.5:3:0.05", "--fields", "0:0.1:0.1",
                                             "--sweeps", "20", "--blocks", "50", "--seed", "3"};

// Files may grow to `bytes` only (the disk is full beyond).
Launch fullDisk(rlim_t bytes) {
    Launch launch;
    launch.fileSizeLimit = bytes;
    launch.ignoredSignals = {SIGXFSZ};
    return launch;
}

// A full disk while a run writes its series side files or its series file, or
// merge its series file: the command says so and ends with exit status 1, no
// file is written, no temporary and no empty side folder is left, and a run keeps
// what --resume goes on with, to the bytes of a run that had room.
TEST_F(Fault, AFullDiskEndsWithAMessageAndKeepsWhatAResumeNeeds) {
    const auto output = [&](const std::string& name) {
        return std::vector<std::string>{"--output", (folder_ / (name + ".csv")).string(), "--series",
                                        (folder_ / (name + ".h5")).string()};
    };
    // Points of 80 KB side files each.
    const auto longerPoints = changed(manyPoints, "--sweeps", "200");
    ASSERT_EQ(run(with(manyPoints, output("whole"))).exitCode, 0);
    ASSERT_EQ(run(with(longerPoints, output("whole-longer"))).exitCode, 0);
    for (const char* shard : {"0/2", "1/2"}) {
        const std::string name = std::string("part-") + shard[0];
        ASSERT_EQ(run(with(manyPoints, with({"--shard", shard}, output(name)))).exitCode, 0);
    }
    struct Case {
        const char* name;  // of the output
        std::vector<std::string> arguments;
        rlim_t room;  // bytes a file may have
        std::string says;
        std::vector<std::string> left;  // what stays for --resume
        const char* whole;              // the run with room that a resume gives; none for merge
    };
    const std::vector<Case> cases = {
        // A side file outgrows the room (while the rows and a series file of no
        // points would fit).
        {"side", with(longerPoints, output("side")), 40 << 10, ".side.h5.partial.d/",
         {".side.csv.checkpoints", ".side.csv.partial", ".side.csv.partial.run"}, "whole-longer"},
        // The side files fit, the series file does not.
        {"out", with(manyPoints, output("out")), 40 << 10, "cannot write the series file",
         {".out.csv.checkpoints", ".out.csv.partial", ".out.csv.partial.run", ".out.h5.partial.d"}, "whole"},
        {"all",
         with({"merge", (folder_ / "part-0.csv").string(), (folder_ / "part-1.csv").string()}, output("all")),
         40 << 10, "cannot write the series file", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome full = run(c.arguments, fullDisk(c.room));
        EXPECT_EQ(full.signal, 0);
        EXPECT_EQ(full.exitCode, 1) << full.err;
        EXPECT_NE(full.err.find(c.says), std::string::npos) << full.err;
        const std::string prefix = std::string(".") + c.name + ".";
        std::vector<std::string> left;
        for (const std::string& name : filesIn(folder_))
            if (name.compare(0, prefix.size(), prefix) == 0) left.push_back(name);
        EXPECT_EQ(left, c.left);
        EXPECT_FALSE(fs::exists(folder_ / (std::string(c.name) + ".csv")));
        if (!c.whole) continue;
        const Outcome resumed = run(with(c.arguments, {"--resume"}));
        EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
        EXPECT_EQ(slurp(folder_ / (std::string(c.name) + ".csv")), slurp(folder_ / (std::string(c.whole) + ".csv")));
        EXPECT_EQ(slurp(folder_ / (std::string(c.name) + ".h5")), slurp(folder_ / (std::string(c.whole) + ".h5")));
    }
}

// A resume rewrites the run record beside the rows it goes on with; when that
// cannot be done (here: the disk is full), the record the rows had stays whole,
// and a resume with room goes on from it.
TEST_F(Fault, ARunRecordThatCannotBeRewrittenKeepsTheOldOne) {
    const fs::path file = folder_ / "out.csv";
    // On one thread: the points come one by one, slowly enough to be cut.
    const auto oneByOne = with(interruptibleRun, {"--threads", "1"});
    ASSERT_EQ(run(with(oneByOne, {"--output", (folder_ / "whole.csv").string()})).exitCode, 0);
    ASSERT_TRUE(interrupt(with(oneByOne, {"--output", file.string()}), folder_ / ".out.csv.partial", SIGKILL, 5));
    const fs::path record = folder_ / ".out.csv.partial.run";
    const std::string kept = slurp(record);
    const Outcome full = run(with(oneByOne, {"--output", file.string(), "--resume"}), fullDisk(kept.size() / 2));
    EXPECT_NE(full.exitCode, 0);
    EXPECT_EQ(full.signal, 0);
    EXPECT_EQ(slurp(record), kept);
    const Outcome resumed = run(with(oneByOne, {"--output", file.string(), "--resume"}));
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(slurp(file), slurp(folder_ / "whole.csv"));
}

// A point whose threads cannot all be started (a limit on the user's threads)
// fails with a message and exit status 1, not an abort. The limit holds for
// users other than root only: the program runs as nobody.
TEST_F(Fault, ThreadsThatCannotBeStartedEndTheRunWithAMessage) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as another user under a thread limit";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    Launch limited;
    limited.user = nobody->pw_uid;
    limited.processLimit = 8;
    // The build tree may lie in a folder only root may enter (a checkout in /root, a
    // private CI folder): the other user runs a copy in a folder open to all.
    char open[] = "/tmp/ising-nobody-XXXXXX";
    ASSERT_NE(::mkdtemp(open), nullptr);
    const fs::path copy = fs::path(open) / "ising-batch";
    fs::copy_file(ISING_BATCH_PROGRAM, copy);
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    limited.program = copy.string();
    struct Removed {
        fs::path folder;
        ~Removed() { fs::remove_all(folder); }
    } removed{open};
    const Outcome failed = run({"--algorithm", "checkerboard", "--size", "1024", "--temperature", "2", "--threads", "100", "--sweeps", "2",
                                "--blocks", "2", "--seed", "1"},
                               limited);
    EXPECT_EQ(failed.signal, 0) << failed.err;
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_NE(failed.err.find("point 0 ("), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("cannot start thread"), std::string::npos) << failed.err;
}

}  // namespace
}  // namespace ising::batch::run
