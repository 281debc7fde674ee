#pragma once
// One panel of a picture: a chart with its two axes, and the elements drawn on it
// (markers with error bars, curves, lines across), each added by one call.
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "batch/plot/PlotData.h"
#include "batch/plot/PlotStyle.h"

class QAbstractAxis;
class QChart;

namespace ising::batch::plot {

// The smallest and largest of some values.
struct Extent {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    void include(double value) {
        low = std::min(low, value);
        high = std::max(high, value);
    }
    bool empty() const { return !(low <= high); }
};

// An axis as drawn: its range, linear or logarithmic.
struct AxisScale {
    double min = 0.0, max = 1.0;
    bool logarithmic = false;
};

// How an axis is made: linear, or logarithmic with ticks at the powers of `base`
// and either whole powers at its ends (for values over decades) or the values'
// extent with a little room (for values within a few powers, such as sizes 8 to 64
// in base 2).
struct AxisKind {
    bool logarithmic = false;
    double base = 10.0;
    bool wholePowers = true;
};

// Where a chart draws values in its plot area.
class PlotMapping {
public:
    PlotMapping(const QRectF& plotArea, const AxisScale& x, const AxisScale& y);
    // The position of the value (x, y); its y is not a number for a value that a
    // logarithmic axis cannot show (<= 0).
    QPointF operator()(QPointF value) const;
    // The value drawn at a position of the plot area: the inverse.
    QPointF valueAt(QPointF position) const;

private:
    struct Line {
        double scale, offset;
        bool logarithmic;
        double at(double value) const;
        double valueAt(double position) const;
    };
    Line x_, y_;
};

// What is drawn of a series' markers and error bars in a plot area: the markers'
// centres, the bars (vertical, from bottom to top) and the centres of their caps.
// A marker or cap in a pixel that one of the series already fills is not drawn
// again, and bars that overlap in a pixel column are drawn as one: a million points
// cost what the pixels they cover cost, and the picture does not change. Points the
// axes cannot show (y <= 0 on a logarithmic axis) are left out.
struct SeriesMarks {
    std::vector<QPointF> markers;
    std::vector<QLineF> bars;
    std::vector<QPointF> caps;
};
SeriesMarks marksOf(std::span<const Marker> markers, const QRectF& plotArea, const PlotMapping& position);

// The markers of several series, where none is to cover another.
struct MarkerSeries {
    std::span<const Marker> markers;
    SeriesStyle style;
};

// The gap between the centres of markers spread apart: their caps a few pixels apart.
inline constexpr double SpreadSpacing = 2 * CapHalfWidth + 3;

// The markers of `series` as drawn apart in a plot area: markers whose centres are
// less than SpreadSpacing apart across while their marks (marker and error bar)
// overlap up and down are spread sideways, SpreadSpacing apart in the order of their
// x (then of the series), about the mean of their x and within the plot area; each
// keeps its y and error. The others stay where they are. Few markers (crossings,
// estimates) are meant: the cost grows as the square of their number.
std::vector<std::vector<Marker>> spreadApart(std::span<const MarkerSeries> series, const QRectF& plotArea,
                                             const PlotMapping& position);

class PanelChart {
public:
    PanelChart(const QString& title, const QString& xTitle, const QString& yTitle, AxisKind x, AxisKind y);
    PanelChart(const QString& title, const QString& xTitle, const QString& yTitle, bool logarithmicY)
        : PanelChart(title, xTitle, yTitle, AxisKind{}, AxisKind{logarithmicY}) {}
    ~PanelChart();
    PanelChart(const PanelChart&) = delete;
    PanelChart& operator=(const PanelChart&) = delete;

    // Ranges that cover the extent with a little room at the ends and round ticks
    // (on a logarithmic axis: as its kind says). Elements are added once both are set.
    void fitX(Extent extent);
    void fitY(Extent extent);
    const AxisScale& x() const { return x_; }
    const AxisScale& y() const { return y_; }

    // A line through the points (in ascending x), clipped to the plot area.
    void addCurve(const QList<QPointF>& points, const QPen& pen);
    // A line through (xs[k], ys[k]) (in ascending x), broken where y is not finite:
    // one line a stretch of at least two points.
    void addBrokenCurve(const std::vector<double>& xs, const std::vector<double>& ys, const QPen& pen);
    // A line across the whole plot area at x, or at y.
    void addVerticalLine(double x, const QPen& pen);
    void addHorizontalLine(double y, const QPen& pen);
    // The markers of a series with their error bars (capped), above the curves. The
    // markers are drawn from `markers`, which must outlive the chart; points the
    // axes cannot show (y <= 0 on a logarithmic axis) are left out.
    void addMarkers(std::span<const Marker> markers, const SeriesStyle& style);
    // The markers of several series drawn as spreadApart places them (their markers
    // must outlive the chart).
    void addSpreadMarkers(std::vector<MarkerSeries> series);

    // The chart, for a scene to own.
    QChart* release();

private:
    void fit(QAbstractAxis& axis, const AxisKind& kind, AxisScale& scale, Extent extent);
    // The grid lines at the ticks of the linear axes, once both axes are set.
    void gridLines();

    std::unique_ptr<QChart> chart_;
    QAbstractAxis* xAxis_;
    QAbstractAxis* yAxis_;
    AxisKind xKind_, yKind_;
    AxisScale x_, y_;
    std::vector<double> xTicks_, yTicks_;  // of the linear axes
    bool xSet_ = false, ySet_ = false, gridDrawn_ = false;
};

}  // namespace ising::batch::plot
