/*
 * Turns the text of an input box into a number, or throws a Failure when the text does not
 * qualify. Both parsers skip leading spaces and walk the characters by index, but only the real
 * parser also accepts trailing spaces. Integers are accumulated digit by digit under a range
 * check, while reals are first rewritten into one plain form, which the C library then converts.
 */
#include "core/TextConversions.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <cmath>
#include <string>

#include "core/Failure.h"
#include "core/FloatChecks.h"

namespace ising {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[noreturn]] void invalidInteger(std::string_view text) {
    throw Failure("'" + std::string(text) + "' is not a valid integer value");
}

[[noreturn]] void invalidReal(std::string_view text) {
    throw Failure("'" + std::string(text) + "' is not a valid floating point value");
}

// The "C" locale, so that reading the normalised number never depends on the
// process locale (the windows set the user's one).
locale_t classicLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

std::int32_t integerFromText(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos == text.size()) invalidInteger(text);

    // 0 means no hexadecimal prefix, which is unambiguous because a prefix puts the first digit at
    // index 1 or later. A sign cannot precede a prefix: "-$5" is taken as decimal and fails at the
    // "$".
    std::size_t hexStart = 0;
    if (text[pos] == '$' || text[pos] == 'x' || text[pos] == 'X') {
        hexStart = pos + 1;
    } else if (text[pos] == '0' && pos + 1 < text.size() && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        hexStart = pos + 2;
    }

    if (hexStart != 0) {
        if (hexStart == text.size()) invalidInteger(text);
        // Checking after each digit keeps the value within 32 bits before the next multiplication,
        // so the 64-bit accumulator cannot wrap, however long the text. Patterns above 7FFFFFFF
        // come out negative: "$FFFFFFFF" gives -1.
        std::uint64_t value = 0;
        for (std::size_t k = hexStart; k < text.size(); ++k) {
            const int digit = hexDigitValue(text[k]);
            if (digit < 0) invalidInteger(text);
            value = value * 16 + static_cast<std::uint64_t>(digit);
            if (value > 0xFFFFFFFFull) invalidInteger(text);
        }
        // A 32-bit two's-complement pattern.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }

    bool negative = false;
    if (text[pos] == '+' || text[pos] == '-') {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos == text.size()) invalidInteger(text);
    // The magnitude is built without its sign, so the negative limit is one larger: "-2147483648"
    // is accepted and "2147483648" is not.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t magnitude = 0;
    for (std::size_t k = pos; k < text.size(); ++k) {
        if (!isDigit(text[k])) invalidInteger(text);
        magnitude = magnitude * 10 + (text[k] - '0');
        if (magnitude > limit) invalidInteger(text);
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

double realFromText(std::string_view text, char decimalSeparator) {
    std::size_t pos = 0;
    const std::size_t end = text.size();
    while (pos < end && text[pos] == ' ') ++pos;

    std::string normalised;
    if (pos < end && (text[pos] == '+' || text[pos] == '-')) {
        if (text[pos] == '-') normalised += '-';
        ++pos;
    }

    bool anyDigit = false;
    bool separatorSeen = false;
    std::string digits;
    // Stops at the first character that fits neither case; a second separator is then rejected by
    // the end-of-text check after the exponent. With ',' as separator, "2,5" becomes "2.5", while
    // "2.5" fails at the point.
    for (; pos < end; ++pos) {
        const char c = text[pos];
        if (isDigit(c)) {
            digits += c;
            anyDigit = true;
        } else if (c == decimalSeparator && !separatorSeen) {
            digits += '.';
            separatorSeen = true;
        } else {
            break;
        }
    }
    if (!anyDigit && !separatorSeen) invalidReal(text);

    int exponent = 0;
    bool exponentNegative = false;
    if (pos < end && (text[pos] == 'E' || text[pos] == 'e')) {
        ++pos;
        if (pos < end && (text[pos] == '+' || text[pos] == '-')) {
            exponentNegative = text[pos] == '-';
            ++pos;
        }
        // Exponent digits are taken until the exponent reaches 500; one more digit is an error.
        while (pos < end && isDigit(text[pos])) {
            // The test comes before the digit is added, so 4999 is the largest exponent that gets
            // through: "1e5000" has already reached 500 when its last 0 arrives. An "E" without
            // digits leaves the exponent at 0.
            if (exponent >= 500) invalidReal(text);
            exponent = exponent * 10 + (text[pos] - '0');
            ++pos;
        }
    }
    while (pos < end && text[pos] == ' ') ++pos;
    if (pos != end) invalidReal(text);

    if (!anyDigit) return normalised.empty() ? 0.0 : -0.0;  // a separator alone reads as 0

    normalised += digits;
    normalised += exponentNegative ? "e-" : "e";
    normalised += std::to_string(exponent);

    // The value is built in extended precision; beyond its range the text is invalid.
    errno = 0;
    char* parsedEnd = nullptr;
    const long double value = strtold_l(normalised.c_str(), &parsedEnd, classicLocale());
    if (parsedEnd != normalised.c_str() + normalised.size()) invalidReal(text);
    // ERANGE can also be reported for underflow, so the infinity test picks out overflow alone.
    if (errno == ERANGE && std::isinf(value)) invalidReal(text);
    // Too small for the extended range is no error: the value underflows towards 0.
    return detail::toDoubleChecked(value);
}

}  // namespace ising
