#pragma once
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "batch/simulation/lattice/Lattices.h"

namespace ising::batch::files {

// A result file that cannot be read back; what() says why (and where) without the
// file's name, which the caller adds.
class ResultFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a result file written as CSV by this program (or several such files
// merged) one row at a time, keeping only the current line: a million rows read
// in the memory of one. Cells are found by column index, the index by name:
// columns may be added after today's, and columns not asked for are never parsed.
class ResultReader {
public:
    // Reads the header. Throws ResultFileError for a file of blanks only or a first
    // line that is not our header (it must name the columns temperature, field,
    // size, sweeps, blocks and algorithm, each once).
    explicit ResultReader(std::istream& in);

    bool has(std::string_view column) const;
    // The index of `column`; throws ResultFileError when the header lacks it.
    std::size_t column(std::string_view column) const;
    std::size_t columns() const { return names_.size(); }
    const std::string& name(std::size_t column) const { return names_[column]; }

    // Moves to the next row, skipping blank lines; false at the end of the file.
    // Throws ResultFileError for a row with another number of cells than the
    // header, and when the stream fails before its end.
    bool next();
    // A cell of the current row, as text and as a finite number; number() throws
    // ResultFileError naming the line and the column.
    std::string_view text(std::size_t column) const { return cells_[column]; }
    double number(std::size_t column) const;
    // The current row's line in the file, from 1 for the header.
    std::size_t line() const { return lineNumber_; }

private:
    bool readLine();

    std::istream& in_;
    std::vector<std::string> names_;
    std::string line_;
    std::vector<std::string_view> cells_;
    std::size_t lineNumber_ = 0;
};

// What a row says of its point (the identity columns), checked against what a run
// can have: a temperature above 0 (files::usableTemperature), a finite field, an
// algorithm of this program with a size it runs at, whole sweeps and blocks in the
// run's ranges. Every reader of result rows takes them through here.
struct RowIdentity {
    double temperature = 0.0, field = 0.0;
    std::int32_t size = 0, sweeps = 0, blocks = 0;
    std::string_view algorithm;  // a cell of the current row
    lattice::LatticeKind lattice = lattice::DefaultLattice;  // square in a file without the column
};

class IdentityColumns {
public:
    explicit IdentityColumns(const ResultReader& reader);
    // The current row's identity; throws ResultFileError naming the line and the
    // column of the first cell no run writes.
    RowIdentity of(const ResultReader& reader) const;

private:
    static constexpr std::size_t NoColumn = static_cast<std::size_t>(-1);
    std::size_t temperature_, field_, size_, sweeps_, blocks_, algorithm_;
    std::size_t lattice_;  // NoColumn when the file has none
};

// A whole result file in memory, its cells as text: for small files and tests.
class ResultTable {
public:
    // Throws ResultFileError as ResultReader does, for the header and every row.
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

// The result file at `path` opened for a ResultReader. Throws ResultFileError
// naming the file when it is a folder or cannot be read.
std::ifstream openResultFile(const std::string& path);

}  // namespace ising::batch::files
