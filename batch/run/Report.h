#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/analysis/Observables.h"
#include "batch/run/RunOptions.h"

namespace ising::batch::run {

// Blocks shorter than this many autocorrelation times of E or |M| are reported:
// their means are not independent enough for the standard errors to hold.
inline constexpr double MinBlockInTaus = 20.0;

// The warning for a point whose blocks are too short, or whose correlation times
// cannot be estimated at all, naming the point of index `index` (pointName); none
// when they are long enough.
std::optional<std::string> blockLengthWarning(const RunSettings& settings, std::size_t index,
                                              const PointParameters& point, const analysis::PointSummary& result);

// The warning for a point whose measured blocks drift (analysis::convergenceOf),
// naming the point and the moment that differs most between their halves; none
// for a point that converged or has too few blocks to tell.
std::optional<std::string> convergenceWarning(std::size_t index, const PointParameters& point,
                                              const analysis::PointSummary& result);

// The warning for a point that runs for a target error whose cap (--max-sweeps)
// stopped it short of the blocks the target asked; none otherwise.
std::optional<std::string> targetCapWarning(const RunSettings& settings, std::size_t index,
                                            const PointParameters& point, const analysis::PointSummary& result);

// The run's settings in one line, as a run shows them on a terminal before it
// starts, e.g. "ising-batch: 4 sizes x 7 temperatures x 1 field = 28 points; L = 8,
// 16, 32, 64; T = 2.08 to 2.46; H = 0; wolff, 100 blocks of 1000 sweeps
// after 10 discarded; seed 7\n".
std::string runSummary(const RunOptions& options, std::uint64_t runSeed);

// The lines of a run's output, one row per point, each written as soon as its
// point is done: CSV with reals in the plain real format, or a table with reals in
// the display format. The table's columns have a fixed width (the widest text a
// column can hold in this run), so that rows need not wait for one another to be
// aligned. The last column is the point's index in the whole run, so that the rows
// of shards can be merged.
class Report {
public:
    explicit Report(const RunOptions& options);

    // The header line, with its line end.
    std::string header() const;
    // Its cells: the columns' names (and the lattice's off the square lattice).
    std::vector<std::string> headerCells() const;

    // The line of point `index`, with its line end. Throws ising::Failure naming the
    // column when a result is not a finite number: no such number is ever written.
    std::string row(std::size_t index, const PointParameters& point, const analysis::PointSummary& result) const;

private:
    std::string line(const std::vector<std::string>& cells) const;

    const RunOptions& options_;
    std::vector<std::size_t> widths_;  // table only
};

}  // namespace ising::batch::run
