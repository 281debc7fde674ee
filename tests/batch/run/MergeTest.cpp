// A run split with --shard and joined with merge is byte for byte the run in one
// piece; merge refuses shards that do not belong together.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "batch/files/Digest.h"
#include "batch/files/ResultColumns.h"
#include "tests/batch/BatchProgram.h"

namespace ising::batch::run {
namespace {

using namespace ising::batch::test;

// Puts a path in single quotes, as the messages of merge name a file; tests search for this text.
// Nothing inside the path is escaped.
std::string quoted(const fs::path& path) {
    std::string text = "'";
    text.append(path.string()).append("'");
    return text;
}

// Tests share one layout: shard k lies in the test's folder as part-k.csv, its run record beside
// it as part-k.csv.run.
class Shards : public BatchProgram {
protected:
    // The name holds k but not the number of shards, so running shard 1/4 after shard 1/3 replaces
    // the same part-1.csv.
    fs::path part(std::size_t k) const { return folder_ / ("part-" + std::to_string(k) + ".csv"); }

    // Runs shard k of m of `arguments` into part-k.csv.
    void runShard(const std::vector<std::string>& arguments, std::size_t k, std::size_t m) {
        // Shards count from 0: k = 1, m = 3 gives "1/3". A failed run is reported with its shard
        // and error text, but the calling test goes on.
        const std::string shard = std::to_string(k) + "/" + std::to_string(m);
        const Outcome outcome = run(with(arguments, {"--shard", shard, "--output", part(k).string()}));
        EXPECT_EQ(outcome.exitCode, 0) << shard << ": " << outcome.err;
    }

    // Hands over the shards in the order given, a repeated number as a repeated file. Without
    // --output in `more`, the merged rows come back in the outcome's `out`.
    Outcome merge(const std::vector<std::size_t>& shards, const std::vector<std::string>& more = {}) {
        std::vector<std::string> arguments = {"merge"};
        for (const std::size_t k : shards) arguments.push_back(part(k).string());
        return run(with(arguments, more));
    }
};

// The whole run on standard output is the reference. Each split of it is merged twice, into a file
// and to standard output, and both must give its bytes.
TEST_F(Shards, MergedAreByteIdenticalToTheWholeRun) {
    struct Case {
        std::vector<std::string> arguments;
        std::size_t shards;
    };
    // 12 points; 13 shards leave one empty.
    const std::vector<Case> cases = {{smallRun, 1},
                                     {with(smallRun, {"--threads", "2"}), 3},
                                     {with(smallRun, {"--algorithm", "wolff"}), 5},
                                     {smallRun, 13},
                                     {with(smallRun, {"--format", "table"}), 4},
                                     {with(smallRun, {"--lattice", "cubic", "--algorithm", "checkerboard"}), 3},
                                     {with(smallRun, {"--lattice", "triangular", "--format", "table"}), 2}};
    const fs::path all = folder_ / "all.csv";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.shards) + " shards");
        const Outcome whole = run(c.arguments);
        ASSERT_EQ(whole.exitCode, 0) << whole.err;
        std::vector<std::size_t> given;
        // Counting down hands merge the shards last first: three shards arrive as 2, 1, 0, so
        // their order on the command line cannot be what sorts the rows. The test sits before the
        // decrement because k is unsigned and cannot go below 0.
        for (std::size_t k = c.shards; k-- > 0;) {  // any order
            runShard(c.arguments, k, c.shards);
            given.push_back(k);
            // A shard's file is the whole run's header and its own rows, nothing else.
            const auto rows = lines(slurp(part(k)));
            // Stops here on an empty file, since the next line reads the header row.
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows[0], lines(whole.out)[0]);
            // Points are dealt out in turn, so row r of shard k of m is point k + (r - 1) * m.
            // Shard 1 of 3 over 12 points holds 1, 4, 7, 10. Shard 12 of 13 has only the header,
            // and the loop does not run.
            for (std::size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(files::pointIndexOf(rows[r]), k + (r - 1) * c.shards);
        }
        const Outcome merged = merge(given, {"--output", all.string()});
        EXPECT_EQ(merged.exitCode, 0) << merged.err;
        EXPECT_EQ(slurp(all), whole.out);
        EXPECT_EQ(merge(given).out, whole.out);
        // Shards have a record for merge to check; the merged file gets none, like a finished
        // whole.
        EXPECT_FALSE(fs::exists(folder_ / "all.csv.run"));
        // Empties the folder so that the next case cannot pass on an all.csv or a part left by
        // this one.
        for (const auto& name : filesInFolder()) fs::remove(folder_ / name);
    }
}

// An interrupted shard is resumed like any run; the shards merge as before.
TEST_F(Shards, AResumedShardMergesLikeTheOthers) {
    // Without --output the rows go to standard output, to be held against the merged ones below.
    const Outcome whole = run(interruptibleRun);
    runShard(interruptibleRun, 0, 2);
    // The killed run and the resumed one share these arguments, so both work on the same shard and
    // the same part-1.csv.
    const auto arguments = with(interruptibleRun, {"--shard", "1/2", "--output", part(1).string()});
    // SIGKILL cannot be caught, so the shard has no chance to tidy up: the resume has only what
    // was already on disk.
    EXPECT_TRUE(interrupt(arguments, folder_ / ".part-1.csv.partial", SIGKILL, 5));
    EXPECT_EQ(run(with(arguments, {"--resume"})).exitCode, 0);
    const Outcome merged = merge({0, 1});
    EXPECT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_EQ(merged.out, whole.out);
}

// Shards 0 and 2 stay good throughout; each case spoils shard 1 alone, and merge must refuse the
// set, name that file and write no output.
TEST_F(Shards, FromOtherCommandLinesOrChangedAreRefusedWithExitStatus2) {
    for (std::size_t k = 0; k < 3; ++k) runShard(smallRun, k, 3);
    struct Case {
        std::string name;
        // Called just before the merge of its case, not when the table is built, so it finds shard
        // 1 as the case before restored it.
        std::function<void()> change;  // to shard 1
        std::string says;
    };
    const std::vector<Case> cases = {
        {"another seed", [&] { runShard(changed(smallRun, "--seed", "8"), 1, 3); }, "--seed: '8' in '"},
        {"another size", [&] { runShard(changed(smallRun, "--size", "7"), 1, 3); }, "--size: '7' in '"},
        {"another split", [&] { runShard(smallRun, 1, 4); }, "shards of different splits"},
        {"a changed row",
         [&] {
             // Changes the byte in the middle to '2' if it was '1' and to '1' otherwise, so it
             // differs whatever it was while the length stays the same. The record is left alone
             // and no longer matches.
             std::string text = slurp(part(1));
             text[text.size() / 2] = text[text.size() / 2] == '1' ? '2' : '1';
             std::ofstream(part(1), std::ios::binary) << text;
         },
         "has changed since its run"},
        {"line ends turned to CRLF",
         [&] {
             // The rows keep their text and only the line ends change, which is enough to break
             // the match with the record; the message has to give that as the likely cause.
             std::string text;
             for (const std::string& line : test::lines(slurp(part(1)))) text += line + "\r\n";
             std::ofstream(part(1), std::ios::binary) << text;
         },
         "has changed since its run: it no longer matches '" + (folder_ / "part-1.csv.run").string() +
             "' (its lines end in CR LF"},
        {"a byte-order mark put in front",
         [&] {
             // The three bytes are the UTF-8 byte-order mark, put before an otherwise unchanged
             // file.
             const std::string text = "\xEF\xBB\xBF" + slurp(part(1));
             std::ofstream(part(1), std::ios::binary) << text;
         },
         "(it begins with a byte-order mark,"},
        // The record vouches for the bytes, not for what they say.
        {"a row no run writes, its digest made anew",
         [&] {
             std::vector<std::string> rows = test::lines(slurp(part(1)));
             std::string& row = rows.at(1);
             // Finds the commas around the third cell, the size. In a row beginning "1,0,30," they
             // are at 1 and 3 and the next is at 6, so 6 - 3 - 1 = 2 characters from position 4
             // are replaced.
             const auto first = row.find(','), second = row.find(',', first + 1);
             row.replace(second + 1, row.find(',', second + 1) - second - 1, "1e300");
             std::string text;
             // Fed with the same bytes as the file, line ends included, so that the record matches
             // again and merge gets as far as reading the cells.
             files::Digest digest;
             for (const std::string& line : rows) {
                 text += line + "\n";
                 digest.add(line);
                 digest.add("\n");
             }
             std::ofstream(part(1), std::ios::binary) << text;
             std::string record = slurp(folder_ / "part-1.csv.run");
             // Skips the 7 characters of "digest=" to reach the value, whose 16 characters are
             // replaced in place; the rest of the record stays as the run wrote it.
             const auto at = record.find("digest=") + 7;
             record.replace(at, 16, digest.text());
             std::ofstream(folder_ / "part-1.csv.run", std::ios::binary) << record;
         },
         "line 2, column 'size': '1e300' is not a lattice size"},
        {"an older program's record",
         [&] {
             // Replaces the text from "format=" up to its line end, whatever number stood there,
             // and keeps the line break and the other entries.
             std::string record = slurp(folder_ / "part-1.csv.run");
             record.replace(record.find("format="), record.find('\n', record.find("format=")) - record.find("format="),
                            "format=1");
             std::ofstream(folder_ / "part-1.csv.run", std::ios::binary) << record;
         },
         "(run record format 1)"},
        {"no record",
         [&] {
             // The new content is a well-formed result of the same settings, written without a
             // record, so the refusal rests on the missing record.
             fs::remove(folder_ / "part-1.csv.run");
             std::ofstream(part(1)) << run(smallRun).out;
         },
         "has no run record"},
    };
    for (const Case& c : cases) {
        c.change();
        const Outcome refused = merge({0, 1, 2}, {"--output", (folder_ / "all.csv").string()});
        EXPECT_EQ(refused.exitCode, 2) << c.name;
        // The message must point at the shard that was spoilt, not just say that the set does not
        // fit.
        EXPECT_NE(refused.err.find(quoted(part(1))), std::string::npos) << c.name << ": " << refused.err;
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << c.name << ": " << refused.err;
        EXPECT_FALSE(fs::exists(folder_ / "all.csv"));
        // Makes shard 1 and its record anew, so that the changes do not add up from case to case.
        runShard(smallRun, 1, 3);
    }
    // With shard 1 restored the set merges, which shows that the refusals came from the changes
    // and not from shards 0 and 2.
    EXPECT_EQ(merge({0, 1, 2}).exitCode, 0);
    // Wrong command lines end with the same status 2: no files at all, an unknown option, and
    // --output without its value.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"merge"}, {"merge", "--bogus"}, {"merge", part(0).string(), "--output"}})
        EXPECT_EQ(run(arguments).exitCode, 2) << arguments.back();
}

// Merged into one of its own files, or into a file's record, the set could never be
// merged again: refused, the files left as they are.
TEST_F(Shards, IntoOneOfTheirOwnFilesAreRefused) {
    for (std::size_t k = 0; k < 3; ++k) runShard(smallRun, k, 3);
    // The two targets are shard 0's rows, part-0.csv, and its record, part-0.csv.run.
    for (const fs::path& into : {part(0), fs::path(part(0).string() + ".run")}) {
        const std::string before = slurp(into);
        const Outcome refused = merge({0, 1, 2}, {"--output", into.string()});
        EXPECT_EQ(refused.exitCode, 2) << into;
        EXPECT_NE(refused.err.find(": give each a name of its own"), std::string::npos) << refused.err;
        EXPECT_EQ(slurp(into), before);
    }
    // Neither refusal has harmed the set: it still merges.
    EXPECT_EQ(merge({0, 1, 2}).exitCode, 0);
}

// Here the shards do belong together but do not make up the run exactly once, which gives exit
// status 1, where a refused set gives 2.
TEST_F(Shards, MissingOrDoubledPointsAreNamedWithExitStatus1) {
    for (std::size_t k = 0; k < 3; ++k) runShard(smallRun, k, 3);
    // Of 12 points in three shards, shard 1 holds 1, 4, 7 and 10; the message names these and the
    // shard to look for.
    const Outcome missing = merge({0, 2});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("points missing: 1, 4, 7, 10 (shard 1/3: no file given)"), std::string::npos)
        << missing.err;
    // The rows of shards 0 and 2 are not printed either: an incomplete merge gives no output.
    EXPECT_EQ(missing.out, "");
    // The same file given twice counts as doubled points, even though its rows agree.
    const Outcome doubled = merge({0, 1, 2, 1});
    EXPECT_EQ(doubled.exitCode, 1);
    EXPECT_NE(doubled.err.find("points 1, 4, 7, 10 are doubled"), std::string::npos) << doubled.err;

    // A shard whose run failed at a point (an overflow in a huge field) holds the
    // rows before it; merge names the points it lacks.
    const std::vector<std::string> failing = {"--seed", "1", "--temperature", "1", "--fields", "0:3e200:1e200",
                                              "--size", "4", "--sweeps", "10", "--blocks", "2"};
    // The fields 0, 1e200, 2e200 and 3e200 make points 0 to 3. Shard 0/2 has 0 and 2 and fails at
    // 2, named by its index in the whole run, though it is the shard's second point.
    const Outcome failed = run(with(failing, {"--shard", "0/2", "--output", part(0).string()}));
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("point 2 (size 4, temperature 1, field 2E200)"), std::string::npos) << failed.err;
    EXPECT_EQ(run(with(failing, {"--shard", "1/2", "--output", part(1).string()})).exitCode, 1);
    // Shard 0 kept point 0 only; shard 1 failed at point 1 and has neither 1 nor 3. The gaps are
    // listed shard by shard, so 2 comes before 1 and 3.
    const Outcome incomplete = merge({0, 1});
    EXPECT_EQ(incomplete.exitCode, 1);
    EXPECT_NE(incomplete.err.find("points missing: 2 (" + quoted(part(0)) +
                                  ", shard 0/2, ends after 1 of its 2 points: its run failed); 1, 3 ("),
              std::string::npos)
        << incomplete.err;
}

TEST_F(Shards, WithNamesOf255BytesKeepTheirRecordsBeside) {
    // 251 letters and ".csv" make 255 bytes, the longest file name common file systems take. With
    // ".run" added it would be 259, so the record cannot simply take that name here.
    const fs::path file = folder_ / (std::string(251, 'y') + ".csv");
    for (const char* shard : {"0/2", "1/2"}) {
        const fs::path target = shard[0] == '0' ? file : folder_ / "second.csv";
        const Outcome outcome = run(with(smallRun, {"--shard", shard, "--output", target.string()}));
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    }
    // Calls the program directly, as the fixture's merge knows only part-k.csv names.
    const Outcome merged = run({"merge", file.string(), (folder_ / "second.csv").string()});
    EXPECT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_EQ(merged.out, run(smallRun).out);
    // A record's place taken by something else: the shard is refused before it runs.
    std::ofstream(folder_ / "third.csv.run") << "notes\n";
    const Outcome refused = run(with(smallRun, {"--shard", "0/2", "--output", (folder_ / "third.csv").string()}));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("third.csv.run"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace ising::batch::run
