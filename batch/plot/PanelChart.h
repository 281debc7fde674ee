#pragma once
// One panel of a picture: a chart with its two axes, and the elements drawn on it
// (markers with error bars, curves, lines across), each added by one call.
#include <QList>
#include <QPointF>
#include <QString>

#include <algorithm>
#include <limits>
#include <memory>
#include <span>

#include "batch/plot/PlotData.h"
#include "batch/plot/PlotStyle.h"

class QAbstractAxis;
class QChart;
class QRectF;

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

// An axis as drawn: its range, linear or logarithmic (base 10).
struct AxisScale {
    double min = 0.0, max = 1.0;
    bool logarithmic = false;
    // How far along the axis `value` is drawn, 0 at min and 1 at max; not a number
    // for a value that a logarithmic axis cannot show (<= 0).
    double fraction(double value) const;
};

// Where the chart draws the value (x, y) in a plot area.
QPointF positionIn(const QRectF& plotArea, const AxisScale& x, const AxisScale& y, QPointF value);

class PanelChart {
public:
    PanelChart(const QString& title, const QString& xTitle, const QString& yTitle, bool logarithmicY);
    ~PanelChart();
    PanelChart(const PanelChart&) = delete;
    PanelChart& operator=(const PanelChart&) = delete;

    // Ranges that cover the extent with a little room at the ends and round ticks
    // (on a logarithmic axis: whole decades). Elements are added once both are set.
    void fitX(Extent extent);
    void fitY(Extent extent);
    const AxisScale& x() const { return x_; }
    const AxisScale& y() const { return y_; }

    // A line through the points (in ascending x), clipped to the plot area.
    void addCurve(const QList<QPointF>& points, const QPen& pen);
    // A line across the whole plot area at x, or at y.
    void addVerticalLine(double x, const QPen& pen);
    void addHorizontalLine(double y, const QPen& pen);
    // The markers of a series with their error bars (capped), above the curves. The
    // markers are drawn from `markers`, which must outlive the chart; points the
    // axes cannot show (y <= 0 on a logarithmic axis) are left out.
    void addMarkers(std::span<const Marker> markers, const SeriesStyle& style);

    // The chart, for a scene to own.
    QChart* release();

private:
    void fit(QAbstractAxis& axis, AxisScale& scale, Extent extent);

    std::unique_ptr<QChart> chart_;
    QAbstractAxis* xAxis_;
    QAbstractAxis* yAxis_;
    AxisScale x_, y_;
};

}  // namespace ising::batch::plot
