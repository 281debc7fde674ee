#include "batch/run/Report.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "batch/files/ResultColumns.h"
#include "core/Failure.h"
#include "core/NumberFormat.h"

namespace ising::batch::run {

namespace {

using files::Column;

// The cells of one row, in the order of the result columns, reals written by
// `real`. A result that is not a finite number fails, naming its column.
std::vector<std::string> rowCells(const RunOptions& options, std::size_t index, const PointParameters& point,
                                  const analysis::PointSummary& result, const std::function<std::string(double)>& real) {
    std::vector<std::string> cells(files::ColumnCount);
    const auto set = [&](Column column, std::string text) { cells[static_cast<std::size_t>(column)] = std::move(text); };
    const auto setReal = [&](Column column, double value) {
        if (!std::isfinite(value))
            throw Failure(std::string(files::nameOf(column)) + " is " + plainRealFormat(value) + ", which no row may hold");
        set(column, real(value));
    };
    const auto setEstimate = [&](Column value, const analysis::Estimate& estimate) {
        setReal(value, estimate.value);
        setReal(static_cast<Column>(static_cast<std::size_t>(value) + 1), estimate.error);  // its _err column
    };
    setReal(Column::Temperature, point.temperature);
    setReal(Column::Field, point.field);
    set(Column::Size, std::to_string(options.run.size));
    set(Column::Sweeps, std::to_string(options.run.sweeps));
    set(Column::Blocks, std::to_string(options.run.blocks));
    set(Column::Algorithm, algorithmName(options.run.algorithm));
    setReal(Column::Acceptance, result.acceptance.value);
    setEstimate(Column::Energy, result.e);
    setEstimate(Column::EnergySquared, result.e2);
    setEstimate(Column::Magnetisation, result.m);
    setEstimate(Column::MagnetisationSquared, result.m2);
    setEstimate(Column::AbsMagnetisation, result.absM);
    setEstimate(Column::SpecificHeat, result.c);
    setEstimate(Column::Susceptibility, result.chi);
    setEstimate(Column::FourthMoment, result.m4);
    setEstimate(Column::Binder, result.binder);
    setReal(Column::TauEnergy, result.tau.energy);
    setReal(Column::TauAbsMagnetisation, result.tau.absMagnetisation);
    set(Column::Point, std::to_string(index));
    return cells;
}

std::string displayReal(double value) { return displayFormat(value); }
std::string plainReal(double value) { return plainRealFormat(value); }

}  // namespace

std::optional<std::string> blockLengthWarning(const RunSettings& settings, const PointParameters& point,
                                              const analysis::PointSummary& result) {
    const bool energyLonger = result.tau.energy >= result.tau.absMagnetisation;
    const double tau = energyLonger ? result.tau.energy : result.tau.absMagnetisation;
    if (static_cast<double>(settings.sweeps) >= MinBlockInTaus * tau) return std::nullopt;
    return "warning: " + pointName(point) + ": blocks of " + std::to_string(settings.sweeps) +
           " sweeps are shorter than " + formatGeneral(MinBlockInTaus, 3) + " autocorrelation times (" +
           (energyLonger ? "tau_e" : "tau_abs_m") + " = " + displayFormat(tau) +
           " sweeps), so the standard errors may be too small; use longer blocks (--sweeps)";
}

Report::Report(const RunOptions& options) : options_(options) {
    if (options.format != OutputFormat::Table) return;
    // The widest row this run can have: every real in the display format's widest
    // form and the highest point index.
    const auto widestReal = [](double) { return displayFormat(-1.111e-300); };
    const std::size_t highest = options.points.size() > 0 ? options.points.size() - 1 : 0;
    const auto cells = rowCells(options, highest, options.points[0], analysis::PointSummary{}, widestReal);
    for (std::size_t c = 0; c < cells.size(); ++c) widths_.push_back(std::max(cells[c].size(), files::ColumnNames[c].size()));
}

std::string Report::line(const std::vector<std::string>& cells) const {
    std::string text;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        if (options_.format == OutputFormat::Csv) {
            text += (c ? "," : "") + cells[c];
        } else {
            if (c) text += "  ";
            text += std::string(widths_[c] - std::min(widths_[c], cells[c].size()), ' ') + cells[c];
        }
    }
    return text + "\n";
}

std::string Report::header() const {
    return line(std::vector<std::string>(files::ColumnNames.begin(), files::ColumnNames.end()));
}

std::string Report::row(std::size_t index, const PointParameters& point, const analysis::PointSummary& result) const {
    return line(rowCells(options_, index, point, result,
                         options_.format == OutputFormat::Csv ? plainReal : displayReal));
}

}  // namespace ising::batch::run
