// ising-batch fss: in the test process (with a stand-in for the picture), and once
// as the program itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>

#include "batch/files/ResultColumns.h"
#include "batch/fss/FssCommand.h"
#include "batch/fss/FssReport.h"
#include "tests/batch/BatchProgram.h"
#include "tests/batch/fss/StudyFiles.h"

namespace ising::batch::fss {
namespace {

using test_support::slurp;

// What one in-process call of the command gave back: its exit code and the text of both streams,
// kept apart so that a test can ask that one stays empty. The tests of the program itself use
// test::Outcome instead.
struct Outcome {
    int exitCode;
    std::string out, err;
};

// Two sizes near T_c, enough for a crossing and the fits.
const std::vector<std::string> twoSizes = {"--sizes", "8,16", "--temperature", "2.27", "--field", "0",
                                           "--algorithm", "wolff", "--sweeps", "200", "--blocks", "10", "--seed", "1"};

class FssCommand : public test_support::ScratchFolderTest {
protected:
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    // The H = 0 study that most tests here read, with L = 8 and 16. A study with other arguments
    // needs another name, as "field" below has.
    static const fixture::StudyRun& study() { return fixture::studyRun("two", twoSizes); }

    // With canDraw false the command gets an empty PictureDrawer, which is how it learns that the
    // build cannot draw; --plot is then refused with exit code 2.
    Outcome fss(const std::vector<std::string>& arguments, bool canDraw = true) {
        std::ostringstream out, err;
        const PictureDrawer draw = [](const FssResult& result, const cli::PictureShape& shape) {
            // Indexed by the numeric value of shape.kind, so the order must follow the
            // enumerators, and a new kind needs an entry here or the index runs past the array.
            const char* kinds[] = {"PNG of ", "SVG of ", "PDF of "};
            return kinds[static_cast<int>(shape.kind)] + std::to_string(result.sizes.size()) + " sizes";
        };
        const int code = fssCommand(arguments, out, err, canDraw ? draw : PictureDrawer{});
        return {code, out.str(), err.str()};
    }
};

TEST_F(FssCommand, PrintsTheTableAndWritesTheCsvAndThePicture) {
    // The upper-case ending checks that the picture's format is found whatever the case of the
    // extension.
    const Outcome done = fss({study().series, "--output", path("fss.csv"), "--plot", path("fss.SVG")});
    ASSERT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(done.err, "");
    for (const char* text : {"2 points of 2 sizes at H = 0", "Crossings of U4 (reweighted)", "binder_crossing",
                             "chi_m2_at_Tc", "(est-exact)/total", "Analyses tried", "Exact: the 2D Ising model on the L x L torus"})
        EXPECT_NE(done.out.find(text), std::string::npos) << text << "\n" << done.out;
    const std::vector<std::string> rows = test::lines(slurp(path("fss.csv")));
    // Stops the test before rows[0] and rows[1] are read from a file that is too short.
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], FssCsvHeader);
    // rfind from position 0 is a test of the beginning. Only "2.2" is asked for, since the later
    // digits depend on the short run's noise.
    EXPECT_EQ(rows[1].rfind("Tc,2.2", 0), 0u) << rows[1];
    // Two sizes: one crossing, lines through two points; no degrees of freedom, and
    // each row says so; but the T_c of both crossings in one has one, for their
    // agreement.
    for (std::size_t k = 1; k < rows.size(); ++k) {
        // A row has as many commas as the header even where cells are empty, so columns keep their
        // places.
        EXPECT_EQ(std::ranges::count(rows[k], ','), std::ranges::count(std::string_view(FssCsvHeader), ',')) << rows[k];
        // The joint row is checked only up to its sizes, because its fit value depends on the
        // data. In the other rows, ",8 16,,0,,no_dof" reads as the sizes, an empty fit value, 0
        // degrees of freedom, an empty p-value and the verdict.
        if (rows[k].find(",binder_and_xi_crossings,") != std::string::npos)
            EXPECT_NE(rows[k].find(",binder_and_xi_crossings,8 16,"), std::string::npos) << rows[k];
        else
            EXPECT_NE(rows[k].find(",8 16,,0,,no_dof"), std::string::npos) << rows[k];
    }
    EXPECT_EQ(std::ranges::count_if(rows, [](const std::string& row) { return row.rfind("Tc,", 0) == 0; }), 3)
        << "T_c from U4, from xi/L, and both";
    EXPECT_NE(done.out.find("Crossings of xi/L (reweighted)"), std::string::npos) << done.out;
    EXPECT_NE(done.out.find("no_dof when nothing tests it"), std::string::npos) << done.out;
    EXPECT_EQ(slurp(path("fss.SVG")), "SVG of 2 sizes");
    // With --output -, the CSV replaces the table on standard output.
    const Outcome csv = fss({study().series, "--output", "-"});
    // Equal to the file of the first call, so nothing but the CSV may go to standard output.
    EXPECT_EQ(csv.out, slurp(path("fss.csv")));
}

// Series of ising-batch 1.1.0 (format 1, without the Fourier power): alone, the
// table says that xi/L is missing and why; with the run's result rows, xi/L comes
// from them.
TEST_F(FssCommand, SaysWhereXiComesFromForSeriesWithoutTheFourierPower) {
    const std::string older = std::string(ISING_BATCH_TEST_DATA) + "/older-series/";
    const Outcome alone = fss({older + "study.h5"});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_NE(alone.out.find("no estimate from xi/L: the series '" + older +
                             "study.h5' hold no Fourier power (series format 1"),
              std::string::npos)
        << alone.out;
    // The section is left out altogether, heading included, not printed empty.
    EXPECT_EQ(alone.out.find("Crossings of xi/L"), std::string::npos) << alone.out;
    const Outcome withRows = fss({older + "study.h5", older + "study.csv"});
    ASSERT_EQ(withRows.exitCode, 0) << withRows.err;
    EXPECT_NE(withRows.out.find("xi/L from the result files given"), std::string::npos) << withRows.out;
}

TEST_F(FssCommand, RefusesWithExit2AndWritesNothing) {
    const std::string header = files::csvHeader();
    // Cutting the header before ",xi" gives a result file without those columns. The temporary
    // stream closes at the end of the statement, so the text is on disk before fss reads it.
    std::ofstream(path("old.csv")) << header.substr(0, header.find(",xi")) << "\n";
    const std::string field = fixture::studyRun("field", test::changed(twoSizes, "--field", "0.5")).series;
    struct Case {
        std::vector<std::string> arguments;
        // A part of the expected error text, searched for anywhere in it.
        std::string message;
        bool usage;  // with the pointer to --help
    };
    const std::string series = study().series;
    for (const Case& c :
         {Case{{}, "no series file", true}, Case{{series, "--tc", "0"}, "--tc '0': the temperature must be positive", true},
          Case{{series, "--tc", "warm"}, "--tc: 'warm' is not a valid floating point value", true},
          Case{{series, "--min-size", "0"}, "--min-size '0': the size must be from 1 to 4096", true},
          Case{{series, "--omega", "-1"}, "--omega '-1': the exponent must be above 0", true},
          Case{{series, "--plot", path("p.gif")}, "must end in .png, .svg or .pdf", true},
          Case{{series, "--width", "8.6"}, "--width '8.6': a length needs its unit", true},
          Case{{series, "--panel", "binder,chi"}, "no panel 'chi'; the panels are binder, xi,", true},
          Case{{series, "--output", path("p.png")}, "is the same file as --output", true},
          Case{{series, "--output", path("nowhere/fss.csv")}, "--output '" + path("nowhere/fss.csv") + "'", true},
          Case{{series, "--tcc", "2.2"}, "did you mean --tc?", true},
          Case{{path("missing.h5")}, "missing.h5", false},
          Case{{field}, "fss works on runs at H = 0", false},
          // --min-size, not the series, left one size.
          Case{{series, "--min-size", "16"},
               "needs at least two lattice sizes; --min-size 16 leaves only L = 16 (it leaves out L = 8)", false},
          Case{{series, "--min-size", "32"}, "no points of L >= 32", false},
          Case{{series, path("old.csv")}, "old.csv': no columns xi and xi_err", false}}) {
        // Every case also asks for p.png. That makes --output p.png collide with the picture, and
        // gives each refusal a file that must not appear.
        const Outcome refused = fss(test::with(c.arguments, {"--plot", path("p.png")}));
        EXPECT_EQ(refused.exitCode, 2) << c.message;
        EXPECT_EQ(refused.out, "") << c.message;
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
        // Checked both ways: errors in the command line point to the help, while those that come
        // from the files or from what the sizes leave over must not.
        EXPECT_EQ(refused.err.find("Try 'ising-batch fss --help'.") != std::string::npos, c.usage) << refused.err;
        EXPECT_FALSE(std::filesystem::exists(path("p.png"))) << c.message;
    }
    // These arguments are valid apart from the missing drawer, so the refusal can come only from
    // that.
    const Outcome noQt = fss({series, "--plot", path("p.png")}, false);
    EXPECT_EQ(noQt.exitCode, 2);
    EXPECT_NE(noQt.err.find("this build has no Qt"), std::string::npos) << noQt.err;
}

TEST_F(FssCommand, HelpNamesEveryOptionAndTheColumns) {
    const Outcome help = fss({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, fssHelpText());
    // The list is kept by hand; an option added to the command is covered only once it is named
    // here.
    for (const char* text : {"--output", "--plot", "--tc", "--min-size", "--omega", FssCsvHeader})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

using Program = test::BatchProgram;

// A study from start to finish with the program itself: a run with --series, then
// fss on its series and rows, with the picture of the build's Qt parts when it has them.
TEST_F(Program, RunsFssOnTheSeriesOfARun) {
    const std::string series = (folder_ / "study.h5").string(), rows = (folder_ / "study.csv").string();
    // A run takes its options directly, with no subcommand word; the second call starts with
    // "fss".
    const test::Outcome ran = run(test::with(twoSizes, {"--series", series, "--output", rows}));
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    std::vector<std::string> arguments = {"fss", series, rows, "--output", (folder_ / "fss.csv").string()};
#ifdef ISING_BATCH_PLOT
    // Added only when the build can draw, since otherwise --plot would end the command with exit
    // code 2.
    arguments.insert(arguments.end(), {"--plot", (folder_ / "fss.png").string()});
#endif
    const test::Outcome done = run(arguments);
    ASSERT_EQ(done.exitCode, 0) << done.err;
    EXPECT_NE(done.out.find("binder_crossing"), std::string::npos) << done.out;
    EXPECT_EQ(test::lines(slurp(folder_ / "fss.csv")).front(), FssCsvHeader);
#ifdef ISING_BATCH_PLOT
    // A PNG file starts with a byte that is not text, followed by the letters PNG, hence the
    // offset of 1. This is the real drawer's output, which the in-process tests replace.
    EXPECT_EQ(slurp(folder_ / "fss.png").substr(1, 3), "PNG");
#endif
}

}  // namespace
}  // namespace ising::batch::fss
