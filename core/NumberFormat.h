#pragma once
#include <string>

namespace ising {

// General number format with the given number of significant digits.
std::string formatGeneral(double value, int significantDigits, char decimalSeparator = '.');

// The format of the output boxes: 4 significant digits.
std::string displayFormat(double value, char decimalSeparator = '.');

// The format in which a stepped temperature or field is written: 15 significant digits.
std::string plainRealFormat(double value, char decimalSeparator = '.');

}  // namespace ising
