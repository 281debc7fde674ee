// Checkpoints inside points: a run killed at any moment, or stopped by a signal,
// and then resumed writes the very bytes of a run never interrupted, for every
// algorithm and thread count; checkpoints that cannot be taken up are refused.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/batch/BatchProgram.h"

namespace ising::batch::run {
namespace {

using namespace ising::batch::test;
using Checkpointed = BatchProgram;

#ifdef ISING_BATCH_SHORT_RUNS
constexpr int Shortening = 10;  // Debug and sanitizer builds
#else
constexpr int Shortening = 1;
#endif

// Two points of about a second each (in a Release build).
std::vector<std::string> longPoints(const std::string& algorithm, const std::string& size, int sweeps) {
    return {"--algorithm", algorithm, "--size", size, "--temperatures", "2.2:2.3:0.1", "--field", "0.05",
            "--sweeps", std::to_string(sweeps / Shortening), "--blocks", "8", "--discard", "2", "--seed", "17"};
}

// When the run is killed.
enum class Moment {
    BeforeTheFirst,  // it has written its header, and no checkpoint yet
    BetweenTwo,      // a checkpoint is there, the next one not yet
    WhileWriting,    // checkpoints are written all the time; one is left cut short
};

struct KillCase {
    const char* name;
    std::vector<std::string> run;
    const char* threads;
    Moment moment;
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class KilledAndResumed : public Checkpointed, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledAndResumed, GivesTheBytesOfARunNeverInterrupted) {
    const KillCase& c = GetParam();
    const fs::path file = folder_ / "out.csv", series = folder_ / "out.h5";
    const fs::path checkpoints = folder_ / ".out.csv.checkpoints";
    const auto arguments = with(c.run, {"--threads", c.threads, "--output", file.string(), "--series", series.string()});
    const char* every = c.moment == Moment::BeforeTheFirst ? "1h" : c.moment == Moment::BetweenTwo ? "0.2s" : "0.001s";
    const auto interrupted = with(arguments, {"--checkpoint-every", every});

    ASSERT_EQ(run(with(c.run, {"--output", (folder_ / "whole.csv").string(), "--series",
                               (folder_ / "whole.h5").string()}))
                  .exitCode,
              0);
    const pid_t pid = start(interrupted);
    const auto hasCheckpoint = [&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(checkpoints, error))
            if (entry.path().filename().string().rfind("point-", 0) == 0 &&
                entry.path().extension() != ".partial")
                return true;
        return false;
    };
    if (c.moment == Moment::BeforeTheFirst) {
        EXPECT_TRUE(waitFor([&] { return fs::exists(folder_ / ".out.csv.partial") && fs::file_size(folder_ / ".out.csv.partial") > 0; }));
    } else {
        EXPECT_TRUE(waitFor(hasCheckpoint)) << "no checkpoint was written";
    }
    ::kill(pid, SIGKILL);
    const Outcome killed = finish(pid);
    ASSERT_EQ(killed.signal, SIGKILL) << "the run ended before it was killed";
    if (c.moment == Moment::BeforeTheFirst) {
        EXPECT_FALSE(hasCheckpoint());
    }
    if (c.moment == Moment::WhileWriting)
        std::ofstream(checkpoints / "point-1.partial", std::ios::binary) << "ising-batch checkpoint\nformat=";

    const Outcome resumed = run(with(arguments, {"--resume"}));
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(slurp(file), slurp(folder_ / "whole.csv"));
    EXPECT_EQ(slurp(series), slurp(folder_ / "whole.h5"));
    EXPECT_FALSE(fs::exists(checkpoints));
}

std::vector<KillCase> killCases() {
    std::vector<KillCase> cases;
    const std::pair<const char*, Moment> moments[] = {{"BeforeTheFirst", Moment::BeforeTheFirst},
                                                      {"BetweenTwo", Moment::BetweenTwo},
                                                      {"WhileWriting", Moment::WhileWriting}};
    for (const auto& [when, moment] : moments) {
        (void)when;
        cases.push_back({"", longPoints("metropolis", "100", 2000), "1", moment});
        cases.push_back({"", longPoints("wolff", "64", 1500), "2", moment});
        cases.push_back({"", longPoints("checkerboard", "64", 20000), "1", moment});
    }
    // One point on two threads in bands of rows.
    cases.push_back({"", longPoints("checkerboard", "512", 1500), "2", Moment::BetweenTwo});
    // Names that outlive the cases: algorithm, size, threads, moment.
    static std::vector<std::string> names;
    names.reserve(cases.size());
    for (KillCase& c : cases) {
        const char* when = c.moment == Moment::BeforeTheFirst ? "BeforeTheFirst"
                           : c.moment == Moment::BetweenTwo   ? "BetweenTwo"
                                                              : "WhileWriting";
        names.push_back(c.run[1] + "_L" + c.run[3] + "_threads" + c.threads + "_" + when);
        c.name = names.back().c_str();
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, KilledAndResumed, ::testing::ValuesIn(killCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// SIGTERM, SIGINT, SIGHUP and SIGUSR1 (what Slurm sends before a time limit) stop a
// run with checkpoints: every running point saves one, the run ends by the signal
// and says what it keeps, and --resume goes on from there.
TEST_F(Checkpointed, ASignalSavesTheRunningPointsAndEndsTheRun) {
    const auto base =
        with(longPoints("wolff", "64", 1500), {"--threads", "2", "--output", (folder_ / "out.csv").string(), "--series",
                                               (folder_ / "out.h5").string(), "--checkpoint-every", "1h"});
    ASSERT_EQ(run(changed(changed(base, "--output", (folder_ / "whole.csv").string()), "--series",
                          (folder_ / "whole.h5").string()))
                  .exitCode,
              0);
    const fs::path sideFiles = folder_ / ".out.h5.partial.d";
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) {
        SCOPED_TRACE(strsignal(signalNumber));
        const pid_t pid = start(base);
        // Both points running: each has its series side file.
        EXPECT_TRUE(waitFor([&] { return fs::exists(sideFiles / "0.part") && fs::exists(sideFiles / "1.part"); }));
        ::kill(pid, signalNumber);
        const Outcome stopped = finish(pid);
        EXPECT_EQ(stopped.signal, signalNumber);
        EXPECT_NE(stopped.err.find("checkpoints in '"), std::string::npos) << stopped.err;
        EXPECT_EQ(filesIn(folder_ / ".out.csv.checkpoints").size(), 2u);
        const Outcome resumed = run(with(base, {"--resume"}));
        EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
        EXPECT_EQ(slurp(folder_ / "out.csv"), slurp(folder_ / "whole.csv"));
        EXPECT_EQ(slurp(folder_ / "out.h5"), slurp(folder_ / "whole.h5"));
    }
}

// Checkpoints that cannot be taken up are refused with exit status 2, naming the
// file and saying why, and are left where they are; a missing one means its point
// runs again.
TEST_F(Checkpointed, ThatCannotBeTakenUpAreRefused) {
    const auto base =
        with(longPoints("wolff", "64", 1500), {"--threads", "2", "--output", (folder_ / "out.csv").string(), "--series",
                                               (folder_ / "out.h5").string(), "--checkpoint-every", "1h"});
    const fs::path checkpoint = folder_ / ".out.csv.checkpoints" / "point-0";
    const auto stopAndKeep = [&](const std::vector<std::string>& arguments) {
        // What an earlier run left is not this one's.
        fs::remove_all(folder_ / ".out.h5.partial.d");
        const pid_t pid = start(arguments);
        // Point 0 is running once its series has a side file.
        EXPECT_TRUE(waitFor([&] { return fs::exists(folder_ / ".out.h5.partial.d" / "0.part"); }));
        ::kill(pid, SIGTERM);
        EXPECT_EQ(finish(pid).signal, SIGTERM);
        return slurp(checkpoint);
    };
    // A checkpoint of the same point from a run with another seed.
    const std::string foreign = stopAndKeep(changed(base, "--seed", "18"));
    struct Case {
        const char* name;
        std::function<void(std::string&)> spoil;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"cut short", [](std::string& text) { text.resize(text.size() / 2); }, "is damaged"},
        {"a byte changed", [](std::string& text) { text[text.size() / 2] ^= 1; }, "is damaged"},
        {"from another seed", [&](std::string& text) { text = foreign; }, "of another run"},
        {"of another version",
         [](std::string& text) {
             const auto at = text.find("format=");
             text = text.substr(0, at) + "format=1\nprogram=0.9" + text.substr(text.find('\n', text.find("program=")));
         },
         "was written by ising-batch 0.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = stopAndKeep(base);
        c.spoil(text);
        std::ofstream(checkpoint, std::ios::binary | std::ios::trunc) << text;
        const Outcome refused = run(with(base, {"--resume"}));
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_NE(refused.err.find("point-0"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
        EXPECT_EQ(slurp(checkpoint), text);
    }
    // Without its checkpoint the point starts again.
    fs::remove(checkpoint);
    EXPECT_EQ(run(with(base, {"--resume"})).exitCode, 0);
}

}  // namespace
}  // namespace ising::batch::run
