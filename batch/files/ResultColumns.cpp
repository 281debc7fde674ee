/*
 * Builds the CSV header from ColumnNames and finds a row's point index by counting cells up to
 * Column::Point, without parsing the other cells.
 */
#include "batch/files/ResultColumns.h"

#include <algorithm>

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
    // A single comma makes the line CSV, where empty cells count; otherwise a run of blanks
    // separates two cells.
    const bool csv = line.find(',') != std::string_view::npos;
    std::string_view digits;
    std::size_t position = 0;
    for (std::size_t cell = 0; cell <= static_cast<std::size_t>(Column::Point); ++cell) {
        if (!csv) position = std::min(line.find_first_not_of(' ', position), line.size());
        const std::size_t end = std::min(line.find(csv ? ',' : ' ', position), line.size());
        digits = line.substr(position, end - position);
        // The line ends before the point's cell, as in a row cut short.
        if (end == line.size() && cell < static_cast<std::size_t>(Column::Point)) return std::nullopt;
        position = end + 1;
    }
    if (digits.empty() || digits.size() > mostDigits || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    std::size_t index = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') return std::nullopt;
        index = index * 10 + static_cast<std::size_t>(digit - '0');
    }
    // "1000000" passes the digit checks and is refused here; 999999 is the largest index accepted.
    if (index >= MaxPoints) return std::nullopt;
    return index;
}

}  // namespace ising::batch::files
