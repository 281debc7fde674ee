#pragma once
#include <string>
#include <vector>

#include "tools/analysis/Statistics.h"
#include "tools/batch/BatchOptions.h"

namespace ising::batch {

// The CSV header, without the line end.
std::string csvHeader();

// Header and one row per point, in the order given; reals in the plain real format.
std::string formatCsv(const BatchOptions& options, const std::vector<PointSummary>& results);

// The same columns as an aligned table, reals in the display format.
std::string formatTable(const BatchOptions& options, const std::vector<PointSummary>& results);

}  // namespace ising::batch
