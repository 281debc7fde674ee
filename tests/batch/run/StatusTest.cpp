// ising-batch status FILE on a run going on, an interrupted one, a complete one
// and names with no run beside them: what it tells, and that it changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/batch/BatchProgram.h"

namespace ising::batch::run {
namespace {

using namespace ising::batch::test;

// Two quick points of L = 8, then two long ones of L = 100 (every point
// 5000 × (8 + 2) sweeps).
const std::vector<std::string> mixedRun = {"--sizes",  "8,100", "--temperatures", "2.2,2.3", "--sweeps", "5000",
                                           "--blocks", "8",     "--discard",      "2",       "--seed",   "5",
                                           "--threads", "2"};
constexpr long long SweepsPerPoint = 5000LL * 10;

class Status : public BatchProgram {
protected:
    fs::path file() const { return folder_ / "r.csv"; }
    fs::path partial() const { return folder_ / ".r.csv.partial"; }
    fs::path checkpoints() const { return folder_ / ".r.csv.checkpoints"; }
    std::vector<std::string> withOutput(const std::vector<std::string>& arguments) const {
        return with(arguments, {"--output", file().string()});
    }

    // Starts the run and waits until both long points have saved a checkpoint
    // (the quick points are written by then).
    pid_t startUntilBothLongPointsKeepCheckpoints(const std::vector<std::string>& arguments) {
        const pid_t pid = start(arguments);
        EXPECT_TRUE(waitFor([&] { return fs::exists(checkpoints() / "point-2") && fs::exists(checkpoints() / "point-3"); }));
        return pid;
    }

    // Every file under the folder with its bytes and modification time.
    std::map<std::string, std::pair<std::string, long long>> snapshot() const {
        std::map<std::string, std::pair<std::string, long long>> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            struct stat info {};
            ::lstat(entry.path().c_str(), &info);
            files[entry.path().string()] = {entry.is_regular_file() ? slurp(entry.path()) : "",
                                            info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
        }
        return files;
    }

    // What status says of every running point: index -> sweeps done.
    static std::map<std::size_t, long long> runningPoints(const std::string& out) {
        std::map<std::size_t, long long> points;
        static const std::regex running(
            R"(point (\d+) \(L = 100, T = 2\.[23], H = 0\): (\d+) of (\d+) sweeps \(\d+ %\) at its last checkpoint, \d+ s ago)");
        for (const std::string& line : lines(out)) {
            std::smatch match;
            if (!std::regex_match(line, match, running)) continue;
            EXPECT_EQ(std::stoll(match[3]), SweepsPerPoint) << line;
            points[std::stoul(match[1])] = std::stoll(match[2]);
        }
        return points;
    }
};

// Stopped by a signal while its long points run, each of which saves a checkpoint:
// status names the rows written, each running point's sweeps and the time left,
// and leaves every file as it was (a resumed run then completes).
TEST_F(Status, TellsAnInterruptedRunsPointsAndTimeLeftAndChangesNothing) {
    const auto arguments = withOutput(with(mixedRun, {"--checkpoint-every", "1s"}));
    const pid_t pid = startUntilBothLongPointsKeepCheckpoints(arguments);
    ::kill(pid, SIGTERM);
    ASSERT_EQ(finish(pid).signal, SIGTERM);
    const std::size_t rows = lines(slurp(partial())).size() - 1;
    ASSERT_EQ(rows, 2u);
    const auto before = snapshot();

    const Outcome status = run({"status", file().string()});
    EXPECT_EQ(status.exitCode, 0) << status.err;
    EXPECT_EQ(status.err, "");
    std::string named = "'";
    named.append(file().string()).append("'");
    EXPECT_EQ(status.out.rfind(named + ": an interrupted run (no run holds", 0), 0u) << status.out;
    EXPECT_NE(status.out.find("\npoints done: 2 of 4\n"), std::string::npos) << status.out;
    const auto running = runningPoints(status.out);
    EXPECT_EQ(running.size(), 2u) << status.out;
    for (const auto& [index, sweeps] : running) {
        EXPECT_TRUE(index == 2 || index == 3) << index;
        EXPECT_GT(sweeps, 0);
        EXPECT_LE(sweeps, SweepsPerPoint);
    }
    // The quick points are a sliver of the work: the share done is the long points'.
    EXPECT_TRUE(std::regex_search(status.out, std::regex(R"(\] 2/4 points, \d+ %, about \d+:\d\d left \(of running, once it goes on\)\n)")))
        << status.out;
    EXPECT_EQ(snapshot(), before);

    const Outcome resumed = run(with(arguments, {"--resume"}));
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    const Outcome complete = run({"status", file().string()});
    EXPECT_EQ(complete.exitCode, 0) << complete.err;
    EXPECT_EQ(complete.out, named + ": complete, 4 points written (no run is going on or interrupted beside it)\n");
}

// A run going on: status says it holds the temporary and tells its running points
// from their latest checkpoints; it neither waits for the run nor disturbs it.
TEST_F(Status, TellsARunGoingOn) {
    const pid_t pid = startUntilBothLongPointsKeepCheckpoints(withOutput(with(mixedRun, {"--checkpoint-every", "1s"})));
    const Outcome status = run({"status", file().string()});
    ::kill(pid, SIGTERM);
    const Outcome stopped = finish(pid);
    EXPECT_EQ(stopped.signal, SIGTERM) << stopped.err;
    EXPECT_EQ(status.exitCode, 0) << status.err;
    EXPECT_NE(status.out.find("': a run is going on (it holds '"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("\npoints done: 2 of 4\n"), std::string::npos) << status.out;
    EXPECT_EQ(runningPoints(status.out).size(), 2u) << status.out;
    EXPECT_NE(status.out.find(" points, "), std::string::npos) << status.out;
}

// Names with no run beside them, pipes where the run's files would be and command
// lines that name no single file: exit status 2, a message, nothing on standard
// output, and no wait.
TEST_F(Status, RefusesWhatIsNoRunWithoutWaiting) {
    const std::string name = file().string();
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"nothing there", [] {}, {"status", name}, "no run is going on or left beside it"},
        {"a pipe as the temporary", [&] { ASSERT_EQ(::mkfifo(partial().c_str(), 0600), 0); }, {"status", name},
         "FIFO, socket or device, not a regular file"},
        {"a pipe as the record", [&] { ASSERT_EQ(::mkfifo((folder_ / ".r.csv.partial.run").c_str(), 0600), 0); },
         {"status", name}, "FIFO, socket or device, not a regular file"},
        {"a pipe as the file", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, {"status", name},
         "FIFO, socket or device, not a regular file"},
        {"no file", [] {}, {"status"}, "no file given"},
        {"two files", [] {}, {"status", name, name}, "one file only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
        c.prepare();
        const Outcome refused = run(c.arguments);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find("ising-batch status: "), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
    }
}

}  // namespace
}  // namespace ising::batch::run
