// What someone else may have put at the names a run uses beside its output in a
// shared folder: links to the user's folders and files, hard links, FIFOs,
// sockets, files and folders of another user. Each is refused, without blocking,
// and nothing it leads to is touched.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/batch/BatchProgram.h"

namespace ising::batch::files {
namespace {

using namespace ising::batch::test;

class PlantedFiles : public BatchProgram {
protected:
    // Runs the program; one that blocks is killed, and the test fails.
    Outcome runUnblocked(const std::vector<std::string>& arguments) {
        const pid_t pid = start(arguments);
        const auto ended = [pid] {  // without reaping it
            siginfo_t info{};
            return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid == pid;
        };
        if (!waitFor(ended)) {
            ADD_FAILURE() << "the run blocks";
            ::kill(pid, SIGKILL);
        }
        return finish(pid);
    }
};

enum class Plant { LinkToFolder, LinkToFile, HardLink, OthersFile, OthersFolder, Fifo, Socket };

// A user id that is not this one's (nobody), for files planted by someone else.
constexpr uid_t Other = 65534;

struct Planted {
    std::string name;  // in the shared folder
    Plant plant;
    std::vector<std::string> more;  // further options
};

// Makes the thing at `at`; `papers` is the victim's folder, holding notes.txt.
void plant(Plant kind, const fs::path& at, const fs::path& papers) {
    switch (kind) {
        case Plant::LinkToFolder: fs::create_directory_symlink(papers, at); break;
        case Plant::LinkToFile: fs::create_symlink(papers / "notes.txt", at); break;
        case Plant::HardLink: fs::create_hard_link(papers / "notes.txt", at); break;
        case Plant::OthersFile:
            std::ofstream(at) << "planted\n";
            ASSERT_EQ(::chown(at.c_str(), Other, Other), 0);
            ASSERT_EQ(::chmod(at.c_str(), 0666), 0);
            break;
        case Plant::OthersFolder:
            fs::create_directory(at);
            std::ofstream(at / "keep.txt") << "someone else's\n";
            ASSERT_EQ(::chown(at.c_str(), Other, Other), 0);
            ASSERT_EQ(::chmod(at.c_str(), 0777), 0);
            break;
        case Plant::Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); break;
        case Plant::Socket: {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(at.string().size(), sizeof address.sun_path);
            std::strcpy(address.sun_path, at.c_str());
            ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            ::close(fd);
            break;
        }
    }
}

// The kind of thing at a path, links not followed.
mode_t kindAt(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

TEST_F(PlantedFiles, AreRefusedAndWhatTheyLeadToIsLeftAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of another user are made with chown, as root";
    const std::vector<std::string> resume = {"--resume"};
    const std::vector<Planted> cases = {
        // Every name in a series file's side folder is removed when a run begins.
        {".out.h5.partial.d", Plant::LinkToFolder, {}},
        {".out.h5.partial.d", Plant::OthersFolder, {}},
        {".out.h5.partial.d", Plant::Fifo, {}},
        // A temporary that would take the rows or the series, or empty a file.
        {".out.csv.partial", Plant::OthersFile, {}},
        {".out.csv.partial", Plant::HardLink, {}},
        {".out.csv.partial", Plant::LinkToFile, {}},
        {".out.csv.partial", Plant::Socket, {}},
        {".out.h5.partial", Plant::OthersFile, {}},
        {".out.h5.partial", Plant::HardLink, {}},
        {".out.h5.partial", Plant::Fifo, {}},
        // The run record, written before the first row.
        {".out.csv.partial.run", Plant::Fifo, {}},
        {".out.csv.partial.run", Plant::OthersFile, {}},
        {".out.csv.partial.run", Plant::HardLink, {}},
        // Checkpoints: their folder is emptied, a point's is read on --resume.
        {".out.csv.checkpoints", Plant::LinkToFolder, {}},
        {".out.csv.checkpoints", Plant::OthersFolder, {}},
        {".out.csv.checkpoints/point-0", Plant::Fifo, resume},
        {".out.csv.checkpoints/point-0", Plant::OthersFile, resume},
        {".out.csv.checkpoints/point-0", Plant::LinkToFile, resume},
    };
    int number = 0;
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.name + " (case " + std::to_string(number) + ")");
        const fs::path base = folder_ / std::to_string(number++), shared = base / "shared", papers = base / "papers";
        fs::create_directories(shared);
        fs::create_directories(papers);
        std::ofstream(papers / "notes.txt") << "the victim's notes\n";
        std::ofstream(papers / "draft.tex") << "\\begin{document}\n";
        if (c.name.find('/') != std::string::npos) fs::create_directories(shared / fs::path(c.name).parent_path());
        plant(c.plant, shared / c.name, papers);
        const mode_t before = kindAt(shared / c.name);

        const std::vector<std::string> arguments =
            with({"--seed", "3", "--temperatures", "2:2.5:0.5", "--size", "6", "--sweeps", "40", "--blocks", "2",
                  "--discard", "1", "--output", (shared / "out.csv").string(), "--series", (shared / "out.h5").string()},
                 c.more);
        const Outcome outcome = runUnblocked(arguments);
        EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
        EXPECT_NE(outcome.err.find(fs::path(c.name).filename().string()), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "");
        EXPECT_FALSE(fs::exists(shared / "out.csv"));
        EXPECT_FALSE(fs::exists(shared / "out.h5"));
        EXPECT_EQ(filesIn(papers), (std::vector<std::string>{"draft.tex", "notes.txt"}));
        EXPECT_EQ(slurp(papers / "notes.txt"), "the victim's notes\n");
        EXPECT_EQ(slurp(papers / "draft.tex"), "\\begin{document}\n");
        EXPECT_EQ(kindAt(shared / c.name), before);
        if (c.plant == Plant::OthersFile) {
            EXPECT_EQ(slurp(shared / c.name), "planted\n");
        }
        if (c.plant == Plant::OthersFolder) {
            EXPECT_EQ(slurp(shared / c.name / "keep.txt"), "someone else's\n");
        }
    }
}

// Root replacing another user's file gives its temporary that owner: an
// interrupted run's temporary is then still taken up by --resume.
TEST_F(PlantedFiles, ARunOntoAnotherUsersFileIsStillResumed) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives files away";
    const fs::path file = folder_ / "theirs.csv";
    std::ofstream(file) << "old\n";
    ASSERT_EQ(::chown(file.c_str(), Other, Other), 0);
    const std::vector<std::string> arguments = with(interruptibleRun, {"--output", file.string()});
    ASSERT_TRUE(interrupt(arguments, folder_ / ".theirs.csv.partial", SIGKILL, 5));
    const Outcome resumed = run(with(arguments, {"--resume"}));
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(slurp(file), run(interruptibleRun).out);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, Other);
}

// A temporary swapped for a link while the run goes: what the link leads to is
// never written, and the swapped name is not renamed onto the output.
TEST_F(PlantedFiles, ATemporarySwappedForALinkDuringTheRunIsNotFollowed) {
    const fs::path victim = folder_ / "victim.txt";
    for (const char* swapped : {".out.h5.partial", ".out.csv.partial"}) {
        SCOPED_TRACE(swapped);
        std::ofstream(victim) << "the victim's notes\n";
        // Held before its first point: once the header is written, both temporaries
        // are open and locked, and the swap comes before any point runs.
        const pid_t pid = startHeld(with(interruptibleRun, {"--threads", "2", "--output", (folder_ / "out.csv").string(),
                                                            "--series", (folder_ / "out.h5").string()}));
        ASSERT_TRUE(waitFor([&] { return lines(slurp(folder_ / ".out.csv.partial")).size() >= 1; }));
        fs::create_symlink(victim, folder_ / "link");
        fs::rename(folder_ / "link", folder_ / swapped);
        release();
        const Outcome outcome = finish(pid);
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        EXPECT_NE(outcome.err.find(std::string(swapped) + "' was replaced during the run"), std::string::npos)
            << outcome.err;
        EXPECT_TRUE(slurp(victim) == "the victim's notes\n") << "the victim's file was written";
        EXPECT_FALSE(fs::is_symlink(folder_ / "out.h5"));
        EXPECT_FALSE(fs::is_symlink(folder_ / "out.csv"));
        for (const auto& entry : fs::directory_iterator(folder_))
            if (entry.path() != victim) fs::remove_all(entry.path());
    }
}

// A checkpointed point's side file is opened again by --resume: what is planted
// there is refused before any point runs.
TEST_F(PlantedFiles, AtAResumedPointsSideFileAreRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of another user are made with chown, as root";
    const fs::path papers = folder_ / "papers", side = folder_ / ".out.h5.partial.d/0.part";
    fs::create_directories(papers);
    std::ofstream(papers / "notes.txt") << "the victim's notes\n";
    // One point far too long to finish: stopped by SIGTERM, it keeps its checkpoint.
    const std::vector<std::string> arguments = {
        "--size", "32", "--temperature", "2.3", "--field", "0", "--sweeps", "100000000", "--blocks", "2",
        "--discard", "1", "--seed", "5", "--checkpoint-every", "1h", "--output", (folder_ / "out.csv").string(),
        "--series", (folder_ / "out.h5").string()};
    const pid_t pid = start(arguments);
    ASSERT_TRUE(waitFor([&] { return fs::exists(side); }));
    ::kill(pid, SIGTERM);
    const Outcome stopped = finish(pid);
    ASSERT_EQ(stopped.signal, SIGTERM) << stopped.err;
    ASSERT_TRUE(fs::exists(folder_ / ".out.csv.checkpoints/point-0"));
    for (const Plant kind : {Plant::Fifo, Plant::Socket, Plant::OthersFile, Plant::HardLink, Plant::LinkToFile}) {
        SCOPED_TRACE(static_cast<int>(kind));
        fs::rename(side, folder_ / "kept");
        plant(kind, side, papers);
        const mode_t before = kindAt(side);
        const Outcome refused = runUnblocked(with(arguments, {"--resume"}));
        EXPECT_EQ(refused.exitCode, 2) << refused.err;
        EXPECT_NE(refused.err.find("0.part"), std::string::npos) << refused.err;
        EXPECT_EQ(kindAt(side), before);
        EXPECT_EQ(filesIn(papers), std::vector<std::string>{"notes.txt"});
        EXPECT_EQ(slurp(papers / "notes.txt"), "the victim's notes\n");
        EXPECT_TRUE(fs::exists(folder_ / ".out.csv.checkpoints/point-0"));
        fs::remove(side);
        fs::rename(folder_ / "kept", side);
    }
}

}  // namespace
}  // namespace ising::batch::files
