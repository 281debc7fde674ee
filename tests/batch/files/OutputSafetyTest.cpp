// What --output does to what is already there: devices, pipes, links, modes,
// long names, and signals a caller chose to ignore.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/batch/BatchProgram.h"

namespace ising::batch::files {
namespace {

using namespace ising::batch::test;

using OutputSafety = BatchProgram;

TEST_F(OutputSafety, OnlyRegularFilesAndNewNamesAreWritten) {
    const fs::path fifo = folder_ / "pipe", folder = folder_ / "folder", device = folder_ / "null";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directory(folder);
    std::vector<fs::path> refused = {fifo, folder, folder_ / "folder/"};
    // A device node like /dev/null, made here so that a fault could harm nothing.
    if (::geteuid() == 0 && ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) refused.push_back(device);
    fs::create_symlink(refused.back(), folder_ / "link-to-it");
    refused.push_back(folder_ / "link-to-it");
    for (const fs::path& path : refused) {
        const Outcome outcome = run(with(smallRun, {"--output", path.string()}));
        EXPECT_EQ(outcome.exitCode, 2) << path;
        EXPECT_EQ(outcome.err.rfind("ising-batch: --output '" + path.string() + "': ", 0), 0u) << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_directory(folder));
    if (fs::exists(device)) {
        EXPECT_TRUE(fs::is_character_file(device));
    }
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{});
}

// A symbolic link is written through: its file is replaced in its own folder, the
// link stays a link. A link to a name not there yet makes that file.
TEST_F(OutputSafety, LinksAreWrittenThroughToTheirFiles) {
    const fs::path results = folder_ / "results", work = folder_ / "work";
    fs::create_directories(results);
    fs::create_directories(work);
    std::ofstream(results / "curve.csv") << "old\n";
    fs::create_symlink("../results/curve.csv", work / "curve.csv");
    fs::create_symlink("curve.csv", work / "again.csv");  // a link to the link
    fs::create_symlink("../results/new.csv", work / "new.csv");
    const std::string expected = run(smallRun).out;
    for (const char* name : {"curve.csv", "again.csv", "new.csv"}) {
        const Outcome written = run(with(smallRun, {"--output", (work / name).string()}));
        EXPECT_EQ(written.exitCode, 0) << written.err;
        EXPECT_TRUE(fs::is_symlink(work / name)) << name;
        EXPECT_EQ(slurp(work / name), expected) << name;
    }
    EXPECT_EQ(filesIn(work), (std::vector<std::string>{"again.csv", "curve.csv", "new.csv"}));
    EXPECT_EQ(filesIn(results), (std::vector<std::string>{"curve.csv", "new.csv"}));
}

TEST_F(OutputSafety, AReplacedFileKeepsItsModeAndAReadOnlyOneIsRefused) {
    const fs::path file = folder_ / "private.csv";
    for (const auto mode : {fs::perms(0600), fs::perms(0640), fs::perms(0664)}) {
        std::ofstream(file) << "old\n";
        fs::permissions(file, mode);
        const Outcome written = run(with(smallRun, {"--output", file.string()}));
        EXPECT_EQ(written.exitCode, 0) << written.err;
        EXPECT_EQ(fs::status(file).permissions(), mode);
        EXPECT_EQ(slurp(file), written.exitCode == 0 ? run(smallRun).out : "");
    }
    fs::permissions(file, fs::perms(0444));
    const std::string before = slurp(file);
    const Outcome refused = run(with(smallRun, {"--output", file.string()}));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("read-only"), std::string::npos) << refused.err;
    EXPECT_EQ(slurp(file), before);
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"private.csv"});
}

// The temporary's name is made from FILE's; names up to the limit of 255 bytes
// still work, and so do the shards' records beside them.
TEST_F(OutputSafety, NamesUpTo255BytesWork) {
    const std::string expected = run(smallRun).out;
    for (const std::size_t length : {250, 255}) {
        const fs::path file = folder_ / (std::string(length - 4, 'x') + ".csv");
        const Outcome written = run(with(smallRun, {"--output", file.string()}));
        EXPECT_EQ(written.exitCode, 0) << written.err;
        EXPECT_EQ(slurp(file), expected);
        fs::remove(file);
    }
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{});
}

// Under nohup, or with SIGINT ignored by the caller, the signals stay ignored.
TEST_F(OutputSafety, SignalsInheritedAsIgnoredStayIgnored) {
    const fs::path file = folder_ / "nohup.csv";
    // Without --seed: the kind of run that removes its temporary when interrupted.
    const std::vector<std::string> arguments = {"--temperatures", "1:3:0.02", "--size", "16", "--sweeps", "500",
                                                "--blocks", "2", "--discard", "0", "--threads", "1", "--output", file.string()};
    Launch ignoring;
    ignoring.ignoredSignals = {SIGINT, SIGHUP};
    const pid_t pid = start(arguments, ignoring);
    EXPECT_TRUE(waitFor([&] { return fs::exists(folder_ / ".nohup.csv.partial"); }));
    ::kill(pid, SIGHUP);
    ::kill(pid, SIGINT);
    const Outcome outcome = finish(pid, ignoring);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(lines(slurp(file)).size(), 1u + 101);
}

}  // namespace
}  // namespace ising::batch::files
