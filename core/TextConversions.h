#pragma once
#include <cstdint>
#include <string_view>

namespace ising {

// Integer text: a box's whole text as a 32-bit integer (decimal, or hexadecimal
// after "$", "x", "X", "0x", "0X"). Fails with "'<text>' is not a valid integer value".
std::int32_t integerFromText(std::string_view text);

// Real text: a box's whole text as a double. Fails with
// "'<text>' is not a valid floating point value", or "Floating point overflow"
// when the value is valid but beyond the range of a double.
double realFromText(std::string_view text, char decimalSeparator = '.');

}  // namespace ising
