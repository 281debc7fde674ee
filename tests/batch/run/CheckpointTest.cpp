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
#include <map>
#include <random>
#include <string>
#include <vector>

#include "batch/files/SeriesStore.h"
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
    // The other lattices' engine.
    const auto on = [](std::vector<std::string> run, const char* lattice) {
        run.insert(run.end(), {"--lattice", lattice});
        return run;
    };
    cases.push_back({"", on(longPoints("wolff", "12", 1500), "cubic"), "2", Moment::BetweenTwo});
    cases.push_back({"", on(longPoints("checkerboard", "48", 4000), "triangular"), "1", Moment::WhileWriting});
    cases.push_back({"", on(longPoints("metropolis", "32", 3000), "honeycomb"), "1", Moment::BetweenTwo});
    // The discarded sweeps in the series too, every third: checkpoints while they
    // run and after.
    const auto withDiscarded = [](std::vector<std::string> run) {
        run.insert(run.end(), {"--series-every", "3", "--series-discarded"});
        return run;
    };
    cases.push_back({"", withDiscarded(longPoints("metropolis", "100", 2000)), "1", Moment::BetweenTwo});
    cases.push_back({"", withDiscarded(longPoints("checkerboard", "64", 20000)), "1", Moment::WhileWriting});
    // Names that outlive the cases: algorithm, size, threads, moment.
    static std::vector<std::string> names;
    names.reserve(cases.size());
    for (KillCase& c : cases) {
        const char* when = c.moment == Moment::BeforeTheFirst ? "BeforeTheFirst"
                           : c.moment == Moment::BetweenTwo   ? "BetweenTwo"
                                                              : "WhileWriting";
        const std::string lattice = c.run.back() == "--series-discarded" ? "_series_discarded"
                                    : c.run.size() > 16                 ? "_" + c.run.back()
                                                                        : "";
        names.push_back(c.run[1] + lattice + "_L" + c.run[3] + "_threads" + c.threads + "_" + when);
        c.name = names.back().c_str();
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, KilledAndResumed, ::testing::ValuesIn(killCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A long point 0 and a short point 1 on two threads: point 1 finishes (its side
// file complete, renamed from 1.part to 1) and waits behind point 0 for its row
// to be written, having saved running checkpoints on the way.
struct WaitingCase {
    const char* algorithm;
    const char* longSize;
    const char* shortSize;
    int sweeps;
};

void PrintTo(const WaitingCase& c, std::ostream* out) { *out << c.algorithm; }

std::vector<std::string> waitingPoints(const WaitingCase& c, const char* temperatures) {
    return {"--algorithm", c.algorithm, "--sizes", std::string(c.longSize) + "," + c.shortSize, "--temperatures",
            temperatures,
            "--field", "0", "--sweeps", std::to_string(c.sweeps / Shortening), "--blocks", "100", "--discard", "2",
            "--seed", "5", "--threads", "2"};
}

// Point 0 about 2 s, point 1 about 0.3 s (in a Release build).
const WaitingCase waitingCases[] = {
    {"metropolis", "64", "24", 1000},
    {"wolff", "64", "16", 600},
    {"checkerboard", "128", "16", 3000},
};

class ShortPointWaiting : public Checkpointed, public ::testing::WithParamInterface<WaitingCase> {
protected:
    fs::path file() const { return folder_ / "out.csv"; }
    fs::path series() const { return folder_ / "out.h5"; }
    fs::path sideFiles() const { return folder_ / ".out.h5.partial.d"; }
    fs::path checkpoints() const { return folder_ / ".out.csv.checkpoints"; }
    std::vector<std::string> arguments(const char* every = "0.05s", const char* temperatures = "2.3") const {
        return with(waitingPoints(GetParam(), temperatures),
                    {"--output", file().string(), "--series", series().string(), "--checkpoint-every", every});
    }
    // The bytes of the run never interrupted, in whole.csv and whole.h5.
    void runWhole(const std::vector<std::string>& arguments) {
        const Outcome whole = run(changed(changed(arguments, "--output", (folder_ / "whole.csv").string()), "--series",
                                          (folder_ / "whole.h5").string()));
        ASSERT_EQ(whole.exitCode, 0) << whole.err;
    }
    // The bytes point 0's series has when the point is done.
    std::uintmax_t sideFileBytes() const {
        return static_cast<std::uintmax_t>(GetParam().sweeps / Shortening) * 100 * files::SideRecordBytes;
    }
    // Starts `arguments` and kills it once point 1 has finished and point 0's side
    // file holds `share` of its bytes. Whether the kill came before the run's end.
    bool killWhileWaiting(const std::vector<std::string>& arguments, double share) {
        const pid_t pid = start(arguments);
        const auto size = [](const fs::path& path) {
            std::error_code error;
            const auto bytes = fs::file_size(path, error);
            return error ? std::uintmax_t{0} : bytes;
        };
        waitFor([&] {
            return (fs::exists(sideFiles() / "1") &&
                    size(sideFiles() / "0.part") >= static_cast<std::uintmax_t>(share * sideFileBytes())) ||
                   fs::exists(file());
        });
        ::kill(pid, SIGKILL);
        const Outcome killed = finish(pid);
        if (killed.exitCode == 0) return false;
        EXPECT_EQ(killed.signal, SIGKILL) << killed.err;
        return true;
    }
    void expectWhole() {
        EXPECT_EQ(slurp(file()), slurp(folder_ / "whole.csv"));
        EXPECT_EQ(slurp(series()), slurp(folder_ / "whole.h5"));
        EXPECT_FALSE(fs::exists(checkpoints()));
        EXPECT_FALSE(fs::exists(sideFiles()));
    }
};

// Killed at seeded random moments of point 1's wait, the run resumes to the very
// bytes of one never interrupted.
TEST_P(ShortPointWaiting, KilledAtRandomMomentsOfItsWaitResumesToTheSameBytes) {
    runWhole(arguments());
    std::mt19937 draws(2027);
    std::uniform_real_distribution<double> share(0.0, 0.9);
    for (int kill = 0; kill < 2; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const double when = share(draws);
        if (!killWhileWaiting(arguments(), when)) {
            ADD_FAILURE() << "the run ended before it was killed at " << when << " of point 0";
            continue;
        }
        const Outcome resumed = run(with(arguments(), {"--resume"}));
        EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
        expectWhole();
    }
}

// Many kills in a row on one run (most by SIGKILL, some by SIGTERM, which saves
// checkpoints first), each life after the first resuming what the last one left,
// at seeded random moments: the run ends with the bytes of one never interrupted.
TEST_P(ShortPointWaiting, AStormOfKillsOnOneRunEndsWithTheSameBytes) {
    // Four points: the sizes at two temperatures.
    const auto stormed = arguments("0.05s", "2.2:2.3:0.1");
    runWhole(stormed);
    std::mt19937 draws(24);
    std::uniform_int_distribution<int> milliseconds(20, 300);
    const int signals[] = {SIGKILL, SIGKILL, SIGKILL, SIGTERM};
    int lives = 0;
    for (; lives < 16; ++lives) {
        const pid_t pid = start(with(stormed, {"--resume"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds(draws)));
        const int signalNumber = signals[draws() % 4];
        ::kill(pid, signalNumber);
        const Outcome life = finish(pid);
        if (life.exitCode == 0) break;
        ASSERT_EQ(life.signal, signalNumber) << "life " << lives << ": " << life.err;
    }
    SCOPED_TRACE(std::to_string(lives) + " lives killed");
    const Outcome last = run(with(stormed, {"--resume"}));
    EXPECT_EQ(last.exitCode, 0) << last.err;
    expectWhole();
}

// Every file of a run's folder but the series' temporary (which a run makes
// afresh when it ends): path -> size and a hash of its bytes.
std::map<std::string, std::string> keptFiles(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename() != ".out.h5.partial") {
            const std::string bytes = slurp(entry.path());
            files[fs::relative(entry.path(), folder).string()] =
                std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
        }
    return files;
}

// What a resume may find of point 1 after a kill while it waits, as an earlier
// version left it, a kill between its last two steps, or someone's hand: it either
// goes on to the bytes of a run never interrupted, or stops with exit status 2,
// naming what it found, and leaves every file as it was.
TEST_P(ShortPointWaiting, WhatAResumeFindsOfAFinishedPointItGoesOnWithOrRefusesUntouched) {
    runWhole(arguments());
    const fs::path runningCheckpoint = folder_ / "point-1-running";
    struct Case {
        const char* name;
        std::function<void()> make;  // from a run killed while point 1 waits
        const char* says;             // empty: it goes on
    };
    const auto checkpointBack = [&] {
        fs::copy_file(runningCheckpoint, checkpoints() / "point-1", fs::copy_options::overwrite_existing);
    };
    const std::vector<Case> cases = {
        {"a running checkpoint older than its complete side file", checkpointBack, ""},
        {"both the complete side file and the one cut back",
         [&] {
             checkpointBack();
             fs::copy_file(sideFiles() / "1", sideFiles() / "1.part");
         },
         ""},
        {"the side file missing",
         [&] {
             checkpointBack();
             fs::remove(sideFiles() / "1");
         },
         "the series of point 1 in '"},
        {"the side file shorter than its checkpoint says",
         [&] {
             checkpointBack();
             fs::rename(sideFiles() / "1", sideFiles() / "1.part");
             fs::resize_file(sideFiles() / "1.part", 0);
         },
         "is shorter than its checkpoint says"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const fs::path& path : {file(), sideFiles(), checkpoints(), folder_ / ".out.csv.partial"})
            fs::remove_all(path);
        // Point 1's running checkpoint, from a run stopped while both points run,
        // once point 1 has saved one on its own with some of its series.
        const pid_t pid = start(arguments());
        EXPECT_TRUE(waitFor([&] {
            std::error_code error;
            return fs::exists(checkpoints() / "point-1") && fs::file_size(sideFiles() / "1.part", error) > 0 && !error;
        }));
        ::kill(pid, SIGTERM);
        ASSERT_EQ(finish(pid).signal, SIGTERM);
        fs::remove(runningCheckpoint);
        fs::copy_file(checkpoints() / "point-1", runningCheckpoint);
        // Going on, killed once point 1 is done and its side file complete.
        ASSERT_TRUE(killWhileWaiting(with(arguments("1h"), {"--resume"}), 0.0));
        c.make();
        fs::remove(runningCheckpoint);
        const auto before = keptFiles(folder_);
        const Outcome resumed = run(with(arguments("1h"), {"--resume"}));
        if (std::string(c.says).empty()) {
            EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
            expectWhole();
        } else {
            EXPECT_EQ(resumed.exitCode, 2) << resumed.err;
            EXPECT_NE(resumed.err.find(c.says), std::string::npos) << resumed.err;
            EXPECT_EQ(keptFiles(folder_), before);
            EXPECT_FALSE(fs::exists(file()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Algorithms, ShortPointWaiting, ::testing::ValuesIn(waitingCases),
                         [](const auto& info) { return std::string(info.param.algorithm); });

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
        // What an earlier run left is not this one's: it starts afresh.
        fs::remove_all(folder_ / ".out.h5.partial.d");
        const pid_t pid = start(with(arguments, {"--restart"}));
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
