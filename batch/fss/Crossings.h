#pragma once
// Where the curves of two lattice sizes cross: on reweighted curves (U4), found by
// scanning for the sign change and bracketing the root; on the measured points of
// a result file (xi/L), through local quadratic fits.
#include <functional>
#include <optional>
#include <vector>

#include "batch/analysis/Estimators.h"
#include "batch/analysis/Fitting.h"
#include "batch/analysis/Reweighting.h"

namespace ising::batch::fss {

using analysis::TemperatureRange;

// steps + 1 temperatures evenly over the range, its ends included.
std::vector<double> gridOf(TemperatureRange range, int steps);

// The temperatures in both lists of ranges.
std::vector<TemperatureRange> overlap(const std::vector<TemperatureRange>& a, const std::vector<TemperatureRange>& b);

// Where difference(T) = (larger size's curve) - (smaller size's) falls through 0 as T
// rises, as it does at the critical point for U4 and xi/L (the larger lattice is
// the more ordered below it). The ranges are scanned at `steps` points each; of
// several such changes the steepest is taken (flat noise far below T_c also
// changes sign). Returns the grid cell that holds it.
std::optional<TemperatureRange> crossingCell(const std::function<double(double)>& difference,
                                             const std::vector<TemperatureRange>& ranges, int steps);

// The root of `difference` in `cell`, or in a bracket widened by the cell's width
// at a time (up to 8 each side, then to the whole range of `limits` that holds the
// cell) until it changes sign there; none without one.
std::optional<double> crossingNear(const std::function<double(double)>& difference, TemperatureRange cell,
                                   const std::vector<TemperatureRange>& limits);

// The largest value of f on the ranges, scanned at `steps` points each and refined
// by Brent's method; `inside` is false when it lies at an end of its range (the peak
// itself is not covered). `cell` is where it lies on the grid, for refining samples.
struct Peak {
    double temperature = 0.0;
    double value = 0.0;
    bool inside = false;
    TemperatureRange cell;
};
std::optional<Peak> peakOn(const std::function<double(double)>& f, const std::vector<TemperatureRange>& ranges, int steps);

// The peak of f within the cell (a few grid steps either side of a known peak).
Peak peakIn(const std::function<double(double)>& f, TemperatureRange cell);

// A measured point of a curve.
struct CurvePoint {
    double temperature = 0.0, value = 0.0, error = 0.0;
};

// The crossing of two measured curves: each is fitted by a weighted quadratic
// through its `window` points nearest the crossing (the window moves with the
// crossing until it stays), the root of their difference found by Brent's method.
// The errors come from the fits' covariances: with a, b the two fits at the
// crossing, sigma_T^2 = (var a + var b) / (b' - a')^2 and
// sigma_value^2 = (b'^2 var a + a'^2 var b) / (b' - a')^2.
struct MeasuredCrossing {
    analysis::Estimate temperature, value;
    analysis::QuadraticFit smaller, larger;
    TemperatureRange smallerWindow, largerWindow;
};
inline constexpr std::size_t CrossingWindow = 5;
std::optional<MeasuredCrossing> measuredCrossing(const std::vector<CurvePoint>& smaller,
                                                 const std::vector<CurvePoint>& larger, double guess);

}  // namespace ising::batch::fss
