#pragma once
// The C++ library of the lab's WebAssembly build (libc++ 14) has std::to_chars for
// integers only. The core's number texts need the scientific form of a double to a
// given precision; printf's %.*e gives the same digits (both round the exact
// binary value to nearest). Given to the compiler with -include for the core's
// number formatting only.
#include <charconv>
#include <cstdio>

#if defined(__wasm__)
namespace std {
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format, int precision) {
    const int room = static_cast<int>(last - first);
    const int length = format == chars_format::scientific ? std::snprintf(first, room, "%.*e", precision, value)
                                                          : std::snprintf(first, room, "%.*g", precision, value);
    if (length < 0 || length >= room) return {last, errc::value_too_large};
    return {first + length, errc{}};
}
}  // namespace std
#endif
