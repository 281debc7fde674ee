// The algorithms' table against what names its algorithms elsewhere: the parser and
// the size check, --help, the result columns' lines, the manual page and the README.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "batch/cli/CommandLine.h"
#include "batch/files/PointLimits.h"
#include "batch/files/ResultColumns.h"
#include "batch/run/RunOptions.h"
#include "batch/simulation/Algorithms.h"
#include "tests/batch/run/ParsedOptions.h"
#include "tests/batch/Documents.h"

namespace ising::batch::test {
namespace {

using simulation::AlgorithmRow;

// Runs of spaces and line ends as one space: text as a reader reads it.
std::string flattened(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    text.erase(std::unique(text.begin(), text.end(), [](char a, char b) { return a == ' ' && b == ' '; }), text.end());
    return text;
}

// The message a command line is refused with; empty when it is accepted.
std::string refusal(const std::vector<std::string>& arguments) {
    try {
        run::parseAtSomeTemperature(arguments);
    } catch (const cli::UsageError& error) {
        return error.what();
    }
    return "";
}

TEST(Algorithms, EveryNameIsReadAndItsSizesAreCheckedByItsRow) {
    for (const AlgorithmRow& row : simulation::algorithms()) {
        const std::string name(row.name);
        SCOPED_TRACE(name);
        EXPECT_EQ(run::parseAtSomeTemperature({"--algorithm", name}).run.algorithm, row.algorithm);
        EXPECT_EQ(simulation::algorithmName(row.algorithm), name);
        const simulation::SizeRange range = row.sizesOn(lattice::LatticeKind::Square);
        ASSERT_GE(range.max, range.min);
        std::vector<std::int32_t> refused = {range.min - 1, range.max + range.multiple};
        if (range.multiple > 1) refused.push_back(range.min + 1);
        for (const std::int32_t size : {range.min, range.max})
            EXPECT_EQ(refusal({"--algorithm", name, "--size", std::to_string(size)}), "") << size;
        for (const std::int32_t size : refused) {
            // Either order of the options; --sizes names the item.
            const std::string text = std::to_string(size);
            const std::string alone = refusal({"--size", text, "--algorithm", name});
            EXPECT_NE(alone.find(range.text()), std::string::npos) << alone;
            EXPECT_NE(alone.find("--algorithm " + name), std::string::npos) << alone;
            const std::string listed = refusal({"--algorithm", name, "--sizes", std::to_string(range.min) + "," + text});
            EXPECT_EQ(listed.rfind("--sizes '", 0), 0u) << listed;
            EXPECT_NE(listed.find("size " + text + ": "), std::string::npos) << listed;
        }
    }
    const std::string unknown = refusal({"--algorithm", "heatbath"});
    for (const AlgorithmRow& row : simulation::algorithms())
        EXPECT_NE(unknown.find(std::string(row.name)), std::string::npos) << unknown;
}

// The readers of series files and result rows check a file's sizes with limits of
// their own (the files' layer lies below the table): they are the table's.
TEST(Algorithms, ReadersTakeTheSizesOfTheTable) {
    for (const AlgorithmRow& row : simulation::algorithms())
        for (const lattice::LatticeName& entry : lattice::LatticeNames) {
            const simulation::SizeRange range = row.sizesOn(entry.kind);
            const auto read = files::sizesOf(row.name, entry.kind);
            ASSERT_TRUE(read.has_value()) << row.name;
            EXPECT_EQ(read->lowest, range.min) << row.name << " " << entry.name;
            EXPECT_EQ(read->highest, range.max) << row.name << " " << entry.name;
            EXPECT_EQ(read->multiple, range.multiple) << row.name << " " << entry.name;
            EXPECT_LE(range.max, files::LargestSize) << row.name;
        }
    EXPECT_FALSE(files::sizesOf("heatbath").has_value());
}

TEST(Algorithms, HelpAndColumnLinesNameEveryRow) {
    const std::string help = flattened(run::runHelpText());
    std::string usage;
    for (const AlgorithmRow& row : simulation::algorithms()) {
        if (!usage.empty()) usage += '|';
        usage += row.name;
        const std::string paragraph = std::string(row.help);
        const std::size_t at = help.find(paragraph);
        ASSERT_NE(at, std::string::npos) << row.name << "'s paragraph is not in --help";
        // "NAME: " or "NAME (default): " before it.
        EXPECT_NE(help.substr(0, at).rfind(std::string(row.name)), std::string::npos) << row.name;
        EXPECT_LE(at - help.substr(0, at).rfind(std::string(row.name)), row.name.size() + 12) << row.name;
        const auto column = [](std::string_view name) {
            return std::find_if(files::Columns.begin(), files::Columns.end(),
                                [&](const files::ColumnInfo& c) { return c.name == name; })
                ->help;
        };
        EXPECT_NE(column("algorithm").find(row.name), std::string::npos) << row.name;
    }
    EXPECT_NE(help.find(std::string("[--algorithm ").append(usage).append("]")), std::string::npos) << usage;
    const auto acceptance = std::find_if(files::Columns.begin(), files::Columns.end(),
                                         [](const files::ColumnInfo& c) { return c.name == "acceptance"; });
    EXPECT_EQ(acceptance->help, simulation::acceptanceMeaning());
    EXPECT_NE(help.find(std::string("acceptance = ").append(simulation::acceptanceMeaning())), std::string::npos);
}

// The manual page's entry of an option: from ".BI \-\-NAME" to the next ".TP" at
// its own level (a nested list, .RS to .RE, included).
std::string manualEntry(const std::string& option) {
    const std::vector<std::string> section = manualSection("OPTIONS");
    std::string text;
    int depth = 0;
    bool inside = false;
    for (const std::string& line : section) {
        if (line.rfind(".BI \\-\\-", 0) == 0 && depth == 0) inside = unescaped(line).rfind(".BI --" + option + " ", 0) == 0;
        if (!inside) continue;
        if (line == ".RS") ++depth;
        if (line == ".RE") --depth;
        if (line == ".TP" && depth == 0) break;
        text += unescaped(line) + "\n";
    }
    return text;
}

TEST(Algorithms, ManualPageAndReadmeDescribeEveryRow) {
    const std::string algorithm = manualEntry("algorithm"), size = manualEntry("size");
    ASSERT_FALSE(algorithm.empty());
    ASSERT_FALSE(size.empty());
    const std::string readme = sourceFile("README.md");
    std::size_t entries = 0;
    for (const std::string& line : linesOf(algorithm)) entries += line.rfind(".B ", 0) == 0;
    EXPECT_EQ(entries, simulation::algorithms().size()) << "the manual page lists other algorithms:\n" << algorithm;
    for (const AlgorithmRow& row : simulation::algorithms()) {
        const std::string name(row.name);
        const simulation::SizeRange range = row.sizesOn(lattice::LatticeKind::Square);
        EXPECT_NE(algorithm.find(std::string("\n.B ").append(name).append("\n")), std::string::npos) << name;
        // --size names each algorithm after its range ("1 to 100 with .BR metropolis ,").
        const std::string sizes = flattened(size);
        const std::size_t at = sizes.find(std::string(".BR ").append(name));
        ASSERT_NE(at, std::string::npos) << name << " in --size";
        const std::string before = sizes.substr(0, at);
        EXPECT_NE(before.rfind(std::to_string(range.min) + " to " + std::to_string(range.max)), std::string::npos)
            << name << ": " << sizes;
        EXPECT_NE(readme.find(std::string("`--algorithm ").append(name).append("`")), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace ising::batch::test
