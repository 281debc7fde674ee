// Points that run until a result's standard error reaches a target.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "batch/files/ResultTable.h"
#include "tests/batch/BatchProgram.h"

namespace ising::batch::run {
namespace {

using namespace ising::batch::test;

// The fixture adds only a way to name files in the folder of its base class, so outputs, shard
// parts and the run's hidden files beside r.csv are all found in one place.
class TargetError : public BatchProgram {
protected:
    fs::path path(const std::string& name) const { return folder_ / name; }
};

// A small study: both sizes, below, at and above T_c, 100 blocks the least.
const std::vector<std::string> study = {"--seed",     "3",  "--sizes",  "8,16", "--temperatures", "2.1,2.269,2.5",
                                        "--algorithm", "wolff", "--sweeps", "50", "--blocks",       "100",
                                        "--discard",   "4"};

// Every point's error is within 1.3 x of the target; one far below it ran no more
// than the least blocks, and one the cap stopped short says so, naming the point.
TEST_F(TargetError, EveryPointReachesItsTargetOrSaysWhatStoppedIt) {
    // The first two cases leave the cap at its default. The third asks for a quarter of the first
    // one's binder error and caps the sweeps at 40000, which at 50 sweeps a block is 800 blocks.
    const struct {
        std::string target, column;
        double error;
        std::string cap;  // --max-sweeps, "" for the default
    } cases[] = {
        {"binder=0.002", "binder_err", 0.002, ""},
        {"abs_m=0.001", "abs_m_err", 0.001, ""},
        {"binder=0.0005", "binder_err", 0.0005, "40000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto arguments = with(study, {"--target-error", c.target});
        if (!c.cap.empty()) arguments = with(arguments, {"--max-sweeps", c.cap});
        const Outcome outcome = run(arguments);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const files::ResultTable table(outcome.out);
        // Two sizes times three temperatures give six points. A different count ends the test
        // here, since the loop below reads rows 0 to 5.
        ASSERT_EQ(table.rows(), 6u);
        for (std::size_t row = 0; row < 6; ++row) {
            // A ratio of 1 is exactly on target: an error of 0.0024 against 0.002 gives 1.2 and
            // passes.
            const double ratio = table.number(row, c.column) / c.error;
            const auto blocks = static_cast<std::int64_t>(table.number(row, "blocks"));
            // The row number serves as the point's index in the warning, so the table has to list
            // its points in index order.
            const std::string named = "point " + std::to_string(row) + " (size ";
            const bool capped = outcome.err.find("warning: " + named) != std::string::npos &&
                                outcome.err.find("--max-sweeps " + c.cap + " stopped it") != std::string::npos;
            SCOPED_TRACE("row " + std::to_string(row) + ": " + std::to_string(blocks) + " blocks, " +
                         std::to_string(ratio) + " x the target");
            EXPECT_GE(blocks, 100);
            // A point that used up its cap is judged by other rules: it must be named in a warning
            // and its error must still lie above the target, as it would otherwise have had no
            // need to stop there.
            if (!c.cap.empty() && blocks * 50 == std::stoll(c.cap)) {
                EXPECT_TRUE(capped) << outcome.err;
                EXPECT_GT(ratio, 1.0);
                continue;
            }
            EXPECT_LE(ratio, 1.3);
            // At the least 100 blocks a point cannot run shorter, so its error may be far below
            // the target. With more blocks, an error under 1/1.3 of the target (about 0.00154 for
            // 0.002) would mean it ran longer than needed.
            if (blocks > 100) {
                EXPECT_GE(ratio, 1 / 1.3);
            }
        }
        // The loop would also pass if no point met the cap, so this makes sure that the warning
        // did appear.
        if (!c.cap.empty()) {
            EXPECT_NE(outcome.err.find("blocks that --target-error " + c.target + " needs"), std::string::npos)
                << outcome.err;
        }
    }
}

// The decided blocks are the same on any number of threads, in shards and after a
// kill (the pilot's state and the decided count are in the point's checkpoint).
TEST_F(TargetError, IsByteIdenticalAcrossThreadsShardsAndResume) {
    const auto arguments = with(study, {"--target-error", "binder=0.002"});
    // The single-threaded output is the reference for the threaded and the merged results.
    const Outcome whole = run(with(arguments, {"--threads", "1"}));
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const Outcome threaded = run(with(arguments, {"--threads", "3"}));
    EXPECT_EQ(threaded.out, whole.out);
    std::vector<std::string> merge = {"merge"};
    for (int k = 0; k < 2; ++k) {
        const std::string part = path("part-" + std::to_string(k) + ".csv").string();
        ASSERT_EQ(run(with(arguments, {"--shard", std::to_string(k) + "/2", "--output", part})).exitCode, 0);
        merge.push_back(part);
    }
    const Outcome merged = run(with(merge, {"--output", path("all.csv").string()}));
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_EQ(slurp(path("all.csv")), whole.out);

    // Longer points, checkpointed all the time, killed once one is there.
    const auto longerArguments = changed(arguments, "--sizes", "16,32");
    // This uninterrupted run writes to standard output, and each resumed file is compared with it
    // byte for byte.
    const Outcome longWhole = run(longerArguments);
    ASSERT_EQ(longWhole.exitCode, 0) << longWhole.err;
    const fs::path file = path("r.csv"), checkpoints = path(".r.csv.checkpoints");
    const auto output = with(longerArguments, {"--output", file.string(), "--threads", "2"});
    int interruptions = 0;
    // The first round kills as soon as a checkpoint is there, the second only after two rows are
    // written as well.
    for (const std::size_t rows : {0, 2}) {
        SCOPED_TRACE("killed after " + std::to_string(rows) + " rows");
        const pid_t pid = start(with(output, {"--checkpoint-every", "0.002s"}));
        const auto checkpointed = [&] {
            // The checkpoint folder may not exist yet. With an error code the iterator is then
            // empty instead of throwing, and the wait goes on.
            std::error_code error;
            // The header takes one line, so two rows need at least three lines.
            if (fs::exists(path(".r.csv.partial")) && lines(slurp(path(".r.csv.partial"))).size() < rows + 1)
                return false;
            // A name such as point-2 counts, while point-2.partial does not.
            for (const auto& entry : fs::directory_iterator(checkpoints, error))
                if (entry.path().filename().string().rfind("point-", 0) == 0 && entry.path().extension() != ".partial")
                    return true;
            return false;
        };
        EXPECT_TRUE(waitFor(checkpointed));
        ::kill(pid, SIGKILL);
        // The run may end before the signal reaches it, so only real kills are counted, and one in
        // two rounds is enough.
        if (finish(pid).signal == SIGKILL) ++interruptions;
        const Outcome resumed = run(with(output, {"--resume"}));
        ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
        EXPECT_EQ(slurp(file), longWhole.out);
        // The next round has to start without a finished r.csv.
        fs::remove(file);
    }
    EXPECT_GE(interruptions, 1);
}

// Each case must end with exit status 2, its message on standard error and no output. The study
// measures 50 × 100 = 5000 sweeps at the least, so a cap of 4999 is just too small.
TEST_F(TargetError, RefusesWhatItCannotAimAt) {
    const struct {
        std::vector<std::string> arguments;
        std::string mention;
    } cases[] = {
        {with(study, {"--target-error", "binder"}), "--target-error 'binder': expected OBS=E"},
        {with(study, {"--target-error", "m2=0.1"}), "'m2' is not a result it can aim at: one of binder, chi, c, e, abs_m, xi"},
        {with(study, {"--target-error", "chi=0"}), "the error E must be above 0"},
        {with(study, {"--target-error", "chi=x"}), "--target-error"},
        {with(study, {"--max-sweeps", "1000"}), "--max-sweeps: needs --target-error"},
        {with(study, {"--target-error", "e=0.01", "--max-sweeps", "4999"}), "below the 5000 measured sweeps"},
        {with(study, {"--target-error", "e=0.01", "--series", "s.h5"}), "cannot be combined with --series"},
        {with(changed(study, "--blocks", "1500000000"), {"--target-error", "e=0.01"}), "exceed 2147483647 blocks"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.exitCode, 2) << c.mention;
        EXPECT_NE(outcome.err.find(c.mention), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
}

}  // namespace
}  // namespace ising::batch::run
