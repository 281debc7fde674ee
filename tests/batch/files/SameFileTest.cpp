// No command writes onto what it reads or onto its other outputs, however the
// same file is named: another spelling, a link, a hard link, or one of the names
// kept beside an output.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/batch/BatchProgram.h"

namespace ising::batch::files {
namespace {

using namespace ising::batch::test;

class SameFile : public BatchProgram {
protected:
    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    // The same file under another spelling.
    std::string respelled(const std::string& name) const { return (folder_ / "." / name).string(); }

    // Every file in the folder (recursively) with its bytes.
    std::map<std::string, std::string> everything() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder_))
            files[entry.path().string()] = entry.is_regular_file() ? slurp(entry.path()) : "(not a file)";
        return files;
    }
};

TEST_F(SameFile, IsRefusedByEveryWritingCommandNamingBothRoles) {
    // Three shards with their series files, and files for fss and plot to read.
    for (int k = 0; k < 3; ++k) {
        const std::string n = std::to_string(k);
        const Outcome shard = run(with(smallRun, {"--shard", n + "/3", "--output", path("p" + n + ".csv"), "--series",
                                                  path("p" + n + ".h5")}));
        ASSERT_EQ(shard.exitCode, 0) << shard.err;
    }
    std::ofstream(path("o.csv")) << "old rows\n";
    fs::create_symlink("o.csv", folder_ / "link.csv");
    fs::create_hard_link(folder_ / "o.csv", folder_ / "hard.csv");
    fs::copy_file(folder_ / "p0.h5", folder_ / "study.h5");
    fs::copy_file(folder_ / "p0.csv", folder_ / "study.csv");
    fs::copy_file(folder_ / "p0.csv", folder_ / "data.csv");
    std::ofstream(path("data.svg")) << "<svg/>\n";
    fs::copy_file(folder_ / "p0.h5", folder_ / "series.png");  // a series file under a picture's name

    const auto merge = [&](std::vector<std::string> more) {
        return with({"merge", path("p0.csv"), path("p1.csv"), path("p2.csv")}, more);
    };
    const std::vector<std::string> series = with(smallRun, {"--output", path("new.csv"), "--series"});
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> roles;  // what the message names
    };
    std::vector<Case> cases = {
        // A run's --series and --output.
        {with(smallRun, {"--output", path("new.csv"), "--series", respelled("new.csv")}),
         {"--series '" + respelled("new.csv") + "' is the same file as --output '" + path("new.csv") + "'"}},
        {with(series, {path(".new.csv.partial")}), {"the temporary of --output"}},
        {with(series, {path("new.csv.run")}), {"the shard's run record of --output"}},
        {with(series, {path(".new.csv.checkpoints")}), {"the checkpoints of --output"}},
        {with(smallRun, {"--output", path("o.csv"), "--series", path("link.csv")}), {"--series", "--output"}},
        {with(smallRun, {"--output", path("o.csv"), "--series", path("hard.csv")}), {"--series", "--output"}},
        // merge onto a shard, its record or its series.
        {merge({"--output", path("all.csv"), "--series", path("p2.csv")}), {"--series", "one of the files to merge"}},
        {merge({"--output", path("all.csv"), "--series", path("p2.csv.run")}), {"--series", "the run record of"}},
        {merge({"--output", path("all.csv"), "--series", respelled("p2.h5")}), {"--series", "the series file of"}},
        {merge({"--output", path("p2.h5")}), {"--output", "the series file of"}},
        {merge({"--output", path("all.csv"), "--series", path("all.csv")}), {"--series", "--output"}},
        // fss onto its inputs.
        {{"fss", path("study.h5"), path("study.csv"), "--output", path("study.h5")}, {"--output", "the input"}},
        {{"fss", path("study.h5"), path("study.csv"), "--output", respelled("study.csv")}, {"--output", "the input"}},
    };
#ifdef ISING_BATCH_PLOT
    cases.push_back({{"plot", path("data.svg"), "--output", path("data.svg")}, {"--output", "the input"}});
    cases.push_back({{"plot", path("data.csv"), path("series.png"), "--output", respelled("series.png")},
                     {"--output", "the input"}});
    cases.push_back({{"fss", path("series.png"), "--plot", path("series.png")}, {"--plot", "the input"}});
#endif
    const auto before = everything();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " ... " + c.arguments.back());
        const Outcome refused = run(c.arguments);
        EXPECT_EQ(refused.exitCode, 2) << refused.err;
        EXPECT_NE(refused.err.find(" is the same file as "), std::string::npos) << refused.err;
        for (const std::string& role : c.roles) EXPECT_NE(refused.err.find(role), std::string::npos) << refused.err;
        EXPECT_EQ(refused.out, "");
        const auto after = everything();
        std::vector<std::string> changed;  // named, not shown: some hold HDF5
        for (const auto& [name, bytes] : after)
            if (!before.count(name) || before.at(name) != bytes) changed.push_back(name);
        for (const auto& [name, bytes] : before)
            if (!after.count(name)) changed.push_back(name + " (gone)");
        EXPECT_EQ(changed, std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace ising::batch::files
