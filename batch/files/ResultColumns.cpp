#include "batch/files/ResultColumns.h"

namespace ising::batch::files {

std::string csvHeader() {
    std::string header;
    for (const std::string_view name : ColumnNames) {
        if (!header.empty()) header += ',';
        header += name;
    }
    return header;
}

std::optional<std::size_t> pointIndexOf(std::string_view line) {
    // Indices below MaxPoints have at most 7 digits, without a leading 0.
    constexpr std::size_t mostDigits = 7;
    const auto separator = line.find_last_of(", ");
    const std::string_view digits = separator == std::string_view::npos ? line : line.substr(separator + 1);
    if (digits.empty() || digits.size() > mostDigits || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    std::size_t index = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') return std::nullopt;
        index = index * 10 + static_cast<std::size_t>(digit - '0');
    }
    if (index >= MaxPoints) return std::nullopt;
    return index;
}

}  // namespace ising::batch::files
