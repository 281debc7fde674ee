#include "batch/fss/FssReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "batch/analysis/ExactSolutions.h"
#include "core/NumberFormat.h"

namespace ising::batch::fss {

namespace {

std::string sizesText(const std::vector<std::int32_t>& sizes) {
    std::string text;
    for (const std::int32_t size : sizes) {
        if (!text.empty()) text += ' ';
        text += std::to_string(size);
    }
    return text;
}

// Decimals that show an error to two significant digits (none for errors >= 10).
int decimalsFor(double error) {
    if (!(error > 0.0) || !std::isfinite(error)) return 6;
    return std::clamp(1 - static_cast<int>(std::floor(std::log10(error))), 0, 12);
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string rangesText(const std::vector<TemperatureRange>& ranges) {
    std::string text;
    for (const TemperatureRange& range : ranges) {
        if (!text.empty()) text += ", ";
        text += formatGeneral(range.low, 4) + " .. " + formatGeneral(range.high, 4);
    }
    return text.empty() ? "none" : text;
}

std::string optionalText(const std::optional<analysis::Estimate>& estimate) {
    return estimate ? withError(*estimate) : "-";
}

void sizesSection(std::ostringstream& out, const FssResult& result) {
    out << "Sizes (trusted: where reweighting keeps at least "
        << formatGeneral(100.0 * analysis::TrustedSampleFraction, 3) << "% of the largest run's sweeps)\n";
    out << "  L      runs  simulated T          trusted T\n";
    for (const SizeResult& size : result.sizes)
        out << "  " << padded(std::to_string(size.size), 7) << padded(std::to_string(size.runs), 6)
            << padded(formatGeneral(size.lowest, 5) + " .. " + formatGeneral(size.highest, 5), 21) << rangesText(size.trusted)
            << "\n";
}

void crossingsSection(std::ostringstream& out, const std::vector<PairCrossing>& crossings, const std::string& title,
                      const std::string& value) {
    if (crossings.empty()) return;
    out << "\n" << title << "\n  L          T*                " << value << "\n";
    for (const PairCrossing& c : crossings)
        out << "  " << padded(std::to_string(c.smaller) + ", " + std::to_string(c.larger), 11)
            << padded(withError(c.temperature), 18) << withError(c.value) << "\n";
}

void valuesSection(std::ostringstream& out, const FssResult& result) {
    out << "\n";
    if (result.tc)
        out << "At T_c = " << formatGeneral(*result.tc, 7) << (result.tcGiven ? " (given)" : " (from the U4 crossings)")
            << "\n";
    out << "  L      chi               <|m|>             dU4/dbeta         chi' peak         at T\n";
    for (const SizeResult& size : result.sizes)
        out << "  " << padded(std::to_string(size.size), 7) << padded(optionalText(size.chi), 18)
            << padded(optionalText(size.absM), 18) << padded(optionalText(size.binderSlope), 18)
            << padded(optionalText(size.chiPrimePeak), 18) << optionalText(size.peakTemperature) << "\n";
}

void estimatesSection(std::ostringstream& out, const FssResult& result) {
    out << "\n  quantity          estimate      error         method                  sizes             chi2/dof\n";
    for (const ResultRow& row : result.rows) {
        const int decimals = decimalsFor(row.estimate.error);
        out << "  " << padded(row.quantity, 18) << padded(fixed(row.estimate.value, decimals), 14)
            << padded(fixed(row.estimate.error, decimals), 14) << padded(row.method, 24) << padded(sizesText(row.sizes), 18)
            << (std::isnan(row.chi2PerDof) ? "-" : formatGeneral(row.chi2PerDof, 3)) << "\n";
    }
}

}  // namespace

std::string withError(const analysis::Estimate& estimate) {
    const int decimals = decimalsFor(estimate.error);
    if (!(estimate.error > 0.0) || !std::isfinite(estimate.error)) return formatGeneral(estimate.value, 7);
    const double digits = std::round(estimate.error * std::pow(10.0, decimals));
    return fixed(estimate.value, decimals) + "(" + fixed(digits, 0) + ")";
}

std::string fssCsv(const FssResult& result) {
    std::string text = std::string(FssCsvHeader) + "\n";
    for (const ResultRow& row : result.rows)
        text += row.quantity + "," + plainRealFormat(row.estimate.value) + "," + plainRealFormat(row.estimate.error) + "," +
                row.method + "," + sizesText(row.sizes) + "," +
                (std::isnan(row.chi2PerDof) ? "" : plainRealFormat(row.chi2PerDof)) + "\n";
    return text;
}

std::string fssTable(const FssResult& result, const Study& study) {
    std::ostringstream out;
    out << "ising-batch fss: " << study.points << " points of " << study.sizes.size() << " sizes at H = 0, "
        << study.sweeps << " measured sweeps; errors by jackknife over " << result.parts << " parts of every run's blocks\n\n";
    sizesSection(out, result);
    crossingsSection(out, result.binderCrossings, "Crossings of U4 (reweighted)", "U4 there");
    crossingsSection(out, result.xiCrossings, "Crossings of xi/L (result rows, local quadratic fits)", "xi/L there");
    valuesSection(out, result);
    estimatesSection(out, result);
    if (!result.notes.empty()) {
        out << "\nNotes:\n";
        for (const std::string& note : result.notes) out << "  " << note << "\n";
    }
    out << "\nExact (2D Ising, torus): Tc = " << formatGeneral(analysis::criticalTemperature(), 7)
        << ", binder_at_Tc = 0.61069, xi_over_L_at_Tc = 0.9050, gamma_over_nu = 1.75, beta_over_nu = 0.125, "
           "one_over_nu = 1\n";
    return out.str();
}

}  // namespace ising::batch::fss
