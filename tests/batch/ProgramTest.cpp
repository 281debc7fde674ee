// The ising-batch program itself, run as a separate process: output, rows as they
// come, failing points, refused command lines.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <tuple>
#include <vector>

#include "tests/batch/BatchProgram.h"
#include "tests/batch/Documents.h"
#include "batch/files/ResultColumns.h"
#include "batch/files/SeriesFile.h"
#include "core/Version.h"

namespace ising::batch::test {
namespace {

using Program = BatchProgram;

TEST_F(Program, SameSeedGivesTheSameBytesForAnyThreadCount) {
    for (const char* algorithm : {"metropolis", "checkerboard", "wolff"}) {
        const Outcome one = run(with(smallRun, {"--algorithm", algorithm, "--threads", "1"}));
        const Outcome three = run(with(smallRun, {"--algorithm", algorithm, "--threads", "3"}));
        ASSERT_EQ(one.exitCode, 0) << one.err;
        ASSERT_EQ(three.exitCode, 0) << three.err;
        EXPECT_EQ(one.out, three.out) << algorithm;
        // Standard error is not a terminal here: a line per point, no progress bar.
        // The blocks are short, so there are warnings, the same ones in the same order.
        EXPECT_EQ(one.err.find('\r'), std::string::npos);
        EXPECT_EQ(withoutProgress(one.err), withoutProgress(three.err)) << algorithm;
        const auto rows = lines(one.out);
        ASSERT_EQ(rows.size(), 1u + 4 * 3);
        EXPECT_EQ(rows[0], files::csvHeader());
        EXPECT_EQ(rows[1].rfind(std::string("1.5,-0.5,6,40,5,") + algorithm + ",", 0), 0u) << rows[1];
        EXPECT_EQ(rows.back().rfind(std::string("3,0.5,6,40,5,") + algorithm + ",", 0), 0u) << rows.back();
        for (std::size_t k = 1; k < rows.size(); ++k) {
            EXPECT_EQ(std::count(rows[k].begin(), rows[k].end(), ','), files::ColumnCount - 1) << rows[k];
            EXPECT_EQ(files::pointIndexOf(rows[k]), k - 1) << rows[k];
        }
    }
    const Outcome other = run(changed(smallRun, "--seed", "8"));
    EXPECT_NE(other.out, run(smallRun).out);
}

// Off the square lattice every row ends with the lattice's name under a column of
// its own, the series file's points name it, and a seed still gives the same bytes
// for any thread count; the cubic lattice's series holds E up to its 3 L^3 bonds.
TEST_F(Program, OtherLatticesAreNamedInEveryRowAndSeriesPoint) {
    for (const char* lattice : {"triangular", "honeycomb", "cubic"}) {
        SCOPED_TRACE(lattice);
        const fs::path series = folder_ / (std::string(lattice) + ".h5");
        const auto arguments = with(smallRun, {"--lattice", lattice, "--algorithm", "wolff", "--threads", "1"});
        const Outcome one = run(with(arguments, {"--series", series.string()}));
        const Outcome three = run(changed(arguments, "--threads", "3"));
        ASSERT_EQ(one.exitCode, 0) << one.err;
        EXPECT_EQ(one.out, three.out);
        const auto rows = lines(one.out);
        ASSERT_EQ(rows.size(), 1u + 4 * 3);
        EXPECT_EQ(rows[0], files::csvHeader() + "," + std::string(files::LatticeColumn.name));
        for (std::size_t k = 1; k < rows.size(); ++k) {
            EXPECT_TRUE(rows[k].ends_with(std::string(",") + lattice)) << rows[k];
            EXPECT_EQ(files::pointIndexOf(rows[k]), k - 1) << rows[k];
        }
        const files::SeriesReader reader(series.string());
        for (const std::uint64_t index : reader.points())
            EXPECT_EQ(lattice::latticeName(reader.point(index).lattice), lattice) << index;
    }
}

// One large checkerboard point: two threads share it in bands of rows (of blocks
// of each colour's bits off the square lattice, from 512^2 sites on).
TEST_F(Program, OneLargeCheckerboardPointGivesTheSameBytesOnBands) {
    for (const auto& [lattice, size, temperature] :
         {std::tuple{"square", "512", "2.3"}, std::tuple{"cubic", "64", "4.5"}, std::tuple{"triangular", "513", "3.6"},
          std::tuple{"honeycomb", "363", "1.5"}}) {
        SCOPED_TRACE(lattice);
        const std::vector<std::string> large = {"--seed",      "3",         "--temperature", temperature, "--field",
                                                "0.1",         "--size",    size,            "--algorithm",
                                                "checkerboard", "--sweeps", "3",             "--blocks",
                                                "2",           "--discard", "1",             "--lattice",
                                                lattice};
        const Outcome one = run(with(large, {"--threads", "1"}));
        const Outcome two = run(with(large, {"--threads", "2"}));
        ASSERT_EQ(one.exitCode, 0) << one.err;
        EXPECT_EQ(one.out, two.out);
        EXPECT_EQ(lines(one.out).size(), 2u);
    }
}

// A command line with one --size gives the points, seeds and numbers of the
// program before lists of sizes and the study columns: each row as it was, the
// new columns after it. (Metropolis: the desktop program's core, which no faster
// kernel replaces.)
TEST_F(Program, OneSizeGivesTheRowsOfBeforeFollowedByTheNewColumns) {
    const std::vector<std::string> before = {
        "2,0,6,50,4,metropolis,0.0623611111111111,-1.805,0.0285647772975322,3.30672839506173,0.0981539390583993,-0.940555555555555,0.00943354490885187,0.890802469135803,0.0168488933021517,0.940555555555556,0.00943354490885189,0.438330555555556,0.0721776263390635,0.110838888888889,0.0298884627533989,0.812004648681603,0.0278813681515019,0.658905719994816,0.00185031071486732,3.41255232922895,2.78437697358529,0",
        "2,0.2,6,50,4,metropolis,0.05875,-1.98455555555556,0.0406330057005795,4.00313086419754,0.148295046957377,0.939444444444444,0.0125174774934231,0.889074074074074,0.0220209794986178,0.939444444444444,0.0125174774934231,0.582031,0.132714958657233,0.117327777777778,0.0308272743092081,0.809799954275263,0.03493487496627,0.658507947467049,0.0023308765387162,2.65078548412559,2.64910909607463,1",
        "2.3,0,6,50,4,metropolis,0.205,-1.39944444444444,0.07076521779365,2.11364197530864,0.188422522660307,0.154444444444444,0.372840282886935,0.602561728395062,0.0614538829217457,0.734444444444444,0.0516238372860027,1.05616257088847,0.1538517199164,0.98848309178744,0.261043588033062,0.453733901082152,0.0635028064170482,0.583440650702299,0.0290306097082385,3.75837260037507,3.78477489541385,2",
        "2.3,0.2,6,50,4,metropolis,0.135138888888889,-1.75377777777778,0.0491939137725731,3.22843703703704,0.138479629507183,0.838333333333333,0.0337702842565092,0.743641975308642,0.0330205085616941,0.842222222222222,0.0299141432616445,1.03917193866835,0.270919463315059,0.536927536231884,0.282756760805248,0.614391670477061,0.0303601807567215,0.629663708860687,0.0146894723908321,2.60341372737603,3.14630749298208,3",
        "2.6,0,6,50,4,metropolis,0.270694444444444,-1.27,0.0527631558692612,1.79913580246914,0.133216627021489,-0.2,0.288091849208281,0.532376543209877,0.0477380611657965,0.682777777777778,0.0417727045777099,0.991788297172912,0.0984356224045117,0.916491452991453,0.166013962791388,0.37695635192806,0.044513705023121,0.556665032456335,0.0287879499165406,3.26403238957647,4.13121564028556,4",
        "2.6,0.2,6,50,4,metropolis,0.230416666666667,-1.44088888888889,0.0420122459121667,2.27386296296297,0.0895041242989647,0.693333333333333,0.0377369059949815,0.558611111111111,0.0321517695092957,0.706666666666667,0.0320653910066838,1.05285180802104,0.179382044775099,0.820153846153846,0.18509953090328,0.39485853909465,0.0211444973649727,0.578205278999098,0.0270841941724842,3.33654318792028,3.53104524896309,5",
    };
    const Outcome outcome = run({"--seed", "5", "--size", "6", "--temperatures", "2:2.6:0.3", "--fields", "0:0.2:0.2",
                                 "--sweeps", "50", "--blocks", "4", "--discard", "1"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const auto rows = lines(outcome.out);
    ASSERT_EQ(rows.size(), before.size() + 1);
    for (std::size_t k = 0; k < before.size(); ++k) EXPECT_EQ(rows[k + 1].substr(0, before[k].size() + 1), before[k] + ",");
}

// A random start measured at once far below T_c drifts: its row says so and a
// warning names it; the point beside it, above T_c, converged and is not named.
TEST_F(Program, APointThatDriftsIsMarkedAndNamedInAWarning) {
    const Outcome outcome = run({"--seed", "3", "--size", "64", "--temperatures", "1.5,3.5", "--algorithm", "metropolis",
                                 "--discard", "0", "--sweeps", "10", "--blocks", "40"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const auto rows = lines(outcome.out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].substr(rows[0].rfind(',')), ",converged");
    EXPECT_EQ(rows[1].substr(rows[1].rfind(',')), ",no");
    EXPECT_EQ(rows[2].substr(rows[2].rfind(',')), ",yes");
    EXPECT_NE(outcome.err.find("ising-batch: warning: point 0 (size 64, temperature 1.5, field 0): its measured blocks "
                               "drift: "),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("over the first half of its 40 blocks"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("(--discard)"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("point 1 (size 64, temperature 3.5, field 0): its measured blocks drift"),
              std::string::npos)
        << outcome.err;
}

// On a terminal the run says once what it will do (and shows its progress);
// elsewhere standard error holds neither (the other tests compare it).
TEST_F(Program, OnATerminalTheSettingsAreShownOnceBeforeTheRun) {
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    Launch launch;
    launch.standardError = ::ptsname(terminal);
    std::vector<std::string> arguments = smallRun;
    const auto size = std::find(arguments.begin(), arguments.end(), "--size");
    ASSERT_NE(size, arguments.end());
    *size = "--sizes";
    *(size + 1) = "6,8";
    const Outcome outcome = run(arguments, launch);
    ASSERT_EQ(outcome.exitCode, 0);
    std::string shown;
    char buffer[4096];
    for (;;) {
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) break;
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;
        shown.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(terminal);
    const std::string summary = "ising-batch: 2 sizes x 4 temperatures x 3 fields = 24 points; L = 6, 8; T = 1.5 to 3; "
                                "H = -0.5 to 0.5; metropolis, 5 blocks of 40 sweeps after 1 discarded; seed 7";
    EXPECT_EQ(shown.find(summary), 0u) << shown;
    EXPECT_EQ(shown.find(summary, 1), std::string::npos) << shown;
    EXPECT_NE(shown.find("points"), std::string::npos);
}

// The header the program writes, against the manual page's OUTPUT section and the
// README's example output.
TEST_F(Program, HeaderIsExactlyTheDocumentedColumns) {
    const Outcome outcome = run(smallRun);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::string header = lines(outcome.out).at(0);
    std::string manual;
    for (const auto& [name, text] : manualColumns()) manual += (manual.empty() ? "" : ",") + name;
    EXPECT_EQ(header, manual);
    EXPECT_EQ(header, readmeHeader());
}

TEST_F(Program, BlocksShorterThan20AutocorrelationTimesAreNamedOnStandardErrorOnly) {
    // Metropolis near the critical point: tau is tens of sweeps on 16 x 16.
    const Outcome shortBlocks = run({"--seed", "3", "--size", "16", "--temperatures", "2.2:2.3:0.1", "--field", "0",
                                     "--sweeps", "20", "--blocks", "10"});
    ASSERT_EQ(shortBlocks.exitCode, 0) << shortBlocks.err;
    std::vector<std::string> warnings;
    for (const std::string& line : lines(shortBlocks.err))
        if (!isProgressLine(line)) warnings.push_back(line);
    ASSERT_EQ(warnings.size(), 2u) << shortBlocks.err;
    EXPECT_EQ(warnings[0].rfind("ising-batch: warning: point 0 (size 16, temperature 2.2, field 0): blocks of 20 sweeps are shorter than "
                                "20 autocorrelation times (tau_",
                                0),
              0u)
        << warnings[0];
    EXPECT_EQ(warnings[1].rfind("ising-batch: warning: point 1 (size 16, temperature 2.3, field 0): ", 0), 0u) << warnings[1];
    EXPECT_EQ(shortBlocks.out.find("warning"), std::string::npos);
    EXPECT_EQ(lines(shortBlocks.out).size(), 3u);

    // Wolff deep in the ordered phase: tau is about one sweep.
    const Outcome longBlocks = run({"--seed", "3", "--size", "16", "--temperature", "1.5", "--field", "0",
                                    "--algorithm", "wolff", "--sweeps", "100", "--blocks", "10"});
    ASSERT_EQ(longBlocks.exitCode, 0);
    EXPECT_EQ(withoutWarnings(longBlocks.err), "");
    EXPECT_EQ(longBlocks.err.find("warning"), std::string::npos) << longBlocks.err;
}

TEST_F(Program, OutputFileHoldsWhatStandardOutputWouldAndNothingIsLeftBeside) {
    const fs::path file = folder_ / "curve.csv";
    std::ofstream(file) << "old contents\n";
    const Outcome written = run(with(smallRun, {"--output", file.string()}));
    ASSERT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(slurp(file), run(smallRun).out);
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"curve.csv"});
    // "-" is standard output.
    EXPECT_EQ(run(with(smallRun, {"--output", "-"})).out, slurp(file));
}

// Rows reach the file (the temporary with --output) while the run goes on, in
// order: a run that is stopped has handed over every row finished before.
TEST_F(Program, RowsAreWrittenAsPointsFinish) {
    const std::vector<std::string> endless = {"--seed", "1", "--temperatures", "1:100000:1", "--size", "20",
                                              "--sweeps", "200", "--blocks", "2", "--discard", "0", "--threads", "2"};
    const fs::path file = folder_ / "rows.csv", partial = folder_ / ".rows.csv.partial";
    for (const fs::path& written : {streams_ / "stdout", partial}) {
        const pid_t pid = start(written == partial ? with(endless, {"--output", file.string()}) : endless);
        EXPECT_TRUE(waitFor([&] { return lines(slurp(written)).size() >= 4; })) << written;
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the run ended before it was stopped";
        ::kill(pid, SIGKILL);
        finish(pid);
        const auto rows = lines(slurp(written));
        ASSERT_GE(rows.size(), 4u);
        EXPECT_EQ(rows[0], files::csvHeader());
        for (std::size_t k = 1; k + 1 < rows.size(); ++k) EXPECT_EQ(files::pointIndexOf(rows[k]), k - 1) << rows[k];
    }
}

TEST_F(Program, AnInterruptedRunWithoutSeedLeavesNeitherAFileNorItsTemporary) {
    const fs::path file = folder_ / "long.csv";
    // Far longer than the test waits: it is interrupted while it computes, once
    // it has made the file that shows it is past opening its outputs.
    const std::vector<std::string> endless = {"--size",    "100", "--temperature", "1",     "--sweeps",
                                              "100000",    "--threads", "1",  "--output",      file.string()};
    const std::vector<std::pair<std::vector<std::string>, fs::path>> runs = {
        {endless, folder_ / ".long.csv.partial"},
        // The series' temporary and side folder go too.
        {with(endless, {"--series", (folder_ / "long.h5").string()}), folder_ / ".long.h5.partial.d" / "0.part"},
    };
    for (const auto& [arguments, opened] : runs)
        for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(arguments.back());
            const pid_t pid = start(arguments);
            EXPECT_TRUE(waitFor([&] { return fs::exists(opened); }));
            ::kill(pid, signalNumber);
            const Outcome interrupted = finish(pid);
            EXPECT_EQ(interrupted.signal, signalNumber);
            EXPECT_EQ(interrupted.out, "");
            EXPECT_EQ(filesInFolder(), std::vector<std::string>{}) << strsignal(signalNumber);
        }
}

// A run whose output folder is removed while it goes on cannot keep its rows: it
// says so instead of pointing at a temporary that is gone.
TEST_F(Program, AnOutputFolderRemovedMidRunIsSaidToLeaveNothing) {
    const fs::path folder = folder_ / "results";
    fs::create_directory(folder);
    const pid_t pid = start({"--size", "24", "--temperatures", "1:3:0.5", "--sweeps", "2000", "--blocks", "2",
                             "--seed", "3", "--threads", "1", "--output", (folder / "out.csv").string()});
    // Once the header is written, the run is past opening its files.
    EXPECT_TRUE(waitFor([&] {
        std::error_code error;
        return fs::file_size(folder / ".out.csv.partial", error) > 0 && !error;
    }));
    fs::remove_all(folder);
    const Outcome ended = finish(pid);
    EXPECT_EQ(ended.exitCode, 1);
    EXPECT_NE(ended.err.find("is gone, and the finished rows with it: nothing is left to resume"), std::string::npos)
        << ended.err;
    EXPECT_EQ(ended.err.find("are kept in"), std::string::npos) << ended.err;
}

TEST_F(Program, TableHasOneAlignedLinePerPointAndTheColumnsOfTheCsv) {
    const Outcome table = run(with(smallRun, {"--format", "table"}));
    ASSERT_EQ(table.exitCode, 0) << table.err;
    const auto rows = lines(table.out);
    ASSERT_EQ(rows.size(), 13u);
    for (const auto& row : rows) EXPECT_EQ(row.size(), rows[0].size()) << row;
    EXPECT_NE(rows[0].find("tau_abs_m  point "), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find("dabs_m_dbeta_err  "), std::string::npos) << rows[0];
    EXPECT_EQ(rows[0].substr(rows[0].size() - 9), "converged");
    EXPECT_EQ(files::pointIndexOf(rows[12]), 11u);
}

// A point that fails (here an overflow in a huge field) keeps the rows before it:
// the file holds them, the point is named, the exit status is 1.
TEST_F(Program, AFailingPointKeepsTheRowsBeforeIt) {
    const std::vector<std::string> failing = {"--seed", "1", "--temperature", "1", "--fields", "0:3e200:1e200",
                                              "--size", "4", "--sweeps", "10", "--blocks", "2", "--threads", "3"};
    const fs::path file = folder_ / "failed.csv";
    const Outcome toFile = run(with(failing, {"--output", file.string()}));
    EXPECT_EQ(toFile.exitCode, 1);
    EXPECT_NE(toFile.err.find("point 1 (size 4, temperature 1, field 1E200): Floating point overflow"), std::string::npos)
        << toFile.err;
    const auto rows = lines(slurp(file));
    ASSERT_EQ(rows.size(), 2u) << slurp(file);
    EXPECT_EQ(rows[1].rfind("1,0,4,10,2,metropolis,", 0), 0u);
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"failed.csv"});

    const Outcome toStandardOutput = run(failing);
    EXPECT_EQ(toStandardOutput.exitCode, 1);
    EXPECT_EQ(toStandardOutput.out, slurp(file));
}

// No row ever holds INF or NAN: a point whose results leave the range of a double
// fails, and temperatures at which the specific heat cannot be computed at all are
// refused before any work starts.
TEST_F(Program, NoNonFiniteNumberIsEverWritten) {
    const std::vector<std::string> tiny = {"--seed", "1", "--size", "4", "--sweeps", "10", "--blocks", "3"};
    // Spins that still flip in a field this strong make E^2 vary by more than the
    // square root of the largest double: its standard error overflows.
    const Outcome hugeField = run(with(tiny, {"--field", "1e100", "--temperature", "1e100"}));
    EXPECT_EQ(hugeField.exitCode, 1);
    EXPECT_NE(hugeField.err.find("e2_err is INF"), std::string::npos) << hugeField.err;
    EXPECT_EQ(hugeField.out, files::csvHeader() + "\n");
    for (const char* algorithm : {"metropolis", "wolff"})
        for (const char* temperature : {"1e-320", "1e-200"}) {
            const Outcome cold = run(with(tiny, {"--temperature", temperature, "--algorithm", algorithm}));
            EXPECT_EQ(cold.exitCode, 2) << temperature;
            EXPECT_EQ(cold.out, "");
            EXPECT_EQ(cold.err.rfind("ising-batch: --temperature '", 0), 0u) << cold.err;
        }
}

TEST_F(Program, RefusedCommandLinesExitWith2AndPrintNothingOnStandardOutput) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> mentions;
    };
    const std::vector<Case> cases = {
        {{"--size", "abc"}, {"--size", "abc"}},
        {{"--temperatures", "3:1:0.5"}, {"--temperatures", "3:1:0.5"}},
        {{"--algorithm", "Wolff"}, {"--algorithm", "Wolff"}},
        {{"--frobnicate"}, {"--frobnicate"}},
        // No temperature: nothing is assumed.
        {{"--size", "8", "--field", "0"}, {"give --temperature T or --temperatures LIST"}},
        {{"--temperature", "1", "--output", "/nonexistent-folder/x.csv"}, {"--output", "/nonexistent-folder/x.csv"}},
        // A long run with a bad value at the end: refused before any work starts.
        {{"--size", "100", "--sweeps", "100000", "--blocks", "1000", "--temperature", "0"}, {"--temperature", "'0'"}},
        // Values the conversions accept but the run cannot use: refused, never an abort.
        {{"--temperature", "1.7976931348623157e308"}, {"--temperature", "range of a double"}},
        {{"--temperature", "1", "--field", "-1.7976931348623157e308"}, {"--field", "range of a double"}},
        {{"--seed", "4294967296"}, {"--seed", "0 to 4294967295"}},
        {{"--temperature", "1", "--resume", "--output", "x.csv"}, {"--resume", "nothing to resume"}},
    };
    for (const Case& c : cases) {
        const Outcome refused = run(c.arguments);
        EXPECT_EQ(refused.exitCode, 2) << c.arguments.front();
        EXPECT_EQ(refused.out, "") << c.arguments.front();
        EXPECT_EQ(refused.err.rfind("ising-batch: ", 0), 0u) << refused.err;
        for (const auto& mention : c.mentions)
            EXPECT_NE(refused.err.find(mention), std::string::npos) << refused.err << " lacks " << mention;
    }
    const fs::path file = folder_ / "never.csv";
    EXPECT_EQ(run({"--output", file.string(), "--blocks", "0"}).exitCode, 2);
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{});
}

TEST_F(Program, EverySeedOfThe32BitRangeIsAcceptedInDecimalAndHexadecimal) {
    const auto output = [&](const std::string& seed) {
        const Outcome outcome = run(changed(smallRun, "--seed", seed));
        EXPECT_EQ(outcome.exitCode, 0) << seed << ": " << outcome.err;
        return outcome.out;
    };
    EXPECT_EQ(output("4294967295"), output("$FFFFFFFF"));
    EXPECT_EQ(output("4294967295"), output("-1"));
    EXPECT_EQ(output("2147483648"), output("0x80000000"));
    EXPECT_NE(output("2147483648"), output("2147483647"));
}

#ifdef ISING_BATCH_PLOT
TEST_F(Program, PlotDrawsResultFilesWithoutADisplay) {
    const fs::path csv = folder_ / "run.csv", picture = folder_ / "run.png";
    ASSERT_EQ(run({"--seed", "7", "--temperatures", "2:2.4:0.2", "--field", "0", "--size", "6", "--sweeps", "40",
                   "--blocks", "5", "--output", csv.string()})
                  .exitCode,
              0);
    const Outcome drawn = run({"plot", csv.string(), "--exact", "--output", picture.string()});
    EXPECT_EQ(drawn.exitCode, 0) << drawn.err;
    EXPECT_EQ(slurp(picture).substr(0, 4), "\x89PNG");
    // Points at several temperatures and fields cannot share panels.
    const fs::path mixed = folder_ / "mixed.csv";
    std::ofstream(mixed) << run(smallRun).out;
    const Outcome refused = run({"plot", mixed.string(), "--output", (folder_ / "mixed.png").string()});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("vary in both the temperature"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(folder_ / "mixed.png"));
    EXPECT_NE(run({"plot", "--help"}).out.find("ising-batch plot FILE.csv..."), std::string::npos);
}
#else
TEST_F(Program, PlotIsUnavailableWithoutQt) {
    const Outcome refused = run({"plot", "run.csv", "--output", "run.png"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("plot is unavailable"), std::string::npos) << refused.err;
}
#endif

TEST_F(Program, HelpGoesToStandardOutputAndFailsWhenItCannotBeWritten) {
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--temperatures LIST"), std::string::npos);
    EXPECT_EQ(help.err, "");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"merge", "--help"}, {"--version"}}) {
        Launch full;
        full.standardOutput = "/dev/full";
        const Outcome outcome = run(arguments, full);
        EXPECT_EQ(outcome.exitCode, 1) << arguments.front();
        EXPECT_NE(outcome.err.find("cannot write standard output"), std::string::npos) << outcome.err;
    }
}

TEST_F(Program, VersionIsTheProjectsAndStandsAlone) {
    const Outcome version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("ising-batch ") + programVersion() + "\n");
    EXPECT_EQ(version.err, "");
    const Outcome more = run({"--version", "--size", "8"});
    EXPECT_EQ(more.exitCode, 2);
    EXPECT_EQ(more.out, "");
    EXPECT_NE(more.err.find("--version: takes no other arguments ('--size')"), std::string::npos) << more.err;
    EXPECT_TRUE(filesInFolder().empty());
}

// Threads that cannot be started (here: each would need a terabyte of stack) are
// done without: the run goes on with those that did, byte for byte the same.
TEST_F(Program, ARunGoesOnWithTheThreadsThatStarted) {
    const fs::path file = folder_ / "threads.csv";
    Launch hugeStacks;
    hugeStacks.stackLimit = rlim_t{1} << 40;
    const Outcome started = run(with(smallRun, {"--threads", "4", "--output", file.string()}), hugeStacks);
    EXPECT_EQ(started.exitCode, 0) << started.err;
    EXPECT_EQ(slurp(file), run(with(smallRun, {"--threads", "1"})).out);
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"threads.csv"});
}

}  // namespace
}  // namespace ising::batch::test
