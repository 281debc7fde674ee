/*
 * Turns a double into text with up to 18 significant digits. NaN, infinities and zero return
 * early; other values are written in scientific form and split into a digit string and a decimal
 * exponent. The digits are then rounded as text, trailing zeros are dropped, and the exponent
 * selects fixed or E notation. The two named formats only fix the digit count.
 */
#include "core/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace ising {

std::string formatGeneral(double value, int significantDigits, char decimalSeparator) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0.0) return "0";

    constexpr int kExact = 18;
    // At 18, digits[precision] below reads the string's terminating null, which compares less than
    // '5', so nothing rounds up.
    const int precision = significantDigits < 1 ? 1 : (significantDigits > kExact ? kExact : significantDigits);

    // 18 significant digits, rounded to nearest with ties to even: d.ddd...e±xx
    char buffer[64];
    // At most 24 characters with a three-digit exponent, so the buffer suffices.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, kExact - 1);
    std::string digits;
    const char* p = buffer;
    for (; p < result.ptr && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') digits += *p;
    }
    int exponent = std::atoi(std::string(p + 1, static_cast<const char*>(result.ptr)).c_str()) + 1;  // magnitude = 0.d1d2... * 10^exponent

    // Then to the wanted digits, a dropped part from 5 up rounding away from zero.
    const bool roundUp = digits[precision] >= '5';
    digits.resize(precision);
    if (roundUp) {
        int k = precision - 1;
        while (k >= 0 && digits[k] == '9') digits[k--] = '0';
        if (k >= 0) {
            ++digits[k];
        } else {
            // All kept digits were 9: 9999.6 at 4 digits becomes 0000, then 1000 with the exponent
            // raised from 4 to 5, giving 1E4.
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++exponent;
        }
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int count = static_cast<int>(digits.size());

    std::string text = value < 0 ? "-" : "";
    // 0.000125 has exponent -3 and stays fixed; 0.0000125 has -4 and becomes 1.25E-5.
    if (exponent > precision || exponent < -3) {
        text += digits[0];
        if (count > 1) {
            text += decimalSeparator;
            text.append(digits, 1);
        }
        text += 'E';
        text += std::to_string(exponent - 1);
    } else if (exponent <= 0) {
        text += '0';
        text += decimalSeparator;
        text.append(static_cast<std::size_t>(-exponent), '0');
        text += digits;
    } else {
        if (count <= exponent) {
            text += digits;
            // Restores integer zeros trimmed above: 1200 arrives as "12" with exponent 4.
            text.append(static_cast<std::size_t>(exponent - count), '0');
        } else {
            text.append(digits, 0, static_cast<std::size_t>(exponent));
            text += decimalSeparator;
            text.append(digits, static_cast<std::size_t>(exponent));
        }
    }
    return text;
}

std::string displayFormat(double value, char decimalSeparator) { return formatGeneral(value, 4, decimalSeparator); }

std::string plainRealFormat(double value, char decimalSeparator) { return formatGeneral(value, 15, decimalSeparator); }

}  // namespace ising
