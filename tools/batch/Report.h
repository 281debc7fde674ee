#pragma once
#include <optional>
#include <string>
#include <vector>

#include "tools/analysis/Statistics.h"
#include "tools/batch/BatchOptions.h"

namespace ising::batch {

// The CSV header, without the line end.
std::string csvHeader();

// Blocks shorter than this many autocorrelation times of E or |M| are reported:
// their means are not independent enough for the standard errors to hold.
inline constexpr double MinBlockInTaus = 20.0;

// The warning for a point whose blocks are too short, naming the point; none when
// they are long enough.
std::optional<std::string> blockLengthWarning(const RunSettings& settings, const PointParameters& point,
                                              const PointSummary& result);

// Header and one row per point, in the order given; reals in the plain real format.
std::string formatCsv(const BatchOptions& options, const std::vector<PointSummary>& results);

// The same columns as an aligned table, reals in the display format.
std::string formatTable(const BatchOptions& options, const std::vector<PointSummary>& results);

}  // namespace ising::batch
