#pragma once
// A study as fss works on it: the series of its points at H = 0, read from the
// series files that runs write with --series (batch/files/SeriesFile) and kept as
// energy histograms, the runs of each lattice size combined by reweighting.
#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/analysis/Reweighting.h"
#include "batch/fss/Crossings.h"

namespace ising::batch::fss {

// The blocks of every point are shared out into this many parts (fewer when a
// point has fewer blocks) for the jackknife.
inline constexpr std::int32_t MostJackknifeParts = 20;

// A point of a series file at H != 0, which reweighting here cannot use.
struct OtherFieldPoint {
    std::string file;
    std::int32_t size = 0;
    double temperature = 0.0, field = 0.0;
};

struct Study {
    // The lattice of every point (a study is of one lattice), which sets the sites
    // and bonds of the histograms and the dimension of the analysis.
    lattice::LatticeKind lattice = lattice::DefaultLattice;
    std::vector<analysis::HistogramCombination> sizes;  // ascending size
    std::size_t points = 0;
    std::int64_t sweeps = 0;  // kept sweeps of all points
    std::int32_t parts = 0;   // jackknife parts
    std::vector<OtherFieldPoint> otherFields;  // left out, in the files' order
    std::int32_t minSize = 1;
    std::vector<std::int32_t> belowMinSize;  // the sizes left out as below minSize, ascending
    // The files read that hold no Fourier power F (series format 1), in the order
    // given: without F the study's xi/L comes from result files, if any.
    std::vector<std::string> withoutFourierPower;
    // Whether every size can reweight xi/L (every point read holds F).
    bool reweightsXi() const {
        return !sizes.empty() && std::ranges::all_of(sizes, [](const analysis::HistogramCombination& size) {
                   return size.holdsFourierPower();
               });
    }
};

// What a study does with the points at H != 0: fss refuses them; plot draws the
// curves of the points at H = 0 and leaves the others out.
enum class OtherFields { Refuse, LeaveOut };

// Input that a study refuses (a file that is not a series file, a point not at
// H = 0, the same point twice, points of two lattices, ...); what() names the file.
class StudyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the points of the files (sizes below minSize are left out) in two passes:
// their settings, then their sweeps, a piece at a time into histograms, so that
// memory does not grow with the length of the series. Throws StudyError, also when
// no point is left (unless points at H != 0 were left out: the study is empty then).
Study readStudy(const std::vector<std::string>& files, std::int32_t minSize,
                OtherFields otherFields = OtherFields::Refuse);

// The xi/L of result rows, by size, in ascending temperature.
using XiPoints = std::map<std::int32_t, std::vector<CurvePoint>>;

// xi/L of the rows at H = 0 of L >= minSize in the result files (as a run with
// the study's options writes them), each read one row at a time. Throws StudyError
// for a file that is not one, has no xi column, or has a row of another lattice than
// `lattice` (rows without a lattice column are of the square one).
XiPoints readXiPoints(const std::vector<std::string>& files, std::int32_t minSize,
                      lattice::LatticeKind lattice = lattice::DefaultLattice);

}  // namespace ising::batch::fss
