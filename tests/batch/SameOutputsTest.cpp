// Fixed command lines against the files they wrote when the reference was made:
// every algorithm with and without a series, shards and their merge, a table, a
// picture. Any change of layout or of a kernel's inner workings must leave these
// bytes alone. Text files are kept as they were written; binary ones (HDF5 series,
// pictures) by their digest.
//
// A change that is meant to alter the numbers (a new random consumption, which
// also bumps the program's version) writes new references with
//   ISING_WRITE_SAME_OUTPUTS=1 build/tests/batch/batch_program_tests --gtest_filter='SameOutputs*'
// and says so in its commit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch/files/Digest.h"
#include "tests/batch/BatchProgram.h"

namespace ising::batch::test {
namespace {

const fs::path References = ISING_SAME_OUTPUTS_FOLDER;

struct Output {
    std::string name;
    bool binary = false;  // kept by digest
};

struct Case {
    std::string name;
    std::vector<std::vector<std::string>> commands;  // run in order in one folder
    std::vector<Output> outputs;
    bool standardOutput = false;  // the last command's standard output, as "stdout"
};

const std::vector<std::string> common = {"--seed", "7", "--temperatures", "2:2.6:0.3", "--fields", "0:0.2:0.2",
                                         "--sweeps", "40", "--blocks", "8", "--discard", "1"};
const std::vector<std::string> study = {"--seed", "9", "--sizes", "4,8", "--temperatures", "2:2.6:0.2", "--field",
                                        "0", "--sweeps", "60", "--blocks", "4", "--discard", "1"};

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const std::string algorithm : {"metropolis", "checkerboard", "wolff"}) {
        const auto run = with(common, {"--algorithm", algorithm, "--sizes", "4,6"});
        all.push_back({algorithm, {with(run, {"--output", "run.csv"})}, {{"run.csv"}}});
        all.push_back({algorithm + "_series",
                       {with(run, {"--output", "run.csv", "--series", "run.h5", "--series-every", "2"})},
                       {{"run.csv"}, {"run.h5", true}}});
    }
    all.push_back({"table", {with(common, {"--size", "6", "--algorithm", "wolff", "--format", "table"})}, {}, true});
    std::vector<std::vector<std::string>> shards;
    for (const std::string k : {"0", "1", "2"})
        shards.push_back(with(study, {"--algorithm", "checkerboard", "--shard", k + "/3", "--output",
                                      "part-" + k + ".csv", "--series", "part-" + k + ".h5"}));
    shards.push_back({"merge", "part-0.csv", "part-1.csv", "part-2.csv", "--output", "all.csv", "--series", "all.h5"});
    all.push_back({"shards",
                   shards,
                   {{"part-0.csv"}, {"part-0.csv.run"}, {"part-0.h5", true}, {"part-2.csv"}, {"part-2.csv.run"},
                    {"all.csv"}, {"all.h5", true}}});
#ifdef ISING_BATCH_PLOT
    all.push_back({"plot",
                   {with(study, {"--algorithm", "wolff", "--output", "study.csv", "--series", "study.h5"}),
                    {"plot", "study.csv", "study.h5", "--exact", "--output", "study.svg"},
                    {"plot", "study.csv", "--output", "study.png"}},
                   {{"study.svg", true}, {"study.png", true}}});
#endif
    return all;
}

// What the reference keeps of a file: its bytes, or its digest and length.
std::string kept(const std::string& bytes, bool binary) {
    if (!binary) return bytes;
    files::Digest digest;
    digest.add(bytes);
    return digest.text() + " " + std::to_string(bytes.size()) + "\n";
}

class SameOutputs : public BatchProgram, public ::testing::WithParamInterface<Case> {};

TEST_P(SameOutputs, AreTheBytesOfTheReference) {
    const Case& c = GetParam();
    // The pictures are drawn without a display.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Outcome outcome;
    {
        // The commands name their files relative to the scratch folder.
        struct InFolder {
            fs::path home = fs::current_path();
            explicit InFolder(const fs::path& folder) { fs::current_path(folder); }
            ~InFolder() { fs::current_path(home); }
        } inFolder(folder_);
        for (const auto& command : c.commands) {
            outcome = run(command);
            ASSERT_EQ(outcome.exitCode, 0) << command.front() << ": " << outcome.err;
        }
    }
    std::vector<std::pair<std::string, std::string>> made;  // reference name, what it keeps
    for (const Output& output : c.outputs) {
        ASSERT_TRUE(fs::exists(folder_ / output.name)) << output.name;
        made.emplace_back(output.name + (output.binary ? ".digest" : ""),
                          kept(test_support::slurp(folder_ / output.name), output.binary));
    }
    if (c.standardOutput) made.emplace_back("stdout", outcome.out);

    const fs::path reference = References / c.name;
    if (std::getenv("ISING_WRITE_SAME_OUTPUTS") != nullptr) {
        fs::remove_all(reference);
        fs::create_directories(reference);
        for (const auto& [name, bytes] : made) std::ofstream(reference / name, std::ios::binary) << bytes;
        GTEST_SKIP() << "wrote " << reference;
    }
    for (const auto& [name, bytes] : made) {
        ASSERT_TRUE(fs::exists(reference / name)) << reference / name;
        EXPECT_TRUE(test_support::slurp(reference / name) == bytes) << c.name << ": " << name << " differs";
    }
}

INSTANTIATE_TEST_SUITE_P(CommandLines, SameOutputs, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace ising::batch::test
