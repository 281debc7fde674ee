#include "platform/TChart.h"

#include <QChart>
#include <QChartView>
#include <QFont>
#include <QGraphicsLayout>
#include <QPen>
#include <QScatterSeries>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/QtBridge.h"

namespace {

QScatterSeries::MarkerShape markerShape(TSeriesPointerStyle style) {
    switch (style) {
        case TSeriesPointerStyle::psStar: return QScatterSeries::MarkerShapeStar;
        case TSeriesPointerStyle::psTriangle: return QScatterSeries::MarkerShapeTriangle;
        case TSeriesPointerStyle::psCircle: break;
    }
    return QScatterSeries::MarkerShapeCircle;
}

// Smallest and largest of a set of values.
struct Extent {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    void take(double v) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    bool empty() const { return low > high; }
};

// Sets an axis to cover the values with a little room on both sides, so that
// markers on the extremes are drawn whole, with ticks at round values.
void fitAxis(QValueAxis& axis, Extent extent) {
    double low = 0.0;
    double high = 1.0;
    if (!extent.empty()) {
        low = extent.low;
        high = extent.high;
    }
    if (high - low < 1e-12 * std::max(1.0, std::abs(high))) {
        const double room = low == 0.0 ? 1.0 : std::abs(low) * 0.5;
        low -= room;
        high += room;
    }
    // A round tick step for about four intervals: 1, 2, 2.5 or 5 times a power of ten.
    const double raw = (high - low) / 4.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / magnitude;
    const double nice = fraction <= 1.0 ? 1.0 : fraction <= 2.0 ? 2.0 : fraction <= 2.5 ? 2.5 : fraction <= 5.0 ? 5.0 : 10.0;
    const double pad = (high - low) * 0.06;
    // The ticks first: a change of the interval alone does not lay the axis
    // out again, a change of the range does.
    axis.setTickAnchor(0.0);
    axis.setTickInterval(nice * magnitude);
    axis.setRange(low - pad, high + pad);
}

QFont chartFont(int pixelSize, bool bold) {
    QFont font(familyFor("Arial"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// The parent's form owns the series, like every component placed on it.
TComponent* ownerOf(TChart* chart) { return chart->Owner() ? chart->Owner() : chart; }

}  // namespace

TPointSeries::TPointSeries(TChart* chart)
    : TComponent(ownerOf(chart)), chart_(chart), series_(new QScatterSeries) {
    chart_->chart_->addSeries(series_);  // the Qt chart owns the Qt series
    series_->attachAxis(chart_->axisX_);
    series_->attachAxis(chart_->axisY_);
    series_->setPen(Qt::NoPen);
    applyMarker();
    chart_->series_.push_back(this);
}

// The widgets are gone already when a form is destroyed; only the chart's list is updated.
TPointSeries::~TPointSeries() { std::erase(chart_->series_, this); }

void TPointSeries::Clear() {
    points_.clear();
    dirty_ = true;
    chart_->changed();
}

int TPointSeries::AddXY(double x, double y, const std::string& label, TColor color) {
    const auto at = std::upper_bound(points_.begin(), points_.end(), x,
                                     [](double value, const Point& p) { return value < p.x; });
    const int index = static_cast<int>(at - points_.begin());
    points_.insert(at, Point{x, y, label, color});
    dirty_ = true;
    chart_->changed();
    return index;
}

void TPointSeries::sync() {
    if (!dirty_) return;
    dirty_ = false;
    QList<QPointF> shown;
    shown.reserve(Count());
    for (const Point& p : points_) shown.append(QPointF(p.x, p.y));
    series_->replace(shown);
    applyPointColors();
}

// Points of a colour other than the series' get one of their own.
void TPointSeries::applyPointColors() {
    series_->clearPointsConfiguration();
    for (int i = 0; i < Count(); ++i) {
        const TColor c = points_[static_cast<std::size_t>(i)].color;
        if (c != seriesColor_) series_->setPointConfiguration(i, QXYSeries::PointConfiguration::Color, toQColor(c));
    }
}

void TPointSeries::SetPointerStyle(TSeriesPointerStyle style) {
    style_ = style;
    applyMarker();
}

void TPointSeries::SetPointerSize(int horizSize, int vertSize) {
    horizSize_ = horizSize;
    vertSize_ = vertSize;
    applyMarker();
}

void TPointSeries::SetPointerVisible(bool visible) {
    pointerVisible_ = visible;
    series_->setVisible(visible);
}

void TPointSeries::SetSeriesColor(TColor color) {
    seriesColor_ = color;
    applyMarker();
    dirty_ = true;
    chart_->changed();
}

void TPointSeries::applyMarker() {
    series_->setMarkerShape(markerShape(style_));
    // A circle spans the point's pixel and its size on either side; stars and
    // triangles get a little more so that their shape stays recognisable.
    const int span = 2 * std::max(horizSize_, vertSize_) + 1;
    series_->setMarkerSize(style_ == TSeriesPointerStyle::psCircle ? span + 1 : span + 3);
    series_->setColor(toQColor(seriesColor_));
    series_->setBorderColor(toQColor(seriesColor_).darker(130));
}

TChart::TChart(TWinControl* parent)
    // The view is made with its chart: a view made without one makes a chart
    // of its own, which setChart would then leave behind.
    : TWinControl(parent, new QChartView(new QChart, ParentWidgetFor(parent))),
      chart_(static_cast<QChartView*>(Widget())->chart()),
      axisX_(new QValueAxis),
      axisY_(new QValueAxis) {
    auto* view = static_cast<QChartView*>(Widget());
    view->setFrameStyle(QFrame::NoFrame);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFocusPolicy(Qt::NoFocus);
    chart_->legend()->hide();
    chart_->setAnimationOptions(QChart::NoAnimation);
    chart_->setBackgroundRoundness(0);
    chart_->setDropShadowEnabled(false);
    chart_->layout()->setContentsMargins(0, 0, 0, 0);
    chart_->setTitleFont(chartFont(11, true));
    chart_->setTitleBrush(QColor(32, 32, 32));
    for (QValueAxis* axis : {axisX_, axisY_}) {
        axis->setLabelsFont(chartFont(10, false));
        axis->setLabelsColor(QColor(32, 32, 32));
        axis->setLabelFormat("%g");
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setMinorTickCount(0);
        axis->setGridLinePen(QPen(QColor(200, 200, 200), 0.0));
        axis->setLinePen(QPen(QColor(96, 96, 96), 1.0));
        fitAxis(*axis, Extent{});
    }
    chart_->addAxis(axisX_, Qt::AlignBottom);
    chart_->addAxis(axisY_, Qt::AlignLeft);
    SetColor(color_);
    SetMarginTop(marginTop_);
    applyBackWall();
}

// The widgets go with the form's window; nothing to do here.
TChart::~TChart() = default;

void TChart::SetTitle(const std::string& title) { chart_->setTitle(toQString(title)); }

std::string TChart::Title() const { return fromQString(chart_->title()); }

void TChart::SetBackWallClear() {
    backWallClear_ = true;
    applyBackWall();
}

void TChart::SetBackWallColor(TColor color) {
    backWallClear_ = false;
    backWallColor_ = color;
    applyBackWall();
}

void TChart::SetColor(TColor color) {
    color_ = color;
    chart_->setBackgroundBrush(toQColor(color));
    chart_->setBackgroundPen(Qt::NoPen);
    static_cast<QChartView*>(Widget())->setBackgroundBrush(toQColor(color));
}

void TChart::SetBevelInner(TBevelCut cut) {
    bevelInner_ = cut;
    auto* view = static_cast<QChartView*>(Widget());
    switch (cut) {
        case TBevelCut::bvNone: view->setFrameStyle(QFrame::NoFrame); break;
        case TBevelCut::bvLowered: view->setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
        case TBevelCut::bvRaised: view->setFrameStyle(QFrame::Panel | QFrame::Raised); break;
    }
    view->setLineWidth(1);
}

void TChart::SetMarginTop(int pixels) {
    marginTop_ = pixels;
    chart_->setMargins(QMargins(2, pixels, 8, 1));
}

void TChart::applyBackWall() {
    chart_->setPlotAreaBackgroundVisible(true);
    chart_->setPlotAreaBackgroundPen(QPen(QColor(128, 128, 128), 1.0));
    chart_->setPlotAreaBackgroundBrush(backWallClear_ ? QBrush(Qt::NoBrush) : QBrush(toQColor(backWallColor_)));
}

void TChart::changed() {
    if (syncPending_) return;
    syncPending_ = true;
    // The chart's widget goes first when its window is destroyed, and with it
    // a hand-over still waiting.
    QTimer::singleShot(0, Widget(), [this] { Sync(); });
}

void TChart::Sync() {
    syncPending_ = false;
    for (TPointSeries* s : series_) s->sync();
    rescale();
}

void TChart::rescale() {
    Extent xs;
    Extent ys;
    for (const TPointSeries* s : series_) {
        for (int i = 0; i < s->Count(); ++i) {
            xs.take(s->XValue(i));
            ys.take(s->YValue(i));
        }
    }
    fitAxis(*axisX_, xs);
    fitAxis(*axisY_, ys);
}
