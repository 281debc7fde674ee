#pragma once
// What fss writes: the table on standard output and the CSV of the estimates.
#include <string>

#include "batch/fss/FssAnalysis.h"

namespace ising::batch::fss {

// The header line of the CSV (without its line end).
inline constexpr const char* FssCsvHeader =
    "quantity,estimate,error,method,sizes,chi2_dof,dof,p_value,fit,systematic,total_error,analysis,extrapolated";

// The CSV: the header and one row per estimate, reals in the plain real format,
// sizes separated by spaces, chi2_dof and p_value empty without degrees of freedom,
// fit the verdict (good, poor: p < 0.01, no_dof) of the chosen analysis; error is
// the statistical error, systematic that from the analyses tried, total_error
// their combination in quadrature, analysis the chosen one's name.
std::string fssCsv(const FssResult& result);

// The table: the sizes with their trusted temperatures, the crossings, the values
// at T_c, the estimates (each to the precision of its error), the notes, and the
// exact values of the 2D Ising model beside them, with the distance in errors.
std::string fssTable(const FssResult& result, const Study& study);

// "2.26920(45)": a value and its error in the last two digits.
std::string withError(const analysis::Estimate& estimate);

}  // namespace ising::batch::fss
