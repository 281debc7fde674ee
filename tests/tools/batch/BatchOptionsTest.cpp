/*
 * Checks how parseOptions turns a list of argument strings into BatchOptions, and how it refuses
 * bad ones with a UsageError. Single values and ranges both end up in the points list, which
 * combines each temperature with each field and keeps the text of both beside the numbers. The
 * tests compare mostly those texts, since rounding residue would be visible there. The last test
 * ties helpText to the option names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/batch/BatchOptions.h"

namespace ising::batch {
namespace {

std::vector<std::string> temperatureTexts(const BatchOptions& options) {
    std::vector<std::string> texts;
    for (const auto& point : options.points) texts.push_back(point.temperatureText);
    return texts;
}

// An empty command line still yields one point, temperature 1 in field 1. Seed and output stay
// empty optionals, which tells "not given" apart from a given value.
TEST(BatchOptions, DefaultsAreTheDesktopStartValues) {
    const BatchOptions options = parseOptions({});
    EXPECT_EQ(options.run.size, 30);
    EXPECT_EQ(options.run.sweeps, 1000);
    EXPECT_EQ(options.run.blocks, 100);
    EXPECT_EQ(options.run.discard, 10);
    EXPECT_EQ(options.run.algorithm, Algorithm::Metropolis);
    EXPECT_EQ(options.format, OutputFormat::Csv);
    EXPECT_FALSE(options.seed.has_value());
    EXPECT_FALSE(options.output.has_value());
    // Zero can stand for "not given" because an explicit --threads 0 is refused below.
    EXPECT_EQ(options.threads, 0);
    ASSERT_EQ(options.points.size(), 1u);
    EXPECT_EQ(options.points[0].temperatureText, "1");
    EXPECT_EQ(options.points[0].fieldText, "1");
}

TEST(BatchOptions, ReadsEveryOptionInBothForms) {
    // Mixes "--name value" with "--name=value". The values -0.25 and -1 start with a dash, yet
    // must be taken as values of the option before them and not as options.
    const BatchOptions options =
        parseOptions({"--size", "$40", "--temperature=2.5", "--field", "-0.25", "--sweeps", "200", "--blocks=20",
                      "--discard", "0", "--algorithm", "wolff", "--seed", "-1", "--threads", "3", "--format",
                      "table", "--output", "out.csv"});
    // The dollar sign marks hexadecimal: $40 is 4 * 16 = 64.
    EXPECT_EQ(options.run.size, 64);
    EXPECT_EQ(options.run.sweeps, 200);
    EXPECT_EQ(options.run.blocks, 20);
    EXPECT_EQ(options.run.discard, 0);
    EXPECT_EQ(options.run.algorithm, Algorithm::Wolff);
    // A seed of -1 is accepted and wraps to the largest 32-bit unsigned value.
    EXPECT_EQ(options.seed, 0xFFFFFFFFu);
    EXPECT_EQ(options.threads, 3);
    EXPECT_EQ(options.format, OutputFormat::Table);
    EXPECT_EQ(options.output, "out.csv");
    ASSERT_EQ(options.points.size(), 1u);
    EXPECT_DOUBLE_EQ(options.points[0].temperature, 2.5);
    EXPECT_EQ(options.points[0].fieldText, "-0.25");
    EXPECT_DOUBLE_EQ(options.points[0].field, -0.25);
    EXPECT_TRUE(parseOptions({"--help"}).help);
}

TEST(BatchOptions, RangesEndAtTheirLastValueWithCleanTexts) {
    const BatchOptions options = parseOptions({"--temperatures", "1.5:3.5:0.1"});
    const std::vector<std::string> texts = temperatureTexts(options);
    // Both ends count: (3.5 - 1.5) / 0.1 = 20 steps give 21 values. Losing the last one to
    // rounding would give 20.
    ASSERT_EQ(texts.size(), 21u);
    EXPECT_EQ(texts[3], "1.8");  // 1.5 + 3 * 0.1 is 1.8000000000000000444 as a double
    EXPECT_EQ(texts[8], "2.3");
    EXPECT_EQ(texts.back(), "3.5");
    for (const auto& point : options.points) EXPECT_EQ(point.temperatureText.find('E'), std::string::npos);

    // A negative step walks downwards, and a zero step is accepted when both ends are equal. An
    // end that the steps do not hit is not added: after 2 the next value, 2.5, would pass 2.05.
    EXPECT_EQ(temperatureTexts(parseOptions({"--temperatures", "3:2:-0.5"})),
              (std::vector<std::string>{"3", "2.5", "2"}));
    EXPECT_EQ(temperatureTexts(parseOptions({"--temperatures", "2:2:0"})), (std::vector<std::string>{"2"}));
    EXPECT_EQ(temperatureTexts(parseOptions({"--temperatures", "1:2.05:0.5"})),
              (std::vector<std::string>{"1", "1.5", "2"}));
}

TEST(BatchOptions, TemperaturesVarySlowestAcrossFields) {
    // The fields come first on the command line, yet the temperature must still be the outer loop.
    // With three fields, point 4 is temperature 1 + 1 = 2 and field 0.
    const BatchOptions options = parseOptions({"--fields", "-1:1:1", "--temperatures", "1:2:1"});
    ASSERT_EQ(options.points.size(), 6u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"1", "-1"}, {"1", "0"}, {"1", "1"}, {"2", "-1"}, {"2", "0"}, {"2", "1"}};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(options.points[k].temperatureText, expected[k].first);
        EXPECT_EQ(options.points[k].fieldText, expected[k].second);
    }
}

TEST(BatchOptions, RefusesBadCommandLinesNamingOptionAndValue) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> mentions;  // what the message must contain
    };
    // The range cases cover a wrong number of parts, a step that leads away from the end, a zero
    // step between different ends, and a start that is not above 0. The range 1:1e9:1e-9 would
    // mean about 1e18 points, so it must be refused by its count. A single value and a range for
    // the same quantity exclude each other, in either order.
    const std::vector<Case> cases = {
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
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.arguments) joined += a + " ";
        try {
            parseOptions(c.arguments);
            // Does not leave the loop, so one accepted command line does not hide the cases after
            // it.
            ADD_FAILURE() << "accepted: " << joined;
        } catch (const UsageError& refusal) {
            // Each mention is searched for on its own, so the wording around it and the order of
            // the mentions are free to change.
            for (const auto& mention : c.mentions)
                EXPECT_NE(std::string(refusal.what()).find(mention), std::string::npos)
                    << joined << "-> " << refusal.what() << " lacks " << mention;
        }
    }
}

TEST(BatchOptions, HelpShowsAnExampleForEveryOption) {
    const std::string help = helpText();
    // The space appended to the name matters: without it, an example for --temperatures would also
    // satisfy the search for --temperature.
    for (const char* option : {"--size", "--temperature", "--temperatures", "--field", "--fields", "--sweeps",
                               "--blocks", "--discard", "--algorithm", "--seed", "--threads", "--format",
                               "--output"})
        EXPECT_NE(help.find(std::string("e.g. ") + option + " "), std::string::npos) << option;
}

}  // namespace
}  // namespace ising::batch
