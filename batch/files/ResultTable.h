#pragma once
#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ising::batch::files {

// A result file that cannot be read back; what() says why (and where) without the
// file's name, which the caller adds.
class ResultFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The rows of a result file written as CSV by this program (or several such files
// merged), found by column name: columns may be added after today's, and columns
// not asked for are ignored.
class ResultTable {
public:
    // Throws ResultFileError for an empty text, a first line that is not our header
    // (it must name the columns temperature, field, size, sweeps, blocks and
    // algorithm, each once) or a row with another number of cells than the header.
    explicit ResultTable(std::string_view text);

    std::size_t rows() const { return cells_.size(); }
    bool has(const std::string& column) const { return columns_.count(column) > 0; }
    // The cell of `column` in `row` (0 is the first row after the header) as text,
    // and as a finite number; throws ResultFileError naming the column and the line.
    const std::string& text(std::size_t row, const std::string& column) const;
    double number(std::size_t row, const std::string& column) const;

private:
    std::map<std::string, std::size_t> columns_;
    std::vector<std::vector<std::string>> cells_;
    std::vector<std::size_t> lineNumbers_;
};

// The result file at `path`, read whole. Throws ResultFileError naming the file
// (a folder, a file that cannot be read, or one that is not a result file).
ResultTable readResultFile(const std::string& path);

}  // namespace ising::batch::files
