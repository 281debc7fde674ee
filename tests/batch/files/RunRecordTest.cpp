// The run record that --resume and merge compare command lines by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/files/RunRecord.h"
#include "core/Version.h"

namespace ising::batch::files {
namespace {

TEST(RunRecord, ReadsBackWhatItWritesWhateverTheValuesHold) {
    // The field's value holds a line end, a backslash, a carriage return and an equals sign:
    // written raw, the first would split the entry in two, and the last must not be taken for the
    // separator after the name.
    const std::map<std::string, std::string> settings = {
        {"--seed", "7"}, {"--temperatures", "1:2:0.5"}, {"--field", "a\nb\\c\rd=e"}};
    const auto record = parseRecord(recordText(settings, 3, "1/3") + recordTail(4, "00ff"));
    ASSERT_TRUE(record.has_value());
    auto expected = settings;
    // The point count and the shard come back among the settings, as text, while rows and digest
    // from the tail have fields of their own.
    expected.emplace("points", "3");
    expected.emplace("shard", "1/3");
    EXPECT_EQ(record->settings, expected);
    EXPECT_EQ(record->rows, 4u);
    EXPECT_EQ(record->digest, "00ff");
    // Without the tail the record is still valid; it just has no row count.
    EXPECT_FALSE(parseRecord(recordText(settings, 3, "1/3"))->rows.has_value());
}

TEST(RunRecord, AnythingElseIsNoRecord) {
    const std::string first = std::string(RecordFirstLine) + "\n";
    // An entry needs a name, an equals sign and a closing line end. The line end matters because a
    // cut value can look whole: "--size=16" cut short reads "--size=1". Unknown escapes, repeated
    // names and a row count that is no number also void the whole record.
    for (const std::string& text : {std::string(), std::string("ising-batch run\n"), first + "novalue\n",
                                    first + "=x\n", first + "--size=1", first + "a=\\q\n", first + "a=1\na=2\n",
                                    first + "rows=x\n", first + "rows=\n", std::string(RecordFirstLine)})
        EXPECT_FALSE(parseRecord(text).has_value()) << text;
}

TEST(RunRecord, DifferencesNameTheSettingAndBothValues) {
    const std::map<std::string, std::string> theirs = {{"--seed", "1"}, {"--size", "8"}, {"shard", "0/2"}};
    // A flag has no value: it is given or not.
    const std::map<std::string, std::string> ours = {
        {"--seed", "1"}, {"--size", "9"}, {"--field", "0"}, {"shard", "1/2"}, {"--series-discarded", ""}};
    // The shards differ, 0/2 against 1/2, but the last argument leaves that name out. The equal
    // seeds give no entry, and the rest come sorted by name, whichever side has them. A flag's
    // empty value reads "given here", not as empty quotes.
    EXPECT_EQ(settingDifferences(theirs, ours, "there", "here", {"shard"}),
              (std::vector<std::string>{"--field: not given there, '0' here",
                                        "--series-discarded: not given there, given here",
                                        "--size: '8' there, '9' here"}));
    EXPECT_TRUE(settingDifferences(theirs, theirs, "there", "here").empty());
}

// The format and the program that wrote a record are no settings; a record of
// another format (or of none, from before formats were kept) is named with them.
TEST(RunRecord, KeepsItsFormatAndProgramApartFromTheSettings) {
    // With no shard passed, no "shard" entry is written, so the settings below hold just the seed
    // and the points.
    const auto record = parseRecord(recordText({{"--seed", "7"}}, 2, std::nullopt));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->format, RecordFormat);
    EXPECT_EQ(record->program, programVersion());
    EXPECT_EQ(record->settings, (std::map<std::string, std::string>{{"--seed", "7"}, {"points", "2"}}));
    EXPECT_EQ(formatMismatch(*record, "x"), "");

    const std::string first = std::string(RecordFirstLine) + "\n";
    // A record of another format must still parse, or formatMismatch would have no program and
    // format to name.
    const auto older = parseRecord(first + "format=1\nprogram=0.9\n--seed=7\n");
    ASSERT_TRUE(older.has_value());
    EXPECT_EQ(formatMismatch(*older, "'a.csv'").rfind("'a.csv' was written by ising-batch 0.9 (run record format 1)", 0),
              0u);
    const auto oldest = parseRecord(first + "--seed=7\n");
    EXPECT_NE(formatMismatch(*oldest, "x").find("an older ising-batch (a run record without a format)"),
              std::string::npos);
    // The format line is held to the same rules as the settings: given twice or not a number, it
    // voids the record.
    EXPECT_FALSE(parseRecord(first + "format=2\nformat=2\n").has_value());
    EXPECT_FALSE(parseRecord(first + "format=two\n").has_value());
}

}  // namespace
}  // namespace ising::batch::files
