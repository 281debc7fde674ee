/*
 * Runs tables of named texts through the conversions to a 32-bit integer and to a double, and
 * checks either the value or the exact failure message. Accepted rows pair a text with its value;
 * rejected rows hold a text alone, and both rejected tables share one row type because the
 * expected message is built from the text. Two plain tests at the end cover numbers too large for
 * a double and a separator chosen by the caller.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <cmath>
#include <limits>
#include <string>

#include "core/Failure.h"
#include "core/TextConversions.h"
#include "tests/core/CoreTestSupport.h"

namespace ising {
namespace {

using testing::failureOf;

// Rows are filled by position, so the order of the members matters. The name is also the test's
// suffix, which GoogleTest wants unique within a table and made of letters, digits and
// underscores.
struct IntegerCase {
    const char* name;
    friend std::ostream& operator<<(std::ostream& os, const IntegerCase& c) { return os << c.name; }
    std::string text;
    std::int32_t value;
};

class IntegerTextValid : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerTextValid, GivesValue) { EXPECT_EQ(integerFromText(GetParam().text), GetParam().value); }

// Hex digits fill the 32-bit pattern rather than a signed range: $80000000 is the minimum and
// $FFFFFFFF is -1, while decimal stops at 2147483647. Leading zeros do not count towards either
// limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerTextValid,
    ::testing::Values(IntegerCase{"Plain", "30", 30}, IntegerCase{"Zero", "0", 0},
                      IntegerCase{"LeadingBlanks", "   42", 42}, IntegerCase{"PlusSign", "+7", 7},
                      IntegerCase{"MinusSign", "-5", -5}, IntegerCase{"MinusZero", "-0", 0},
                      IntegerCase{"LeadingZeros", "000100", 100}, IntegerCase{"Max", "2147483647", 2147483647},
                      IntegerCase{"Min", "-2147483648", std::numeric_limits<std::int32_t>::min()},
                      IntegerCase{"LongLeadingZeros", "00000000000000000000012", 12},
                      IntegerCase{"DollarHex", "$1F", 31}, IntegerCase{"LowerXHex", "x1f", 31},
                      IntegerCase{"UpperXHex", "X1F", 31}, IntegerCase{"ZeroXHex", "0x10", 16},
                      IntegerCase{"ZeroUpperXHex", "0XfF", 255}, IntegerCase{"HexAllOnesIsMinusOne", "$FFFFFFFF", -1},
                      IntegerCase{"HexTopBit", "$80000000", std::numeric_limits<std::int32_t>::min()},
                      IntegerCase{"HexLeadingZeros", "$0000000000001", 1}, IntegerCase{"BlanksThenHex", "  $a", 10}),
    [](const auto& info) { return std::string(info.param.name); });

struct InvalidCase {
    const char* name;
    friend std::ostream& operator<<(std::ostream& os, const InvalidCase& c) { return os << c.name; }
    std::string text;
};

class IntegerTextInvalid : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(IntegerTextInvalid, FailsQuotingWholeText) {
    const std::string& text = GetParam().text;
    // what() is a C string: a text holding a NUL shows up to it.
    const std::string expected = "'" + text + "' is not a valid integer value";
    // For the row with the embedded NUL, c_str() cuts the expected text down to a quote and the 1,
    // with no closing quote.
    EXPECT_EQ(failureOf([&] { integerFromText(text); }), expected.c_str());
}

// Blanks may stand in front but not behind, and a tab is not a blank. A sign may not precede hex
// digits, and $100000000 needs a 33rd bit. The NUL row passes its length of 3, since a plain C
// string would end after the 1; its literal is split so that the 2 is not read as part of the
// octal escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerTextInvalid,
    ::testing::Values(InvalidCase{"Empty", ""}, InvalidCase{"Blanks", "   "}, InvalidCase{"TrailingBlank", "30 "},
                      InvalidCase{"LeadingTab", "\t30"}, InvalidCase{"SignOnly", "-"},
                      InvalidCase{"SignThenBlank", "- 5"}, InvalidCase{"DoubleSign", "+-5"},
                      InvalidCase{"Decimal", "3.0"}, InvalidCase{"Exponent", "1e3"},
                      InvalidCase{"ThousandsSeparator", "1,000"}, InvalidCase{"AboveMax", "2147483648"},
                      InvalidCase{"BelowMin", "-2147483649"}, InvalidCase{"HugeDecimal", "99999999999999999999999"},
                      InvalidCase{"HexNoDigits", "$"}, InvalidCase{"ZeroXNoDigits", "0x"},
                      InvalidCase{"SignedHex", "-$1"}, InvalidCase{"PlusHex", "+0x1"},
                      InvalidCase{"HexTooBig", "$100000000"}, InvalidCase{"HexBadDigit", "$1G"},
                      InvalidCase{"HexTrailingBlank", "$1 "}, InvalidCase{"DoubleZeroX", "00x1"},
                      InvalidCase{"Word", "ten"}, InvalidCase{"EmbeddedNul", std::string("1\0" "2", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

struct RealCase {
    const char* name;
    friend std::ostream& operator<<(std::ostream& os, const RealCase& c) { return os << c.name; }
    std::string text;
    char separator;
    double value;
};

class RealTextValid : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealTextValid, GivesValue) {
    const double value = realFromText(GetParam().text, GetParam().separator);
    // Compared without tolerance: the result must be the very double the compiler makes of the
    // literal. Negative zero equals zero here, so the "-." row does not check the sign.
    EXPECT_EQ(value, GetParam().value);
}

// Unlike integers, reals may have blanks behind them. An exponent without digits counts as zero,
// so 7e is 7. A further exponent digit is taken while the exponent so far is below 500: 1e-4999
// passes because it stands at 499 when the last 9 arrives, and the value then becomes zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, RealTextValid,
    ::testing::Values(
        RealCase{"Integer", "1", '.', 1.0}, RealCase{"Fraction", "2.27", '.', 2.27},
        RealCase{"CommaSeparator", "2,27", ',', 2.27}, RealCase{"BlanksAround", "  -1.5  ", '.', -1.5},
        RealCase{"PlusSign", "+0.25", '.', 0.25}, RealCase{"LeadingSeparator", ".5", '.', 0.5},
        RealCase{"TrailingSeparator", "5.", '.', 5.0}, RealCase{"SeparatorAlone", ".", '.', 0.0},
        RealCase{"SignedSeparatorAlone", "-.", '.', 0.0}, RealCase{"Exponent", "1E3", '.', 1000.0},
        RealCase{"LowerExponent", "2.5e-2", '.', 0.025}, RealCase{"PlusExponent", "1e+2", '.', 100.0},
        RealCase{"MissingExponentDigits", "7e", '.', 7.0}, RealCase{"MissingExponentDigitsSigned", "7E-", '.', 7.0},
        RealCase{"SeparatorThenExponent", ".E5", '.', 0.0}, RealCase{"ExponentThenBlank", "1e2 ", '.', 100.0},
        RealCase{"ExponentLeadingZeros", "1e0000000002", '.', 100.0}, RealCase{"Exponent500", "0e500", '.', 0.0},
        RealCase{"ExponentReaching500WithinRange", "1e-0500", '.', 0.0},
        RealCase{"ManyDigits", "0.1000000000000000000000000000000000001", '.', 0.1},
        RealCase{"TinyUnderflowsToZero", "1e-400", '.', 0.0},
        RealCase{"BelowExtendedRangeIsZero", "1e-4999", '.', 0.0},
        RealCase{"Denormal", "4.9406564584124654e-324", '.', std::numeric_limits<double>::denorm_min()},
        RealCase{"LargestDouble", "1.7976931348623157e308", '.', std::numeric_limits<double>::max()},
        RealCase{"LongMantissaScaledDown", "12345678901234567890123456789e-28", '.', 1.2345678901234567890123456789}),
    [](const auto& info) { return std::string(info.param.name); });

class RealTextInvalid : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(RealTextInvalid, FailsQuotingWholeText) {
    const std::string& text = GetParam().text;
    EXPECT_EQ(failureOf([&] { realFromText(text, '.'); }), "'" + text + "' is not a valid floating point value");
}

// 1e5000 and 0e9999 fail on the digit after an exponent already at 500 or more (500 then 0, 999
// then 9), even when the mantissa is zero. 20e4931 has an acceptable exponent but equals 2e4932,
// above the largest 80-bit extended value of about 1.19e4932.
INSTANTIATE_TEST_SUITE_P(
    Cases, RealTextInvalid,
    ::testing::Values(InvalidCase{"Empty", ""}, InvalidCase{"Blanks", "  "}, InvalidCase{"SignOnly", "+"},
                      InvalidCase{"ExponentOnly", "E5"}, InvalidCase{"TwoSeparators", "1.2.3"},
                      InvalidCase{"WrongSeparator", "1,5"}, InvalidCase{"ThousandsSeparator", "1,000.5"},
                      InvalidCase{"Hex", "0x10"}, InvalidCase{"Infinity", "INF"}, InvalidCase{"NaN", "NAN"},
                      InvalidCase{"LeadingTab", "\t1"}, InvalidCase{"BlankInside", "1 .5"},
                      InvalidCase{"BlankAfterSign", "- 1"}, InvalidCase{"DoubleSign", "--1"},
                      InvalidCase{"DigitAfterExponent500", "1e5000"}, InvalidCase{"ExponentDigitPast500", "0e9999"},
                      InvalidCase{"BeyondExtendedRange", "1e4933"}, InvalidCase{"BeyondExtendedRangeViaDigits", "20e4931"},
                      InvalidCase{"TrailingLetter", "1.5x"}, InvalidCase{"DoubleExponent", "1e2e3"}),
    [](const auto& info) { return std::string(info.param.name); });

// Numbers between the largest double, about 1.8e308, and the extended limit are valid text but
// fail with a different message. The calls leave out the separator, so 1.1e4932 also shows that
// the default is a point.
TEST(RealText, ExtendedRangeValueBeyondDoubleOverflowsOnStore) {
    EXPECT_EQ(failureOf([] { realFromText("1e309"); }), "Floating point overflow");
    EXPECT_EQ(failureOf([] { realFromText("-4e4931"); }), "Floating point overflow");
    EXPECT_EQ(failureOf([] { realFromText("1.1e4932"); }), "Floating point overflow");
}

TEST(RealText, MessageQuotesTextWithSeparatorOfCaller) {
    // The point is the wrong separator here, and the message keeps the blanks around the number.
    EXPECT_EQ(failureOf([] { realFromText(" 1.5 ", ','); }), "' 1.5 ' is not a valid floating point value");
}

}  // namespace
}  // namespace ising
