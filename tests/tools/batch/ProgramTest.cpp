// The ising-batch program itself, run as a separate process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ScratchFolder.h"
#include "tools/batch/Report.h"

// POSIX leaves it to the program to declare this; it is passed on so that the child inherits the
// test's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// An exit code of -1 covers both a program that never started and one ended by a signal, since
// neither has an exit status.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

using ising::test_support::slurp;

// Tests call run(), or start() and finish() separately when they must act on the program while it
// works. Both output streams go to fixed file names in the scratch folder, so one program at a
// time may run per test; a later start truncates the files, but finish() has by then copied them
// into the Outcome.
class Program : public ising::test_support::ScratchFolderTest {
protected:
    // Starts the program with `arguments`; standard output and error go to files.
    pid_t start(const std::vector<std::string>& arguments) {
        // Files need no reader while the program runs, whereas a full pipe would block it until
        // the test drained it.
        const fs::path outPath = folder_ / "stdout", errPath = folder_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The first argument is the program's own path, as is the convention for argv[0].
        std::vector<std::string> all = {ISING_BATCH_PROGRAM};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // These pointers refer into the strings of all, so that vector must be complete before
        // this loop and live until the spawn call.
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawn returns an error number instead of setting errno, so any value but zero is a
        // failure.
        const int failed = posix_spawn(&pid, ISING_BATCH_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            ADD_FAILURE() << "cannot start " << ISING_BATCH_PROGRAM;
            return -1;
        }
        return pid;
    }

    // Waits for a started program; the exit code is -1 when a signal ended it.
    Outcome finish(pid_t pid) {
        Outcome outcome;
        // A negative pid comes from a failed start, already reported there. Passing -1 to waitpid
        // would wait for any child.
        if (pid < 0) return outcome;
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The exit status has a meaning only when the program ended by itself, so that is asked
        // first.
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = slurp(folder_ / "stdout");
        outcome.err = slurp(folder_ / "stderr");
        return outcome;
    }

    Outcome run(const std::vector<std::string>& arguments) { return finish(start(arguments)); }

};

// Small but complete: several points, both fields signs, an equilibration block.
const std::vector<std::string> smallRun = {"--seed", "7", "--temperatures", "1.5:3:0.5", "--fields", "-0.5:0.5:0.5",
                                           "--size", "6", "--sweeps", "40", "--blocks", "5", "--discard", "1"};

// Takes the arguments by value, so the shared smallRun stays unchanged.
std::vector<std::string> with(std::vector<std::string> arguments, const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// A newline at the end of the text adds no empty entry, and an empty text gives no entries, so
// sizes can be compared with row counts directly.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

TEST_F(Program, SameSeedGivesTheSameBytesForAnyThreadCount) {
    for (const char* algorithm : {"metropolis", "wolff"}) {
        const Outcome one = run(with(smallRun, {"--algorithm", algorithm, "--threads", "1"}));
        const Outcome three = run(with(smallRun, {"--algorithm", algorithm, "--threads", "3"}));
        ASSERT_EQ(one.exitCode, 0) << one.err;
        ASSERT_EQ(three.exitCode, 0) << three.err;
        EXPECT_EQ(one.out, three.out) << algorithm;
        // Standard error is not a terminal here: no progress bar. The blocks are
        // short, so there are warnings, the same ones in the same order.
        EXPECT_EQ(one.err.find('\r'), std::string::npos);
        EXPECT_EQ(one.err, three.err) << algorithm;
        const auto rows = lines(one.out);
        // Temperatures 1.5, 2, 2.5 and 3 times fields -0.5, 0 and 0.5 make 12 points, plus the
        // header. The check is fatal because the rows are indexed next.
        ASSERT_EQ(rows.size(), 1u + 4 * 3);
        EXPECT_EQ(rows[0], ising::batch::csvHeader());
        // rfind with position 0 can match only at the start, so this is a prefix test. The first
        // row is the lowest temperature and field, the last row the highest, whichever thread
        // finished first.
        EXPECT_EQ(rows[1].rfind(std::string("1.5,-0.5,6,40,5,") + algorithm + ",", 0), 0u) << rows[1];
        EXPECT_EQ(rows.back().rfind(std::string("3,0.5,6,40,5,") + algorithm + ",", 0), 0u) << rows.back();
        // 27 columns are separated by 26 commas, in the header as in the data rows.
        for (const auto& row : rows) EXPECT_EQ(std::count(row.begin(), row.end(), ','), 26) << row;
    }
    // with() appends, so this command line carries --seed 7 and then --seed 8.
    const Outcome other = run(with(smallRun, {"--seed", "8"}));
    EXPECT_NE(other.out, run(smallRun).out);
}

TEST_F(Program, HeaderIsExactlyTheDocumentedColumns) {
    EXPECT_EQ(ising::batch::csvHeader(),
              "temperature,field,size,sweeps,blocks,algorithm,acceptance,e,e_err,e2,e2_err,m,m_err,m2,m2_err,"
              "abs_m,abs_m_err,c,c_err,chi,chi_err,m4,m4_err,binder,binder_err,tau_e,tau_abs_m");
}

TEST_F(Program, BlocksShorterThan20AutocorrelationTimesAreNamedOnStandardErrorOnly) {
    // Metropolis near the critical point: tau is tens of sweeps on 16 x 16.
    const Outcome shortBlocks = run({"--seed", "3", "--size", "16", "--temperatures", "2.2:2.3:0.1", "--field", "0",
                                     "--sweeps", "20", "--blocks", "10"});
    ASSERT_EQ(shortBlocks.exitCode, 0) << shortBlocks.err;
    const auto warnings = lines(shortBlocks.err);
    // One warning for each of the two temperatures. Blocks of 20 sweeps are long enough only for a
    // tau of at most 20 / 20 = 1 sweep.
    ASSERT_EQ(warnings.size(), 2u) << shortBlocks.err;
    // The prefix stops at "tau_" and so leaves open which of the two autocorrelation times is
    // named.
    EXPECT_EQ(warnings[0].rfind("ising-batch: warning: temperature 2.2, field 0: blocks of 20 sweeps are shorter than "
                                "20 autocorrelation times (tau_",
                                0),
              0u)
        << warnings[0];
    EXPECT_EQ(warnings[1].rfind("ising-batch: warning: temperature 2.3, field 0: ", 0), 0u) << warnings[1];
    EXPECT_EQ(shortBlocks.out.find("warning"), std::string::npos);
    // The header and two data rows: a warned point is still reported.
    EXPECT_EQ(lines(shortBlocks.out).size(), 3u);

    // Wolff deep in the ordered phase: tau is about one sweep.
    const Outcome longBlocks = run({"--seed", "3", "--size", "16", "--temperature", "1.5", "--field", "0",
                                    "--algorithm", "wolff", "--sweeps", "100", "--blocks", "10"});
    // Blocks of 100 sweeps allow a tau of up to 100 / 20 = 5 sweeps, so a tau near one leaves a
    // wide margin and no warning.
    ASSERT_EQ(longBlocks.exitCode, 0);
    EXPECT_EQ(longBlocks.err, "");
}

TEST_F(Program, OutputFileHoldsWhatStandardOutputWouldAndNothingIsLeftBeside) {
    const fs::path file = folder_ / "curve.csv";
    // The unnamed stream closes at the end of this statement, so the old contents are on disk
    // before the program starts and must be replaced, not appended to.
    std::ofstream(file) << "old contents\n";
    const Outcome written = run(with(smallRun, {"--output", file.string()}));
    ASSERT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(slurp(file), run(smallRun).out);
    // The two stream files come from start(); any further name would be a leftover temporary.
    EXPECT_EQ(filesInFolder(), (std::vector<std::string>{"curve.csv", "stderr", "stdout"}));
}

TEST_F(Program, AnInterruptedRunLeavesNeitherAFileNorItsTemporary) {
    const fs::path file = folder_ / "long.csv";
    // Far longer than the test waits: it is interrupted while it computes.
    const pid_t pid = start({"--size", "100", "--sweeps", "100000", "--threads", "1", "--output", file.string()});
    // The temporary file appears before the work starts; wait for it (up to 30 s).
    bool temporarySeen = false;
    for (int k = 0; k < 3000 && !temporarySeen; ++k) {
        // The temporary sits in the same folder under a leading dot, the final name and ".tmp",
        // followed by a part the test leaves open.
        for (const auto& name : filesInFolder()) temporarySeen = temporarySeen || name.rfind(".long.csv.tmp", 0) == 0;
        if (!temporarySeen) ::usleep(10'000);
    }
    // Not fatal, so that the program is still interrupted and waited for when the temporary was
    // not seen.
    EXPECT_TRUE(temporarySeen);
    ::kill(pid, SIGINT);
    const Outcome interrupted = finish(pid);
    // The program must end by the signal itself, not through a normal exit, although it removes
    // its temporary first.
    EXPECT_EQ(interrupted.exitCode, -1);
    EXPECT_EQ(interrupted.out, "");
    EXPECT_EQ(filesInFolder(), (std::vector<std::string>{"stderr", "stdout"}));
}

TEST_F(Program, TableHasOneAlignedLinePerPoint) {
    const Outcome table = run(with(smallRun, {"--format", "table"}));
    ASSERT_EQ(table.exitCode, 0) << table.err;
    const auto rows = lines(table.out);
    ASSERT_EQ(rows.size(), 13u);
    // Equal line lengths, header included, are what shows the alignment.
    for (const auto& row : rows) EXPECT_EQ(row.size(), rows[0].size()) << row;
    EXPECT_NE(rows[0].find("chi_err"), std::string::npos);
}

TEST_F(Program, RefusedCommandLinesExitWith2AndPrintNothingOnStandardOutput) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> mentions;
    };
    // "Wolff" is refused because algorithm names are case-sensitive. The unusable output folder
    // counts as a command line error too, with the same exit code.
    const std::vector<Case> cases = {
        {{"--size", "abc"}, {"--size", "abc"}},
        {{"--temperatures", "3:1:0.5"}, {"--temperatures", "3:1:0.5"}},
        {{"--algorithm", "Wolff"}, {"--algorithm", "Wolff"}},
        {{"--frobnicate"}, {"--frobnicate"}},
        {{"--output", "/nonexistent-folder/x.csv"}, {"--output", "/nonexistent-folder/x.csv"}},
        // A long run with a bad value at the end: refused before any work starts.
        {{"--size", "100", "--sweeps", "100000", "--blocks", "1000", "--temperature", "0"}, {"--temperature", "'0'"}},
    };
    for (const Case& c : cases) {
        const Outcome refused = run(c.arguments);
        EXPECT_EQ(refused.exitCode, 2) << c.arguments.front();
        EXPECT_EQ(refused.out, "") << c.arguments.front();
        for (const auto& mention : c.mentions)
            EXPECT_NE(refused.err.find(mention), std::string::npos) << refused.err << " lacks " << mention;
    }
    // The output path is usable here and the fault lies in another option, so the refusal must
    // come before the output file is created.
    const fs::path file = folder_ / "never.csv";
    EXPECT_EQ(run({"--output", file.string(), "--blocks", "0"}).exitCode, 2);
    EXPECT_FALSE(fs::exists(file));
}

#ifdef ISING_BATCH_PLOT
TEST_F(Program, PlotDrawsResultFilesWithoutADisplay) {
    const fs::path csv = folder_ / "run.csv", picture = folder_ / "run.png";
    // Three temperatures in a single field, so the file has one varying quantity and can be drawn.
    // The check is fatal because the plot needs this file.
    ASSERT_EQ(run({"--seed", "7", "--temperatures", "2:2.4:0.2", "--field", "0", "--size", "6", "--sweeps", "40",
                   "--blocks", "5", "--output", csv.string()})
                  .exitCode,
              0);
    const Outcome drawn = run({"plot", csv.string(), "--exact", "--output", picture.string()});
    EXPECT_EQ(drawn.exitCode, 0) << drawn.err;
    // The first four bytes of the PNG signature. The hexadecimal escape ends before the P, which
    // is not a hexadecimal digit.
    EXPECT_EQ(slurp(picture).substr(0, 4), "\x89PNG");
    // Points at several temperatures and fields cannot share panels.
    const fs::path mixed = folder_ / "mixed.csv";
    // Twelve points that vary in temperature and in field, written from the program's standard
    // output.
    std::ofstream(mixed) << run(smallRun).out;
    const Outcome refused = run({"plot", mixed.string(), "--output", (folder_ / "mixed.png").string()});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("vary in both the temperature"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(folder_ / "mixed.png"));
    EXPECT_NE(run({"plot", "--help"}).out.find("ising-batch plot FILE.csv..."), std::string::npos);
}
#else
TEST_F(Program, PlotIsUnavailableWithoutQt) {
    // run.csv is never created in the scratch folder; the refusal expected is about the missing
    // feature, not the file.
    const Outcome refused = run({"plot", "run.csv", "--output", "run.png"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("plot is unavailable"), std::string::npos) << refused.err;
}
#endif

TEST_F(Program, HelpGoesToStandardOutput) {
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--temperatures FROM:TO:STEP"), std::string::npos);
    // Requested help is a success, so nothing may go to standard error.
    EXPECT_EQ(help.err, "");
}

}  // namespace
