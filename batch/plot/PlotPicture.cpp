#include "batch/plot/PlotPicture.h"

#include <QBuffer>
#include <QChart>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QImage>
#include <QLegend>
#include <QLineSeries>
#include <QPainter>
#include <QPainterPath>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "core/NumberFormat.h"
#include "batch/analysis/ExactSolutions.h"

namespace ising::batch::plot {

namespace {

struct PanelText {
    const char* title;
    const char* axis;
};

PanelText textOf(Quantity quantity) {
    switch (quantity) {
        case Quantity::Energy: return {"Energy per spin", "e = ⟨E⟩ / N²"};
        case Quantity::AbsMagnetisation: return {"Magnetisation per spin", "⟨|m|⟩ = ⟨|M|⟩ / N²"};
        case Quantity::SpecificHeat: return {"Specific heat", "c = (⟨E²⟩ − ⟨E⟩²) / (N² T²)"};
        case Quantity::Susceptibility: return {"Susceptibility", "χ = (⟨M²⟩ − ⟨|M|⟩²) / (N² T)"};
        case Quantity::Binder: return {"Binder cumulant", "U₄ = 1 − ⟨m⁴⟩ / (3 ⟨m²⟩²)"};
    }
    return {"", ""};
}

// One colour and marker shape per lattice size, in ascending order of size.
const QColor seriesColours[] = {QColor(31, 119, 180), QColor(214, 39, 40),  QColor(44, 160, 44),
                                QColor(148, 103, 189), QColor(255, 127, 14), QColor(140, 86, 75),
                                QColor(227, 119, 194), QColor(23, 190, 207)};
const QScatterSeries::MarkerShape seriesShapes[] = {QScatterSeries::MarkerShapeCircle,
                                                    QScatterSeries::MarkerShapeRectangle,
                                                    QScatterSeries::MarkerShapeTriangle};
const QColor exactColour(40, 40, 40);

QFont fontOf(int pixelSize, bool bold = false) {
    QFont font("DejaVu Sans");
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// The error bars of one series, drawn by the chart under its markers: for each
// point with an error, a vertical line from y - error to y + error with short
// caps, as one path.
class ErrorBars : public QGraphicsItem {
public:
    ErrorBars(QChart* chart, QAbstractSeries* series, std::vector<Marker> markers, QColor colour)
        : QGraphicsItem(chart), chart_(chart), series_(series), markers_(std::move(markers)), colour_(colour) {}

    QRectF boundingRect() const override { return chart_->plotArea(); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        constexpr double cap = 3.0;
        painter->setPen(QPen(colour_, 1.2));
        painter->setBrush(Qt::NoBrush);
        for (const Marker& marker : markers_) {
            if (!(marker.error > 0.0)) continue;
            const QPointF low = chart_->mapToPosition(QPointF(marker.x, marker.y - marker.error), series_);
            const QPointF high = chart_->mapToPosition(QPointF(marker.x, marker.y + marker.error), series_);
            QPainterPath bar;
            bar.moveTo(low.x() - cap, low.y());
            bar.lineTo(low.x() + cap, low.y());
            bar.moveTo(low);
            bar.lineTo(high);
            bar.moveTo(high.x() - cap, high.y());
            bar.lineTo(high.x() + cap, high.y());
            painter->drawPath(bar);
        }
    }

private:
    QChart* chart_;
    QAbstractSeries* series_;
    std::vector<Marker> markers_;
    QColor colour_;
};

// Covers the extent with a little room on either side, so that markers and error
// bars at the ends are drawn whole, and puts ticks at round values: the
// shortest interval of 1, 2 or 5 times a power of ten that makes at most seven.
void fitAxis(QValueAxis& axis, const std::vector<double>& values) {
    const auto [smallest, largest] = std::ranges::minmax(values);
    double room = 0.05 * (largest - smallest);
    if (!(room > 1e-12 * std::max(std::fabs(smallest), std::fabs(largest))))
        room = smallest == 0.0 ? 1.0 : 0.1 * std::fabs(smallest);
    const double low = smallest - room, high = largest + room;
    constexpr double mostIntervals = 7.0;
    const double power = std::pow(10.0, std::floor(std::log10((high - low) / mostIntervals)));
    double interval = 10.0 * power;
    for (double factor : {1.0, 2.0, 5.0})
        if ((high - low) / (factor * power) <= mostIntervals) {
            interval = factor * power;
            break;
        }
    axis.setTickType(QValueAxis::TicksDynamic);
    axis.setTickAnchor(0.0);
    axis.setTickInterval(interval);
    axis.setRange(low, high);
}

// x values spread over [low, high], with more of them just below the critical
// temperature, where Yang's magnetisation drops with an infinite slope.
std::vector<double> exactSamples(double low, double high) {
    std::vector<double> xs;
    constexpr int steps = 400;
    for (int k = 0; k <= steps; ++k) xs.push_back(low + (high - low) * k / steps);
    const double tc = analysis::criticalTemperature();
    for (double gap = 1e-1; gap > 1e-9; gap /= 2.0) xs.push_back(tc * (1.0 - gap));
    xs.push_back(tc);
    std::erase_if(xs, [&](double x) { return x < low || x > high || x <= 0.0; });
    std::sort(xs.begin(), xs.end());
    return xs;
}

QLineSeries* exactLine(const QString& name, Qt::PenStyle style) {
    auto* line = new QLineSeries;
    line->setName(name);
    line->setPen(QPen(exactColour, 1.5, style));
    return line;
}

std::unique_ptr<QChart> panelChart(const Figure& figure, const Panel& panel, bool exact) {
    auto chart = std::make_unique<QChart>();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);
    chart->setDropShadowEnabled(false);
    chart->setPlotAreaBackgroundVisible(true);
    chart->setPlotAreaBackgroundBrush(Qt::white);
    chart->setPlotAreaBackgroundPen(QPen(QColor(150, 150, 150), 1.0));
    chart->setTitle(textOf(panel.quantity).title);
    chart->setTitleFont(fontOf(14, true));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setFont(fontOf(12));
    chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);

    auto* axisX = new QValueAxis;
    auto* axisY = new QValueAxis;
    const std::string fixed = plainRealFormat(figure.fixed);
    axisX->setTitleText(QString::fromStdString(figure.againstField ? "field H (T = " + fixed + ")"
                                                                   : "temperature T (H = " + fixed + ")"));
    axisY->setTitleText(textOf(panel.quantity).axis);
    for (QValueAxis* axis : {axisX, axisY}) {
        axis->setTitleFont(fontOf(13));
        axis->setLabelsFont(fontOf(11));
        axis->setLabelFormat("%g");
        axis->setGridLinePen(QPen(QColor(215, 215, 215), 1.0));
    }
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);

    std::vector<double> xs, ys;
    for (const Series& series : panel.series)
        for (const Marker& marker : series.markers) {
            xs.push_back(marker.x);
            ys.insert(ys.end(), {marker.y - marker.error, marker.y + marker.error});
        }
    fitAxis(*axisX, xs);

    // The exact lines are part of the y range, over the x range the data span.
    std::vector<QLineSeries*> lines;
    const bool drawExact = exact && exactCurvesApply(figure);
    if (drawExact && (panel.quantity == Quantity::Energy || panel.quantity == Quantity::AbsMagnetisation)) {
        const bool energy = panel.quantity == Quantity::Energy;
        QLineSeries* line = exactLine(energy ? "Onsager" : "Yang", Qt::SolidLine);
        for (double t : exactSamples(axisX->min(), axisX->max())) {
            const double y = energy ? analysis::onsagerEnergy(t) : analysis::yangMagnetisation(t);
            line->append(t, y);
            ys.push_back(y);
        }
        lines.push_back(line);
    }
    fitAxis(*axisY, ys);
    const double tc = analysis::criticalTemperature();
    if (drawExact && tc > axisX->min() && tc < axisX->max()) {
        QLineSeries* mark = exactLine(QString::fromStdString("T_c = " + formatGeneral(tc, 4)), Qt::DashLine);
        mark->append(tc, axisY->min());
        mark->append(tc, axisY->max());
        lines.push_back(mark);
    }
    for (QLineSeries* line : lines) {
        chart->addSeries(line);
        line->attachAxis(axisX);
        line->attachAxis(axisY);
    }

    for (std::size_t k = 0; k < panel.series.size(); ++k) {
        const Series& series = panel.series[k];
        const QColor colour = seriesColours[k % std::size(seriesColours)];
        auto* scatter = new QScatterSeries;
        scatter->setName(QString::fromStdString("L = " + std::to_string(series.size)));
        scatter->setMarkerShape(seriesShapes[k % std::size(seriesShapes)]);
        scatter->setMarkerSize(8.0);
        scatter->setColor(colour);
        scatter->setBorderColor(colour.darker(140));
        for (const Marker& marker : series.markers) scatter->append(marker.x, marker.y);
        chart->addSeries(scatter);
        scatter->attachAxis(axisX);
        scatter->attachAxis(axisY);
        auto* bars = new ErrorBars(chart.get(), scatter, series.markers, colour);
        // Above the grid and the axes, below the markers.
        bars->setZValue(3.5);
    }
    return chart;
}

}  // namespace

bool exactCurvesApply(const Figure& figure) { return !figure.againstField && figure.fixed == 0.0; }

std::string drawFigure(const Figure& figure, bool exact, PictureFormat format) {
    QGraphicsScene scene;
    const int rows = static_cast<int>((figure.panels.size() + PanelsPerRow - 1) / PanelsPerRow);
    const QRectF area(0, 0, PanelWidth * PanelsPerRow, PanelHeight * std::max(rows, 1));
    scene.setSceneRect(area);
    scene.setBackgroundBrush(Qt::white);
    for (std::size_t k = 0; k < figure.panels.size(); ++k) {
        QChart* chart = panelChart(figure, figure.panels[k], exact).release();
        scene.addItem(chart);  // the scene owns the chart from here
        chart->setGeometry(QRectF(static_cast<double>(k % PanelsPerRow) * PanelWidth,
                                  static_cast<double>(k / PanelsPerRow) * PanelHeight, PanelWidth, PanelHeight));
        chart->layout()->activate();
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (format == PictureFormat::Svg) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(area.size().toSize());
        svg.setViewBox(area);
        svg.setResolution(96);
        svg.setTitle("ising-batch plot");
        QPainter painter(&svg);
        scene.render(&painter, area, area);
    } else {
        QImage image(area.size().toSize(), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            scene.render(&painter, area, area);
        }
        if (!image.save(&buffer, "PNG")) throw std::runtime_error("cannot encode the picture as PNG");
    }
    return bytes.toStdString();
}

}  // namespace ising::batch::plot
