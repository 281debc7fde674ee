#pragma once
#include <stdexcept>
#include <string>

namespace ising {

// Every failure of the program is one of these; what() is the message the
// user sees (the failure display adds the closing period).
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* DivisionByZeroMessage = "Floating point division by zero";
inline constexpr const char* OverflowMessage = "Floating point overflow";
inline constexpr const char* InvalidOperationMessage = "Invalid floating point operation";

}  // namespace ising
