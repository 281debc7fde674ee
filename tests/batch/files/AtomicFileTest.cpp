// The names beside an output file and what a kept temporary holds after resume().
#include <gtest/gtest.h>

#include <string>

#include "batch/files/AtomicFile.h"
#include "batch/files/RunRecord.h"
#include "tests/batch/BatchProgram.h"

namespace ising::batch::files {
namespace {

using namespace ising::batch::test;

using OutputFile = BatchProgram;

TEST_F(OutputFile, NamesBesideAFileStayWithin255BytesAndAreAlwaysTheSame) {
    const std::string common(240, 'n');
    for (const std::string& name : {common + "a.csv", common + "b.csv", std::string(255, 'z'), std::string("r.csv")}) {
        const FileTarget target = followLinks((folder_ / name).string());
        for (const std::string& path : {partialPath(target), partialRecordPath(target), recordPath(target)}) {
            const std::string beside = fs::path(path).filename().string();
            EXPECT_LE(beside.size(), 255u) << beside;
            EXPECT_EQ(fs::path(path).parent_path(), folder_);
        }
        EXPECT_EQ(partialPath(target), partialPath(followLinks((folder_ / name).string())));
    }
    EXPECT_EQ(fs::path(partialPath(followLinks((folder_ / "r.csv").string()))).filename(), ".r.csv.partial");
    EXPECT_NE(partialPath(followLinks((folder_ / (common + "a.csv")).string())),
              partialPath(followLinks((folder_ / (common + "b.csv")).string())));
}

// A run ended while it wrote a line leaves the line cut short, its ledger entry
// written before it: resume() keeps the complete lines the ledger vouches for, cuts
// the rest, and leaves this run's record with the ledger of the lines kept. A line
// changed since, or one the ledger does not know, is refused, named.
TEST_F(OutputFile, ResumeKeepsTheLinesItsLedgerVouchesFor) {
    const std::string path = (folder_ / "r.csv").string();
    const std::string record = std::string(RecordFirstLine) + "\n--seed=1\npoints=3\n";
    const auto interruptedRun = [&] {
        AtomicOutputFile first(path, AtomicOutputFile::Leftover::Discard, record, false);
        first.write("header\nrow 0\n");
        first.write("row 1 cut sh");
    };
    const auto ledgerOf = [&] { return parseRecord(slurp(folder_ / ".r.csv.partial.run"), true)->lines; };
    interruptedRun();
    {
        AtomicOutputFile second(path, AtomicOutputFile::Leftover::Keep, record, false);
        ASSERT_TRUE(second.foundLeftover());
        std::vector<std::string> seen;
        EXPECT_EQ(second.resume(ledgerOf(), [&](std::string_view line, std::size_t) { seen.emplace_back(line); }),
                  2u);
        EXPECT_EQ(seen, (std::vector<std::string>{"header", "row 0"}));
        EXPECT_EQ(slurp(folder_ / ".r.csv.partial"), "header\nrow 0\n");
        EXPECT_EQ(ledgerOf().size(), 2u);
        EXPECT_EQ(slurp(folder_ / ".r.csv.partial.run").rfind(record, 0), 0u);
        second.write("row 1\n");
        second.commit();
    }
    EXPECT_EQ(slurp(path), "header\nrow 0\nrow 1\n");
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"r.csv"});

    struct Case {
        const char* name;
        std::string rows;
        std::size_t line;
    };
    const Case tampered[] = {{"a changed row", "header\nrow 9\n", 1}, {"a row the run never wrote", "header\nrow 0\nrow 1\n", 2}};
    for (const Case& c : tampered) {
        interruptedRun();
        std::ofstream(folder_ / ".r.csv.partial", std::ios::binary) << c.rows;
        AtomicOutputFile second(path, AtomicOutputFile::Leftover::Keep, record, false);
        try {
            second.resume(ledgerOf(), [](std::string_view, std::size_t) {});
            ADD_FAILURE() << c.name << ": resumed";
        } catch (const LedgerMismatch& mismatch) {
            EXPECT_EQ(mismatch.line(), c.line) << c.name;
        }
    }
}

// A run ended between making its temporary and completing its record leaves an
// empty temporary beside a record that is cut short or missing: nothing to resume,
// so the next run starts afresh, --resume or not.
TEST_F(OutputFile, AnEmptyLeftoverIsTakenAsNew) {
    const std::string path = (folder_ / "r.csv").string();
    const std::string record = std::string(RecordFirstLine) + "\n--seed=1\npoints=3\n";
    for (const char* cutRecord : {"", "ising-batch run rec"}) {
        std::ofstream(folder_ / ".r.csv.partial");
        std::ofstream(folder_ / ".r.csv.partial.run") << cutRecord;
        AtomicOutputFile file(path, AtomicOutputFile::Leftover::Keep, record, false);
        EXPECT_FALSE(file.foundLeftover());
        EXPECT_EQ(slurp(folder_ / ".r.csv.partial.run"), record);
    }
}

TEST_F(OutputFile, OneFileHasOneWriterAtATime) {
    const std::string path = (folder_ / "r.csv").string();
    std::optional<AtomicOutputFile> first(std::in_place, path, AtomicOutputFile::Leftover::Discard, "", false);
    try {
        AtomicOutputFile second(path, AtomicOutputFile::Leftover::Discard, "", false);
        ADD_FAILURE() << "two writers";
    } catch (const OutputRefused& refusal) {
        EXPECT_NE(std::string(refusal.what()).find("another run is writing"), std::string::npos) << refusal.what();
    }
    first.reset();
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{});
    AtomicOutputFile third(path, AtomicOutputFile::Leftover::Discard, "", false);
    EXPECT_FALSE(third.foundLeftover());
}

}  // namespace
}  // namespace ising::batch::files
