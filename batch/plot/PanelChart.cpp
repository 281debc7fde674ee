#include "batch/plot/PanelChart.h"

#include <QChart>
#include <QGraphicsItem>
#include <QLegend>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPainter>
#include <QCategoryAxis>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>

namespace ising::batch::plot {

namespace {

// The key of the pixel a point is in.
std::uint64_t pixelOf(QPointF at) {
    const auto coordinate = [](double c) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(c)) + (1 << 30)) & 0xffffffffu;
    };
    return coordinate(at.x()) << 32 | coordinate(at.y());
}

// The markers of series with their error bars, drawn by the chart above its
// curves: one series as it is, several spread apart (spreadApart). Painted as few
// paths of many markers when there are many, one path a marker otherwise (so that
// each covers the outline of the one before).
class MarkerLayer : public QGraphicsItem {
public:
    MarkerLayer(QChart* chart, AxisScale x, AxisScale y, std::vector<MarkerSeries> series, bool spread)
        : QGraphicsItem(chart), chart_(chart), x_(x), y_(y), series_(std::move(series)), spread_(spread) {}

    QRectF boundingRect() const override { return chart_->plotArea(); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        const QRectF area = chart_->plotArea();
        const PlotMapping position(area, x_, y_);
        painter->save();
        painter->setClipRect(area);
        if (spread_) {
            const std::vector<std::vector<Marker>> apart = spreadApart(series_, area, position);
            for (std::size_t k = 0; k < series_.size(); ++k)
                paintSeries(*painter, marksOf(apart[k], area, position), series_[k].style);
        } else {
            for (const MarkerSeries& s : series_) paintSeries(*painter, marksOf(s.markers, area, position), s.style);
        }
        painter->restore();
    }

private:
    static void paintSeries(QPainter& painter, const SeriesMarks& marks, const SeriesStyle& style) {
        const std::size_t pathSize = marks.markers.size() <= 2000 ? 1 : 2048;
        painter.setPen(QPen(style.colour, BarWidth));
        painter.setBrush(Qt::NoBrush);
        drawInPaths(painter, marks.bars.size() + marks.caps.size(), pathSize, [&](QPainterPath& path, std::size_t k) {
            if (k < marks.bars.size()) {
                path.moveTo(marks.bars[k].p1());
                path.lineTo(marks.bars[k].p2());
            } else {
                const QPointF cap = marks.caps[k - marks.bars.size()];
                path.moveTo(cap.x() - CapHalfWidth, cap.y());
                path.lineTo(cap.x() + CapHalfWidth, cap.y());
            }
        });
        painter.setPen(markerPen(style));
        painter.setBrush(style.colour);
        drawInPaths(painter, marks.markers.size(), pathSize,
                    [&](QPainterPath& path, std::size_t k) { addMarker(path, style.shape, marks.markers[k]); });
    }

    // Draws `count` elements added to paths by `add`, `pathSize` of them a path.
    template <typename Add>
    static void drawInPaths(QPainter& painter, std::size_t count, std::size_t pathSize, const Add& add) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);  // overlapping markers of one path add up
        for (std::size_t k = 0; k < count; ++k) {
            add(path, k);
            if ((k + 1) % pathSize == 0 || k + 1 == count) {
                painter.drawPath(path);
                path.clear();
                path.setFillRule(Qt::WindingFill);
            }
        }
    }

    QChart* chart_;
    AxisScale x_, y_;
    std::vector<MarkerSeries> series_;
    bool spread_;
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

PlotMapping::PlotMapping(const QRectF& plotArea, const AxisScale& x, const AxisScale& y) {
    const auto line = [](const AxisScale& axis, double from, double to) {
        const double low = axis.logarithmic ? std::log10(axis.min) : axis.min;
        const double high = axis.logarithmic ? std::log10(axis.max) : axis.max;
        const double scale = (to - from) / (high - low);
        return Line{scale, from - scale * low, axis.logarithmic};
    };
    x_ = line(x, plotArea.left(), plotArea.right());
    y_ = line(y, plotArea.bottom(), plotArea.top());
}

double PlotMapping::Line::at(double value) const {
    if (!logarithmic) return scale * value + offset;
    if (!(value > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    return scale * std::log10(value) + offset;
}

double PlotMapping::Line::valueAt(double position) const {
    const double v = (position - offset) / scale;
    return logarithmic ? std::pow(10.0, v) : v;
}

QPointF PlotMapping::operator()(QPointF value) const { return {x_.at(value.x()), y_.at(value.y())}; }

QPointF PlotMapping::valueAt(QPointF position) const { return {x_.valueAt(position.x()), y_.valueAt(position.y())}; }

SeriesMarks marksOf(std::span<const Marker> markers, const QRectF& plotArea, const PlotMapping& position) {
    SeriesMarks marks;
    std::unordered_set<std::uint64_t> markerPixels, capPixels;
    // Each bar as its pixel column, its ends within the plot area, and its x.
    struct Bar {
        std::int64_t column;
        double top, bottom, x;
    };
    std::vector<Bar> bars;
    for (const Marker& marker : markers) {
        const QPointF centre = position({marker.x, marker.y});
        if (!std::isfinite(centre.y())) continue;
        if (markerPixels.insert(pixelOf(centre)).second) marks.markers.push_back(centre);
        if (!(marker.error > 0.0)) continue;
        // An end the axis cannot show (<= 0 on a logarithmic one) is below the plot
        // area: the bar runs to its edge, without a cap.
        double low = position({marker.x, marker.y - marker.error}).y();
        if (!std::isfinite(low)) low = plotArea.bottom() + CapHalfWidth;
        const double high = position({marker.x, marker.y + marker.error}).y();
        for (const double end : {high, low})
            if (end >= plotArea.top() && end <= plotArea.bottom() &&
                capPixels.insert(pixelOf({centre.x(), end})).second)
                marks.caps.push_back({centre.x(), end});
        const double top = std::max(high, plotArea.top()), bottom = std::min(low, plotArea.bottom());
        if (top <= bottom) bars.push_back({static_cast<std::int64_t>(std::floor(centre.x())), top, bottom, centre.x()});
    }
    // Bars of one pixel column that overlap are drawn as one, at the x of the
    // highest. The markers come in ascending x, so a column's bars follow each other.
    for (auto column = bars.begin(); column != bars.end();) {
        const auto end = std::find_if(column, bars.end(), [&](const Bar& b) { return b.column != column->column; });
        std::sort(column, end, [](const Bar& a, const Bar& b) { return a.top < b.top; });
        while (column != end) {
            Bar merged = *column;
            for (++column; column != end && column->top <= merged.bottom; ++column)
                merged.bottom = std::max(merged.bottom, column->bottom);
            marks.bars.emplace_back(merged.x, merged.bottom, merged.x, merged.top);
        }
    }
    return marks;
}

std::vector<std::vector<Marker>> spreadApart(std::span<const MarkerSeries> series, const QRectF& plotArea,
                                             const PlotMapping& position) {
    // Each marker drawn: where it belongs across, where it goes, the rows its marks
    // cover, and the group it is spread with.
    struct Item {
        std::size_t series, index;
        double home, x, top, bottom;
        std::size_t group;
    };
    std::vector<Item> items;
    for (std::size_t s = 0; s < series.size(); ++s)
        for (std::size_t i = 0; i < series[s].markers.size(); ++i) {
            const Marker& m = series[s].markers[i];
            const QPointF centre = position({m.x, m.y});
            if (!std::isfinite(centre.x()) || !std::isfinite(centre.y())) continue;
            double top = centre.y() - MarkerSize / 2, bottom = centre.y() + MarkerSize / 2;
            if (m.error > 0.0)
                for (const double end : {m.y - m.error, m.y + m.error}) {
                    const double at = position({m.x, end}).y();
                    // An end a logarithmic axis cannot show: the bar runs to the bottom.
                    const double drawn = std::isfinite(at) ? at : plotArea.bottom();
                    top = std::min(top, drawn);
                    bottom = std::max(bottom, drawn);
                }
            top = std::max(top, plotArea.top());
            bottom = std::min(bottom, plotArea.bottom());
            items.push_back({s, i, centre.x(), centre.x(), top, bottom, items.size()});
        }
    const auto collide = [](const Item& a, const Item& b) {
        return std::fabs(a.x - b.x) < SpreadSpacing - 1e-9 && a.top <= b.bottom + 1.0 && b.top <= a.bottom + 1.0;
    };
    // Groups that collide are joined and spread afresh until none does: each join
    // makes a group fewer, so this ends.
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t a = 0; a < items.size(); ++a)
            for (std::size_t b = a + 1; b < items.size(); ++b) {
                if (items[a].group == items[b].group || !collide(items[a], items[b])) continue;
                const std::size_t from = items[b].group, to = items[a].group;
                for (Item& item : items)
                    if (item.group == from) item.group = to;
                std::vector<Item*> members;
                for (Item& item : items)
                    if (item.group == to) members.push_back(&item);
                std::ranges::stable_sort(members, {}, [](const Item* item) { return item->home; });
                double mean = 0.0;
                for (const Item* item : members) mean += item->home / double(members.size());
                const double width = SpreadSpacing * double(members.size() - 1);
                double first = mean - width / 2;
                // Within the plot area, a marker's half from its edges, where it fits.
                const double low = plotArea.left() + MarkerSize / 2, high = plotArea.right() - MarkerSize / 2;
                if (width <= high - low) first = std::clamp(first, low, high - width);
                for (std::size_t k = 0; k < members.size(); ++k) members[k]->x = first + SpreadSpacing * double(k);
                joined = true;
            }
    }
    std::vector<std::vector<Marker>> apart;
    for (const MarkerSeries& s : series) apart.emplace_back(s.markers.begin(), s.markers.end());
    for (const Item& item : items)
        if (item.x != item.home) apart[item.series][item.index].x = position.valueAt({item.x, 0.0}).x();
    return apart;
}

namespace {

QAbstractAxis* axisOf(const AxisKind& kind) {
    if (!kind.logarithmic) {
        // Its ticks and their labels are placed by fit(), so that each reads as the
        // multiple of the interval it is.
        auto* axis = new QCategoryAxis;
        axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        return axis;
    }
    auto* axis = new QLogValueAxis;
    axis->setBase(kind.base);
    axis->setLabelFormat("%g");
    axis->setMinorTickCount(-1);
    axis->setMinorGridLinePen(QPen(QColor(236, 236, 236), 1.0));
    return axis;
}

}  // namespace

PanelChart::PanelChart(const QString& title, const QString& xTitle, const QString& yTitle, AxisKind x, AxisKind y)
    : chart_(std::make_unique<QChart>()), xAxis_(axisOf(x)), yAxis_(axisOf(y)), xKind_(x), yKind_(y) {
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

    x_.logarithmic = x.logarithmic;
    y_.logarithmic = y.logarithmic;
    xAxis_->setTitleText(xTitle);
    yAxis_->setTitleText(yTitle);
    for (QAbstractAxis* axis : {xAxis_, yAxis_}) {
        axis->setTitleFont(fontOf(13));
        axis->setLabelsFont(fontOf(11));
        axis->setGridLinePen(QPen(QColor(215, 215, 215), 1.0));
        // A label is drawn whole even where the ticks are close (a small panel).
        axis->setTruncateLabels(false);
    }
    chart.addAxis(xAxis_, Qt::AlignBottom);
    chart.addAxis(yAxis_, Qt::AlignLeft);
}

PanelChart::~PanelChart() = default;

void PanelChart::fit(QAbstractAxis& axis, const AxisKind& kind, AxisScale& scale, Extent extent) {
    if (extent.empty()) extent = scale.logarithmic ? Extent{1.0, kind.base} : Extent{0.0, 1.0};
    if (scale.logarithmic) {
        // Exact at the powers of 10 and of 2.
        const auto power = [&](double v) {
            return kind.base == 10.0 ? std::log10(v) : std::log2(v) / std::log2(kind.base);
        };
        const double low = power(extent.low), high = power(extent.high);
        if (kind.wholePowers) {
            // Whole powers, at least one apart; the ends a hair beyond them, so that
            // rounding keeps their ticks.
            const double first = std::floor(low), last = std::max(std::ceil(high), first + 1);
            scale.min = std::pow(kind.base, first) * (1 - 1e-9);
            scale.max = std::pow(kind.base, last) * (1 + 1e-9);
        } else {
            // A twentieth of the span (at least a tenth of a power) beyond either end.
            const double room = std::max(0.05 * (high - low), 0.1);
            scale.min = std::pow(kind.base, low - room);
            scale.max = std::pow(kind.base, high + room);
        }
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
    auto& ticks = static_cast<QCategoryAxis&>(axis);
    // Ticks at k times the interval (1, 2 or 5 times a power of ten), each labelled
    // with as many decimals as the interval has: 0 reads 0.00, never -0.00 or
    // 1.73472e-18 as a sum of intervals would.
    const double interval = tickInterval(scale.min, scale.max);
    const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(interval) + 1e-9)), 0, 15);
    for (const QString& label : ticks.categoriesLabels()) ticks.remove(label);
    ticks.setStartValue(scale.min);
    for (double k = std::ceil(scale.min / interval - 1e-9); k * interval <= scale.max * (1 + 1e-12) + 1e-300; ++k) {
        const double value = k * interval;
        ticks.append(k == 0.0 ? QString::number(0.0, 'f', decimals) : QString::number(value, 'f', decimals), value);
    }
    ticks.setRange(scale.min, scale.max);
    // The axis would draw grid lines at its ends too: the panel draws its own, at
    // the ticks, once both axes are set.
    ticks.setGridLineVisible(false);
    std::vector<double>& at = &scale == &x_ ? xTicks_ : yTicks_;
    at.clear();
    for (double k = std::ceil(scale.min / interval - 1e-9); k * interval <= scale.max * (1 + 1e-12) + 1e-300; ++k)
        at.push_back(k * interval);
    gridLines();
}

void PanelChart::gridLines() {
    if (!(xSet_ && ySet_) || gridDrawn_) return;
    gridDrawn_ = true;
    const QPen pen(QColor(215, 215, 215), 1.0);
    for (const double x : xTicks_) addVerticalLine(x, pen);
    for (const double y : yTicks_) addHorizontalLine(y, pen);
}

void PanelChart::fitX(Extent extent) {
    xSet_ = true;
    fit(*xAxis_, xKind_, x_, extent);
    gridLines();
}

void PanelChart::fitY(Extent extent) {
    ySet_ = true;
    fit(*yAxis_, yKind_, y_, extent);
    gridLines();
}

void PanelChart::addCurve(const QList<QPointF>& points, const QPen& pen) {
    auto* line = new QLineSeries;
    line->setPen(pen);
    line->replace(points);
    chart_->addSeries(line);
    line->attachAxis(xAxis_);
    line->attachAxis(yAxis_);
}

void PanelChart::addBrokenCurve(const std::vector<double>& xs, const std::vector<double>& ys, const QPen& pen) {
    QList<QPointF> piece;
    for (std::size_t k = 0; k <= xs.size(); ++k) {
        if (k < xs.size() && std::isfinite(ys[k])) {
            piece.append({xs[k], ys[k]});
            continue;
        }
        if (piece.size() > 1) addCurve(piece, pen);
        piece.clear();
    }
}

void PanelChart::addVerticalLine(double x, const QPen& pen) { addCurve({{x, y_.min}, {x, y_.max}}, pen); }

void PanelChart::addHorizontalLine(double y, const QPen& pen) { addCurve({{x_.min, y}, {x_.max, y}}, pen); }

void PanelChart::addMarkers(std::span<const Marker> markers, const SeriesStyle& style) {
    auto* layer = new MarkerLayer(chart_.get(), x_, y_, {MarkerSeries{markers, style}}, false);
    // Above the curves (the chart's series), below its legend.
    layer->setZValue(4.5);
}

void PanelChart::addSpreadMarkers(std::vector<MarkerSeries> series) {
    auto* layer = new MarkerLayer(chart_.get(), x_, y_, std::move(series), true);
    layer->setZValue(4.5);
}

QChart* PanelChart::release() { return chart_.release(); }

}  // namespace ising::batch::plot
