#pragma once
// A study as fss works on it: the series of its points at H = 0, read once and kept
// as energy histograms, the runs of each lattice size combined by reweighting.
#include <cstdint>
#include <string>
#include <vector>

#include "batch/analysis/Reweighting.h"
#include "batch/fss/SeriesFile.h"

namespace ising::batch::fss {

// The blocks of every point are shared out into this many parts (fewer when a
// point has fewer blocks) for the jackknife.
inline constexpr std::int32_t MostJackknifeParts = 20;

struct Study {
    std::vector<analysis::HistogramCombination> sizes;  // ascending size
    std::size_t points = 0;
    std::int64_t sweeps = 0;  // measured sweeps of all points
    std::int32_t parts = 0;   // jackknife parts
};

// Input that fss refuses (a point not at H = 0, the same point twice, ...); what()
// names the file.
class StudyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the points of the files (sizes below minSize are left out) in two passes:
// their settings, then their sweeps, histogram by histogram. Throws StudyError,
// also for a file that `reader` cannot read.
Study readStudy(const std::vector<std::string>& files, std::int32_t minSize, const SeriesReader& reader = readSeriesFile);

}  // namespace ising::batch::fss
