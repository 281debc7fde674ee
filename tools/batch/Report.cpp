#include "tools/batch/Report.h"

#include <algorithm>
#include <functional>

#include "core/NumberFormat.h"

namespace ising::batch {

namespace {

const std::vector<std::string>& columnNames() {
    static const std::vector<std::string> names = {
        "temperature", "field", "size",  "sweeps", "blocks", "algorithm", "acceptance",
        "e",           "e_err", "e2",    "e2_err", "m",      "m_err",     "m2",
        "m2_err",      "abs_m", "abs_m_err", "c",  "c_err",  "chi",       "chi_err",
        "m4",          "m4_err", "binder", "binder_err", "tau_e", "tau_abs_m"};
    return names;
}

// The cells of one row, reals written by `real`.
std::vector<std::string> rowCells(const BatchOptions& options, const PointParameters& point,
                                  const PointSummary& result, const std::function<std::string(double)>& real) {
    std::vector<std::string> cells = {real(point.temperature), real(point.field),       std::to_string(options.run.size),
                                      std::to_string(options.run.sweeps), std::to_string(options.run.blocks),
                                      algorithmName(options.run.algorithm), real(result.acceptance.value)};
    for (const Estimate* estimate :
         {&result.e, &result.e2, &result.m, &result.m2, &result.absM, &result.c, &result.chi, &result.m4,
          &result.binder}) {
        cells.push_back(real(estimate->value));
        cells.push_back(real(estimate->error));
    }
    cells.push_back(real(result.tau.energy));
    cells.push_back(real(result.tau.absMagnetisation));
    return cells;
}

}  // namespace

std::string csvHeader() {
    std::string header;
    for (const std::string& name : columnNames()) header += (header.empty() ? "" : ",") + name;
    return header;
}

std::optional<std::string> blockLengthWarning(const RunSettings& settings, const PointParameters& point,
                                              const PointSummary& result) {
    const bool energyLonger = result.tau.energy >= result.tau.absMagnetisation;
    const double tau = energyLonger ? result.tau.energy : result.tau.absMagnetisation;
    if (static_cast<double>(settings.sweeps) >= MinBlockInTaus * tau) return std::nullopt;
    return "warning: " + pointName(point) + ": blocks of " + std::to_string(settings.sweeps) +
           " sweeps are shorter than " + formatGeneral(MinBlockInTaus, 3) + " autocorrelation times (" +
           (energyLonger ? "tau_e" : "tau_abs_m") + " = " + displayFormat(tau) +
           " sweeps), so the standard errors may be too small; use longer blocks (--sweeps)";
}

std::string formatCsv(const BatchOptions& options, const std::vector<PointSummary>& results) {
    std::string text = csvHeader() + "\n";
    const auto real = [](double v) { return plainRealFormat(v); };
    for (std::size_t k = 0; k < results.size(); ++k) {
        const auto cells = rowCells(options, options.points[k], results[k], real);
        for (std::size_t c = 0; c < cells.size(); ++c) text += (c ? "," : "") + cells[c];
        text += "\n";
    }
    return text;
}

std::string formatTable(const BatchOptions& options, const std::vector<PointSummary>& results) {
    std::vector<std::vector<std::string>> rows = {columnNames()};
    const auto real = [](double v) { return displayFormat(v); };
    for (std::size_t k = 0; k < results.size(); ++k) rows.push_back(rowCells(options, options.points[k], results[k], real));
    std::vector<std::size_t> widths(columnNames().size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c) line += "  ";
            line += std::string(widths[c] - row[c].size(), ' ') + row[c];
        }
        text += line + "\n";
    }
    return text;
}

}  // namespace ising::batch
