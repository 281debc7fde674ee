/*
 * Pins down how a double becomes text. displayFormat keeps at most 4 significant digits and
 * plainRealFormat at most 15; both drop trailing zeros and change to E notation for very large or
 * very small values. A table sends each value through both, and the remaining tests cover the
 * two-step rounding and the choice of decimal separator. The expected texts are exact, so any
 * change in rounding or notation shows here.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <cmath>
#include <string>

#include "core/NumberFormat.h"

namespace ising {
namespace {

struct FormatCase {
    const char* name;
    // Lets a failing case be reported by its name; without it googletest would print the bytes of
    // the struct.
    friend std::ostream& operator<<(std::ostream& os, const FormatCase& c) { return os << c.name; }
    double value;
    const char* display;
    const char* plain;
};

class FormatExamples : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatExamples, DisplayAndPlain) {
    // The notation is chosen after rounding. 9999.5 becomes 10000 at 4 digits, one digit too many
    // for fixed notation, and shows as 1E4. In the same way 0.000099996 rounds up to 0.0001 and
    // stays fixed, while at 15 digits it remains below that edge and gives 9.9996E-5.
    EXPECT_EQ(displayFormat(GetParam().value), GetParam().display);
    EXPECT_EQ(plainRealFormat(GetParam().value), GetParam().plain);
}

// The names become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatExamples,
    ::testing::Values(FormatCase{"Zero", 0.0, "0", "0"}, FormatCase{"NegativeZero", -0.0, "0", "0"},
                      FormatCase{"Quarter", 0.25, "0.25", "0.25"},
                      FormatCase{"Negative", -1.99734, "-1.997", "-1.99734"},
                      FormatCase{"TwoThirds", 2.0 / 3.0, "0.6667", "0.666666666666667"},
                      FormatCase{"RoundsUp", 1234.5, "1235", "1234.5"}, FormatCase{"CarriesIntoE", 9999.5, "1E4", "9999.5"},
                      FormatCase{"Large", 123456.0, "1.235E5", "123456"}, FormatCase{"SmallFixed", 0.0001, "0.0001", "0.0001"},
                      FormatCase{"SmallScientific", 0.0000123, "1.23E-5", "1.23E-5"},
                      FormatCase{"PointOnePlusPointTwo", 0.1 + 0.2, "0.3", "0.3"}, FormatCase{"TenToTwenty", 1e20, "1E20", "1E20"},
                      // Beyond the examples: the edges between the notations and the rounding steps.
                      FormatCase{"ExactlyPDigits", 1234.0, "1234", "1234"}, FormatCase{"PPlusOneDigits", 12345.0, "1.235E4", "12345"},
                      FormatCase{"TieAwayFromZero", 0.125, "0.125", "0.125"}, FormatCase{"DisplayTieAway", 1.0625, "1.063", "1.0625"},
                      FormatCase{"NegativeTieAway", -1.0625, "-1.063", "-1.0625"},
                      FormatCase{"BelowOne", 0.001, "0.001", "0.001"}, FormatCase{"JustBelowFixed", 0.00099999, "0.001", "0.00099999"},
                      FormatCase{"RoundsToTenThousandths", 0.000099996, "0.0001", "9.9996E-5"},
                      FormatCase{"LargeNegativeExponent", 1.5e-300, "1.5E-300", "1.5E-300"},
                      FormatCase{"Denormal", 4.9406564584124654e-324, "4.941E-324", "4.94065645841247E-324"},
                      FormatCase{"MaxDouble", 1.7976931348623157e308, "1.798E308", "1.79769313486232E308"},
                      FormatCase{"Fifteen", 123456789012345.0, "1.235E14", "123456789012345"},
                      FormatCase{"Sixteen", 1234567890123456.0, "1.235E15", "1.23456789012346E15"},
                      FormatCase{"OneThird", 1.0 / 3.0, "0.3333", "0.333333333333333"},
                      FormatCase{"Minus3", -3.0, "-3", "-3"}, FormatCase{"Nine", 9.0, "9", "9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NumberFormat, EighteenDigitStepDecidesTheTie) {
    // 0.10295 is stored as 0.102949999999999999844...: at 18 digits that is
    // 0.102950000000000000, a tie at 4 digits that then rounds away from zero.
    EXPECT_EQ(displayFormat(0.10295), "0.103");
    // Ties go away from zero on both sides: rounding towards plus infinity would give -0.1029
    // here.
    EXPECT_EQ(displayFormat(-0.10295), "-0.103");
    // 2.675 is 2.67499999999999982236431605997495353221893310546875: the
    // 18-digit step gives 2.67499999999999982, which rounds down at 3 digits.
    EXPECT_EQ(formatGeneral(2.675, 3), "2.67");
}

TEST(NumberFormat, SeparatorParameterIsUsed) {
    EXPECT_EQ(displayFormat(-1.99734, ','), "-1,997");
    EXPECT_EQ(displayFormat(0.0000123, ','), "1,23E-5");
    EXPECT_EQ(plainRealFormat(0.0001, ','), "0,0001");
    // A mantissa without a fraction has no separator to replace.
    EXPECT_EQ(displayFormat(1e20, ','), "1E20");
}

}  // namespace
}  // namespace ising
