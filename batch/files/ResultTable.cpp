#include "batch/files/ResultTable.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "batch/files/ResultColumns.h"

namespace ising::batch::files {

namespace {

std::vector<std::string> cellsOf(std::string_view line) {
    std::vector<std::string> cells;
    for (std::size_t start = 0;;) {
        const auto comma = line.find(',', start);
        cells.emplace_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) return cells;
        start = comma + 1;
    }
}

}  // namespace

ResultTable::ResultTable(std::string_view text) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) throw ResultFileError("the file is empty");
    std::size_t lineNumber = 0;
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (lineNumber == 1) {
            const auto names = cellsOf(line);
            for (std::size_t c = 0; c < names.size(); ++c) columns_.emplace(names[c], c);
            bool ours = columns_.size() == names.size();
            for (std::size_t c = 0; c < IdentityColumnCount; ++c) ours = ours && has(std::string(ColumnNames[c]));
            if (!ours)
                throw ResultFileError(
                    "not a result file of ising-batch: its first line is not a header naming the columns "
                    "temperature, field, size, sweeps, blocks and algorithm");
            continue;
        }
        if (line.empty()) continue;
        auto cells = cellsOf(line);
        if (cells.size() != columns_.size())
            throw ResultFileError("line " + std::to_string(lineNumber) + " has " + std::to_string(cells.size()) +
                                  " cells where the header has " + std::to_string(columns_.size()));
        cells_.push_back(std::move(cells));
        lineNumbers_.push_back(lineNumber);
    }
}

const std::string& ResultTable::text(std::size_t row, const std::string& column) const {
    const auto found = columns_.find(column);
    if (found == columns_.end()) throw ResultFileError("the column '" + column + "' is missing");
    return cells_.at(row)[found->second];
}

double ResultTable::number(std::size_t row, const std::string& column) const {
    const std::string& cell = text(row, column);
    double value = 0.0;
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    if (error != std::errc() || end != cell.data() + cell.size() || !std::isfinite(value))
        throw ResultFileError("line " + std::to_string(lineNumbers_.at(row)) + ", column '" + column + "': '" + cell +
                              "' is not a finite number");
    return value;
}

ResultTable readResultFile(const std::string& path) {
    if (std::filesystem::is_directory(path)) throw ResultFileError("'" + path + "' is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ResultFileError("cannot read '" + path + "': " + std::strerror(errno));
    std::ostringstream text;
    if (in.peek() != std::ifstream::traits_type::eof()) text << in.rdbuf();
    if (in.bad()) throw ResultFileError("cannot read '" + path + "'");
    try {
        return ResultTable(text.str());
    } catch (const ResultFileError& failure) {
        throw ResultFileError("'" + path + "': " + failure.what());
    }
}

}  // namespace ising::batch::files
