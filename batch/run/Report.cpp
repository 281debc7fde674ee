/*
 * Turns point results into output lines, and writes the warnings and the summary shown around
 * them. A row takes two steps: rowCells places the texts by column, then Report::line joins them
 * with commas or pads them to the table's widths. The constructor works those widths out
 * beforehand by passing a made-up result through the same rowCells, so that a row can be written
 * without knowing the others. Report holds a reference to its RunOptions, which must outlive it.
 * The warning functions and runSummary keep no state: they return text, or nothing when there is
 * no reason to warn.
 */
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
    // Cells are placed by their column's number, so the order of the calls below does not matter;
    // a column that is not set would stay an empty text.
    std::vector<std::string> cells(files::ColumnCount);
    const auto set = [&](Column column, std::string text) { cells[static_cast<std::size_t>(column)] = std::move(text); };
    // The check comes before the formatting, so a nan or an infinity throws while the cells are
    // still being gathered and no part of its row reaches the caller.
    const auto setReal = [&](Column column, double value) {
        if (!std::isfinite(value))
            throw Failure(std::string(files::nameOf(column)) + " is " + plainRealFormat(value) + ", which no row may hold");
        set(column, real(value));
    };
    // Relies on the error's column following its value's directly in Column. A column put between
    // the two would receive the error instead, with nothing to report it.
    const auto setEstimate = [&](Column value, const analysis::Estimate& estimate) {
        setReal(value, estimate.value);
        setReal(static_cast<Column>(static_cast<std::size_t>(value) + 1), estimate.error);  // its _err column
    };
    // Set for a table too, although its texts replace these at once: the check for a finite number
    // then holds in both formats.
    setReal(Column::Temperature, point.temperature);
    setReal(Column::Field, point.field);
    // A table shows T and H as given (up to 15 digits), so that close points differ.
    if (options.format == OutputFormat::Table) {
        set(Column::Temperature, point.temperatureText);
        set(Column::Field, point.fieldText);
    }
    set(Column::Size, std::to_string(point.size));
    // Sweeps and blocks may depend on the lattice size, so they are read from the settings for
    // this point's size and not from the run's.
    const RunSettings own = options.run.forSize(point.size);
    set(Column::Sweeps, std::to_string(own.sweeps));
    // What the point ran (a target error decides it); a point not run yet (the
    // table's widths) shows the run's.
    set(Column::Blocks, std::to_string(result.blocks > 0 ? result.blocks : own.blocks));
    set(Column::Algorithm, algorithmName(options.run.algorithm));
    // Acceptance goes out without its error: setEstimate here would also write into the column
    // that follows it.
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
    // The times are written whether or not they could be estimated; the flags for that are read by
    // blockLengthWarning. They must be finite in either case, or the row fails.
    setReal(Column::TauEnergy, result.tau.energy);
    setReal(Column::TauAbsMagnetisation, result.tau.absMagnetisation);
    set(Column::Point, std::to_string(index));
    setEstimate(Column::CorrelationLength, result.xi);
    setEstimate(Column::BinderDerivative, result.dBinderDBeta);
    setEstimate(Column::AbsMagnetisationDerivative, result.dAbsMDBeta);
    set(Column::Converged, std::string(analysis::verdictName(result.convergence.verdict)));
    // The lattice's column after all others, left out on the square lattice so that
    // its files stay as they were.
    if (options.run.lattice != lattice::DefaultLattice) cells.emplace_back(lattice::latticeName(options.run.lattice));
    // The count is ColumnCount, plus one off the square lattice. headerCells adds its name under
    // the same condition, and the two must stay in step.
    return cells;
}

// Two functions of one signature, so that row can choose between them in a single conditional
// expression.
std::string displayReal(double value) { return displayFormat(value); }
std::string plainReal(double value) { return plainRealFormat(value); }

}  // namespace

// Asks first whether both correlation times could be estimated at all, and compares the block
// length with them only if they could. Example: a longer time of 60 sweeps asks for blocks of 20 ×
// 60 = 1200, so blocks of 1000 sweeps bring a warning and blocks of exactly 1200 do not.
std::optional<std::string> blockLengthWarning(const RunSettings& settings, std::size_t index,
                                              const PointParameters& point, const analysis::PointSummary& result) {
    const auto& times = result.tau;
    if (!times.energyEstimated || !times.absMagnetisationEstimated) {
        const std::string which = !times.energyEstimated && !times.absMagnetisationEstimated ? "tau_e and tau_abs_m"
                                  : !times.energyEstimated                                   ? "tau_e"
                                                                                             : "tau_abs_m";
        // The cast widens the first factor, so the product is taken in 64 bits: 1000000 sweeps ×
        // 5000 blocks is 5000000000, more than 32 bits hold. A result without blocks counts with
        // the blocks of the settings.
        const std::int64_t measured =
            static_cast<std::int64_t>(settings.sweeps) * (result.blocks > 0 ? result.blocks : settings.blocks);
        return "warning: " + pointName(index, point) + ": " + which + " cannot be estimated from " +
               std::to_string(measured) +
               " measured sweeps (too few against their correlations), so the standard errors may be too small; "
               "use more or longer blocks (--blocks, --sweeps)";
    }
    // The longer time decides, since blocks long enough for it are long enough for the other; on a
    // tie the text names tau_e.
    const bool energyLonger = result.tau.energy >= result.tau.absMagnetisation;
    const double tau = energyLonger ? result.tau.energy : result.tau.absMagnetisation;
    if (static_cast<double>(settings.sweeps) >= MinBlockInTaus * tau) return std::nullopt;
    return "warning: " + pointName(index, point) + ": blocks of " + std::to_string(settings.sweeps) +
           " sweeps are shorter than " + formatGeneral(MinBlockInTaus, 3) + " autocorrelation times (" +
           (energyLonger ? "tau_e" : "tau_abs_m") + " = " + displayFormat(tau) +
           " sweeps), so the standard errors may be too small; use longer blocks (--sweeps)";
}

// The moment, the half means, t and p are read once the verdict is known to be Drifted; the moment
// serves as an index into DriftMomentNames. The limit is printed as an undivided quotient, the
// rate over the number compared, so with 4 compared it ends in "/4".
std::optional<std::string> convergenceWarning(std::size_t index, const PointParameters& point,
                                              const analysis::PointSummary& result) {
    const analysis::Convergence& verdict = result.convergence;
    if (verdict.verdict != analysis::Convergence::Verdict::Drifted) return std::nullopt;
    return "warning: " + pointName(index, point) + ": its measured blocks drift: " +
           std::string(analysis::DriftMomentNames[static_cast<std::size_t>(verdict.moment)]) + " is " +
           displayFormat(verdict.firstHalf) + " over the first half of its " + std::to_string(result.blocks) +
           " blocks and " + displayFormat(verdict.secondHalf) + " over the second (t = " +
           displayFormat(verdict.t) + ", p = " + displayFormat(verdict.p) + ", below " +
           formatGeneral(analysis::FamilyWiseRate, 3) + "/" + std::to_string(verdict.compared) +
           "), so it was not yet in equilibrium; discard more blocks (--discard) or run longer (--blocks)";
}

// The target is tested first because the text below reads its cap and its wording. A wantedBlocks
// of 0 means that there is nothing to report.
std::optional<std::string> targetCapWarning(const RunSettings& settings, std::size_t index,
                                            const PointParameters& point, const analysis::PointSummary& result) {
    if (!settings.target || result.wantedBlocks == 0) return std::nullopt;
    return "warning: " + pointName(index, point) + ": --max-sweeps " + std::to_string(settings.target->maxSweeps) +
           " stopped it at " + std::to_string(result.blocks) + " blocks of " + std::to_string(settings.sweeps) +
           " sweeps, short of the " + std::to_string(result.wantedBlocks) + " blocks that --target-error " +
           settings.target->text + " needs, so its error is above the target";
}

namespace {

// Adds a plain "s" for any count but one: "1 size", "4 sizes", "0 sizes".
std::string counted(std::size_t count, const std::string& what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// "A" or "A to B" of a list's values at the first size.
std::string valueRange(const ValueList& values, std::int32_t size) {
    // Takes the ends of the list as given, not its smallest and largest values, and compares them
    // as texts. The list must hold at least one value, because size() - 1 is unsigned.
    const std::string first = values.at(0, size).first, last = values.at(values.size() - 1, size).first;
    return first == last ? first : first + " to " + last;
}

}  // namespace

std::string runSummary(const RunOptions& options, std::uint64_t runSeed) {
    const PointGrid& grid = options.points;
    const auto& sizes = grid.sizes();
    std::string text = "ising-batch: " + counted(sizes.size(), "size") + " x " +
                       counted(grid.temperatures().size(), "temperature") + " x " +
                       counted(grid.fields().size(), "field") + " = " + counted(grid.size(), "point");
    // The product before this counts the whole grid; a shard adds how many of those points are its
    // own.
    if (options.shard)
        text += " (shard " + options.shard->text() + ": " + std::to_string(options.shard->pointsOf(grid.size())) + ")";
    text += "; L = ";
    if (sizes.size() <= 6)
        for (std::size_t k = 0; k < sizes.size(); ++k) text += (k ? ", " : "") + std::to_string(sizes[k]);
    else
        text += std::to_string(sizes.front()) + " to " + std::to_string(sizes.back());
    text += "; T = " + valueRange(grid.temperatures(), sizes.front());
    // A list that depends on the size was shown with its values at the first size, so the text
    // says which size that is.
    if (grid.temperatures().dependsOnSize()) text += " at L = " + std::to_string(sizes.front());
    text += "; H = " + valueRange(grid.fields(), sizes.front());
    if (options.run.lattice != lattice::DefaultLattice)
        text += "; " + std::string(lattice::latticeName(options.run.lattice)) + " lattice";
    text += "; " + std::string(algorithmName(options.run.algorithm)) + ", ";
    if (!options.run.lengthsBySize()) {
        text += counted(static_cast<std::size_t>(options.run.blocks), "block") + " of " +
                counted(static_cast<std::size_t>(options.run.sweeps), "sweep") + " after " +
                std::to_string(options.run.discard) + " discarded";
    } else {
        // "B blocks of K sweeps after D discarded" with each a range over the sizes.
        const auto range = [&](std::int32_t RunSettings::*length) {
            // Starts low at the largest value so that the first size replaces it. High starts at
            // 0, which is right for lengths that are not negative. With sweeps of 1000 at one size
            // and 4000 at another the text is "1000 to 4000"; equal lengths give a single number.
            std::int32_t low = INT32_MAX, high = 0;
            for (const std::int32_t size : sizes) {
                const std::int32_t value = options.run.forSize(size).*length;
                low = std::min(low, value);
                high = std::max(high, value);
            }
            return low == high ? std::to_string(low) : std::to_string(low) + " to " + std::to_string(high);
        };
        text += range(&RunSettings::blocks) + " blocks of " + range(&RunSettings::sweeps) + " sweeps after " +
                range(&RunSettings::discard) + " discarded (by size)";
    }
    if (const auto& target = options.run.target)
        text += ", then the blocks that --target-error " + target->text + " needs (at most " +
                std::to_string(target->maxSweeps) + " measured sweeps)";
    // The seed is shown even when the clock chose it, so that it can be read off the run.
    text += "; seed " + std::to_string(runSeed) +
            (options.seed ? "" : " (from the clock)") + "\n";
    return text;
}

Report::Report(const RunOptions& options) : options_(options) {
    // CSV needs no widths: widths_ stays empty, and line does not read it in that format.
    if (options.format != OutputFormat::Table) return;
    // The widest row this run can have: every real in the display format's widest
    // form and the highest point index.
    const auto widestReal = [](double) { return displayFormat(-1.111e-300); };
    const std::size_t highest = options.points.size() > 0 ? options.points.size() - 1 : 0;
    // The empty summary's values pass the finite check like a real result's, then widestReal
    // ignores them and gives its fixed text, so its defaults must be finite.
    const auto cells = rowCells(options, highest, options.points[0], analysis::PointSummary{}, widestReal);
    const std::vector<std::string> names = headerCells();
    for (std::size_t c = 0; c < cells.size(); ++c) widths_.push_back(std::max(cells[c].size(), names[c].size()));
    // T, H and L as the points have them.
    const PointGrid& grid = options.points;
    const auto widen = [&](Column column, std::size_t width) {
        std::size_t& kept = widths_[static_cast<std::size_t>(column)];
        kept = std::max(kept, width);
    };
    for (const std::int32_t size : grid.sizes()) {
        widen(Column::Size, std::to_string(size).size());
        for (std::size_t k = 0; k < grid.temperatures().size(); ++k)
            widen(Column::Temperature, grid.temperatures().at(k, size).first.size());
        for (std::size_t k = 0; k < grid.fields().size(); ++k)
            widen(Column::Field, grid.fields().at(k, size).first.size());
        if (!grid.temperatures().dependsOnSize() && !grid.fields().dependsOnSize()) break;
    }
}

// CSV cells are joined without quoting, so a cell must not hold a comma.
std::string Report::line(const std::vector<std::string>& cells) const {
    std::string text;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        if (options_.format == OutputFormat::Csv) {
            text += (c ? "," : "") + cells[c];
        } else {
            if (c) text += "  ";
            // Right-aligns the cell: a width of 6 and "2.2" give three spaces. The min keeps the
            // unsigned difference from wrapping for a cell wider than its column, which then gets
            // no padding.
            text += std::string(widths_[c] - std::min(widths_[c], cells[c].size()), ' ') + cells[c];
        }
    }
    return text + "\n";
}

std::vector<std::string> Report::headerCells() const {
    std::vector<std::string> names(files::ColumnNames.begin(), files::ColumnNames.end());
    if (options_.run.lattice != lattice::DefaultLattice) names.emplace_back(files::LatticeColumn.name);
    return names;
}

// Goes through line as the rows do, so it shares their widths. openOutput compares the first line
// of a kept file with this exact text, so a change here makes older partial files fail to resume.
std::string Report::header() const { return line(headerCells()); }

std::string Report::row(std::size_t index, const PointParameters& point, const analysis::PointSummary& result) const {
    return line(rowCells(options_, index, point, result,
                         options_.format == OutputFormat::Csv ? plainReal : displayReal));
}

}  // namespace ising::batch::run
