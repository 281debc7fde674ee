/*
 * Locates crossings and maxima of curves over temperature in two ways. For curves given as
 * functions, a grid scan first picks a cell (crossingCell, peakOn), and a later call refines
 * within or around such a cell (crossingNear, peakIn), so a slightly changed curve needs no new
 * full scan. For measured points, measuredCrossing alternates between fitting a window of points
 * on each curve and solving for the root until the windows stop moving. The functions share no
 * state.
 */
#include "batch/fss/Crossings.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ising::batch::fss {

namespace {

// Relative: callers multiply it by a temperature, so near T = 2 a root is asked for to about
// 2e-11.
constexpr double rootTolerance = 1e-11;
// A maximum is flat: its place is known to about the root of the rounding error.
constexpr double peakTolerance = 1e-7;

// The range among `ranges` that holds t, clipped to `wanted`; `wanted` itself when none does.
TemperatureRange clippedTo(const std::vector<TemperatureRange>& ranges, double t, TemperatureRange wanted) {
    for (const TemperatureRange& range : ranges)
        if (range.low <= t && t <= range.high) return {std::max(range.low, wanted.low), std::min(range.high, wanted.high)};
    return wanted;
}

// The maximum of f on the grid, refined between the grid points beside it.
Peak refinedPeak(const std::function<double(double)>& f, const std::vector<double>& grid,
                 const std::vector<double>& values) {
    const auto best = static_cast<std::size_t>(std::ranges::max_element(values) - values.begin());
    // A maximum at either end of the grid has no neighbour on one side to bracket it, so it is
    // returned unrefined with inside = false.
    Peak peak{grid[best], values[best], best > 0 && best + 1 < grid.size(), {}};
    // Two grid steps each side, cut at the ends: best = 1 gives grid[0] to grid[3].
    peak.cell = {grid[best >= 2 ? best - 2 : 0], grid[std::min(best + 2, grid.size() - 1)]};
    if (!peak.inside) return peak;
    peak.temperature = analysis::findMaximum(f, grid[best - 1], grid[best], grid[best + 1], peakTolerance * grid[best]);
    peak.value = f(peak.temperature);
    return peak;
}

}  // namespace

std::vector<double> gridOf(TemperatureRange range, int steps) {
    std::vector<double> grid;
    for (int k = 0; k <= steps; ++k) grid.push_back(range.low + (range.high - range.low) * k / steps);
    return grid;
}

std::vector<TemperatureRange> overlap(const std::vector<TemperatureRange>& a, const std::vector<TemperatureRange>& b) {
    std::vector<TemperatureRange> both;
    // Ranges that merely touch are dropped: [1, 3] and [2, 4] give [2, 3], while [1, 2] and [2, 3]
    // give nothing.
    for (const TemperatureRange& x : a)
        for (const TemperatureRange& y : b)
            if (const TemperatureRange z{std::max(x.low, y.low), std::min(x.high, y.high)}; z.low < z.high)
                both.push_back(z);
    std::ranges::sort(both, {}, &TemperatureRange::low);
    return both;
}

std::optional<TemperatureRange> crossingCell(const std::function<double(double)>& difference,
                                             const std::vector<TemperatureRange>& ranges, int steps) {
    std::optional<TemperatureRange> steepest;
    double largestDrop = 0.0;
    for (const TemperatureRange& range : ranges) {
        const std::vector<double> grid = gridOf(range, steps);
        // Started anew for each range, so that a sign change across the gap between two ranges is
        // not taken for a crossing.
        double previous = difference(grid[0]);
        for (std::size_t k = 1; k < grid.size(); ++k) {
            const double now = difference(grid[k]);
            // A zero on a grid point belongs to the cell that ends there, not also to the next. A
            // change from 0.3 to -0.2 drops by 0.5 and beats one from 0.02 to -0.01, which drops
            // by 0.03.
            if (previous > 0.0 && now <= 0.0 && previous - now > largestDrop) {
                largestDrop = previous - now;
                steepest = TemperatureRange{grid[k - 1], grid[k]};
            }
            previous = now;
        }
    }
    return steepest;
}

std::optional<double> crossingNear(const std::function<double(double)>& difference, TemperatureRange cell,
                                   const std::vector<TemperatureRange>& limits) {
    const double width = cell.high - cell.low, middle = 0.5 * (cell.low + cell.high);
    // Widening by a cell at a time, and last to the whole range that holds the cell.
    for (int cells = 0; cells <= 9; ++cells) {
        // For the cell [2.2, 2.3], cells = 0 tries the cell itself and cells = 2 tries [2.0, 2.5];
        // the infinite reach at 9 leaves only the limits to clip it.
        const double reach = cells <= 8 ? cells * width : INFINITY;
        const TemperatureRange wanted{cell.low - reach, cell.high + reach};
        const TemperatureRange bracket = clippedTo(limits, middle, wanted);
        const double low = difference(bracket.low), high = difference(bracket.high);
        // Only a fall from positive to not positive counts, the same direction as in crossingCell.
        if (low > 0.0 && high <= 0.0) return analysis::findRoot(difference, bracket.low, bracket.high, rootTolerance * middle);
    }
    return std::nullopt;
}

std::optional<Peak> peakOn(const std::function<double(double)>& f, const std::vector<TemperatureRange>& ranges, int steps) {
    std::optional<Peak> best;
    for (const TemperatureRange& range : ranges) {
        const std::vector<double> grid = gridOf(range, steps);
        std::vector<double> values;
        for (double t : grid) values.push_back(f(t));
        const Peak peak = refinedPeak(f, grid, values);
        // Ranges compete by their refined values, since a coarse grid can miss the top of the
        // higher peak. With no ranges the result is empty.
        if (!best || peak.value > best->value) best = peak;
    }
    return best;
}

Peak peakIn(const std::function<double(double)>& f, TemperatureRange cell) {
    // A cell from refinedPeak spans four grid steps unless cut at an end, so eight steps here
    // halve the spacing.
    const std::vector<double> grid = gridOf(cell, 8);
    std::vector<double> values;
    for (double t : grid) values.push_back(f(t));
    return refinedPeak(f, grid, values);
}

namespace {

// The `count` points nearest t, in ascending temperature.
std::vector<CurvePoint> nearest(std::vector<CurvePoint> points, double t, std::size_t count) {
    // Sorted by distance to choose the points, then by temperature, because measuredCrossing reads
    // the window's ends from front() and back().
    std::ranges::sort(points, {}, [&](const CurvePoint& p) { return std::fabs(p.temperature - t); });
    points.resize(std::min(count, points.size()));
    std::ranges::sort(points, {}, &CurvePoint::temperature);
    return points;
}

analysis::QuadraticFit fitOf(const std::vector<CurvePoint>& points) {
    std::vector<double> x, y, sigma;
    for (const CurvePoint& p : points) {
        x.push_back(p.temperature);
        y.push_back(p.value);
        sigma.push_back(p.error);
    }
    return analysis::fitQuadratic(x, y, sigma);
}

}  // namespace

std::optional<MeasuredCrossing> measuredCrossing(const std::vector<CurvePoint>& smaller,
                                                 const std::vector<CurvePoint>& larger, double guess) {
    double t = guess;
    std::vector<CurvePoint> lastA, lastB;
    for (int round = 0; round < 10; ++round) {
        const std::vector<CurvePoint> a = nearest(smaller, t, CrossingWindow), b = nearest(larger, t, CrossingWindow);
        // In the first round there is no earlier window, and the check on `round` keeps front()
        // off the empty vectors.
        const bool settled = round > 0 && a.front().temperature == lastA.front().temperature &&
                             b.front().temperature == lastB.front().temperature;
        MeasuredCrossing crossing;
        try {
            crossing.smaller = fitOf(a);
            crossing.larger = fitOf(b);
        } catch (const std::invalid_argument&) {
            return std::nullopt;  // too few points at distinct temperatures
        }
        crossing.smallerWindow = {a.front().temperature, a.back().temperature};
        crossing.largerWindow = {b.front().temperature, b.back().temperature};
        const double low = std::max(a.front().temperature, b.front().temperature);
        const double high = std::min(a.back().temperature, b.back().temperature);
        const auto difference = [&](double x) { return crossing.larger.at(x) - crossing.smaller.at(x); };
        // The root is sought only where both windows have points, so neither fit is extrapolated;
        // with the same sign at both ends there is nothing to bracket.
        if (!(low < high) || (difference(low) > 0.0) == (difference(high) > 0.0)) return std::nullopt;
        t = analysis::findRoot(difference, low, high, rootTolerance * std::fabs(low));
        // The tenth round is accepted even if the windows still move, as they can when the root
        // swings between two sets of points.
        if (settled || round == 9) {
            const double va = crossing.smaller.variance(t), vb = crossing.larger.variance(t);
            const double sa = crossing.smaller.slope(t), sb = crossing.larger.slope(t);
            const double gap = sb - sa;
            // With va = 9e-6, vb = 16e-6, sa = -1 and sb = -1.5, the gap is -0.5, the
            // temperature's error 0.005 / 0.5 = 0.01 and the value's about 0.012.
            crossing.temperature = {t, std::sqrt(va + vb) / std::fabs(gap)};
            crossing.value = {crossing.smaller.at(t), std::sqrt(sb * sb * va + sa * sa * vb) / std::fabs(gap)};
            return crossing;
        }
        lastA = a;
        lastB = b;
    }
    return std::nullopt;
}

}  // namespace ising::batch::fss
