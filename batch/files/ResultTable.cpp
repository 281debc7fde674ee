/*
 * Turns the CSV text of result files back into rows, with errors that say which line and column
 * are wrong. Each line read is split into views of one shared line buffer, so a row lives only
 * until the next one is read. Column indexes are found by name in the header, which is why extra
 * columns do no harm. The identity check sits on top of the row reader and takes numbers through
 * the same strict parser, while the in-memory table copies each cell out and keeps its line number
 * for later messages.
 */
#include "batch/files/ResultTable.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <istream>
#include <set>
#include <sstream>

#include "batch/files/PointLimits.h"
#include "batch/files/ResultColumns.h"

namespace ising::batch::files {

namespace {

// Cuts at each comma and knows no quoting. There is always one cell more than there are commas:
// "a,,b" gives "a", "" and "b", "a," gives "a" and "", and an empty line gives one empty cell. The
// cells point into the text behind `line` and must not outlive it.
void splitCells(std::string_view line, std::vector<std::string_view>& cells) {
    cells.clear();
    for (std::size_t start = 0;;) {
        const auto comma = line.find(',', start);
        cells.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) return;
        start = comma + 1;
    }
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Takes the whole cell or nothing: "1.5x" stops before the end, and an empty cell or one with a
// leading blank does not parse at all. from_chars also reads "inf" and "nan", so finiteness is
// tested apart. It ignores the locale, so the decimal sign is a point everywhere.
double numberOf(std::string_view cell, std::size_t line, std::string_view column) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    if (error != std::errc() || end != cell.data() + cell.size() || !std::isfinite(value))
        throw ResultFileError("line " + std::to_string(line) + ", column '" + std::string(column) + "': '" +
                              std::string(cell) + "' is not a finite number");
    return value;
}

}  // namespace

ResultReader::ResultReader(std::istream& in) : in_(in) {
    if (!readLine()) throw ResultFileError("the file is empty");
    if (blank(line_)) {
        // Blank lines only make an empty file; a blank line before anything else
        // is no header.
        std::string first = line_;
        // Reads on only to tell the two messages apart: nothing but blanks means an empty file,
        // anything else a file without our header.
        while (readLine())
            if (!blank(line_)) break;
        if (blank(line_)) throw ResultFileError("the file is empty");
        // The blank first line is put back as the header, so the check for the identity columns
        // below refuses it.
        line_ = first;
    }
    splitCells(line_, cells_);
    // The names are copied, since the cells point into line_, which the next readLine()
    // overwrites.
    names_.assign(cells_.begin(), cells_.end());
    // A set drops repeats, so equal sizes mean that no name occurs twice; lookup by name would
    // otherwise silently take the first of the two.
    bool ours = std::set<std::string>(names_.begin(), names_.end()).size() == names_.size();
    for (std::size_t c = 0; c < IdentityColumnCount; ++c) ours = ours && has(ColumnNames[c]);
    if (!ours)
        throw ResultFileError(
            "not a result file of ising-batch: its first line is not a header naming the columns "
            "temperature, field, size, sweeps, blocks and algorithm");
}

// Replaces line_, which leaves the views in cells_ stale until splitCells() runs again. Every line
// read is counted, blank ones too, so that messages give the line an editor shows.
bool ResultReader::readLine() {
    if (!std::getline(in_, line_)) {
        // getline fails at the end of the file as well as on a read error; only bad() marks the
        // latter, which must not pass for a shorter file.
        if (in_.bad()) throw ResultFileError("reading stopped after line " + std::to_string(lineNumber_));
        return false;
    }
    ++lineNumber_;
    // Files with CRLF line ends would otherwise carry the '\r' in their last column's name and
    // cells.
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    return true;
}

bool ResultReader::has(std::string_view column) const {
    return std::find(names_.begin(), names_.end(), column) != names_.end();
}

std::size_t ResultReader::column(std::string_view column) const {
    const auto found = std::find(names_.begin(), names_.end(), column);
    if (found == names_.end()) throw ResultFileError("the column '" + std::string(column) + "' is missing");
    return static_cast<std::size_t>(found - names_.begin());
}

bool ResultReader::next() {
    do {
        if (!readLine()) return false;
    } while (line_.empty());
    splitCells(line_, cells_);
    // This check lets text(), number() and the table index a row by any header column without a
    // test of their own.
    if (cells_.size() != names_.size())
        throw ResultFileError("line " + std::to_string(lineNumber_) + " has " + std::to_string(cells_.size()) +
                              " cells where the header has " + std::to_string(names_.size()));
    return true;
}

double ResultReader::number(std::size_t column) const { return numberOf(cells_[column], lineNumber_, names_[column]); }

// Looks the names up once, so that of() reads each row by index. The indexes fit only readers with
// the same header.
IdentityColumns::IdentityColumns(const ResultReader& reader)
    : temperature_(reader.column(nameOf(Column::Temperature))),
      field_(reader.column(nameOf(Column::Field))),
      size_(reader.column(nameOf(Column::Size))),
      sweeps_(reader.column(nameOf(Column::Sweeps))),
      blocks_(reader.column(nameOf(Column::Blocks))),
      algorithm_(reader.column(nameOf(Column::Algorithm))),
      lattice_(reader.has(LatticeColumn.name) ? reader.column(LatticeColumn.name) : NoColumn) {}

RowIdentity IdentityColumns::of(const ResultReader& reader) const {
    // Only builds the error; the callers throw it. The first cell that fails, in the order of the
    // checks below, is the one named.
    const auto refused = [&](std::size_t column, const std::string& why) {
        return ResultFileError("line " + std::to_string(reader.line()) + ", column '" + reader.name(column) + "': '" +
                               std::string(reader.text(column)) + "' " + why);
    };
    const auto whole = [&](std::size_t column, std::int32_t least) {
        const double value = reader.number(column);
        // The range is tested before the cast, which would be undefined for a value beyond int32.
        // Since the cell is read as a double, "1e3" passes as 1000 while "2.5" fails against its
        // floor.
        if (!(value >= least && value <= INT32_MAX && value == std::floor(value)))
            throw refused(column, "is not a whole number from " + std::to_string(least) + " to " +
                                      std::to_string(INT32_MAX));
        return static_cast<std::int32_t>(value);
    };
    RowIdentity row;
    // The lattice and the algorithm come first because the sizes allowed depend on both.
    if (lattice_ != NoColumn) {
        const auto lattice = lattice::latticeNamed(reader.text(lattice_));
        if (!lattice || reader.text(lattice_).empty()) throw refused(lattice_, "is not a lattice of this program");
        row.lattice = *lattice;
    }
    // A view into the reader's current line: copy it to keep it past the next call of next().
    row.algorithm = reader.text(algorithm_);
    const auto sizes = sizesOf(row.algorithm, row.lattice);
    if (!sizes) throw refused(algorithm_, "is not an algorithm of this program");
    const double size = reader.number(size_);
    if (!sizes->holds(size)) throw refused(size_, "is not a lattice size of " + std::string(row.algorithm));
    row.size = static_cast<std::int32_t>(size);
    row.temperature = reader.number(temperature_);
    if (!usableTemperature(row.temperature)) throw refused(temperature_, "is not a temperature of a run (above 0)");
    row.field = reader.number(field_);
    if (!usableField(row.field)) throw refused(field_, "is not a field of a run");
    row.sweeps = whole(sweeps_, LeastSweeps);
    row.blocks = whole(blocks_, LeastBlocks);
    return row;
}

ResultTable::ResultTable(std::string_view text) {
    std::istringstream in{std::string(text)};
    ResultReader reader(in);
    for (std::size_t c = 0; c < reader.columns(); ++c) columns_.emplace(reader.name(c), c);
    while (reader.next()) {
        // The cells are copied into strings, as the reader's views end with its next row.
        std::vector<std::string> cells;
        for (std::size_t c = 0; c < reader.columns(); ++c) cells.emplace_back(reader.text(c));
        cells_.push_back(std::move(cells));
        lineNumbers_.push_back(reader.line());
    }
}

const std::string& ResultTable::text(std::size_t row, const std::string& column) const {
    const auto found = columns_.find(column);
    if (found == columns_.end()) throw ResultFileError("the column '" + column + "' is missing");
    // at() throws std::out_of_range, not ResultFileError, for a row past the last. The inner index
    // needs no check, since the reader took only rows as long as the header.
    return cells_.at(row)[found->second];
}

double ResultTable::number(std::size_t row, const std::string& column) const {
    return numberOf(text(row, column), lineNumbers_.at(row), column);
}

std::ifstream openResultFile(const std::string& path) {
    std::error_code error;
    // Some systems open a folder as a stream without complaint and fail only at the first read, so
    // it is refused beforehand. With the error code a missing path does not throw here but goes on
    // to the open below.
    if (std::filesystem::is_directory(path, error)) throw ResultFileError("'" + path + "' is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ResultFileError("cannot read '" + path + "': " + std::strerror(errno));
    return in;
}

}  // namespace ising::batch::files
