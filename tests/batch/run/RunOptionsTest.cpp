/*
 * Checks how a run's command line becomes RunOptions: the defaults, the spellings of numbers, the
 * grid of points, and which lines are refused with which words. No run is started; a test parses a
 * list of arguments, then reads the options or catches cli::UsageError. Tables of RefusedCase go
 * through expectRefused, which wants each listed fragment in the message. The tests parse through
 * parseAtSomeTemperature, which lets a case leave the temperature out, except where the missing
 * temperature itself is tested. Points are reached by index, with the size varying slowest, then
 * the temperature, then the field. The last tests hold the help and the option table against the
 * parser.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "batch/cli/CommandLine.h"
#include "batch/simulation/PointRun.h"
#include "batch/run/RunOptions.h"
#include "tests/batch/run/ParsedOptions.h"

namespace ising::batch::run {
namespace {

// Gives the decimal texts rather than the doubles, so that a comparison sees how a value is
// written, not only how near it is. A temperature comes once for each size and field it is
// combined with, so the tests that list them plainly use one size and one field.
std::vector<std::string> temperatureTexts(const RunOptions& options) {
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < options.points.size(); ++k) texts.push_back(options.points[k].temperatureText);
    return texts;
}

// One command line and the fragments its refusal must hold. The fragments are looked for one by
// one, so their order in the message does not matter, and the wording around them may change
// without touching the case.
struct RefusedCase {
    std::vector<std::string> arguments;
    std::vector<std::string> mentions;  // what the message must contain
};

// Each command line is refused with a message that mentions all it should.
void expectRefused(const std::vector<RefusedCase>& cases) {
    // A case that goes wrong does not end the loop: ADD_FAILURE and EXPECT_NE record the failure
    // and go on, so one run of the test shows all the cases that fail. The joined arguments are
    // kept to tell which one it was.
    for (const RefusedCase& c : cases) {
        std::string joined;
        for (const auto& a : c.arguments) joined += a + " ";
        try {
            // Only cli::UsageError counts as a refusal. An exception of another type leaves this
            // function and fails the whole test, so a conversion error that escapes the parser is
            // not taken for a proper message.
            parseAtSomeTemperature(c.arguments);
            ADD_FAILURE() << "accepted: " << joined;
        } catch (const cli::UsageError& refusal) {
            for (const auto& mention : c.mentions)
                EXPECT_NE(std::string(refusal.what()).find(mention), std::string::npos)
                    << joined << "-> " << refusal.what() << " lacks " << mention;
        }
    }
}

// The desktop program's start values, but for the temperature, which a run must be
// given, and the field, 0 unless given.
TEST(RunOptions, DefaultsAreTheDesktopStartValuesButTemperatureAndField) {
    // Calls parseRunOptions itself, since parseAtSomeTemperature accepts lines that name no
    // temperature and would hide the refusal expected here.
    try {
        parseRunOptions({"--size", "8"});
        ADD_FAILURE() << "a run without a temperature was accepted";
    } catch (const cli::UsageError& refusal) {
        EXPECT_NE(std::string(refusal.what()).find("give --temperature T or --temperatures LIST"), std::string::npos)
            << refusal.what();
    }
    // The shortest line that is accepted: with a temperature alone, all the rest must come from
    // the defaults.
    const RunOptions options = parseRunOptions({"--temperature", "1"});
    EXPECT_EQ(options.points.sizes(), std::vector<std::int32_t>{30});
    EXPECT_EQ(options.run.sweeps, 1000);
    EXPECT_EQ(options.run.blocks, 100);
    EXPECT_EQ(options.run.discard, 10);
    EXPECT_EQ(options.run.algorithm, Algorithm::Metropolis);
    EXPECT_EQ(options.format, OutputFormat::Csv);
    EXPECT_FALSE(options.seed.has_value());
    EXPECT_FALSE(options.output.has_value());
    // 0 means that no number of threads was given. It cannot be mistaken for a value typed by the
    // user, because '--threads 0' is refused.
    EXPECT_EQ(options.threads, 0);
    // ASSERT, not EXPECT: the lines below index the grid, which must not happen when it is empty.
    ASSERT_EQ(options.points.size(), 1u);
    EXPECT_EQ(options.points[0].temperatureText, "1");
    EXPECT_EQ(options.points[0].fieldText, "0");
    // The record keeps the field it ran at, so that it means the same to any version.
    EXPECT_EQ(options.settings.at("--field"), "0");
}

TEST(RunOptions, ReadsEveryOptionInBothForms) {
    // Mixes '--name value' with '--name=value' in one line. A value may begin with a dash, as
    // -0.25 and -1 do here, without being read as an option.
    const RunOptions options =
        parseAtSomeTemperature({"--size", "$40", "--temperature=2.5", "--field", "-0.25", "--sweeps", "200", "--blocks=20",
                      "--discard", "0", "--algorithm", "wolff", "--seed", "-1", "--threads", "3", "--format",
                      "table", "--output", "out.csv"});
    // $ marks a hexadecimal number: $40 is 4 * 16 = 64.
    EXPECT_EQ(options.points.sizes(), std::vector<std::int32_t>{64});
    EXPECT_EQ(options.run.sweeps, 200);
    EXPECT_EQ(options.run.blocks, 20);
    EXPECT_EQ(options.run.discard, 0);
    EXPECT_EQ(options.run.algorithm, Algorithm::Wolff);
    // A negative seed is taken modulo 2^32, so -1 becomes 4294967295.
    EXPECT_EQ(options.seed, 0xFFFFFFFFu);
    EXPECT_EQ(options.threads, 3);
    EXPECT_EQ(options.format, OutputFormat::Table);
    EXPECT_EQ(options.output, "out.csv");
    ASSERT_EQ(options.points.size(), 1u);
    EXPECT_DOUBLE_EQ(options.points[0].temperature, 2.5);
    EXPECT_EQ(options.points[0].fieldText, "-0.25");
    EXPECT_DOUBLE_EQ(options.points[0].field, -0.25);
    EXPECT_TRUE(parseAtSomeTemperature({"--help"}).help);
    EXPECT_EQ(parseAtSomeTemperature({"--algorithm", "checkerboard"}).run.algorithm, Algorithm::Checkerboard);
}

// The desktop core's Metropolis keeps its lattice of at most 100; checkerboard and
// Wolff run on the tool's own lattice of up to 4096, checkerboard on even sizes
// only. The algorithm may come before or after the size.
TEST(RunOptions, SizeRangeFollowsTheAlgorithm) {
    // Sizes at the edge of what is accepted, with the algorithm named before or after. The limit
    // of 100 belongs to Metropolis on the square lattice: cubic takes 256 with no algorithm named.
    // Evenness is not asked of every checkerboard either: triangular takes 9 and honeycomb takes
    // 5. The triangular size 3 passes only because a field of 0.1 is given; the same line without
    // it is among the refused ones below.
    for (const auto& accepted : std::vector<std::vector<std::string>>{{"--size", "100"},
                                                                      {"--size", "4", "--algorithm", "checkerboard"},
                                                                      {"--size", "4096", "--algorithm", "checkerboard"},
                                                                      {"--algorithm", "wolff", "--size", "4096"},
                                                                      {"--size", "1", "--algorithm", "wolff"},
                                                                      {"--lattice", "cubic", "--size", "256"},
                                                                      {"--size", "9", "--algorithm", "checkerboard", "--lattice", "triangular"},
                                                                      {"--lattice", "honeycomb", "--algorithm", "checkerboard", "--size", "5"},
                                                                      {"--lattice", "cubic", "--algorithm", "wolff", "--size", "2"},
                                                                      {"--lattice", "triangular", "--algorithm", "checkerboard", "--size", "3", "--field", "0.1"},
                                                                      {"--lattice", "triangular", "--algorithm", "wolff", "--size", "3"}}) {
        std::string joined;
        for (const auto& a : accepted) joined += a + " ";
        EXPECT_NO_THROW(parseAtSomeTemperature(accepted)) << joined;
    }
    struct Refused {
        std::vector<std::string> arguments;
        std::vector<std::string> mentions;
    };
    // Each size breaks a rule just outside its bounds. 4098 is even, so for the checkerboard only
    // the upper limit of 4096 can refuse it, while 7 lies within the range and is refused for
    // being odd. In the last case neither list is wrong by itself: size 3 is refused because the
    // fields include 0, although 0.2 alone would do.
    for (const Refused& c : std::vector<Refused>{
             {{"--size", "101", "--algorithm", "metropolis"}, {"--size '101'", "1 to 100", "metropolis"}},
             {{"--algorithm", "checkerboard", "--size", "7"}, {"--size '7'", "even", "4 to 4096"}},
             {{"--size", "2", "--algorithm", "checkerboard"}, {"--size '2'", "4 to 4096"}},
             {{"--size", "4098", "--algorithm", "checkerboard"}, {"--size '4098'"}},
             {{"--size", "4097", "--algorithm", "wolff"}, {"--size '4097'", "1 to 4096"}},
             {{"--size", "0", "--algorithm", "wolff"}, {"--size '0'"}},
             // Each lattice's own rule, with the nearest sizes that keep it.
             {{"--lattice", "triangular", "--algorithm", "checkerboard", "--size", "10"},
              {"--size '10'", "a multiple of 3", "triangular", "three colours", "9 or 12"}},
             {{"--algorithm", "checkerboard", "--lattice", "cubic", "--size", "7"}, {"even", "cubic", "6 or 8"}},
             {{"--algorithm", "checkerboard", "--size", "7"}, {"6 or 8"}},
             {{"--lattice", "cubic", "--size", "257"}, {"--size '257'", "2 to 256", "cubic"}},
             {{"--lattice", "honeycomb", "--size", "1", "--algorithm", "wolff"}, {"2 to 2048", "honeycomb"}},
             {{"--lattice", "hexagonal"}, {"--lattice 'hexagonal'", "square, triangular, honeycomb or cubic"}},
             // The 3 x 3 triangular torus, where the checkerboard cannot reach every
             // state without a field, also as one of several sizes and fields.
             {{"--lattice", "triangular", "--algorithm", "checkerboard", "--size", "3"},
              {"3 x 3 triangular", "without a field", "6 or more"}},
             {{"--lattice", "triangular", "--algorithm", "checkerboard", "--sizes", "6,3", "--fields", "0.2,0"},
              {"3 x 3 triangular"}}}) {
        try {
            parseAtSomeTemperature(c.arguments);
            ADD_FAILURE() << "accepted: " << c.arguments[0] << " " << c.arguments[1];
        } catch (const cli::UsageError& refusal) {
            for (const auto& mention : c.mentions)
                EXPECT_NE(std::string(refusal.what()).find(mention), std::string::npos)
                    << refusal.what() << " lacks " << mention;
        }
    }
}

TEST(RunOptions, RangesEndAtTheirLastValueWithCleanTexts) {
    // From 1.5 to 3.5 are 20 steps of 0.1, hence 21 values with both ends. The last one must not
    // be lost to rounding, as 0.1 has no exact binary form.
    const RunOptions options = parseAtSomeTemperature({"--temperatures", "1.5:3.5:0.1"});
    const std::vector<std::string> texts = temperatureTexts(options);
    ASSERT_EQ(texts.size(), 21u);
    EXPECT_EQ(texts[3], "1.8");  // 1.5 + 3 * 0.1 is 1.8000000000000000444 as a double
    EXPECT_EQ(texts[8], "2.3");
    EXPECT_EQ(texts.back(), "3.5");
    // No text may fall into exponent notation, which would show as an 'E'.
    for (const std::string& text : texts) EXPECT_EQ(text.find('E'), std::string::npos);

    // A negative step counts down, provided that TO lies below FROM.
    EXPECT_EQ(temperatureTexts(parseAtSomeTemperature({"--temperatures", "3:2:-0.5"})),
              (std::vector<std::string>{"3", "2.5", "2"}));
    // A step of 0 is allowed only where FROM equals TO and gives that one value; '1:2:0' would
    // never arrive and is refused.
    EXPECT_EQ(temperatureTexts(parseAtSomeTemperature({"--temperatures", "2:2:0"})), (std::vector<std::string>{"2"}));
    // A TO that the steps do not hit is not added: after 2 the next value would be 2.5, beyond
    // 2.05, so the range ends at 2.
    EXPECT_EQ(temperatureTexts(parseAtSomeTemperature({"--temperatures", "1:2.05:0.5"})),
              (std::vector<std::string>{"1", "1.5", "2"}));
}

TEST(RunOptions, TemperaturesVarySlowestAcrossFields) {
    // The fields come first on the command line on purpose: the order of the points does not
    // follow the order of the options. With 3 fields, point k has temperature k / 3 and field k %
    // 3, so point 4 is the second temperature, 2, with the second field, 0.
    const RunOptions options = parseAtSomeTemperature({"--fields", "-1:1:1", "--temperatures", "1:2:1"});
    ASSERT_EQ(options.points.size(), 6u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"1", "-1"}, {"1", "0"}, {"1", "1"}, {"2", "-1"}, {"2", "0"}, {"2", "1"}};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(options.points[k].temperatureText, expected[k].first);
        EXPECT_EQ(options.points[k].fieldText, expected[k].second);
    }
}

TEST(RunOptions, RefusesBadCommandLinesNamingOptionAndValue) {
    // Goes from malformed numbers through values out of range to options that do not fit together.
    // '1:1e9:1e-9' asks for about 10^18 points and must be refused by their count, not by trying
    // to make them. 4294967296 and $100000000 are the same number, 2^32, one above the largest
    // seed, yet get different messages. --resume needs both a seed and a named output, and '-'
    // does not count as one. Shards are numbered from 0, so 4/4 is already one too many.
    const std::vector<RefusedCase> cases = {
        {{"--size", "0"}, {"--size", "'0'", "1 to 100"}},
        {{"--size", "101"}, {"--size", "'101'"}},
        {{"--size", "3x"}, {"--size", "'3x' is not a valid integer value"}},
        {{"--size", " 30 "}, {"--size", "' 30 '"}},  // Integer text allows no trailing blank
        {{"--temperature", "0"}, {"--temperature", "'0'", "above 0"}},
        {{"--temperature", "-2"}, {"--temperature", "'-2'"}},
        {{"--temperature", "1,5"}, {"--temperature", "'1,5' is not a valid floating point value"}},
        {{"--temperature", "1e999"}, {"--temperature", "'1e999'"}},
        {{"--temperatures", "1:2"}, {"--temperatures", "'1:2'", "FROM:TO:STEP"}},
        {{"--temperatures", "1:2:3:4"}, {"--temperatures", "'1:2:3:4'"}},
        {{"--temperatures", "2:1:0.1"}, {"--temperatures", "'2:1:0.1'"}},
        {{"--temperatures", "1:2:0"}, {"--temperatures", "'1:2:0'"}},
        {{"--temperatures", "-1:1:0.5"}, {"--temperatures", "'-1:1:0.5'", "above 0"}},
        {{"--temperatures", "1:1e9:1e-9"}, {"--temperatures", "points"}},
        {{"--fields", "0:1:x"}, {"--fields", "'0:1:x'", "'x' is not a valid floating point value"}},
        {{"--sweeps", "0"}, {"--sweeps", "'0'"}},
        {{"--blocks", "1"}, {"--blocks", "'1'"}},
        {{"--discard", "-1"}, {"--discard", "'-1'"}},
        {{"--algorithm", "heatbath"}, {"--algorithm", "'heatbath'"}},
        {{"--seed", "1.5"}, {"--seed", "'1.5'"}},
        {{"--threads", "0"}, {"--threads", "'0'"}},
        {{"--format", "json"}, {"--format", "'json'"}},
        {{"--output", ""}, {"--output", "''"}},
        {{"--temperature", "1", "--temperatures", "1:2:1"}, {"--temperatures", "--temperature"}},
        {{"--fields", "0:1:1", "--field", "1"}, {"--field", "--fields"}},
        {{"--bogus"}, {"'--bogus'"}},
        {{"results.csv"}, {"'results.csv'"}},
        {{"--size"}, {"--size", "missing"}},
        // Accepted by the conversions, refused by the run (never an abort).
        {{"--temperature", "1.7976931348623157e308"}, {"--temperature", "range of a double"}},
        {{"--fields", "-1.7976931348623157e308:0:1e307"}, {"--fields", "range of a double"}},
        {{"--temperature", "1e-200"}, {"--temperature", "'1e-200'", "1.5E-154"}},
        {{"--temperatures", "1e-320:1:0.5"}, {"--temperatures", "1.5E-154"}},
        {{"--seed", "4294967296"}, {"--seed", "'4294967296'", "0 to 4294967295"}},
        {{"--seed", "$100000000"}, {"--seed", "'$100000000' is not a valid integer value"}},
        {{"--size", "8", "--size=9"}, {"--size", "more than once", "'8'", "'9'"}},
        {{"--resume", "--resume"}, {"--resume", "more than once"}},
        {{"--resume=yes"}, {"--resume", "takes no value"}},
        {{"--resume", "--output", "x.csv"}, {"--resume", "--seed", "nothing to resume"}},
        {{"--resume", "--seed", "1"}, {"--resume", "--output"}},
        {{"--resume", "--seed", "1", "--output", "-"}, {"--resume", "--output"}},
        {{"--shard", "1/4", "--output", "x.csv"}, {"--shard", "--seed"}},
        {{"--shard", "1/4", "--seed", "1"}, {"--shard", "--output"}},
        {{"--shard", "4/4"}, {"--shard", "'4/4'", "0 <= K < M"}},
        {{"--shard", "-1/4"}, {"--shard", "'-1/4'"}},
        {{"--shard", "1/0"}, {"--shard", "'1/0'"}},
        {{"--shard", "1"}, {"--shard", "'1'"}},
        {{"--shard", "a/b"}, {"--shard", "'a/b'"}},
    };
    expectRefused(cases);
}

TEST(RunOptions, MessagesQuoteTheValueOnce) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--size", "3x"}, {"--temperature", "1,5"}, {"--seed", "1.5"}, {"--blocks", "1"}}) {
        try {
            parseAtSomeTemperature(arguments);
            ADD_FAILURE() << "accepted: " << arguments[1];
        } catch (const cli::UsageError& refusal) {
            const std::string message = refusal.what();
            const std::string quoted = "'" + arguments[1] + "'";
            // Searching backwards from position 0 can match only at the very start, so this
            // demands that the message begins with the option.
            EXPECT_EQ(message.rfind(arguments[0], 0), 0u) << message;
            // The first and the last place of the quoted value are the same when it stands there
            // once. That it stands there at all is checked in
            // RefusesBadCommandLinesNamingOptionAndValue, which has these four values too.
            EXPECT_EQ(message.find(quoted), message.rfind(quoted)) << message;
        }
    }
}

TEST(RunOptions, SeedsCoverTheWhole32BitRange) {
    // The upper half of the range can be written in two ways, unsigned or as a negative 32-bit
    // number: -2147483648 is 2^32 - 2^31 = 2147483648, or 0x80000000. Hexadecimal is read after $
    // as well as after 0x, and a leading plus is allowed.
    const std::vector<std::pair<std::string, std::uint64_t>> seeds = {
        {"0", 0},           {"2147483647", 0x7FFFFFFF}, {"2147483648", 0x80000000}, {"4294967295", 0xFFFFFFFF},
        {"+4294967295", 0xFFFFFFFF}, {"$FFFFFFFF", 0xFFFFFFFF}, {"0x80000000", 0x80000000}, {"-1", 0xFFFFFFFF},
        {"-2147483648", 0x80000000}};
    // The optional is compared with the number directly, so a seed that was not set fails as well:
    // an empty optional equals no value.
    for (const auto& [text, value] : seeds) EXPECT_EQ(parseAtSomeTemperature({"--seed", text}).seed, value) << text;
}

TEST(RunOptions, RecordsTheOptionsThatShapeTheOutputAsGiven) {
    // Half of these options are there to be left out of the settings. The values that are recorded
    // keep their spelling, '$7' and not 7, while the option itself is named the same way for
    // '--size=8' as for '--size 8'.
    const RunOptions options =
        parseAtSomeTemperature({"--seed", "$7", "--size=8", "--temperatures", "1:2:0.5", "--threads", "3", "--output", "x.csv",
                      "--shard", "1/3", "--resume", "--format", "table", "--checkpoint-every", "10m"});
    // The field, not given, with the value it runs at.
    const std::map<std::string, std::string> expected = {
        {"--seed", "$7"}, {"--size", "8"}, {"--temperatures", "1:2:0.5"}, {"--format", "table"}, {"--field", "0"}};
    // The maps are compared whole, so an entry too many fails like a missing one. --threads,
    // --output, --resume and --checkpoint-every must stay out, or a resume that changes one of
    // them would no longer match the record. The shard is held apart, in options.shard.
    EXPECT_EQ(options.settings, expected);
    ASSERT_TRUE(options.shard.has_value());
    EXPECT_EQ(options.shard->index, 1u);
    EXPECT_EQ(options.shard->count, 3u);
    EXPECT_TRUE(options.resume);
    // '-' leaves the output empty, just as if the option had not been given, so code that asks
    // has_value() treats both alike.
    EXPECT_FALSE(parseAtSomeTemperature({"--output", "-"}).output.has_value());
}

// A million points are made one at a time when asked for, not held.
TEST(RunOptions, PointsAreMadeOnDemandAndShardsCountTheirShare) {
    // 1000 temperatures times 1000 fields: exactly a million points, which is still accepted. The
    // tables of refused lists hold grids of 1.2 million that are not.
    const RunOptions options = parseAtSomeTemperature({"--temperatures", "1:1000:1", "--fields", "0:0.999:0.001"});
    ASSERT_EQ(options.points.size(), 1'000'000u);
    const PointParameters last = options.points[999'999];
    EXPECT_EQ(last.temperatureText, "1000");
    EXPECT_EQ(last.fieldText, "0.999");
    // Index 1001 is 1 * 1000 + 1: the second temperature with the second field.
    EXPECT_EQ(options.points[1001].temperatureText, "2");
    EXPECT_EQ(options.points[1001].fieldText, "0.001");
    // Points 0, 3, 6 and 9 of 12. The shares differ when the count does not divide evenly, and a
    // shard whose index is not below the number of points gets none, as 12 of 13 does here. The
    // outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((Shard{0, 3}.pointsOf(12)), 4u);
    EXPECT_EQ((Shard{2, 5}.pointsOf(12)), 2u);  // 2 and 7
    EXPECT_EQ((Shard{12, 13}.pointsOf(12)), 0u);
    EXPECT_EQ((Shard{0, 1}.pointsOf(0)), 0u);
}

// Sizes vary slowest, then temperatures, then fields; lists mix single values,
// ranges and windows that narrow as 1/L.
TEST(RunOptions, SizesTemperatureListsAndWindowsMakeEveryPointInOrder) {
    const RunOptions options = parseAtSomeTemperature(
        {"--sizes", "8,16", "--temperatures", "2:2.2:0.1,2.269", "--fields", "0,0.5", "--algorithm", "wolff"});
    // The list of temperatures holds four values, three from the range and the single 2.269. Point
    // k has size k / 8, temperature (k % 8) / 2 and field k % 2, so point 13 is 16/2.2/0.5.
    ASSERT_EQ(options.points.size(), 2u * 4u * 2u);
    std::vector<std::string> seen;
    for (std::size_t k = 0; k < options.points.size(); ++k) {
        const PointParameters p = options.points[k];
        seen.push_back(std::to_string(p.size) + "/" + p.temperatureText + "/" + p.fieldText);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"8/2/0", "8/2/0.5", "8/2.1/0", "8/2.1/0.5", "8/2.2/0", "8/2.2/0.5",
                                              "8/2.269/0", "8/2.269/0.5", "16/2/0", "16/2/0.5", "16/2.1/0",
                                              "16/2.1/0.5", "16/2.2/0", "16/2.2/0.5", "16/2.269/0", "16/2.269/0.5"}));

    // The same window with the ± sign and in plain ASCII. Half its width is 1.5/L: at L = 8 that
    // is 0.1875, so the 7 values go from 2.081685 to 2.456685 in steps of 0.0625, with the centre
    // at index 3. At L = 64 it is 0.0234375, and the second seven points, from index 7 on, lie
    // eight times closer together.
    for (const char* window : {"2.269185±1.5/L:7", "2.269185+-1.5/L:7"}) {
        const RunOptions study = parseAtSomeTemperature({"--sizes", "8,64", "--temperatures", window, "--field", "0"});
        ASSERT_EQ(study.points.size(), 14u) << window;
        EXPECT_EQ(study.points[0].temperatureText, "2.081685");
        EXPECT_EQ(study.points[3].temperatureText, "2.269185");
        EXPECT_EQ(study.points[6].temperatureText, "2.456685");
        EXPECT_EQ(study.points[7].temperatureText, "2.2457475");  // 2.269185 - 1.5/64
        EXPECT_EQ(study.points[13].size, 64);
        EXPECT_EQ(study.points[13].temperatureText, "2.2926225");
    }
    // Without /L the window is the same for every size; with --size it is that size's.
    EXPECT_EQ(temperatureTexts(parseAtSomeTemperature({"--temperatures", "2+-0.5:3"})),
              (std::vector<std::string>{"1.5", "2", "2.5"}));
    // Items of different kinds stand in one list: the window gives 1.9, 2 and 2.1 with half-width
    // 1/10, and the 3 after the comma is a value of its own, not part of the window's count.
    EXPECT_EQ(temperatureTexts(parseAtSomeTemperature({"--size", "10", "--temperatures", "2+-1/L:3,3"})),
              (std::vector<std::string>{"1.9", "2", "2.1", "3"}));
    // /L^X: the window narrows as L^-X (here 1/L^2 = 0.01 at L = 10).
    EXPECT_EQ(temperatureTexts(parseAtSomeTemperature({"--size", "10", "--temperatures", "2+-1/L^2:3"})),
              (std::vector<std::string>{"1.99", "2", "2.01"}));
    // An exponent of 1 is the same as /L without one.
    EXPECT_EQ(temperatureTexts(parseAtSomeTemperature({"--size", "10", "--temperatures", "2+-1/L^1:3"})),
              (std::vector<std::string>{"1.9", "2", "2.1"}));
    // An exponent of 0 is refused, since L^0 is 1 for any size and the window would not narrow at
    // all. Letters after L without a ^ are answered with the whole form, a bad exponent with the
    // exponent itself.
    expectRefused({{{"--size", "8", "--temperatures", "2+-1/L^0:3"}, {"--temperatures", "exponent X"}},
                   {{"--size", "8", "--temperatures", "2+-1/Lx:3"}, {"--temperatures", "CENTRE±HALF/L:COUNT"}},
                   {{"--size", "8", "--temperatures", "2+-1/L^a:3"}, {"--temperatures", "'a'"}}});
}

// A command line with --size alone has the points, indices and seeds it always had.
TEST(RunOptions, OneSizeGivesThePointsAndSeedsOfBefore) {
    const RunOptions options =
        parseAtSomeTemperature({"--size", "12", "--temperatures", "1.5:3:0.5", "--fields", "-0.5:0.5:0.5", "--seed", "7"});
    // The expected grid is built without the parser, from first value, step and count: 1.5, 2,
    // 2.5, 3 and -0.5, 0, 0.5, so 12 points.
    const PointGrid before(ValueSteps(1.5, 0.5, 4), ValueSteps(-0.5, 0.5, 3));
    ASSERT_EQ(options.points.size(), before.size());
    for (std::size_t k = 0; k < before.size(); ++k) {
        EXPECT_EQ(options.points[k].temperatureText, before[k].temperatureText);
        EXPECT_EQ(options.points[k].fieldText, before[k].fieldText);
        EXPECT_EQ(options.points[k].size, 12);
    }
    // The seeds of the points depend on the run's seed and the index alone.
    EXPECT_EQ(simulation::pointSeed(7, 0), 13664069097867335187u);
}

// Points given twice on purpose are replicas; a range that stops short of its end
// says so.
TEST(RunOptions, RunsRepeatedPointsWhenAskedAndSaysWhenARangeStopsShort) {
    // Without --repeated-points the same value twice is refused, as the table of bad lists below
    // shows. With it both points are kept, and no warning is given.
    const RunOptions replicas = parseAtSomeTemperature({"--temperatures", "2.2,2.2", "--repeated-points"});
    EXPECT_EQ(temperatureTexts(replicas), (std::vector<std::string>{"2.2", "2.2"}));
    EXPECT_TRUE(replicas.warnings.empty());
    // The range gives 2, 2.15, 2.3 and 2.45; the next step, 2.6, would pass 2.5. The 3 is an item
    // of its own and is not affected.
    const RunOptions stopsShort = parseAtSomeTemperature({"--temperatures", "2:2.5:0.15,3"});
    EXPECT_EQ(temperatureTexts(stopsShort), (std::vector<std::string>{"2", "2.15", "2.3", "2.45", "3"}));
    // Exactly one warning, quoting the item that stops short and not the whole list.
    EXPECT_EQ(stopsShort.warnings,
              std::vector<std::string>{
                  "warning: --temperatures '2:2.5:0.15': the steps end at 2.45, short of 2.5 (TO is not reached)"});
    // The steps do reach 3.5 here, so rounding in 0.1 must not raise a false warning.
    EXPECT_TRUE(parseAtSomeTemperature({"--temperatures", "1.5:3.5:0.1"}).warnings.empty());
}

TEST(RunOptions, RefusesBadListsNamingTheOption) {
    // Some cases fail at one size only. '0.1+-1/L:3' goes down to 0.1 - 0.125 at L = 8 but stays
    // above 0 at L = 16; '2+-4/L:3' ends at 2.5 at L = 8, where it meets the single 2.5, but at
    // 2.25 at L = 16. Repeats are found across items by value, as when 2:2.4:0.1 comes to 2.2. The
    // limit on points holds for the whole product: 4 * 1000 * 301 is 1204000, though one size
    // alone would fit. '2,3:2,4' is split at its commas first, which leaves the odd range '3:2'.
    const std::vector<RefusedCase> cases = {
        {{"--temperatures", "2,,3"}, {"--temperatures", "'2,,3'", "item 2", "empty"}},
        {{"--temperatures", "2,"}, {"--temperatures", "item 2", "empty"}},
        {{"--temperatures", "2,x"}, {"--temperatures", "'x' is not a valid floating point value"}},
        {{"--temperatures", "2,1:2"}, {"--temperatures", "FROM:TO:STEP"}},
        {{"--temperatures", "2,-1"}, {"--temperatures", "above 0"}},
        {{"--sizes", "8,16", "--temperatures", "0.1+-1/L:3"}, {"--temperatures", "above 0"}},
        {{"--temperatures", "2.27+-1.5/L:7"}, {"--temperatures", "needs --size or --sizes"}},
        {{"--size", "8", "--temperatures", "2.27+-1.5/L"}, {"--temperatures", "CENTRE±HALF/L:COUNT"}},
        {{"--size", "8", "--temperatures", "2.27+-1.5/L:0"}, {"--temperatures", "COUNT"}},
        {{"--size", "8", "--temperatures", "2.27+-0/L:3"}, {"--temperatures", "HALF must be above 0"}},
        {{"--size", "8", "--temperatures", "2.27+-y/L:3"}, {"--temperatures", "'y'"}},
        {{"--fields", "0+-1:3"}, {"--fields", "temperatures only"}},
        {{"--fields", "0,,1"}, {"--fields", "empty"}},
        {{"--sizes", "8,,16"}, {"--sizes", "'8,,16'", "empty"}},
        {{"--sizes", "8,x"}, {"--sizes", "'x' is not a valid integer value"}},
        {{"--sizes", "8,101"}, {"--sizes", "'8,101'", "size 101", "1 to 100"}},
        {{"--sizes", "8,7", "--algorithm", "checkerboard"}, {"--sizes", "size 7", "even"}},
        {{"--sizes", "8,4097", "--algorithm", "wolff"}, {"--sizes", "size 4097", "1 to 4096"}},
        {{"--sizes", "8", "--size", "8"}, {"--size", "--sizes"}},
        {{"--sizes", "4,4,4,4", "--temperatures", "1:1000:1", "--fields", "0:0.3:0.001"},
         {"--sizes with --temperatures with --fields", "points"}},
        {{"--temperatures", "1:600000:1,1:600000:1"}, {"--temperatures", "points"}},
        {{"--series", ""}, {"--series", "empty"}},
        {{"--series", "-"}, {"--series", "standard output"}},
        {{"--series-every", "2"}, {"--series-every", "needs --series"}},
        {{"--series", "s.h5", "--series-every", "0"}, {"--series-every", "'0'"}},
        {{"--series", "s.h5", "--series-every", "201", "--sweeps", "20", "--blocks", "10"},
         {"--series-every", "'201'", "200 measured sweeps"}},
        {{"--series", "x.csv", "--output", "x.csv"}, {"--series", "same file as --output"}},
        // What a list looks like: commas between items, "." in numbers, each point once.
        {{"--temperatures", "2.2 2.3 2.4"}, {"--temperatures", "separated by commas, not spaces"}},
        {{"--temperatures", "2,3:2,4"}, {"--temperatures '3:2'", "the decimal point is '.'"}},
        {{"--temperatures", "2,2"}, {"--temperatures", "the temperature 2 comes more than once", "--repeated-points"}},
        {{"--temperatures", "2.2,2:2.4:0.1"}, {"the temperature 2.2 comes more than once"}},
        {{"--sizes", "8,16,8"}, {"--sizes", "the size 8 comes more than once"}},
        {{"--fields", "0,0:1:0.5"}, {"--fields", "the field 0 comes more than once"}},
        {{"--sizes", "8,16", "--temperatures", "2+-4/L:3,2.5"}, {"the temperature 2.5 (at L = 8) comes more than once"}},
        // An option the name starts, or one it misspells.
        {{"--temp", "2.2"}, {"unknown option '--temp' (did you mean --temperature or --temperatures?)"}},
        {{"--feild", "0"}, {"(did you mean --field?)"}},
    };
    expectRefused(cases);
}

// --sweeps, --blocks and --discard take a value per size (L:V items), with at
// most one plain value for the sizes not named; a plain number is every size's.
TEST(RunOptions, LengthsPerSizeNameEverySizeOrFallBackOnAPlainValue) {
    // Each row of lengths is what one size must end up with, so a case needs a row for every size
    // it wants checked.
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::array<std::int32_t, 4>> lengths;  // size, sweeps, blocks, discard
    };
    // In the third case the plain value stands first for --sweeps and last for --blocks; its place
    // makes no difference. Sizes 8 and 32 have no sweeps of their own and take 500, while 16 takes
    // its 40. --discard names all three sizes and needs no plain value. Where an option is not
    // given, the defaults of 1000, 100 and 10 hold for every size.
    const std::vector<Case> cases = {
        {{"--sizes", "8,16", "--sweeps", "200"}, {{8, 200, 100, 10}, {16, 200, 100, 10}}},
        {{"--sizes", "8,16", "--sweeps", "8:450000,16:1400"}, {{8, 450000, 100, 10}, {16, 1400, 100, 10}}},
        {{"--sizes", "8,16,32", "--sweeps", "500,16:40", "--blocks", "32:7,20", "--discard", "8:0,16:3,32:4"},
         {{8, 500, 20, 0}, {16, 40, 20, 3}, {32, 500, 7, 4}}},
        {{"--size", "12", "--blocks", "12:9"}, {{12, 1000, 9, 10}}},
    };
    for (const Case& c : cases) {
        const RunOptions options = parseAtSomeTemperature(c.arguments);
        for (const auto& [size, sweeps, blocks, discard] : c.lengths) {
            // The trace shows the fourth argument, which in these cases is the value of the first
            // length option. A new case must therefore have at least four arguments.
            SCOPED_TRACE(c.arguments[3] + " at L = " + std::to_string(size));
            // forSize picks the values of one size. What it returns must hold plain numbers only,
            // with no lists by size left in it, which the last check in this loop makes sure of.
            const RunSettings own = options.run.forSize(size);
            EXPECT_EQ(own.sweeps, sweeps);
            EXPECT_EQ(own.blocks, blocks);
            EXPECT_EQ(own.discard, discard);
            EXPECT_FALSE(own.lengthsBySize());
        }
    }
    // A plain number leaves no per-size values: the run is what it was.
    EXPECT_FALSE(parseAtSomeTemperature({"--sizes", "8,16", "--sweeps", "200"}).run.lengthsBySize());
    // The list as given is the run's identity (a resume compares it).
    EXPECT_EQ(parseAtSomeTemperature({"--sizes", "8,16", "--sweeps", "8:40,16:20"}).settings.at("--sweeps"),
              "8:40,16:20");
    // Every size must have a value, and no size may be named twice or be foreign to the run.
    // Values per size obey the same limits as plain ones: at least 2 blocks, no negative discard.
    // In the last case size 8 measures 100 * 4 = 400 sweeps, but size 16 only 10 * 4 = 40, fewer
    // than the 50 between two entries of the series, so the smallest length decides.
    expectRefused({
        {{"--sizes", "8,16", "--sweeps", "8:40"}, {"--sweeps '8:40'", "size 16 has no value", "plain V"}},
        {{"--sizes", "8,16", "--sweeps", "8:40,32:10"}, {"--sweeps", "size 32 is not one of the run's sizes"}},
        {{"--sizes", "8,16", "--blocks", "8:4,8:5,16:3"}, {"--blocks", "size 8 is named more than once"}},
        {{"--sizes", "8,16", "--blocks", "8:1,16:3"}, {"--blocks", "at least 2 blocks"}},
        {{"--sizes", "8,16", "--discard", "8:-1,16:3"}, {"--discard", "must not be negative"}},
        {{"--sizes", "8,16", "--sweeps", "10,20"}, {"--sweeps", "more than one plain value"}},
        {{"--sizes", "8,16", "--sweeps", "8:,16:3"}, {"--sweeps"}},
        {{"--sizes", "8,16", "--sweeps", "x:3,16:3"}, {"--sweeps", "'x'"}},
        {{"--sizes", "8,16", "--sweeps", "8:40,,16:3"}, {"--sweeps", "empty"}},
        {{"--sizes", "8,16", "--series", "s.h5", "--series-every", "50", "--sweeps", "8:100,16:10", "--blocks", "4"},
         {"--series-every", "40 measured sweeps of a point of size 16"}},
    });
}

TEST(RunOptions, HelpShowsAnExampleForEveryOption) {
    const std::string help = runHelpText();
    for (const OptionInfo& option : runOptionTable()) {
        // These two are exempt from the example and, with it, from the check that the help text
        // contains their entry.
        if (option.name == "--help" || option.name == "--version") continue;
        // The space after the name matters: without it an example for --sizes would pass as one
        // for --size.
        EXPECT_NE(option.help.find("e.g. " + std::string(option.name) + " "), std::string::npos) << option.name;
        // The entry must appear in the full help exactly as it stands in the table. Wrapping or
        // indenting it while the help is put together would break this.
        EXPECT_NE(help.find(option.help), std::string::npos) << option.name;
    }
}

// The table names what the parser reads, and --version (which the program reads
// before any command).
TEST(RunOptions, TheTableListsEveryOptionTheParserReads) {
    // Both lists are sorted before they are compared, so the table may keep whatever order reads
    // best.
    std::vector<std::string> listed;
    for (const OptionInfo& option : runOptionTable()) listed.emplace_back(option.name);
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> parsed = parsedRunOptionNames();
    parsed.push_back("--version");
    std::sort(parsed.begin(), parsed.end());
    // Fails in both directions: for an option that is read but not listed, and for one that is
    // listed but not read. An option listed twice fails too, since sorting keeps repeats.
    EXPECT_EQ(listed, parsed);
}

}  // namespace
}  // namespace ising::batch::run
