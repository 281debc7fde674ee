#include "batch/plot/FssPicture.h"

#include <QBuffer>
#include <QChart>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPainter>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "batch/fss/FssReport.h"
#include "core/NumberFormat.h"

namespace ising::batch::plot {

namespace {

const QColor palette[] = {QColor(31, 119, 180), QColor(214, 39, 40),  QColor(44, 160, 44), QColor(148, 103, 189),
                          QColor(255, 127, 14), QColor(140, 86, 75), QColor(227, 119, 194), QColor(23, 190, 207)};

QColor colourOf(std::size_t k) { return palette[k % std::size(palette)]; }

QFont font(int pixels, bool bold = false) {
    QFont f("DejaVu Sans");
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QChart* newChart(const QString& title) {
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);
    chart->setTitle(title);
    chart->setTitleFont(font(17, true));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setFont(font(13));
    chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    return chart;
}

template <class Axis>
Axis* addAxis(QChart* chart, Axis* axis, const QString& title, Qt::Alignment side) {
    axis->setTitleText(title);
    axis->setTitleFont(font(15));
    axis->setLabelsFont(font(13));
    axis->setLabelFormat("%g");
    chart->addAxis(axis, side);
    return axis;
}

// Adds a series on both axes; without a name it stays out of the legend.
void addSeries(QChart* chart, QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y) {
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
    if (series->name().isEmpty())
        for (QLegendMarker* marker : chart->legend()->markers(series)) marker->setVisible(false);
}

QScatterSeries* markers(const QString& name, QColor colour, double size = 9.0) {
    auto* scatter = new QScatterSeries;
    scatter->setName(name);
    scatter->setMarkerSize(size);
    scatter->setColor(colour);
    scatter->setBorderColor(colour.darker(140));
    return scatter;
}

QLineSeries* line(const QString& name, QColor colour, Qt::PenStyle style = Qt::SolidLine) {
    auto* series = new QLineSeries;
    series->setName(name);
    series->setPen(QPen(colour, 2.0, style));
    return series;
}

// The range of the values with 5% room either side.
std::pair<double, double> paddedRange(const std::vector<double>& values) {
    double low = INFINITY, high = -INFINITY;
    for (double v : values)
        if (std::isfinite(v)) low = std::min(low, v), high = std::max(high, v);
    if (!(low < high)) return {low - 1.0, high + 1.0};
    const double room = 0.05 * (high - low);
    return {low - room, high + room};
}

// A curve as lines, broken where its values are NaN; the first piece carries the name.
void addCurve(QChart* chart, const fss::Curve& curve, const QString& name, QColor colour, QAbstractAxis* x,
              QAbstractAxis* y) {
    QLineSeries* piece = nullptr;
    for (std::size_t k = 0; k < curve.temperatures.size(); ++k) {
        if (std::isnan(curve.values[k])) {
            piece = nullptr;
            continue;
        }
        if (!piece) {
            piece = line(name, colour);
            addSeries(chart, piece, x, y);
        }
        piece->append(curve.temperatures[k], curve.values[k]);
    }
}

QString sizeName(std::int32_t size) { return QString("L = %1").arg(size); }

void addTcLine(QChart* chart, const fss::FssResult& result, QValueAxis* x, QValueAxis* y) {
    if (!result.tc) return;
    const QString name = QString::fromStdString("T_c = " + formatGeneral(*result.tc, 6) + (result.tcGiven ? " (given)" : ""));
    QLineSeries* mark = line(name, QColor(40, 40, 40), Qt::DashLine);
    mark->append(*result.tc, y->min());
    mark->append(*result.tc, y->max());
    addSeries(chart, mark, x, y);
}

QChart* binderPanel(const fss::FssResult& result) {
    QChart* chart = newChart("Binder cumulant near T_c");
    auto* x = addAxis(chart, new QValueAxis, "temperature T", Qt::AlignBottom);
    auto* y = addAxis(chart, new QValueAxis, "U₄ = 1 − ⟨m⁴⟩ / (3 ⟨m²⟩²)", Qt::AlignLeft);
    std::vector<double> ts, us;
    for (const fss::Curve& c : result.binderCurves) {
        ts.insert(ts.end(), c.temperatures.begin(), c.temperatures.end());
        us.insert(us.end(), c.values.begin(), c.values.end());
    }
    const auto [tLow, tHigh] = std::ranges::minmax(ts);
    x->setRange(tLow, tHigh);
    const auto [uLow, uHigh] = paddedRange(us);
    y->setRange(uLow, uHigh);
    x->applyNiceNumbers();
    y->applyNiceNumbers();
    for (std::size_t k = 0; k < result.binderCurves.size(); ++k)
        addCurve(chart, result.binderCurves[k], sizeName(result.binderCurves[k].size), colourOf(k), x, y);
    QScatterSeries* crossings = markers("crossings", QColor(20, 20, 20), 10.0);
    for (const fss::PairCrossing& c : result.binderCrossings) crossings->append(c.temperature.value, c.value.value);
    addSeries(chart, crossings, x, y);
    addTcLine(chart, result, x, y);
    return chart;
}

QChart* xiPanel(const fss::FssResult& result) {
    QChart* chart = newChart("ξ/L near T_c");
    auto* x = addAxis(chart, new QValueAxis, "temperature T", Qt::AlignBottom);
    auto* y = addAxis(chart, new QValueAxis, "ξ / L (second moment)", Qt::AlignLeft);
    std::vector<double> ts, vs;
    for (const auto& [size, points] : result.xiPoints)
        for (const fss::CurvePoint& p : points) ts.push_back(p.temperature), vs.push_back(p.value);
    for (const fss::Curve& c : result.binderCurves) ts.insert(ts.end(), c.temperatures.begin(), c.temperatures.end());
    const auto [tLow, tHigh] = std::ranges::minmax(ts);
    x->setRange(tLow, tHigh);
    const auto [vLow, vHigh] = paddedRange(vs);
    y->setRange(vLow, vHigh);
    x->applyNiceNumbers();
    y->applyNiceNumbers();
    std::size_t k = 0;
    for (const auto& [size, points] : result.xiPoints) {
        const QColor colour = colourOf(k++);
        QScatterSeries* scatter = markers(sizeName(size), colour);
        for (const fss::CurvePoint& p : points) scatter->append(p.temperature, p.value);
        addSeries(chart, scatter, x, y);
        for (const fss::Curve& fit : result.xiCurves)
            if (fit.size == size) addCurve(chart, fit, "", colour, x, y);
    }
    addTcLine(chart, result, x, y);
    return chart;
}

QString lawName(const fss::PowerLaw& law) {
    const std::string exponent = fss::withError({law.sign * law.line.slope.value, law.line.slope.error});
    if (law.method == "chi_prime_peak") return QString::fromStdString("χ′ peak: γ/ν = " + exponent);
    if (law.quantity == "gamma_over_nu") return QString::fromStdString("χ at T_c: γ/ν = " + exponent);
    if (law.quantity == "beta_over_nu") return QString::fromStdString("⟨|m|⟩ at T_c: β/ν = " + exponent);
    return QString::fromStdString("dU₄/dβ at T_c: 1/ν = " + exponent);
}

QChart* powerLawPanel(const fss::FssResult& result) {
    QChart* chart = newChart("Power laws in L");
    chart->legend()->setAlignment(Qt::AlignRight);
    auto* x = addAxis(chart, new QLogValueAxis, "lattice size L", Qt::AlignBottom);
    auto* y = addAxis(chart, new QLogValueAxis, "Q(L) / Q(L_min)", Qt::AlignLeft);
    x->setBase(2.0);
    y->setBase(10.0);
    std::vector<double> ls, qs;
    for (std::size_t k = 0; k < result.powerLaws.size(); ++k) {
        const fss::PowerLaw& law = result.powerLaws[k];
        const double first = law.values.front().value;
        QScatterSeries* points = markers(lawName(law), colourOf(k));
        for (std::size_t i = 0; i < law.sizes.size(); ++i) {
            points->append(law.sizes[i], law.values[i].value / first);
            ls.push_back(law.sizes[i]);
            qs.push_back(law.values[i].value / first);
        }
        QLineSeries* fit = line("", colourOf(k));
        for (const double l : {static_cast<double>(law.sizes.front()), static_cast<double>(law.sizes.back())})
            fit->append(l, std::exp(law.line.fit.at(std::log(l))) / first);
        addSeries(chart, fit, x, y);
        addSeries(chart, points, x, y);
    }
    if (ls.empty()) return chart;
    const auto [lLow, lHigh] = std::ranges::minmax(ls);
    x->setRange(lLow / 1.3, lHigh * 1.3);
    const auto [qLow, qHigh] = std::ranges::minmax(qs);
    y->setRange(qLow / 1.5, qHigh * 1.5);
    return chart;
}

std::string render(QGraphicsScene& scene, const QRectF& area, PictureFormat format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (format == PictureFormat::Svg) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(area.size().toSize());
        svg.setViewBox(area);
        svg.setResolution(96);
        svg.setTitle("ising-batch fss");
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

}  // namespace

std::string drawFssPicture(const fss::FssResult& result, PictureFormat format) {
    std::vector<QChart*> charts;
    if (!result.binderCurves.empty()) charts.push_back(binderPanel(result));
    if (!result.xiPoints.empty()) charts.push_back(xiPanel(result));
    charts.push_back(powerLawPanel(result));
    QGraphicsScene scene;
    // The power laws' panel is wider: its legend, at its side, names the exponents.
    const double width = FssPanelWidth * (static_cast<double>(charts.size()) + 0.5);
    const QRectF area(0, 0, width, FssPanelHeight);
    scene.setSceneRect(area);
    scene.setBackgroundBrush(Qt::white);
    for (std::size_t k = 0; k < charts.size(); ++k) {
        scene.addItem(charts[k]);  // the scene owns the chart from here
        const double panelWidth = k + 1 == charts.size() ? 1.5 * FssPanelWidth : FssPanelWidth;
        charts[k]->setGeometry(QRectF(static_cast<double>(k) * FssPanelWidth, 0, panelWidth, FssPanelHeight));
        charts[k]->layout()->activate();
    }
    return render(scene, area, format);
}

}  // namespace ising::batch::plot
