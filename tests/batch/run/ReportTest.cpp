// The lines of a run's output, one at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>
#include <string>

#include "core/Failure.h"
#include "batch/files/ResultTable.h"
#include "batch/files/ResultColumns.h"
#include "batch/run/Report.h"
#include "tests/batch/run/ParsedOptions.h"

namespace ising::batch::run {
namespace {

using analysis::Estimate;
using analysis::PointSummary;

// Gives each estimate `value` as both its value and its error, and both correlation times too. The
// convergence verdict keeps its default, which a row shows as too_few_blocks.
PointSummary allEqual(double value) {
    PointSummary summary;
    for (Estimate* estimate : {&summary.acceptance, &summary.e, &summary.e2, &summary.m, &summary.m2, &summary.absM,
                               &summary.c, &summary.chi, &summary.m4, &summary.binder, &summary.xi,
                               &summary.dBinderDBeta, &summary.dAbsMDBeta})
        *estimate = {value, value};
    summary.tau = {value, value};
    return summary;
}

// A NaN or an infinity in a single error must stop the row; the same summary without it gives the
// full row.
TEST(Report, ANonFiniteResultFailsNamingItsColumn) {
    const RunOptions options = parseAtSomeTemperature({});
    const Report report(options);
    const PointParameters point = options.points[0];
    PointSummary result = allEqual(0.5);
    result.c.error = std::numeric_limits<double>::quiet_NaN();
    // The inner try checks the message and throws again, so that EXPECT_THROW still sees the
    // exception and can check its type.
    EXPECT_THROW(
        try { report.row(0, point, result); } catch (const Failure& failure) {
            EXPECT_STREQ(failure.what(), "c_err is NAN, which no row may hold");
            throw;
        },
        Failure);
    // Starts again from finite values, so that the infinity is the only thing wrong with this row.
    result = allEqual(0.5);
    result.e2.error = std::numeric_limits<double>::infinity();
    EXPECT_THROW(report.row(0, point, result), Failure);
    // The index is taken from the argument, not from the point: 3 appears in the point column
    // though the parameters are those of point 0.
    EXPECT_EQ(report.row(3, point, allEqual(0.5)),
              "1,0,30,1000,100,metropolis,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,"
              "0.5,0.5,0.5,3,0.5,0.5,0.5,0.5,0.5,0.5,too_few_blocks\n");
}

// A distinct value in every cell, so that two swapped columns show: each column
// named in the header holds the quantity of that name.
TEST(Report, EveryColumnHoldsItsOwnQuantity) {
    const RunOptions options =
        parseAtSomeTemperature({"--size", "12", "--temperature", "2.5", "--field", "-0.125", "--sweeps", "30", "--blocks",
                         "4", "--algorithm", "wolff"});
    const Report report(options);
    PointSummary result;
    // The pointers lead into `result`, so the loop below fills the summary through them while the
    // names give the columns to expect.
    const std::vector<std::pair<Estimate*, std::string>> quantities = {
        {&result.acceptance, "acceptance"}, {&result.e, "e"},       {&result.e2, "e2"},
        {&result.m, "m"},                   {&result.m2, "m2"},     {&result.absM, "abs_m"},
        {&result.c, "c"},                   {&result.chi, "chi"},   {&result.m4, "m4"},
        {&result.binder, "binder"},         {&result.xi, "xi"},     {&result.dBinderDBeta, "dbinder_dbeta"},
        {&result.dAbsMDBeta, "dabs_m_dbeta"}};
    // Keyed by column name, so the test fixes which quantity stands under which heading and not
    // the order of the columns.
    std::map<std::string, std::string> expected = {{"temperature", "2.5"}, {"field", "-0.125"}, {"size", "12"},
                                                   {"sweeps", "30"},       {"blocks", "4"},      {"algorithm", "wolff"},
                                                   {"point", "7"},         {"tau_e", "40.5"},    {"tau_abs_m", "41.5"}};
    // Quantity k gets the value k + 1.5 and the error k + 100.25. For k = 1 that is e = 2.5 and
    // e_err = 101.25, written here as "2" + ".5" and "101" + ".25".
    for (std::size_t k = 0; k < quantities.size(); ++k) {
        *quantities[k].first = {1.5 + static_cast<double>(k), 100.25 + static_cast<double>(k)};
        // Exact in binary and in a few decimals: 1.5, 2.5, ... and 100.25, 101.25, ...
        expected[quantities[k].second] = std::to_string(k + 1) + ".5";
        // The acceptance has no error column, so 13 quantities give 12 error cells. With the 9
        // entries above and the verdict that makes 35 columns.
        if (quantities[k].second != "acceptance") expected[quantities[k].second + "_err"] = std::to_string(100 + k) + ".25";
    }
    // The first time is that of the energy, tau_e, the second that of the absolute magnetisation,
    // tau_abs_m.
    result.tau = {40.5, 41.5};
    result.convergence.verdict = analysis::Convergence::Verdict::Drifted;
    expected["converged"] = "no";
    // A column added to the results without an expected value here fails at this line.
    ASSERT_EQ(expected.size(), files::ColumnCount);

    // Splits at commas after taking off the line end, which would otherwise stick to the last
    // cell. An empty cell is kept, so "1,,2" gives three cells and later ones do not shift.
    const auto cells = [](std::string line) {
        std::vector<std::string> split;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        for (std::size_t start = 0;;) {
            const std::size_t comma = line.find(',', start);
            // For the last cell `comma` is npos; the length is then far too large and substr cuts
            // it at the end of the line.
            split.push_back(line.substr(start, comma - start));
            if (comma == std::string::npos) return split;
            start = comma + 1;
        }
    };
    const auto names = cells(report.header());
    const auto row = cells(report.row(7, options.points[0], result));
    // Both lengths are checked before the loop, which uses one index for names and cells.
    ASSERT_EQ(names.size(), files::ColumnCount);
    ASSERT_EQ(row.size(), files::ColumnCount);
    for (std::size_t c = 0; c < names.size(); ++c) EXPECT_EQ(row[c], expected.at(names[c])) << names[c];
}

// Table rows are aligned without seeing one another: every column is as wide as
// the widest text it can hold in the run.
TEST(Report, TableRowsAreAlignedWhateverTheirValues) {
    // Temperatures 1 to 1000 give 1000 points, so both the temperature and the index vary in
    // width.
    const RunOptions options = parseAtSomeTemperature({"--format", "table", "--temperatures", "1:1000:1", "--size", "64"});
    const Report report(options);
    const std::string header = report.header();
    // The values mix signs, zero and three-digit exponents; the indices have one and three digits,
    // with temperatures 1, 8 and 1000.
    for (const double value : {-1.111e-300, 0.0, 1e300, 123456789.0, -0.0001234, 2.5})
        for (const std::size_t index : {0, 7, 999}) {
            const PointParameters point = options.points[index];
            const std::string row = report.row(index, point, allEqual(value));
            // Each row is held against the header alone; rows as long as the header are as long as
            // one another.
            EXPECT_EQ(row.size(), header.size()) << row;
            // The index is read from a line without its line break, hence the last character is
            // cut off. It must be found between blanks as well as between commas.
            EXPECT_EQ(files::pointIndexOf(row.substr(0, row.size() - 1)), index) << row;
        }
}

// The point column is followed by the columns added after it.
TEST(Report, ThePointIndexIsReadFromItsOwnCell) {
    // Fills the columns before the point column with "1.5", so that `point` lands in its own place
    // whatever number that column has; `after` stands for what follows it.
    const auto row = [](const std::string& point, const std::string& separator, const std::string& after) {
        std::string line;
        for (std::size_t c = 0; c < static_cast<std::size_t>(files::Column::Point); ++c) line += "1.5" + separator;
        return line + point + after;
    };
    // The index is found with further columns behind it and also, on the next line, as the last
    // cell.
    EXPECT_EQ(files::pointIndexOf(row("12", ",", ",0.5,0.25")), 12u);
    EXPECT_EQ(files::pointIndexOf(row("12", ",", "")), 12u);
    // As in a table: blanks in front of the line and several between cells count as one
    // separation, not as empty cells.
    EXPECT_EQ(files::pointIndexOf("  " + row("0", "   ", "  0.5  7")), 0u);
    // No index comes from a line with too few cells, nor from a leading zero, a letter, a sign,
    // seven digits, a blank before the comma or an empty cell. A damaged line thus gives nothing
    // instead of a wrong point.
    for (const std::string& line : {std::string(""), std::string("7"), std::string("1,2,3"), row("01", ",", ",1"),
                                    row("x", ",", ""), row("-1", ",", ",2"), row("1000000", ",", ""),
                                    row("1 ", ",", ",2"), row("", ",", ",3")})
        EXPECT_FALSE(files::pointIndexOf(line).has_value()) << line;
}

// A table tells close temperatures apart: T and H as given, not in four digits.
TEST(Report, TableShowsTemperaturesAndFieldsAsGiven) {
    // In four digits 2.269185 and 2.2692 would both read 2.269. Three temperatures and two fields
    // make six points.
    const RunOptions options =
        parseAtSomeTemperature({"--format", "table", "--temperatures", "2.269185,2.2692,2.27", "--fields", "0,1e-7"});
    const Report report(options);
    const std::string header = report.header();
    for (std::size_t index = 0; index < options.points.size(); ++index) {
        const std::string row = report.row(index, options.points[index], allEqual(0.5));
        EXPECT_EQ(row.size(), header.size()) << row;
        const std::string expected = options.points[index].temperatureText;
        // The temperature's text must start at the first character that is not a blank: it is the
        // first column and stands there in full, padded on the left at most.
        EXPECT_EQ(row.find(expected), row.find_first_not_of(' ')) << row;
    }
    // Point 5 is the last of the six and so has the second field, 1e-7, written with a capital E.
    EXPECT_NE(report.row(5, options.points[5], allEqual(0.5)).find("1E-7"), std::string::npos);
}

// A time that could not be estimated warns like a long one, whatever its value
// (two sweeps give 0, which no block is shorter than).
TEST(Report, WarnsWheneverACorrelationTimeCannotBeEstimated) {
    // Two sizes at one temperature make point 1 the one of size 16, and two blocks of one sweep
    // give the 2 measured sweeps of the message.
    const RunOptions options = parseAtSomeTemperature({"--sweeps", "1", "--blocks", "2", "--sizes", "8,16"});
    PointSummary result = allEqual(0.0);
    // The time itself stays 0, so only this flag can bring about the warning.
    result.tau.energyEstimated = false;
    const auto warning = blockLengthWarning(options.run, 1, options.points[1], result);
    ASSERT_TRUE(warning.has_value());
    EXPECT_EQ(*warning, "warning: point 1 (size 16, temperature 1, field 0): tau_e cannot be estimated from 2 measured sweeps "
                        "(too few against their correlations), so the standard errors may be too small; use more "
                        "or longer blocks (--blocks, --sweeps)");
    // With both flags off, one warning names both times.
    result.tau.absMagnetisationEstimated = false;
    EXPECT_NE(blockLengthWarning(options.run, 0, options.points[0], result)->find("tau_e and tau_abs_m"),
              std::string::npos);
    // A fresh summary sets both flags back to estimated; a time of 0 then gives no warning.
    result = allEqual(0.0);
    EXPECT_FALSE(blockLengthWarning(options.run, 0, options.points[0], result).has_value());
}

// What a run shows on a terminal before it starts: counts, ranges, the default field.
TEST(Report, RunSummarySaysWhatTheRunWillDo) {
    // The window is 1.5/L wide on either side: at L = 8 that is 0.1875, so 2.269185 becomes
    // 2.081685 to 2.456685. It differs from size to size, so the summary says which L its range
    // belongs to.
    EXPECT_EQ(runSummary(parseAtSomeTemperature({"--sizes", "8,16,32,64", "--temperatures", "2.269185+-1.5/L:7",
                                          "--algorithm", "wolff", "--seed", "7"}),
                         7),
              "ising-batch: 4 sizes x 7 temperatures x 1 field = 28 points; L = 8, 16, 32, 64; T = 2.081685 to "
              "2.456685 at L = 8; H = 0; wolff, 100 blocks of 1000 sweeps after 10 discarded; seed 7\n");
    // Counts of one take the singular: 1 size, 1 point, 1 sweep. The shard's own number of points
    // follows the total.
    EXPECT_EQ(runSummary(parseAtSomeTemperature({"--field", "0", "--sweeps", "1", "--blocks", "2", "--seed", "1", "--shard",
                                          "0/2", "--output", "x.csv"}),
                         1),
              "ising-batch: 1 size x 1 temperature x 1 field = 1 point (shard 0/2: 1); L = 30; T = 1; H = 0; "
              "metropolis, 2 blocks of 1 sweep after 10 discarded; seed 1\n");
    // The seed to show comes in as an argument; the options only tell that none was given, which
    // adds the note about the clock.
    EXPECT_NE(runSummary(parseAtSomeTemperature({}), 123).find("seed 123 (from the clock)"), std::string::npos);
}

// Writes two rows with the report and reads them back by column name, so writer and reader must
// agree on names, separators and number texts.
TEST(ResultTable, ReadsBackWhatTheReportWrote) {
    RunOptions options;
    const Report report(options);
    std::vector<analysis::PointSummary> results(2);
    // Compared with EXPECT_EQ below, without a tolerance: the report must write enough digits for
    // the same double to be read back.
    results[0].binder = {0.612345678901234, 1.5e-5};
    results[1].tau = {3.25, 1234.5};
    // The points are given as texts of T and H, then their numbers and the size. Header and rows
    // bring their own line ends, so joining them makes a complete file.
    const files::ResultTable table(report.header() + report.row(0, {"2.25", "0", 2.25, 0.0, 12}, results[0]) +
                            report.row(1, {"2.5", "-0.125", 2.5, -0.125, 12}, results[1]));
    // Later lines read rows 0 and 1, so the test stops here if either is missing.
    ASSERT_EQ(table.rows(), 2u);
    EXPECT_EQ(table.number(0, "size"), 12.0);
    EXPECT_EQ(table.number(1, "field"), -0.125);
    EXPECT_EQ(table.text(0, "algorithm"), "metropolis");
    EXPECT_EQ(table.number(0, "binder"), 0.612345678901234);
    EXPECT_EQ(table.number(0, "binder_err"), 1.5e-5);
    EXPECT_EQ(table.number(1, "tau_abs_m"), 1234.5);
    EXPECT_EQ(table.number(1, "point"), 1.0);
}

}  // namespace
}  // namespace ising::batch::run
