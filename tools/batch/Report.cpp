/*
 * Turns point results into lines of text, as CSV or as an aligned table, and reads the point index
 * back out of such a line. Header and rows share one column order and one joining routine, so they
 * differ only in their cells. Table widths are settled at construction, before any result exists,
 * which lets rows be written as they finish. The point index closes each row, and the reading side
 * depends on that.
 */
#include "tools/batch/Report.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/Failure.h"
#include "core/NumberFormat.h"

namespace ising::batch {

namespace {

// The order must match the order in which rowCells adds its cells, since widths, the header and
// failure messages pair the two by position. "point" has to stay last because pointIndexOf looks
// only at the last cell.
const std::vector<std::string>& columnNames() {
    static const std::vector<std::string> names = {
        "temperature", "field", "size",  "sweeps", "blocks", "algorithm", "acceptance",
        "e",           "e_err", "e2",    "e2_err", "m",      "m_err",     "m2",
        "m2_err",      "abs_m", "abs_m_err", "c",  "c_err",  "chi",       "chi_err",
        "m4",          "m4_err", "binder", "binder_err", "tau_e", "tau_abs_m", "point"};
    return names;
}

// The cells of one row, reals written by `real`. A result that is not a finite
// number fails, naming its column.
std::vector<std::string> rowCells(const BatchOptions& options, std::size_t index, const PointParameters& point,
                                  const PointSummary& result, const std::function<std::string(double)>& real) {
    std::vector<std::string> cells;
    const auto add = [&](double value) {
        // The number of cells added so far is the position of the one being added, so it picks the
        // right name: with 7 cells in place, a bad value is reported as "e".
        if (!std::isfinite(value))
            throw Failure(columnNames()[cells.size()] + " is " + plainRealFormat(value) +
                          ", which no row may hold");
        cells.push_back(real(value));
    };
    add(point.temperature);
    add(point.field);
    cells.push_back(std::to_string(options.run.size));
    cells.push_back(std::to_string(options.run.sweeps));
    cells.push_back(std::to_string(options.run.blocks));
    cells.push_back(algorithmName(options.run.algorithm));
    add(result.acceptance.value);
    for (const Estimate* estimate :
         {&result.e, &result.e2, &result.m, &result.m2, &result.absM, &result.c, &result.chi, &result.m4,
          &result.binder}) {
        add(estimate->value);
        add(estimate->error);
    }
    add(result.tau.energy);
    add(result.tau.absMagnetisation);
    cells.push_back(std::to_string(index));
    return cells;
}

std::string displayReal(double value) { return displayFormat(value); }
std::string plainReal(double value) { return plainRealFormat(value); }

}  // namespace

std::string csvHeader() {
    std::string header;
    for (const std::string& name : columnNames()) header += (header.empty() ? "" : ",") + name;
    return header;
}

std::optional<std::string> blockLengthWarning(const RunSettings& settings, const PointParameters& point,
                                              const PointSummary& result) {
    // The longer of the two times decides, and a tie is reported as tau_e. With 1000 sweeps a time
    // of 50 still passes (20 * 50 = 1000), while 60 needs 1200 and gives the warning.
    const bool energyLonger = result.tau.energy >= result.tau.absMagnetisation;
    const double tau = energyLonger ? result.tau.energy : result.tau.absMagnetisation;
    if (static_cast<double>(settings.sweeps) >= MinBlockInTaus * tau) return std::nullopt;
    return "warning: " + pointName(point) + ": blocks of " + std::to_string(settings.sweeps) +
           " sweeps are shorter than " + formatGeneral(MinBlockInTaus, 3) + " autocorrelation times (" +
           (energyLonger ? "tau_e" : "tau_abs_m") + " = " + displayFormat(tau) +
           " sweeps), so the standard errors may be too small; use longer blocks (--sweeps)";
}

Report::Report(const BatchOptions& options) : options_(options) {
    // CSV rows are not padded, so widths_ stays empty for them and line() must not read it in that
    // format.
    if (options.format != OutputFormat::Table) return;
    // The widest row this run can have: every real in the display format's widest
    // form and the highest point index.
    const auto widestReal = [](double) { return displayFormat(-1.111e-300); };
    const std::size_t highest = options.points.size() > 0 ? options.points.size() - 1 : 0;
    // widestReal ignores its argument, so the point and the blank summary used here do not affect
    // the widths. The size, sweeps, blocks and algorithm cells are the same in all rows of a run.
    const auto cells = rowCells(options, highest, options.points[0], PointSummary{}, widestReal);
    for (std::size_t c = 0; c < cells.size(); ++c) widths_.push_back(std::max(cells[c].size(), columnNames()[c].size()));
}

std::string Report::line(const std::vector<std::string>& cells) const {
    std::string text;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        if (options_.format == OutputFormat::Csv) {
            text += (c ? "," : "") + cells[c];
        } else {
            if (c) text += "  ";
            // Right-aligns the cell: 5 characters in a column of 8 get 3 spaces. The min keeps the
            // unsigned subtraction from wrapping when a cell is wider than its column; such a cell
            // is written whole, without padding.
            text += std::string(widths_[c] - std::min(widths_[c], cells[c].size()), ' ') + cells[c];
        }
    }
    return text + "\n";
}

std::string Report::header() const { return line(columnNames()); }

std::string Report::row(std::size_t index, const PointParameters& point, const PointSummary& result) const {
    return line(rowCells(options_, index, point, result,
                         options_.format == OutputFormat::Csv ? plainReal : displayReal));
}

std::optional<std::size_t> Report::pointIndexOf(std::string_view line) {
    // Either separator ends the search, so rows of both formats can be read. The line must come
    // without its line end, which would fail the digit test.
    const auto separator = line.find_last_of(", ");
    const std::string_view digits = separator == std::string_view::npos ? line : line.substr(separator + 1);
    // Leading zeros are refused because row() writes none: "12" is read as 12, "012" is not an
    // index. The limit of 7 digits keeps the sum below from overflowing.
    if (digits.empty() || digits.size() > 7 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    std::size_t index = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') return std::nullopt;
        index = index * 10 + static_cast<std::size_t>(digit - '0');
    }
    if (index >= MaxPoints) return std::nullopt;
    return index;
}

}  // namespace ising::batch
