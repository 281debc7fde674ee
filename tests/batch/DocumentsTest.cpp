// The documents read as their readers read them (the manual page's source, the
// README, --help, the bash completion as bash runs it) agree with the program's
// own tables: every result column with the line on what it holds, every option of
// a run, and the instruction sets the vector loop is built for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "batch/files/ResultColumns.h"
#include "batch/kernels/CheckerboardPass.h"
#include "batch/run/RunOptions.h"
#include "tests/batch/Documents.h"

#include <hwy/targets.h>

namespace ising::batch::test {
namespace {

TEST(Documents, ManualPageDescribesEveryColumnInOrderAsTheTableDoes) {
    const auto entries = manualColumns();
    ASSERT_EQ(entries.size(), files::ColumnCount) << "the OUTPUT section lists other columns than the program writes";
    for (std::size_t c = 0; c < files::ColumnCount; ++c) {
        EXPECT_EQ(entries[c].first, files::Columns[c].name) << "entry " << c;
        EXPECT_EQ(entries[c].second, files::Columns[c].help) << files::Columns[c].name;
    }
}

TEST(Documents, HelpListsTheHeaderColumns) {
    // "CSV columns, ...:" then the names apart by commas over indented lines.
    const std::vector<std::string> help = linesOf(run::runHelpText());
    const auto start = std::find_if(help.begin(), help.end(),
                                    [](const std::string& line) { return line.rfind("CSV columns", 0) == 0; });
    ASSERT_NE(start, help.end());
    std::string listed;
    for (auto line = start + 1; line != help.end() && line->find('=') == std::string::npos; ++line)
        listed += line->substr(line->find_first_not_of(' '));
    EXPECT_EQ(listed, files::csvHeader());
}

TEST(Documents, ReadmeShowsTheHeaderAndNamesEveryMeasuredColumn) {
    const std::string readme = sourceFile("README.md");
    const std::vector<std::string> lines = linesOf(readme);
    EXPECT_NE(std::find(lines.begin(), lines.end(), files::csvHeader()), lines.end())
        << "no example output with the whole header";
    for (std::size_t c = files::IdentityColumnCount; c < files::ColumnCount; ++c) {
        const std::string name(files::Columns[c].name);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, "_err") == 0) continue;  // "every `_err`"
        EXPECT_NE(readme.find("`" + name + "`"), std::string::npos) << name;
    }
}

// What a command prints, run through the shell (its standard output).
std::string outputOf(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
    return text;
}

// What bash's completion offers after "ising-batch [SUBCOMMAND] --", as bash calls it.
std::set<std::string> completedOptions(const std::string& subcommand = "") {
    // The paths go to bash in its environment, so nothing needs quoting.
    setenv("ISING_COMPLETION", (std::string(ISING_SOURCE_FOLDER) + "/data/ising-batch.bash").c_str(), 1);
    setenv("ISING_PROGRAM", ISING_BATCH_PROGRAM, 1);
    const std::string words = subcommand.empty() ? "--); COMP_CWORD=1" : subcommand + " --); COMP_CWORD=2";
    const std::string command = "bash -c 'source \"$ISING_COMPLETION\"; COMP_WORDS=(\"$ISING_PROGRAM\" " + words +
                                "; _ising_batch; printf \"%s\\n\" \"${COMPREPLY[@]}\"'";
    std::set<std::string> offered;
    for (const std::string& line : linesOf(outputOf(command))) offered.insert(line);
    return offered;
}

// The option every entry of the manual page's OPTIONS section starts with (".TP",
// then ".B --name", ".BI --name \" VALUE\"", ".BR --help \", \" -h").
std::set<std::string> manualOptions() {
    const std::vector<std::string> section = manualSection("OPTIONS");
    std::set<std::string> headed;
    for (std::size_t k = 0; k + 1 < section.size(); ++k) {
        if (section[k] != ".TP") continue;
        std::istringstream heading(unescaped(section[k + 1]));
        std::string request, name;
        heading >> request >> name;
        headed.insert(name.substr(0, name.find('=')));
    }
    return headed;
}

TEST(Documents, ManualPageCompletionAndReadmeKnowEveryRunOption) {
    const std::set<std::string> manual = manualOptions();
    const std::set<std::string> completed = completedOptions();
    const std::string readme = sourceFile("README.md");
    ASSERT_FALSE(completed.empty()) << "the completion offered nothing";
    for (const run::OptionInfo& option : run::runOptionTable()) {
        const std::string name(option.name);
        EXPECT_TRUE(manual.count(name)) << name << " has no entry in the manual page's OPTIONS";
        EXPECT_TRUE(completed.count(name)) << name << " is not completed";
        // Named in the README as itself, not only as the start of a longer name.
        bool named = false;
        for (std::size_t at = readme.find(name); at != std::string::npos && !named; at = readme.find(name, at + 1)) {
            const char after = at + name.size() < readme.size() ? readme[at + name.size()] : ' ';
            named = !(std::isalnum(static_cast<unsigned char>(after)) || after == '-');
        }
        EXPECT_TRUE(named) << name << " is not in the README";
    }
}

// Each subcommand's options, as its --help names them (a row of its option table,
// or "[--name" in its usage), are in its part of the manual page's COMMANDS, in
// the README and in the completion.
TEST(Documents, ManualPageCompletionAndReadmeKnowEverySubcommandOption) {
    const std::string readme = sourceFile("README.md");
    const std::vector<std::string> commands = manualSection("COMMANDS");
    for (const std::string subcommand : {"merge", "plot", "fss"}) {
        SCOPED_TRACE(subcommand);
        std::string manual;
        bool inside = false;
        for (const std::string& line : commands) {
            if (line.rfind(".SS ", 0) == 0) inside = line.rfind(".SS \"ising-batch " + subcommand + " ", 0) == 0;
            if (inside) manual += unescaped(line) + "\n";
        }
        ASSERT_FALSE(manual.empty()) << "no part of COMMANDS for " << subcommand;
        const std::set<std::string> completed = completedOptions(subcommand);
        std::set<std::string> listed;
        // Options start a row of the option table or stand in the usage ("[--name").
        std::string command = "'";
        command.append(ISING_BATCH_PROGRAM).append("' ").append(subcommand).append(" --help");
        const std::string help = outputOf(command);
        const std::regex option("(^|\\n) *(--[a-z][a-z0-9-]*)|\\[(--[a-z][a-z0-9-]*)");
        for (auto match = std::sregex_iterator(help.begin(), help.end(), option); match != std::sregex_iterator();
             ++match) {
            const std::string name = (*match)[2].matched ? (*match)[2].str() : (*match)[3].str();
            if (!listed.insert(name).second || name == "--help") continue;  // --help: named once in OPTIONS
            EXPECT_NE(manual.find(name), std::string::npos) << name << " is not in the manual page";
            EXPECT_TRUE(completed.count(name)) << name << " is not completed";
            EXPECT_NE(readme.find(name), std::string::npos) << name << " is not in the README";
        }
        EXPECT_GE(listed.size(), 2u) << "its --help lists no options";
    }
}

// The panels that plot's and fss's --panel take, as their --help lists them, are
// named in their --panel entry of the manual page and in the README's paragraph on
// figures for papers.
TEST(Documents, ManualPageAndReadmeNameEveryPanel) {
    const std::string readme = sourceFile("README.md");
    const std::size_t figures = readme.find("**Figures for papers.**");
    ASSERT_NE(figures, std::string::npos);
    const std::string paragraph = readme.substr(figures, readme.find("`--width`", figures) - figures);
    const std::vector<std::string> commands = manualSection("COMMANDS");
    for (const std::string subcommand : {"plot", "fss"}) {
        SCOPED_TRACE(subcommand);
        std::string command = "'";
        command.append(ISING_BATCH_PROGRAM).append("' ").append(subcommand).append(" --help");
        const std::string help = outputOf(command);
        const std::size_t from = help.find("only these panels"), to = help.find("e.g. --panel", from);
        if (from == std::string::npos) GTEST_SKIP() << "no --panel: a build without the pictures";
        ASSERT_NE(to, std::string::npos);
        const std::string list = help.substr(help.find(':', from) + 1, to - help.find(':', from) - 1);
        // The manual page's entry: from ".BI \-\-panel" to the next ".TP".
        std::string entry;
        bool inCommand = false, inEntry = false;
        for (const std::string& line : commands) {
            if (line.rfind(".SS ", 0) == 0) inCommand = line.rfind(".SS \"ising-batch " + subcommand + " ", 0) == 0;
            if (!inCommand) continue;
            if (line.rfind(".TP", 0) == 0) inEntry = false;
            if (inEntry) entry += unescaped(line) + "\n";
            if (line.rfind(".BI \\-\\-panel", 0) == 0) inEntry = true;
        }
        ASSERT_FALSE(entry.empty()) << "no --panel entry in the manual page";
        const std::regex name("[a-z][a-z0-9_]*");
        int names = 0;
        for (auto match = std::sregex_iterator(list.begin(), list.end(), name); match != std::sregex_iterator(); ++match) {
            const std::string panel = match->str();
            ++names;
            EXPECT_TRUE(std::regex_search(entry, std::regex("(^|[^a-z_])" + panel + "($|[^a-z_])")))
                << panel << " is not in the manual page's --panel entry";
            EXPECT_NE(paragraph.find("`" + panel + "`"), std::string::npos) << panel << " is not in the README";
        }
        EXPECT_GE(names, 2) << list;
    }
}

// Highway's names of the instruction sets, as the documents write them.
std::string documentedName(std::int64_t target) {
    const std::string name = hwy::TargetName(target);
    return name == "AVX3" ? "AVX-512" : name;
}

TEST(Documents, HelpAndManualPageNameEveryInstructionSetOfTheVectorLoop) {
    const std::string help = run::runHelpText();
    std::string manual;
    for (const std::string& line : manualSection("OPTIONS")) manual += unescaped(line) + "\n";
    const std::string documented = "AVX-512, AVX2, SSE4 or SSSE3";
    // Each one this processor runs (every one is on an AVX-512 machine).
    for (const std::int64_t target : kernels::checkerboard::vectorTargets()) {
        if (target == HWY_SCALAR || target == HWY_EMU128) continue;  // the plain loop
        EXPECT_NE(documented.find(documentedName(target)), std::string::npos) << documentedName(target);
    }
    std::string flatHelp = help;
    flatHelp.erase(std::unique(flatHelp.begin(), flatHelp.end(),
                               [](char a, char b) { return (a == ' ' || a == '\n') && (b == ' ' || b == '\n'); }),
                   flatHelp.end());
    std::replace(flatHelp.begin(), flatHelp.end(), '\n', ' ');
    std::replace(manual.begin(), manual.end(), '\n', ' ');
    EXPECT_NE(flatHelp.find(documented), std::string::npos);
    EXPECT_NE(manual.find(documented), std::string::npos);
}

}  // namespace
}  // namespace ising::batch::test
