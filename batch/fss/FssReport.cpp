/*
 * Turns a finished analysis into two texts: a CSV with plain reals for programs and a table
 * rounded to the errors for reading. Both only read the result and return a string, so writing it
 * out is left to the caller. The table grows section by section in one stream: each section
 * collects rows of text cells, the column heads first, and one helper pads them into columns.
 * Estimates are set against reference values looked up by lattice and by the quantity's name,
 * which makes that name a key and not just a label.
 */
#include "batch/fss/FssReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>

#include "batch/analysis/ExactSolutions.h"
#include "core/NumberFormat.h"

namespace ising::batch::fss {

namespace {

// The sizes separated by blanks, those in `marked` with a * (extrapolated values).
std::string sizesText(const std::vector<std::int32_t>& sizes, const std::vector<std::int32_t>& marked = {}) {
    std::string text;
    for (const std::int32_t size : sizes) {
        // Blanks and not commas, so that the list stays a single field in the CSV. Sizes 16, 32,
        // 64 with 64 marked give "16 32 64*".
        if (!text.empty()) text += ' ';
        text += std::to_string(size) + (std::ranges::find(marked, size) != marked.end() ? "*" : "");
    }
    return text;
}

// Decimals that show an error to two significant digits (none for errors >= 10):
// 0.00998 as 0.010, not 0.0100.
int decimalsFor(double error) {
    // Zero, negative, NaN and infinite errors give no leading digit to round to, so they get six
    // decimals. The negated comparison is what catches NaN.
    if (!(error > 0.0) || !std::isfinite(error)) return 6;
    // The floor of the logarithm is the place of the error's first digit, and one more decimal
    // shows the second: 0.00045 has floor(-3.35) = -4, so 5 decimals.
    int decimals = 1 - static_cast<int>(std::floor(std::log10(error)));
    // Rounding can carry into a third digit: 0.00998 first gets 4 decimals, 99.8 rounds to 100,
    // and one decimal is given up.
    if (std::round(error * std::pow(10.0, decimals)) >= 100.0) --decimals;
    // An error of 123 comes out as -1 here. It has to be raised to 0, because printf treats a
    // negative precision as if none were given and would print six decimals.
    return std::clamp(decimals, 0, 12);
}

// The buffer's size bounds what is written: a text beyond 63 characters is cut, not written past
// the end.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The rows as columns, each as wide as its widest cell, two spaces apart, indented.
std::string aligned(const std::vector<std::vector<std::string>>& rows) {
    // Widths grow with the longest row seen, so rows may differ in their number of cells. They
    // count bytes, which equals columns on screen for plain ASCII cells.
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (widths.size() <= c) widths.push_back(0);
            widths[c] = std::max(widths[c], row[c].size());
        }
    std::string text;
    for (const auto& row : rows) {
        // This blank and the one before each cell make the indent of two. A cell is filled up to
        // its column's width plus one, so with the next cell's own blank the gap is two; the last
        // cell of a row is not filled. The subtraction cannot wrap, as the width is the maximum
        // over these same cells.
        std::string line = " ";
        for (std::size_t c = 0; c < row.size(); ++c)
            line += " " + row[c] + (c + 1 < row.size() ? std::string(widths[c] - row[c].size() + 1, ' ') : "");
        text += line + "\n";
    }
    return text;
}

std::string rangesText(const std::vector<TemperatureRange>& ranges) {
    std::string text;
    for (const TemperatureRange& range : ranges) {
        if (!text.empty()) text += ", ";
        text += formatGeneral(range.low, 4) + " .. " + formatGeneral(range.high, 4);
    }
    // A size without any range still needs a visible cell, hence the word.
    return text.empty() ? "none" : text;
}

// A dash stands for a value the analysis did not supply, so that the columns after it keep their
// place.
std::string optionalText(const std::optional<analysis::Estimate>& estimate) {
    return estimate ? withError(*estimate) : "-";
}

// The limits in the heading are printed from the analysis constants, so the text follows when
// those are changed.
void sizesSection(std::ostringstream& out, const FssResult& result) {
    out << "Sizes (trusted: where reweighting keeps at least "
        << formatGeneral(100.0 * analysis::TrustedSampleFraction, 3)
        << "% of the largest run's sweeps, within " << formatGeneral(analysis::TrustedEnergyWidths, 3)
        << " energy widths of a run: |beta - beta_run| sigma_E,run <= " << formatGeneral(analysis::TrustedEnergyWidths, 3)
        << ")\n";
    std::vector<std::vector<std::string>> rows = {{"L", "runs", "simulated T", "trusted T"}};
    for (const SizeResult& size : result.sizes)
        rows.push_back({std::to_string(size.size), std::to_string(size.runs),
                        formatGeneral(size.lowest, 5) + " .. " + formatGeneral(size.highest, 5), rangesText(size.trusted)});
    out << aligned(rows);
}

// Serves both kinds of crossing: `value` is only the head of the last column, while the cells come
// from each crossing's own value.
void crossingsSection(std::ostringstream& out, const std::vector<PairCrossing>& crossings, const std::string& title,
                      const std::string& value) {
    // Without crossings the whole section goes, its title included.
    if (crossings.empty()) return;
    std::vector<std::vector<std::string>> rows = {{"L", "T*", value}};
    for (const PairCrossing& c : crossings)
        rows.push_back({std::to_string(c.smaller) + ", " + std::to_string(c.larger), withError(c.temperature),
                        withError(c.value)});
    out << "\n" << title << "\n" << aligned(rows);
}

// Lists every size, also when no critical temperature is known: then only the "At T_c" line is
// missing. A star after the peak's temperature marks a peak beyond the size's runs.
void valuesSection(std::ostringstream& out, const FssResult& result) {
    out << "\n";
    if (result.tc)
        out << "At T_c = " << formatGeneral(*result.tc, 7) << (result.tcGiven ? " (given)" : " (from the U4 crossings)")
            << "\n";
    std::vector<std::vector<std::string>> rows = {{"L", "chi_m2", "<|m|>", "dU4/dbeta", "chi peak", "at T"}};
    for (const SizeResult& size : result.sizes)
        rows.push_back({std::to_string(size.size), optionalText(size.chi), optionalText(size.absM),
                        optionalText(size.binderSlope), optionalText(size.chiPrimePeak),
                        optionalText(size.peakTemperature) + (size.peakBeyondRuns ? "*" : "")});
    out << aligned(rows);
}

// The reference value of a quantity on the study's lattice, with its published
// error (0 where it is exact); none where nothing is known.
std::optional<analysis::Estimate> referenceOf(const FssResult& result, const std::string& quantity) {
    // Dereferenced without a test, so each lattice kind a result can carry must have an entry
    // there.
    const analysis::ExactResults& exact = *analysis::exactResultsOf(result.lattice);
    // A constant that is not finite means that no reference is known. It must not reach the table
    // as a number, so it becomes an empty optional, shown as a dash.
    const auto known = [](double value, double error) {
        return std::isfinite(value) ? std::optional<analysis::Estimate>({value, error}) : std::nullopt;
    };
    // The names must match those of the result rows letter by letter. A quantity that is renamed
    // or added without a line here gets no reference and no distance.
    if (quantity == "Tc") return known(exact.criticalTemperature(), exact.criticalTemperatureError);
    if (quantity == "binder_at_Tc") return known(exact.criticalBinder, exact.criticalBinderError);
    if (quantity == "xi_over_L_at_Tc") return known(exact.criticalXiOverL, exact.criticalXiOverLError);
    if (quantity == "gamma_over_nu") return known(exact.gammaOverNu, exact.gammaOverNuError);
    if (quantity == "beta_over_nu") return known(exact.betaOverNu, exact.betaOverNuError);
    if (quantity == "one_over_nu") return known(exact.oneOverNu, exact.oneOverNuError);
    if (quantity == "omega") return known(exact.omega, exact.omegaError);
    return std::nullopt;
}

// How far an estimate lies from the reference value, in its total error (and the
// reference's own, where it is published).
std::string sigmaText(const FssResult& result, const ResultRow& row) {
    const std::optional<analysis::Estimate> reference = referenceOf(result, row.quantity);
    // The two errors are independent and add in quadrature; an exact reference has error 0 and
    // leaves the estimate's total alone. Without a reference the 0 leads to the dash below, as
    // does a total that is zero or NaN.
    const double error = reference ? std::hypot(row.totalError(), reference->error) : 0.0;
    if (!reference || !(error > 0.0)) return "-";
    char text[32];
    // The sign is kept: an estimate of 2.2700 with a total error of 0.0003 against 2.269185 gives
    // +2.7, that is, above the reference.
    std::snprintf(text, sizeof text, "%+.1f", (row.estimate.value - reference->value) / error);
    return text;
}

// A reference value as the table shows it: exact ones to 7 digits, published ones
// with their errors.
std::string referenceText(const std::optional<analysis::Estimate>& reference) {
    if (!reference) return "-";
    return reference->error > 0.0 ? withError(*reference) : formatGeneral(reference->value, 7);
}

// What the reference column holds, under the table.
std::string referenceNote(const FssResult& result) {
    // The figures in these texts are literals, while the reference column takes its values from
    // exactResultsOf. A change to a constant there has to be repeated here.
    switch (result.lattice) {
        case lattice::LatticeKind::Square:
            return "Exact: the 2D Ising model on the L x L torus (T_c = 2 / ln(1 + sqrt 2); U4 and xi/L at T_c of "
                   "large L)\n";
        case lattice::LatticeKind::Triangular:
            return "Exact: the 2D Ising model on the triangular lattice (T_c = 4 / ln 3; the 2D exponents); U4 and "
                   "xi/L at T_c of its rhombic torus are not known to this program in print (-)\n";
        case lattice::LatticeKind::Honeycomb:
            return "Exact: the 2D Ising model on the honeycomb lattice (T_c = 2 / ln(2 + sqrt 3); the 2D exponents); "
                   "U4 and xi/L at T_c of its rhombic torus are not known to this program in print (-)\n";
        case lattice::LatticeKind::Cubic:
            return "Published, not exact (their errors in brackets, added to the total in the last column): "
                   "K_c = 0.221654626(5), T_c = 1/K_c (Ferrenberg, Xu and Landau, Phys. Rev. E 97, 043301 (2018));\n"
                   "  U4* = 1 - 1.6036(1)/3 and xi/L* = 0.6431(1) of the L^3 torus (Hasenbusch, Phys. Rev. B 82, "
                   "174433 (2010));\n"
                   "  nu = 0.629971(4), eta = 0.0362978(20) (conformal bootstrap: Kos, Poland, Simmons-Duffin and "
                   "Vichi, JHEP 08 (2016) 036), gamma/nu = 2 - eta, beta/nu = (1 + eta)/2, and omega = 0.82968(23) "
                   "(Simmons-Duffin, JHEP 03 (2017) 086)\n";
    }
    return "";
}

// Every analysis tried for each estimate, the chosen one marked.
void trialsSection(std::ostringstream& out, const FssResult& result) {
    // The last column has no head: it holds "chosen" or nothing. The chosen trial is found by
    // comparing descriptions with the row's analysis, so descriptions must be unique within a row.
    std::vector<std::vector<std::string>> rows = {{"quantity", "method", "analysis", "sizes", "estimate", "dof", "p", "fit", ""}};
    for (const ResultRow& row : result.rows)
        for (const Trial& trial : row.trials)
            rows.push_back({row.quantity, row.method, trial.description, sizesText(trial.sizes), withError(trial.estimate),
                            std::to_string(trial.fit.degreesOfFreedom),
                            std::isnan(trial.pValue) ? "-" : formatGeneral(trial.pValue, 2), verdictName(trial.verdict),
                            trial.description == row.analysis ? "chosen" : ""});
    // Only the heads are there, so no row had a trial and the section is left out.
    if (rows.size() == 1) return;
    out << "\nAnalyses tried (the chosen one: the first good fit, else the first not poor, a peak's pure laws\n"
           "only when nothing else is not poor; syst: how far the others that are not poor lie from it beyond\n"
           "the statistics of their difference)\n"
        << aligned(rows);
}

// Gathers the rows and, on the way, whether a footnote is needed, so that the notes on fits and on
// stars appear only when some row calls for them. In three dimensions the last two columns are
// named for published instead of exact references.
void estimatesSection(std::ostringstream& out, const FssResult& result) {
    std::vector<std::vector<std::string>> rows = {
        {"quantity", "estimate", "stat", "syst", "total", "method", "sizes", "chi2/dof", "dof", "p", "fit", "analysis",
         result.dimension == 3 ? "published" : "exact",
         result.dimension == 3 ? "(est-pub)/total" : "(est-exact)/total"}};
    bool doubtful = false, extrapolated = false;
    for (const ResultRow& row : result.rows) {
        extrapolated = extrapolated || !row.extrapolated.empty();
        // The total error sets the decimals for the value and all three errors, so they can be
        // compared digit by digit: with a total of 0.00045 all four show five decimals, even if
        // the systematic part alone is far smaller.
        const int decimals = decimalsFor(row.totalError());
        // Fits without degrees of freedom count as doubtful too, since the footnote explains both
        // words.
        doubtful = doubtful || row.verdict() != FitVerdict::Good;
        rows.push_back({row.quantity, fixed(row.estimate.value, decimals), fixed(row.estimate.error, decimals),
                        fixed(row.systematic, decimals), fixed(row.totalError(), decimals), row.method,
                        sizesText(row.sizes, row.extrapolated), std::isnan(row.chi2PerDof) ? "-" : formatGeneral(row.chi2PerDof, 3),
                        std::to_string(row.dof), std::isnan(row.pValue) ? "-" : formatGeneral(row.pValue, 2),
                        verdictName(row.verdict()), row.analysis.empty() ? "-" : row.analysis,
                        referenceText(referenceOf(result, row.quantity)), sigmaText(result, row)});
    }
    out << "\n" << aligned(rows);
    if (doubtful)
        out << "  fit: poor when p < " << formatGeneral(PoorFitPValue, 2)
            << " (the law does not describe the points within their errors), no_dof when nothing tests it\n";
    if (extrapolated)
        out << "  *: the size's peak lies beyond its runs, reweighted there and not measured (see the notes)\n";
    trialsSection(out, result);
}

}  // namespace

// Writes the error as whole units of the value's last decimal. An error that is not positive and
// finite has no such digits, and the value then stands alone with 7 digits.
std::string withError(const analysis::Estimate& estimate) {
    const int decimals = decimalsFor(estimate.error);
    if (!(estimate.error > 0.0) || !std::isfinite(estimate.error)) return formatGeneral(estimate.value, 7);
    // For 2.2692 with an error of 0.00045 there are 5 decimals, the scaled error is 45 and the
    // text is 2.26920(45). With an error of 1.2 there is one decimal and the bracket holds 12, in
    // tenths.
    const double digits = std::round(estimate.error * std::pow(10.0, decimals));
    return fixed(estimate.value, decimals) + "(" + fixed(digits, 0) + ")";
}

// The fields must keep the order of FssCsvHeader. Nothing is quoted, so no name, method or
// analysis may contain a comma. Extrapolated sizes are not starred among the sizes but have the
// last field to themselves. NaN becomes an empty field.
std::string fssCsv(const FssResult& result) {
    std::string text = std::string(FssCsvHeader) + "\n";
    for (const ResultRow& row : result.rows)
        text += row.quantity + "," + plainRealFormat(row.estimate.value) + "," + plainRealFormat(row.estimate.error) + "," +
                row.method + "," + sizesText(row.sizes) + "," +
                (std::isnan(row.chi2PerDof) ? "" : plainRealFormat(row.chi2PerDof)) + "," + std::to_string(row.dof) + "," +
                (std::isnan(row.pValue) ? "" : plainRealFormat(row.pValue)) + "," + verdictName(row.verdict()) + "," +
                plainRealFormat(row.systematic) + "," + plainRealFormat(row.totalError()) + "," + row.analysis + "," +
                sizesText(row.extrapolated) + "\n";
    return text;
}

// Sections are written in reading order: what went in, the sizes, the crossings, the values at
// T_c, the estimates with their trials, the notes and the source of the references. Empty
// crossings and notes leave no heading behind.
std::string fssTable(const FssResult& result, const Study& study) {
    std::ostringstream out;
    // The default lattice goes unnamed; any other is spelled out in the first line.
    const std::string latticeText =
        result.lattice == lattice::DefaultLattice ? "" : " of the " + std::string(lattice::latticeName(result.lattice)) + " lattice";
    out << "ising-batch fss: " << study.points << " points of " << study.sizes.size() << " sizes" << latticeText
        << " at H = 0, " << study.sweeps << " kept sweeps; errors by jackknife over " << result.parts
        << " parts of every run's blocks\n";
    // The crossings depend on these two exponents in three dimensions, so the values actually used
    // are stated at the top.
    if (result.dimension == 3)
        out << "Three dimensions: the crossings are extrapolated against L^-(1/nu + omega) and L^-omega with 1/nu = "
            << plainRealFormat(result.oneOverNu) << " and omega = " << plainRealFormat(result.omega)
            << " (see the one_over_nu and omega rows, and the notes)\n";
    out << "\n";
    sizesSection(out, result);
    crossingsSection(out, result.binderCrossings, "Crossings of U4 (reweighted)", "U4 there");
    crossingsSection(out, result.xiCrossings,
                     result.xiReweighted ? "Crossings of xi/L (reweighted)"
                                         : "Crossings of xi/L (result rows, local quadratic fits)",
                     "xi/L there");
    valuesSection(out, result);
    estimatesSection(out, result);
    if (!result.notes.empty()) {
        out << "\nNotes:\n";
        for (const std::string& note : result.notes) out << "  " << note << "\n";
    }
    out << "\n" << referenceNote(result);
    return out.str();
}

}  // namespace ising::batch::fss
