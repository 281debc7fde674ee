#include "batch/plot/PanelChart.h"

#include <QChart>
#include <QGraphicsItem>
#include <QLegend>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPainter>
#include <QValueAxis>

#include <cmath>
#include <cstdint>
#include <unordered_set>

namespace ising::batch::plot {

namespace {

// Markers and error bars that land within a quarter pixel of one already drawn
// are not drawn again: a million points then cost what the pixels they cover cost,
// and the picture does not change.
constexpr double Quantum = 4.0;

std::uint64_t cellOf(std::initializer_list<double> coordinates) {
    std::uint64_t key = 0;
    for (const double c : coordinates)
        key = (key << 21) | (static_cast<std::uint64_t>(std::llround(c * Quantum) + (1 << 20)) & ((1u << 21) - 1));
    return key;
}

// The markers of one series with their error bars, drawn by the chart above its
// curves. Painted as few paths of many markers when there are many, one path a
// marker otherwise (so that each covers the outline of the one before).
class MarkerLayer : public QGraphicsItem {
public:
    MarkerLayer(QChart* chart, AxisScale x, AxisScale y, std::span<const Marker> markers, SeriesStyle style)
        : QGraphicsItem(chart), chart_(chart), x_(x), y_(y), markers_(markers), style_(style) {}

    QRectF boundingRect() const override { return chart_->plotArea(); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        const QRectF area = chart_->plotArea();
        painter->save();
        painter->setClipRect(area);
        paintBars(*painter, area);
        paintMarkers(*painter, area);
        painter->restore();
    }

private:
    std::size_t pathSize() const { return markers_.size() <= 2000 ? 1 : 2048; }

    void paintBars(QPainter& painter, const QRectF& area) const {
        painter.setPen(QPen(style_.colour, BarWidth));
        painter.setBrush(Qt::NoBrush);
        QPainterPath path;
        std::size_t inPath = 0;
        std::unordered_set<std::uint64_t> drawn;
        for (const Marker& marker : markers_) {
            if (!(marker.error > 0.0)) continue;
            const QPointF centre = positionIn(area, x_, y_, {marker.x, marker.y});
            if (!std::isfinite(centre.y())) continue;
            // An end the axis cannot show (<= 0 on a logarithmic one) is at the
            // bottom of the plot area, without a cap.
            QPointF low = positionIn(area, x_, y_, {marker.x, marker.y - marker.error});
            if (!std::isfinite(low.y())) low.setY(area.bottom() + CapHalfWidth);
            const QPointF high = positionIn(area, x_, y_, {marker.x, marker.y + marker.error});
            const double top = std::max(high.y(), area.top()), bottom = std::min(low.y(), area.bottom());
            if (!drawn.insert(cellOf({centre.x(), top, bottom})).second) continue;
            for (const double end : {low.y(), high.y()})
                if (end >= area.top() && end <= area.bottom()) {
                    path.moveTo(centre.x() - CapHalfWidth, end);
                    path.lineTo(centre.x() + CapHalfWidth, end);
                }
            path.moveTo(centre.x(), bottom);
            path.lineTo(centre.x(), top);
            if (++inPath == pathSize()) {
                painter.drawPath(path);
                path.clear();
                inPath = 0;
            }
        }
        if (inPath > 0) painter.drawPath(path);
    }

    void paintMarkers(QPainter& painter, const QRectF& area) const {
        painter.setPen(markerPen(style_));
        painter.setBrush(style_.colour);
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);  // overlapping markers of one path add up
        std::size_t inPath = 0;
        std::unordered_set<std::uint64_t> drawn;
        for (const Marker& marker : markers_) {
            const QPointF centre = positionIn(area, x_, y_, {marker.x, marker.y});
            if (!std::isfinite(centre.y()) || !drawn.insert(cellOf({centre.x(), centre.y()})).second) continue;
            addMarker(path, style_.shape, centre);
            if (++inPath == pathSize()) {
                painter.drawPath(path);
                path.clear();
                path.setFillRule(Qt::WindingFill);
                inPath = 0;
            }
        }
        if (inPath > 0) painter.drawPath(path);
    }

    QChart* chart_;
    AxisScale x_, y_;
    std::span<const Marker> markers_;
    SeriesStyle style_;
};

// The shortest interval of 1, 2 or 5 times a power of ten that cuts the range in
// at most seven.
double tickInterval(double low, double high) {
    constexpr double mostIntervals = 7.0;
    const double power = std::pow(10.0, std::floor(std::log10((high - low) / mostIntervals)));
    for (double factor : {1.0, 2.0, 5.0})
        if ((high - low) / (factor * power) <= mostIntervals) return factor * power;
    return 10.0 * power;
}

}  // namespace

double AxisScale::fraction(double value) const {
    if (!logarithmic) return (value - min) / (max - min);
    if (!(value > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    return (std::log10(value) - std::log10(min)) / (std::log10(max) - std::log10(min));
}

QPointF positionIn(const QRectF& plotArea, const AxisScale& x, const AxisScale& y, QPointF value) {
    return {plotArea.left() + x.fraction(value.x()) * plotArea.width(),
            plotArea.bottom() - y.fraction(value.y()) * plotArea.height()};
}

PanelChart::PanelChart(const QString& title, const QString& xTitle, const QString& yTitle, bool logarithmicY)
    : chart_(std::make_unique<QChart>()) {
    QChart& chart = *chart_;
    chart.setAnimationOptions(QChart::NoAnimation);
    chart.setBackgroundRoundness(0);
    chart.setDropShadowEnabled(false);
    chart.setPlotAreaBackgroundVisible(true);
    chart.setPlotAreaBackgroundBrush(Qt::white);
    chart.setPlotAreaBackgroundPen(QPen(QColor(150, 150, 150), 1.0));
    chart.setTitle(title);
    chart.setTitleFont(fontOf(14, true));
    // The picture has one legend for all panels.
    chart.legend()->hide();

    auto* xAxis = new QValueAxis;
    xAxis->setLabelFormat("%g");
    xAxis_ = xAxis;
    if (logarithmicY) {
        auto* yAxis = new QLogValueAxis;
        yAxis->setBase(10.0);
        yAxis->setLabelFormat("%g");
        yAxis->setMinorTickCount(-1);
        yAxis->setMinorGridLinePen(QPen(QColor(236, 236, 236), 1.0));
        yAxis_ = yAxis;
        y_.logarithmic = true;
    } else {
        auto* yAxis = new QValueAxis;
        yAxis->setLabelFormat("%g");
        yAxis_ = yAxis;
    }
    xAxis_->setTitleText(xTitle);
    yAxis_->setTitleText(yTitle);
    for (QAbstractAxis* axis : {xAxis_, yAxis_}) {
        axis->setTitleFont(fontOf(13));
        axis->setLabelsFont(fontOf(11));
        axis->setGridLinePen(QPen(QColor(215, 215, 215), 1.0));
    }
    chart.addAxis(xAxis_, Qt::AlignBottom);
    chart.addAxis(yAxis_, Qt::AlignLeft);
}

PanelChart::~PanelChart() = default;

void PanelChart::fit(QAbstractAxis& axis, AxisScale& scale, Extent extent) {
    if (extent.empty()) extent = scale.logarithmic ? Extent{1.0, 10.0} : Extent{0.0, 1.0};
    if (scale.logarithmic) {
        // Whole decades, at least one; the ends a hair beyond them, so that rounding
        // keeps their ticks.
        const double low = std::floor(std::log10(extent.low));
        const double high = std::max(std::ceil(std::log10(extent.high)), low + 1);
        scale.min = std::pow(10.0, low) * (1 - 1e-9);
        scale.max = std::pow(10.0, high) * (1 + 1e-9);
        static_cast<QLogValueAxis&>(axis).setRange(scale.min, scale.max);
        return;
    }
    // A little room on either side, so that markers and error bars at the ends are
    // drawn whole.
    double room = 0.05 * (extent.high - extent.low);
    if (!(room > 1e-12 * std::max(std::fabs(extent.low), std::fabs(extent.high))))
        room = extent.low == 0.0 ? 1.0 : 0.1 * std::fabs(extent.low);
    scale.min = extent.low - room;
    scale.max = extent.high + room;
    auto& valueAxis = static_cast<QValueAxis&>(axis);
    valueAxis.setTickType(QValueAxis::TicksDynamic);
    valueAxis.setTickAnchor(0.0);
    valueAxis.setTickInterval(tickInterval(scale.min, scale.max));
    valueAxis.setRange(scale.min, scale.max);
}

void PanelChart::fitX(Extent extent) { fit(*xAxis_, x_, extent); }

void PanelChart::fitY(Extent extent) { fit(*yAxis_, y_, extent); }

void PanelChart::addCurve(const QList<QPointF>& points, const QPen& pen) {
    auto* line = new QLineSeries;
    line->setPen(pen);
    line->replace(points);
    chart_->addSeries(line);
    line->attachAxis(xAxis_);
    line->attachAxis(yAxis_);
}

void PanelChart::addVerticalLine(double x, const QPen& pen) { addCurve({{x, y_.min}, {x, y_.max}}, pen); }

void PanelChart::addHorizontalLine(double y, const QPen& pen) { addCurve({{x_.min, y}, {x_.max, y}}, pen); }

void PanelChart::addMarkers(std::span<const Marker> markers, const SeriesStyle& style) {
    auto* layer = new MarkerLayer(chart_.get(), x_, y_, markers, style);
    // Above the curves (the chart's series), below its legend.
    layer->setZValue(4.5);
}

QChart* PanelChart::release() { return chart_.release(); }

}  // namespace ising::batch::plot
