#pragma once
// The ising-batch program run as a separate process, in a scratch folder of its own
// per test (removed afterwards); its standard output and error go to files beside
// that folder, so that the folder holds only what the program wrote there.
#include <fcntl.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <grp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ScratchFolder.h"

extern char** environ;

namespace ising::batch::test {

namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;  // -1 when a signal ended the program
    int signal = 0;     // the signal that ended it
    std::string out;
    std::string err;
};

// How the program is started besides its arguments.
struct Launch {
    std::optional<fs::path> standardOutput;  // none: a file beside the folder
    std::optional<fs::path> standardError;   // none: a file beside the folder (not read back otherwise)
    std::vector<int> ignoredSignals;         // inherited as ignored (as under nohup)
    std::optional<rlim_t> stackLimit;        // the default stack size of its threads
    std::optional<rlim_t> fileSizeLimit;     // bytes any file may grow to (give SIGXFSZ as ignored)
    // Run as another user (root only; its group of the same number, as nobody's)
    // with at most `processLimit` processes and threads of that user.
    std::optional<uid_t> user;
    rlim_t processLimit = RLIM_INFINITY;
    // Another copy of the program to run (one that the other user may reach).
    std::optional<std::string> program;
    // A descriptor to give as standard error instead of a file (not with `user`).
    int standardErrorDescriptor = -1;
};

using test_support::slurp;

// Standard error without the warnings about short blocks, which runs with short
// blocks print.
// What a run says on standard error besides its warnings and failures: the settings
// line and a line per finished point (where standard error is not a terminal).
inline bool isProgressLine(const std::string& line) {
    static const std::regex progress(R"(ising-batch: (\d+ sizes? x .* points?; .*|point \d+ done: \d+/\d+ points, .*))");
    return std::regex_match(line, progress);
}

// Standard error without progress.
inline std::string withoutProgress(const std::string& text) {
    std::string kept;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!isProgressLine(line)) kept += line + "\n";
    return kept;
}

// Standard error without warnings and progress.
inline std::string withoutWarnings(const std::string& text) {
    std::string kept;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("ising-batch: warning: ", 0) != 0 && !isProgressLine(line)) kept += line + "\n";
    return kept;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

inline std::vector<std::string> with(std::vector<std::string> arguments, const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// `arguments` with `option` set to `value`: replaced where given, else added.
inline std::vector<std::string> changed(std::vector<std::string> arguments, const std::string& option,
                                        const std::string& value) {
    const auto given = std::find(arguments.begin(), arguments.end(), option);
    if (given == arguments.end() || given + 1 == arguments.end()) return with(arguments, {option, value});
    *(given + 1) = value;
    return arguments;
}

// Polls `condition` every millisecond for up to `seconds`; whether it came true.
inline bool waitFor(const std::function<bool()>& condition, double seconds = 60.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class BatchProgram : public test_support::ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        streams_ = folder_.string() + "-streams";
        fs::create_directories(streams_);
    }
    void TearDown() override {
        if (heldError_ >= 0) ::close(heldError_);
        if (drain_.joinable()) drain_.join();
        fs::remove_all(streams_);
        ScratchFolderTest::TearDown();
    }

    // Starts the program with `arguments`; standard output and error go to files.
    pid_t start(const std::vector<std::string>& arguments, const Launch& launch = {}) {
        const fs::path outPath = launch.standardOutput.value_or(streams_ / "stdout"),
                       errPath = launch.standardError.value_or(streams_ / "stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (launch.standardErrorDescriptor >= 0)
            posix_spawn_file_actions_adddup2(&actions, launch.standardErrorDescriptor, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> all = {ISING_BATCH_PROGRAM};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        // What the child inherits is set here around the start and put back after.
        std::vector<std::pair<int, struct sigaction>> dispositions;
        for (const int signalNumber : launch.ignoredSignals) {
            struct sigaction ignore {}, previous {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(signalNumber, &ignore, &previous);
            dispositions.emplace_back(signalNumber, previous);
        }
        rlimit stack{}, core{}, fileSize{};
        ::getrlimit(RLIMIT_STACK, &stack);
        if (launch.stackLimit) {
            rlimit changed = stack;
            changed.rlim_cur = *launch.stackLimit;
            EXPECT_EQ(::setrlimit(RLIMIT_STACK, &changed), 0);
        }
        ::getrlimit(RLIMIT_FSIZE, &fileSize);
        if (launch.fileSizeLimit) {
            rlimit changed = fileSize;
            changed.rlim_cur = *launch.fileSizeLimit;
            EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &changed), 0);
        }
        // Signals that dump core (SIGQUIT) leave no core files behind.
        ::getrlimit(RLIMIT_CORE, &core);
        const rlimit noCore{0, core.rlim_max};
        ::setrlimit(RLIMIT_CORE, &noCore);
        pid_t pid = 0;
        int failed = 0;
        if (launch.user) {
            // posix_spawn cannot change the user: fork, and in the child only
            // async-signal-safe calls until exec.
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            pid = ::fork();
            if (pid == 0) {
                const rlimit processes{launch.processLimit, launch.processLimit};
                if (::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::setrlimit(RLIMIT_NPROC, &processes) != 0 ||
                    ::setgroups(0, nullptr) != 0 || ::setgid(*launch.user) != 0 || ::setuid(*launch.user) != 0)
                    ::_exit(127);
                ::execve(launch.program ? launch.program->c_str() : ISING_BATCH_PROGRAM, argv.data(), environ);
                ::_exit(127);
            }
            failed = pid < 0;
            ::close(out);
            ::close(err);
        } else {
            failed = posix_spawn(&pid, ISING_BATCH_PROGRAM, &actions, nullptr, argv.data(), environ);
        }
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        ::setrlimit(RLIMIT_STACK, &stack);
        ::setrlimit(RLIMIT_CORE, &core);
        for (const auto& [signalNumber, previous] : dispositions) ::sigaction(signalNumber, &previous, nullptr);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            ADD_FAILURE() << "cannot start " << ISING_BATCH_PROGRAM;
            return -1;
        }
        return pid;
    }

    // Waits for a started program.
    Outcome finish(pid_t pid, const Launch& launch = {}) {
        Outcome outcome;
        if (pid < 0) return outcome;
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (drain_.joinable()) drain_.join();
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        if (!launch.standardOutput) outcome.out = slurp(streams_ / "stdout");
        if (!launch.standardError) outcome.err = slurp(streams_ / "stderr");
        return outcome;
    }

    Outcome run(const std::vector<std::string>& arguments, const Launch& launch = {}) {
        return finish(start(arguments, launch), launch);
    }

    // Starts `arguments` held: its standard error is a pipe filled to the brim, so
    // the program stops at its first message, the settings line, which comes once
    // its outputs are open (and locked) and the header is written, before any point
    // runs. It stays there, however long the test takes, until release().
    pid_t startHeld(const std::vector<std::string>& arguments) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "cannot make a pipe";
            return -1;
        }
        ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
        ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
        held_ = 0;
        while (::write(ends[1], "-", 1) == 1) ++held_;
        ::fcntl(ends[1], F_SETFL, 0);  // the program's writes wait for room
        Launch launch;
        launch.standardErrorDescriptor = ends[1];
        const pid_t pid = start(arguments, launch);
        ::close(ends[1]);
        heldError_ = ends[0];
        return pid;
    }

    // Lets a held program go on: its standard error is read from now on, into the
    // file where finish() takes it from.
    void release() {
        if (heldError_ < 0) return;
        drain_ = std::thread([from = heldError_, skip = held_, to = streams_ / "stderr"] {
            std::ofstream text(to, std::ios::binary);
            char buffer[4096];
            std::size_t read = 0;
            for (ssize_t n; (n = ::read(from, buffer, sizeof buffer)) != 0;) {
                if (n < 0) {
                    if (errno == EINTR) continue;
                    break;
                }
                const std::size_t at = read >= skip ? 0 : std::min<std::size_t>(skip - read, static_cast<std::size_t>(n));
                text.write(buffer + at, n - static_cast<std::streamsize>(at));
                read += static_cast<std::size_t>(n);
            }
            ::close(from);
        });
        heldError_ = -1;
    }

    // Starts `arguments` and sends `signalNumber` once the temporary file `partial`
    // holds `lines` lines (or exists, for 0). Whether the signal came before the
    // run ended by itself: the program is stopped before it is looked at, and cut
    // only while its temporary is still there with rows left to write. Runs on
    // one thread unless `arguments` say otherwise, so that the rest of the points
    // take far longer than the look.
    bool interrupt(std::vector<std::string> arguments, const fs::path& partial, int signalNumber,
                   std::size_t lines) {
        if (std::find(arguments.begin(), arguments.end(), "--threads") == arguments.end())
            arguments = with(arguments, {"--threads", "1"});
        const pid_t pid = start(arguments);
        const auto ended = [pid] {  // without reaping it
            siginfo_t info{};
            return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        };
        EXPECT_TRUE(waitFor([&] {
            return ended() || (fs::exists(partial) && test::lines(slurp(partial)).size() >= lines);
        })) << "the temporary never reached " << lines << " lines";
        ::kill(pid, SIGSTOP);
        siginfo_t stopped{};
        ::waitid(P_PID, static_cast<id_t>(pid), &stopped, WEXITED | WSTOPPED | WNOWAIT);
        // Rows left to write: the settings line, written before any point, says how
        // many rows the run makes (after the header); without it none is written yet.
        const auto rowsLeft = [&] {
            static const std::regex settings(R"(= (\d+) points?(?: \(shard [^:]*: (\d+)\))?;)");
            const std::string said = slurp(streams_ / "stderr");
            std::smatch found;
            if (!std::regex_search(said, found, settings)) return true;
            const std::size_t rows = std::stoul(found[2].matched ? found[2].str() : found[1].str());
            return test::lines(slurp(partial)).size() < rows + 1;
        };
        const bool midRun = stopped.si_code == CLD_STOPPED && fs::exists(partial) && rowsLeft();
        if (midRun) ::kill(pid, signalNumber);
        ::kill(pid, SIGCONT);
        const Outcome outcome = finish(pid);
        if (!midRun) return false;
        EXPECT_EQ(outcome.signal, signalNumber);
        return true;
    }

    // The names in `folder`, sorted.
    static std::vector<std::string> filesIn(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path streams_;
    int heldError_ = -1;   // the read end of a held program's standard error
    std::size_t held_ = 0;  // what fills that pipe before the program writes
    std::thread drain_;
};

// Small but complete: 12 points, both field signs, an equilibration block.
inline const std::vector<std::string> smallRun = {"--seed",   "7",  "--temperatures", "1.5:3:0.5", "--fields",
                                                  "-0.5:0.5:0.5", "--size", "6", "--sweeps", "40",
                                                  "--blocks", "5",  "--discard",      "1"};

#ifdef ISING_BATCH_SHORT_RUNS
inline constexpr const char* InterruptibleSweeps = "20";  // Debug and sanitizer builds
#else
inline constexpr const char* InterruptibleSweeps = "200";
#endif

// 62 points of a few milliseconds each: long enough to be cut at many moments.
inline const std::vector<std::string> interruptibleRun = {
    "--seed", "11", "--temperatures", "1.5:3:0.05", "--fields",  "0:0.1:0.1", "--size",
    "24",     "--sweeps", InterruptibleSweeps, "--blocks", "3", "--discard", "1"};

}  // namespace ising::batch::test
