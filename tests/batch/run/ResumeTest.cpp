// Runs interrupted at different moments and by different signals, then resumed:
// the file in the end is byte for byte that of a run never interrupted.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "tests/batch/BatchProgram.h"

namespace ising::batch::run {
namespace {

using namespace ising::batch::test;

class ResumedRun : public BatchProgram {
protected:
    fs::path file() const { return folder_ / "r.csv"; }
    fs::path partial() const { return folder_ / ".r.csv.partial"; }
    fs::path partialRecord() const { return folder_ / ".r.csv.partial.run"; }

    bool interrupt(const std::vector<std::string>& arguments, int signalNumber, std::size_t lines) {
        return BatchProgram::interrupt(with(arguments, {"--output", file().string()}), partial(), signalNumber, lines);
    }

    Outcome resume(const std::vector<std::string>& arguments) {
        return run(with(arguments, {"--output", file().string(), "--resume"}));
    }
};

TEST_F(ResumedRun, IsByteIdenticalAfterInterruptionsAtSeveralMomentsBySeveralSignals) {
    const Outcome whole = run(interruptibleRun);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    int interruptions = 0;
    for (const int signalNumber : {SIGINT, SIGTERM, SIGKILL})
        for (const std::size_t moment : {0, 10, 40}) {
            SCOPED_TRACE(std::string(strsignal(signalNumber)) + " at " + std::to_string(moment) + " lines");
            // Points finish out of order on several threads; the file never shows it.
            const auto arguments = with(interruptibleRun, {"--threads", moment == 10 ? "1" : "3"});
            if (interrupt(arguments, signalNumber, moment)) {
                ++interruptions;
                EXPECT_TRUE(fs::exists(partial()));
                // The record is complete before the first line is written.
                EXPECT_TRUE(fs::file_size(partial()) == 0 || fs::exists(partialRecord()));
                EXPECT_FALSE(fs::exists(file()));
            }
            const Outcome resumed = resume(arguments);
            EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
            EXPECT_EQ(withoutWarnings(resumed.err), "");
            EXPECT_EQ(slurp(file()), whole.out);
            EXPECT_EQ(filesInFolder(), std::vector<std::string>{"r.csv"});
            fs::remove(file());
        }
    // Interrupted twice, the second time while it resumes.
    if (interrupt(interruptibleRun, SIGTERM, 10)) ++interruptions;
    const pid_t pid = start(with(interruptibleRun, {"--output", file().string(), "--resume", "--threads", "2"}));
    EXPECT_TRUE(waitFor([&] { return test::lines(slurp(partial())).size() >= 30; }));
    ::kill(pid, SIGKILL);
    finish(pid);
    EXPECT_EQ(resume(interruptibleRun).exitCode, 0);
    EXPECT_EQ(slurp(file()), whole.out);
    // On a machine so fast that the runs end before the signals, this test shows nothing.
    EXPECT_GE(interruptions, 8);
}

TEST_F(ResumedRun, CutsOffALineThatWasCutShortAndRefusesRowsItDidNotWrite) {
    const Outcome whole = run(interruptibleRun);
    ASSERT_TRUE(interrupt(interruptibleRun, SIGKILL, 5));
    const auto kept = test::lines(slurp(partial()));
    // As if the run had ended in the middle of writing a row.
    std::ofstream(partial(), std::ios::app) << "1.5,0,24,";
    EXPECT_EQ(resume(interruptibleRun).exitCode, 0);
    EXPECT_EQ(slurp(file()), whole.out);

    // Rows changed since the run wrote them are refused, the first one named, and
    // the rows are left as they are; so is a row the run never wrote, even one
    // that carries the next index (here: the very row the run would write next).
    const auto wholeLines = test::lines(whole.out);
    struct Case {
        const char* name;
        std::function<void(std::vector<std::string>&)> change;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"a number changed",
         [](std::vector<std::string>& rows) {
             // A digit of the cell before the point index, as a disk fault might.
             std::size_t at = rows[3].rfind(',') - 1;
             while (!std::isdigit(static_cast<unsigned char>(rows[3][at]))) --at;
             rows[3][at] = rows[3][at] == '7' ? '8' : '7';
         },
         "line 4 "},
        {"a temperature changed", [](std::vector<std::string>& rows) { rows[2].replace(0, 3, "1.6"); }, "line 3 "},
        {"a line of another run", [](std::vector<std::string>& rows) { rows.push_back("a line of something else"); },
         "is not what the interrupted run wrote"},
        {"the next row added", [&](std::vector<std::string>& rows) { rows.push_back(wholeLines[rows.size()]); },
         "is not what the interrupted run wrote"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(interrupt(interruptibleRun, SIGKILL, 5));
        auto rows = test::lines(slurp(partial()));
        ASSERT_GE(rows.size(), 5u);
        ASSERT_LT(rows.size(), wholeLines.size()) << "the interrupted run wrote every row";
        c.change(rows);
        std::string text;
        for (const std::string& row : rows) text += row + "\n";
        std::ofstream(partial(), std::ios::binary) << text;
        const Outcome refused = resume(interruptibleRun);
        EXPECT_EQ(refused.exitCode, 2) << c.name;
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << c.name << ": " << refused.err;
        EXPECT_NE(refused.err.find("has changed since"), std::string::npos) << c.name << ": " << refused.err;
        EXPECT_EQ(slurp(partial()), text) << c.name;
    }
    ASSERT_GE(kept.size(), 5u);
}

// The settings and seed are in the run record; another command line is refused,
// saying what differs, and leaves the rows for the right one.
TEST_F(ResumedRun, RefusesAnotherCommandLineSayingWhatDiffers) {
    const Outcome whole = run(interruptibleRun);
    ASSERT_TRUE(interrupt(interruptibleRun, SIGKILL, 5));
    const std::string rows = slurp(partial());
    struct Case {
        std::string option, value;
        std::string difference;
    };
    const std::vector<Case> cases = {
        {"--seed", "12", "--seed: '11' in the interrupted run, '12' here"},
        {"--size", "25", "--size: '24' in the interrupted run, '25' here"},
        {"--format", "table", "--format: not given in the interrupted run, 'table' here"},
        {"--shard", "0/2", "shard: not given in the interrupted run, '0/2' here"},
    };
    for (const Case& c : cases) {
        const auto arguments = changed(interruptibleRun, c.option, c.value);
        const Outcome refused = resume(arguments);
        EXPECT_EQ(refused.exitCode, 2) << c.difference;
        EXPECT_EQ(refused.err.rfind("ising-batch: --resume: ", 0), 0u) << refused.err;
        EXPECT_NE(refused.err.find(c.difference), std::string::npos) << refused.err;
        EXPECT_EQ(slurp(partial()), rows);
    }
    // A record that an older program wrote, without a format, says so.
    const fs::path record = partialRecord();
    const std::string kept = slurp(record);
    std::string older = kept;
    older.erase(older.find("format="), older.find("--") - older.find("format="));
    std::ofstream(record, std::ios::binary) << older;
    const Outcome refused = resume(interruptibleRun);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("was written by an older ising-batch (a run record without a format)"),
              std::string::npos)
        << refused.err;
    std::ofstream(record, std::ios::binary) << kept;
    // The number of threads is no setting of the output.
    EXPECT_EQ(resume(with(interruptibleRun, {"--threads", "2"})).exitCode, 0);
    EXPECT_EQ(slurp(file()), whole.out);
}

// SIGKILL, SIGQUIT and SIGUSR1 end a run without a word: what they leave, --resume
// finds (with a seed), and a later plain run to the same file removes.
// A rerun without --resume throws no work away: the same command line goes on
// from what the killed run left, another one is refused naming the difference and
// --restart, which discards it. A run without --seed left nothing it could go on
// with: the next run discards it and says so.
// Lists are compared by their values, not their texts: the same points written
// otherwise go on (with --resume and without), byte for byte the run never
// interrupted; other values are refused, leaving everything as it was.
TEST_F(ResumedRun, ListsOfTheSameValuesWrittenOtherwiseGoOn) {
    const Outcome whole = run(interruptibleRun);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const auto otherwise = [](std::vector<std::string> arguments, const std::string& from, const std::string& to,
                              const std::string& value) {
        const auto at = std::find(arguments.begin(), arguments.end(), from);
        *at = to;
        *(at + 1) = value;
        return arguments;
    };
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        bool goesOn;
    };
    const std::vector<Case> cases = {
        {"trailing zeros", otherwise(interruptibleRun, "--temperatures", "--temperatures", "1.50:3.0:0.050"), true},
        {"a list for a range", otherwise(interruptibleRun, "--fields", "--fields", "0,0.10"), true},
        {"--sizes for --size", otherwise(interruptibleRun, "--size", "--sizes", "24"), true},
        {"another step", otherwise(interruptibleRun, "--temperatures", "--temperatures", "1.5:3:0.1"), false},
        {"another size", otherwise(interruptibleRun, "--size", "--sizes", "24,28"), false},
    };
    for (const Case& c : cases)
        for (const bool withResume : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (withResume ? " with --resume" : " without"));
            ASSERT_TRUE(interrupt(interruptibleRun, SIGKILL, 5));
            const std::string record = slurp(partialRecord());
            const std::vector<std::string> left = filesInFolder();
            const Outcome again = withResume ? resume(c.arguments) : run(with(c.arguments, {"--output", file().string()}));
            if (c.goesOn) {
                EXPECT_EQ(again.exitCode, 0) << again.err;
                EXPECT_EQ(slurp(file()), whole.out);
                EXPECT_EQ(filesInFolder(), std::vector<std::string>{"r.csv"});
            } else {
                EXPECT_EQ(again.exitCode, 2) << again.err;
                EXPECT_NE(again.err.find("another command line"), std::string::npos) << again.err;
                EXPECT_EQ(filesInFolder(), left);
                EXPECT_EQ(slurp(partialRecord()), record);
            }
            for (const std::string& name : filesInFolder()) fs::remove_all(folder_ / name);
        }
}

TEST_F(ResumedRun, APlainRerunGoesOnAnotherCommandLineIsRefusedAndRestartDiscards) {
    const Outcome whole = run(interruptibleRun);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const std::vector<std::string> unseeded(interruptibleRun.begin() + 2, interruptibleRun.end());
    for (const int signalNumber : {SIGKILL, SIGQUIT, SIGUSR1}) {
        SCOPED_TRACE(strsignal(signalNumber));
        // The same command line: it goes on, and says so.
        ASSERT_TRUE(interrupt(interruptibleRun, signalNumber, 3));
        const Outcome again = run(with(interruptibleRun, {"--output", file().string()}));
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_NE(again.err.find("going on from the interrupted run in '" + partial().string() + "'"),
                  std::string::npos)
            << again.err;
        EXPECT_EQ(slurp(file()), whole.out);
        fs::remove(file());

        // Another command line: refused, and everything left stays as it was.
        ASSERT_TRUE(interrupt(interruptibleRun, signalNumber, 3));
        const std::vector<std::string> left = filesInFolder();
        const std::string rows = slurp(partial());
        const Outcome other = run(with(smallRun, {"--output", file().string()}));
        EXPECT_EQ(other.exitCode, 2) << other.err;
        EXPECT_NE(other.err.find("another command line"), std::string::npos) << other.err;
        EXPECT_NE(other.err.find("--restart"), std::string::npos) << other.err;
        EXPECT_EQ(other.out, "");
        EXPECT_EQ(filesInFolder(), left);
        EXPECT_EQ(slurp(partial()), rows);

        // --restart discards it.
        const Outcome restarted = run(with(smallRun, {"--output", file().string(), "--restart"}));
        EXPECT_EQ(restarted.exitCode, 0) << restarted.err;
        EXPECT_EQ(filesInFolder(), std::vector<std::string>{"r.csv"});
        EXPECT_EQ(slurp(file()), run(smallRun).out);
        fs::remove(file());

        // No seed: nothing to go on with.
        ASSERT_TRUE(interrupt(unseeded, signalNumber, 3));
        const Outcome nothing = resume(with(unseeded, {"--seed", "11"}));
        EXPECT_EQ(nothing.exitCode, 2);
        EXPECT_NE(nothing.err.find("nothing to resume"), std::string::npos) << nothing.err;
        const Outcome plain = run(with(smallRun, {"--output", file().string()}));
        EXPECT_EQ(plain.exitCode, 0) << plain.err;
        EXPECT_NE(plain.err.find("are discarded (--resume goes on with them)"), std::string::npos) << plain.err;
        EXPECT_EQ(filesInFolder(), std::vector<std::string>{"r.csv"});
        EXPECT_EQ(slurp(file()), run(smallRun).out);
        fs::remove(file());
    }
    EXPECT_EQ(run(with(smallRun, {"--resume", "--restart", "--output", file().string()})).exitCode, 2);
}

TEST_F(ResumedRun, NothingLeftMeansAFreshRunAndARunningOneIsNotDisturbed) {
    const Outcome fresh = resume(smallRun);
    EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
    EXPECT_EQ(slurp(file()), run(smallRun).out);

    const std::vector<std::string> endless = {"--seed", "1", "--temperatures", "1:100000:1", "--size", "20",
                                              "--output", file().string()};
    const pid_t pid = start(endless);
    EXPECT_TRUE(waitFor([&] { return fs::exists(partial()); }));
    const Outcome second = run(with(smallRun, {"--output", file().string()}));
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_NE(second.err.find("another run is writing"), std::string::npos) << second.err;
    ::kill(pid, SIGKILL);
    finish(pid);
}

// What runs of older versions left when they were stopped (their rows, run record
// and a checkpoint, kept in the test data as they were written): 1.0.0, before the
// checkerboard's numbers changed, and 1.1.0, before the convergence column.
// --resume refuses each, naming its version, and leaves it as it was.
TEST_F(ResumedRun, RefusesTheRunOfAnOlderVersionNamingIt) {
    struct Case {
        const char* folder;
        const char* size;
        const char* sweeps;
        const char* says;
    };
    const Case cases[] = {
        {"older-run", "64", "2000000", "was written by ising-batch 1.0.0 (run record format 3)"},
        {"run-1.1.0", "16", "20000000", "was written by ising-batch 1.1.0 (run record format 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path older = fs::path(ISING_BATCH_TEST_DATA) / c.folder;
        const fs::path checkpoints = folder_ / ".r.csv.checkpoints";
        fs::remove_all(checkpoints);
        fs::remove(partial());
        fs::remove(partialRecord());
        fs::create_directory(checkpoints);
        fs::copy_file(older / "partial", partial());
        fs::copy_file(older / "partial.run", partialRecord());
        fs::copy_file(older / "checkpoints" / "point-0", checkpoints / "point-0");
        const Outcome refused =
            resume({"--algorithm", "checkerboard", "--size", c.size, "--temperatures", "2:2.6:0.3", "--sweeps", c.sweeps,
                    "--blocks", "4", "--discard", "1", "--seed", "5"});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
        EXPECT_EQ(slurp(partial()), slurp(older / "partial"));
        EXPECT_EQ(slurp(checkpoints / "point-0"), slurp(older / "checkpoints" / "point-0"));
        EXPECT_FALSE(fs::exists(file()));
    }
}

}  // namespace
}  // namespace ising::batch::run
