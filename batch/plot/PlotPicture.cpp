#include "batch/plot/PlotPicture.h"

#include <QBuffer>
#include <QChart>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <stdexcept>

#include "batch/analysis/ExactSolutions.h"
#include "core/NumberFormat.h"

namespace ising::batch::plot {

namespace {

// A panel's name (for --panel: its column's in the result files), title, axis,
// and the axis's symbol alone (for a picture of a physical size, whose panels are
// too small for the definition).
struct PanelText {
    const char* name;
    const char* title;
    const char* axis;
    const char* symbol;
};

PanelText textOf(Quantity quantity) {
    switch (quantity) {
        case Quantity::Energy: return {"e", "Energy per spin", "e = ⟨E⟩ / N²", "e"};
        case Quantity::AbsMagnetisation: return {"abs_m", "Magnetisation per spin", "⟨|m|⟩ = ⟨|M|⟩ / N²", "⟨|m|⟩"};
        case Quantity::SpecificHeat: return {"c", "Specific heat", "c = (⟨E²⟩ − ⟨E⟩²) / (N² T²)", "c"};
        case Quantity::Susceptibility: return {"chi", "Susceptibility", "χ = (⟨M²⟩ − ⟨|M|⟩²) / (N² T)", "χ"};
        case Quantity::Binder: return {"binder", "Binder cumulant", "U₄ = 1 − ⟨m⁴⟩ / (3 ⟨m²⟩²)", "U₄"};
        case Quantity::XiOverSize: return {"xi", "Correlation length over L", "ξ / L (second moment)", "ξ/L"};
        case Quantity::Magnetisation: return {"m", "Magnetisation per spin", "m = ⟨M⟩ / N²", "m"};
    }
    return {"", "", "", ""};
}

// The exact results a picture draws: its lattice's (a curve only where the
// lattice has it in closed form, a value only where it is known).
const analysis::ExactResults& exactResults(const Figure& figure) { return *analysis::exactResultsOf(figure.lattice); }

// The lines a picture may show besides its series (the exact results, the curves
// reweighted from series files), in the order of the legend.
enum class Line { Onsager, Yang, Kaufman, CriticalTemperature, CriticalBinder, CriticalXi, Reweighted };

LegendEntry legendEntryOf(Line line, const Figure& figure) {
    const analysis::ExactResults& exact = exactResults(figure);
    switch (line) {
        case Line::Onsager: return {"Onsager: e of the infinite lattice", {}, infiniteLatticePen()};
        case Line::Yang: return {"Yang: ⟨|m|⟩ of the infinite lattice", {}, infiniteLatticePen()};
        case Line::Kaufman:
            return {"Kaufman: e and c of each L × L torus", {}, finiteLatticePen(QColor(110, 110, 110))};
        case Line::CriticalTemperature:
            return {QString::fromStdString("T_c = " + formatGeneral(exact.criticalTemperature(), 4) +
                                           (exact.published ? " (published)" : "")),
                    {}, criticalTemperaturePen()};
        case Line::CriticalBinder:
            return {QString::fromStdString("U* = " + plainRealFormat(exact.criticalBinder) +
                                           (exact.published ? " (published)" : "")),
                    {}, criticalValuePen()};
        case Line::CriticalXi:
            return {QString::fromStdString("ξ/L* = " + plainRealFormat(exact.criticalXiOverL) +
                                           (exact.published ? " (published)" : "")),
                    {}, criticalValuePen()};
        case Line::Reweighted: return {"reweighted (series files)", {}, reweightedPen(QColor(110, 110, 110))};
    }
    return {};
}

// x values over [low, high], denser towards T_c from either side (down to
// `finestGap` of it), where Yang's magnetisation drops with an infinite slope and
// Kaufman's curves bend within about 1/L.
std::vector<double> exactSamples(const Figure& figure, const AxisScale& x, int steps, double finestGap) {
    std::vector<double> xs;
    for (int k = 0; k <= steps; ++k) xs.push_back(x.min + (x.max - x.min) * k / steps);
    const double tc = exactResults(figure).criticalTemperature();
    for (double gap = 1e-1; gap > finestGap; gap *= 0.75) xs.insert(xs.end(), {tc * (1.0 - gap), tc * (1.0 + gap)});
    xs.push_back(tc);
    std::erase_if(xs, [&](double t) { return t < x.min || t > x.max || t <= 0.0; });
    std::sort(xs.begin(), xs.end());
    return xs;
}

QList<QPointF> curveOf(const std::function<double(double)>& exact, const std::vector<double>& ts) {
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(ts.size()));
    for (const double t : ts) points.append({t, exact(t)});
    return points;
}

// A curve without gaps: quantityPanel takes each of its values into the y axis with no check for
// NaN, unlike those of a SampledCurve.
struct Curve {
    QList<QPointF> points;
    QPen pen;
};

// The exact curves of a panel against the temperature at H = 0: the infinite
// lattice's, and Kaufman's of each plotted size in the size's colour.
std::vector<Curve> exactCurves(const Figure& figure, Quantity quantity, const AxisScale& x, std::set<Line>& drawn) {
    std::vector<Curve> curves;
    const analysis::ExactResults& exact = exactResults(figure);
    const std::vector<double> infinite = exactSamples(figure, x, 250, 1e-8);
    if (quantity == Quantity::Energy && exact.infiniteEnergy) {
        curves.push_back({curveOf(exact.infiniteEnergy, infinite), infiniteLatticePen()});
        drawn.insert(Line::Onsager);
    }
    if (quantity == Quantity::AbsMagnetisation && exact.spontaneousMagnetisation) {
        curves.push_back({curveOf(exact.spontaneousMagnetisation, infinite), infiniteLatticePen()});
        drawn.insert(Line::Yang);
    }
    if (quantity != Quantity::Energy && quantity != Quantity::SpecificHeat) return curves;
    if (!exact.torusEnergy || !exact.torusSpecificHeat) return curves;
    for (const std::int32_t size : kaufmanSizes(figure)) {
        const auto torus = [&](double t) {
            return quantity == Quantity::Energy ? exact.torusEnergy(size, t) : exact.torusSpecificHeat(size, t);
        };
        const QPen pen = finiteLatticePen(sizeColour(figure, size));
        curves.push_back({curveOf(torus, exactSamples(figure, x, 120, 0.02 / size)), pen});
        drawn.insert(Line::Kaufman);
    }
    return curves;
}

analysis::Observable observableOf(Quantity quantity) {
    switch (quantity) {
        case Quantity::Energy: return analysis::Observable::Energy;
        case Quantity::AbsMagnetisation: return analysis::Observable::AbsMagnetisation;
        case Quantity::SpecificHeat: return analysis::Observable::SpecificHeat;
        case Quantity::Susceptibility: return analysis::Observable::ConnectedSusceptibility;
        case Quantity::Binder: return analysis::Observable::Binder;
        case Quantity::XiOverSize: return analysis::Observable::CorrelationLengthOverSize;
        // Only against the field, where nothing is reweighted.
        case Quantity::Magnetisation: return analysis::Observable::AbsMagnetisation;
    }
    return analysis::Observable::Energy;
}

// A size's reweighted curve of a panel's quantity: its temperatures, from the
// lowest of its runs to the highest, and its values there (NaN where the
// reweighting is not trusted or, on a logarithmic axis, at or below 0). xi / L only
// of sizes whose series hold the Fourier power.
struct SampledCurve {
    std::int32_t size = 0;
    std::vector<double> temperatures, values;
};

std::vector<SampledCurve> reweightedCurves(const Figure& figure,
                                           const std::vector<analysis::HistogramCombination>& reweighted,
                                           Quantity quantity, const AxisScale& x, bool logarithmic) {
    std::vector<SampledCurve> curves;
    const std::vector<std::int32_t> sizes = reweightedSizes(figure, reweighted);
    for (const analysis::HistogramCombination& combination : reweighted) {
        if (!std::binary_search(sizes.begin(), sizes.end(), combination.size())) continue;
        if (quantity == Quantity::XiOverSize && !combination.holdsFourierPower()) continue;
        const auto [lowest, highest] = std::minmax_element(combination.temperatures().begin(),
                                                           combination.temperatures().end());
        // Through the points only: between the runs' ends, on the panel's grid.
        std::vector<double> ts = {*lowest};
        for (int k = 0; k <= ReweightedSamples; ++k) {
            const double t = x.min + (x.max - x.min) * k / ReweightedSamples;
            if (t > *lowest && t < *highest) ts.push_back(t);
        }
        if (*highest > *lowest) ts.push_back(*highest);
        const analysis::Reweighted& whole = combination.whole();
        SampledCurve curve{combination.size(), {}, {}};
        for (const double t : ts) {
            double value = whole.trusted(t) ? whole.value(observableOf(quantity), t) : std::nan("");
            if (logarithmic && !(value > 0.0)) value = std::nan("");
            curve.temperatures.push_back(t);
            curve.values.push_back(value);
        }
        curves.push_back(std::move(curve));
    }
    return curves;
}

Extent xExtentOf(const Panel& panel) {
    Extent extent;
    for (const Series& series : panel.series)
        for (const Marker& marker : series.markers) extent.include(marker.x);
    return extent;
}

// The values the y axis covers: every point with its error bar. On a logarithmic
// axis only points above 0, and a bar's lower end only within a decade of its point.
Extent yExtentOf(const Panel& panel, bool logarithmic) {
    Extent extent;
    for (const Series& series : panel.series)
        for (const Marker& m : series.markers) {
            // The same test as in susceptibilityOnLogarithmicAxis and pointsOffLogarithmicAxis;
            // the three must agree on which points count.
            if (logarithmic && !(m.y > 0.0)) continue;
            extent.include(m.y);
            extent.include(m.y + m.error);
            // A bar reaching near or below 0 would stretch a logarithmic axis over many decades.
            // For y = 2 the limit is 0.2: an error of 1.5 includes the lower end 0.5, an error of
            // 1.9 leaves out 0.1.
            if (!logarithmic || m.y - m.error >= m.y / 10) extent.include(m.y - m.error);
        }
    return extent;
}

std::unique_ptr<PanelChart> quantityPanel(const Figure& figure, const Panel& panel, const PictureOptions& options,
                                          const std::vector<analysis::HistogramCombination>& reweighted,
                                          std::set<Line>& drawn) {
    const bool logarithmic =
        panel.quantity == Quantity::Susceptibility && susceptibilityOnLogarithmicAxis(figure, options);
    const std::string fixed = plainRealFormat(figure.fixed);
    const std::string xTitle =
        figure.againstField ? "field H (T = " + fixed + ")" : "temperature T (H = " + fixed + ")";
    const PanelText texts = textOf(panel.quantity);
    const bool physical = options.shape.width || options.shape.height || options.shape.fontSize;
    auto chart = std::make_unique<PanelChart>(texts.title, QString::fromStdString(xTitle),
                                              physical ? texts.symbol : texts.axis, logarithmic);
    chart->fitX(xExtentOf(panel));

    const bool exact = options.exact && exactCurvesApply(figure);
    const std::vector<Curve> curves =
        exact ? exactCurves(figure, panel.quantity, chart->x(), drawn) : std::vector<Curve>{};
    Extent y = yExtentOf(panel, logarithmic);
    for (const Curve& curve : curves)
        for (const QPointF& point : curve.points) y.include(point.y());
    const std::vector<SampledCurve> sampled =
        reweightedCurves(figure, reweighted, panel.quantity, chart->x(), logarithmic);
    for (const SampledCurve& curve : sampled)
        for (const double value : curve.values)
            if (std::isfinite(value)) y.include(value);
    // U* across the Binder panel, xi/L* across the xi/L panel, where known.
    const Line valueLine = panel.quantity == Quantity::Binder ? Line::CriticalBinder : Line::CriticalXi;
    const double criticalValue = panel.quantity == Quantity::Binder      ? exactResults(figure).criticalBinder
                                 : panel.quantity == Quantity::XiOverSize ? exactResults(figure).criticalXiOverL
                                                                          : std::nan("");
    const bool valueLineDrawn = exact && std::isfinite(criticalValue);
    if (valueLineDrawn) y.include(criticalValue);
    chart->fitY(y);

    for (const Curve& curve : curves) chart->addCurve(curve.points, curve.pen);
    for (const SampledCurve& curve : sampled) {
        chart->addBrokenCurve(curve.temperatures, curve.values, reweightedPen(sizeColour(figure, curve.size)));
        drawn.insert(Line::Reweighted);
    }
    const double tc = exactResults(figure).criticalTemperature();
    if (exact && tc > chart->x().min && tc < chart->x().max) {
        chart->addVerticalLine(tc, criticalTemperaturePen());
        drawn.insert(Line::CriticalTemperature);
    }
    if (valueLineDrawn) {
        chart->addHorizontalLine(criticalValue, criticalValuePen());
        drawn.insert(valueLine);
    }
    for (const Series& series : panel.series) chart->addMarkers(series.markers, styleOf(figure, series.key));
    return chart;
}

}  // namespace

// The comparison with 0 is exact, so even a tiny field turns the exact and the reweighted curves
// off. `fixed` is the field only when the figure is not against the field, hence both tests.
bool exactCurvesApply(const Figure& figure) { return !figure.againstField && figure.fixed == 0.0; }

std::vector<std::int32_t> reweightedSizes(const Figure& figure,
                                          const std::vector<analysis::HistogramCombination>& reweighted) {
    std::vector<std::int32_t> sizes;
    if (!exactCurvesApply(figure)) return sizes;
    for (const analysis::HistogramCombination& combination : reweighted)
        if (std::binary_search(figure.sizes.begin(), figure.sizes.end(), combination.size()))
            sizes.push_back(combination.size());
    // reweightedCurves searches this list by bisection and relies on the order.
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

// Relies on figure.sizes being ascending: once a size exceeds the budget, all later ones would
// too. Sizes 64, 128, 256, 512 and 1024 sum to 1984 and are all kept; a further 2048 makes 4032
// and ends the loop.
std::vector<std::int32_t> kaufmanSizes(const Figure& figure) {
    std::vector<std::int32_t> sizes;
    std::int64_t sum = 0;
    for (const std::int32_t size : figure.sizes) {
        if (size < 2) continue;  // Kaufman's solution needs a torus of at least 2 x 2
        sum += size;
        if (sum > KaufmanSizeBudget) break;
        sizes.push_back(size);
    }
    return sizes;
}

// Counts without regard to the options or the axis in use, so the number tells of omitted points
// only when susceptibilityOnLogarithmicAxis is true. A NaN counts as off the axis.
std::size_t pointsOffLogarithmicAxis(const Figure& figure) {
    std::size_t off = 0;
    for (const Panel& panel : figure.panels)
        if (panel.quantity == Quantity::Susceptibility)
            for (const Series& series : panel.series)
                off += static_cast<std::size_t>(std::count_if(series.markers.begin(), series.markers.end(),
                                                              [](const Marker& m) { return !(m.y > 0.0); }));
    return off;
}

// A single point above 0 is enough, and it gives yExtentOf something to build the logarithmic
// range from.
bool susceptibilityOnLogarithmicAxis(const Figure& figure, const PictureOptions& options) {
    if (options.linearSusceptibility) return false;
    for (const Panel& panel : figure.panels)
        if (panel.quantity == Quantity::Susceptibility)
            for (const Series& series : panel.series)
                for (const Marker& m : series.markers)
                    if (m.y > 0.0) return true;
    return false;
}

std::string drawFigure(const Figure& figure, const PictureOptions& options,
                       const std::vector<analysis::HistogramCombination>& reweighted) {
    std::vector<std::unique_ptr<PanelChart>> panels;
    std::set<Line> drawn;
    for (const Panel& panel : figure.panels) {
        const std::vector<std::string>& chosen = options.shape.panels;
        if (chosen.empty() || std::ranges::find(chosen, textOf(panel.quantity).name) != chosen.end())
            panels.push_back(quantityPanel(figure, panel, options, reweighted, drawn));
    }
    std::vector<LegendEntry> entries;
    if (!figure.panels.empty())
        for (const Series& series : figure.panels.front().series)
            entries.push_back({QString::fromStdString(series.label), styleOf(figure, series.key), {}});
    for (const Line line : drawn) entries.push_back(legendEntryOf(line, figure));
    cli::PictureShape shape = options.shape;
    shape.kind = options.format;
    return renderPicture(std::move(panels), std::make_unique<Legend>(std::move(entries)), shape);
}

const std::vector<std::string>& plotPanelNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const Quantity q : {Quantity::Energy, Quantity::AbsMagnetisation, Quantity::Magnetisation,
                                 Quantity::SpecificHeat, Quantity::Susceptibility, Quantity::Binder,
                                 Quantity::XiOverSize})
            list.push_back(textOf(q).name);
        return list;
    }();
    return names;
}

std::string renderPicture(std::vector<std::unique_ptr<PanelChart>> panels, std::unique_ptr<Legend> legend,
                          PictureFormat format, const QString& title) {
    cli::PictureShape shape;
    shape.kind = format;
    return renderPicture(std::move(panels), std::move(legend), shape, title);
}

std::string renderPicture(std::vector<std::unique_ptr<PanelChart>> panels, std::unique_ptr<Legend> legend,
                          const cli::PictureShape& shape, const QString& title) {
    // Points per pixel of the layout: 96 pixels an inch without a physical size;
    // else the smallest text at the font size.
    const bool physical = shape.width || shape.height || shape.fontSize;
    const double scale = physical ? shape.fontSize.value_or(PaperFontSize) / SmallestTextPixels : 0.75;
    // Rows of three; a figure of chosen panels, or of a physical size, in as many
    // columns as it has panels up to three, and with a width no more than keep
    // MinimumPanelWidth (a journal's column: one).
    std::size_t columns =
        physical || !shape.panels.empty() ? std::clamp<std::size_t>(panels.size(), 1, PanelsPerRow) : PanelsPerRow;
    if (shape.width)
        columns = std::clamp<std::size_t>(std::size_t(*shape.width / scale / MinimumPanelWidth), 1, columns);
    // With a width, each panel has its share of it; with a height too, the panels
    // and the legend below share it, else a panel is three quarters as high as wide.
    double panelWidth = PanelWidth, panelHeight = PanelHeight;
    if (shape.width) panelWidth = *shape.width / scale / double(columns);
    if (shape.width && !shape.height) panelHeight = 0.75 * panelWidth;
    if (!shape.width && shape.height) panelWidth = *shape.height / scale / 0.75;

    // The legend's slot: the one after the last panel, from its top left corner with
    // the room a panel's title takes, and a margin on the right and below.
    const QPointF legendPadding = physical ? QPointF(12, 6) : QPointF(24, 44);
    constexpr double margin = 10;
    const std::size_t slot = panels.size();
    const std::size_t rows = (panels.size() + columns - 1) / columns;
    const bool legendBelow = slot % columns == 0;
    // Below a picture of a physical size, the legend takes as many columns as fit.
    const QSizeF legendSize = legend->layOut(QSizeF((legendBelow && physical ? double(columns) : 1.0) * panelWidth - legendPadding.x() - margin,
                                                    (legendBelow && physical ? 0.0 : panelHeight - legendPadding.y() - margin)));
    if (shape.width && shape.height) {
        const double room = *shape.height / scale - (legendBelow ? legendPadding.y() + legendSize.height() + margin : 0.0);
        panelHeight = std::max(room / double(rows), 0.2 * panelWidth);
    }
    const QPointF legendCorner(double(slot % columns) * panelWidth, double(slot / columns) * panelHeight);
    const double legendBottom = legendCorner.y() + legendPadding.y() + legendSize.height() + margin;
    QRectF area(0, 0,
                std::ceil(std::max(panelWidth * double(columns), legendCorner.x() + legendPadding.x() + legendSize.width() + margin)),
                std::ceil(std::max({panelHeight * double(rows), physical && legendBelow ? legendBottom : legendCorner.y() + panelHeight,
                                    legendBottom})));
    if (shape.width) area.setWidth(std::max(area.width(), *shape.width / scale));
    if (shape.height) area.setHeight(std::max(area.height(), *shape.height / scale));
    // What does not fit the size asked for (a legend entry wider than the picture)
    // is drawn smaller, never out of shape.
    double drawScale = scale;
    if (shape.width) drawScale = std::min(drawScale, *shape.width / area.width());
    if (shape.height) drawScale = std::min(drawScale, *shape.height / area.height());

    QGraphicsScene scene;
    scene.setSceneRect(area);
    scene.setBackgroundBrush(Qt::white);
    for (std::size_t k = 0; k < panels.size(); ++k) {
        QChart* chart = panels[k]->release();
        scene.addItem(chart);  // the scene owns the chart from here
        chart->setGeometry(QRectF(double(k % columns) * panelWidth, double(k / columns) * panelHeight, panelWidth,
                                  panelHeight));
        chart->layout()->activate();
    }
    legend->setPos(legendCorner + legendPadding);
    scene.addItem(legend.release());  // and the legend

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The picture's size in points.
    const QSizeF points = area.size() * drawScale;
    if (shape.kind == PictureFormat::Svg) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        if (physical) {
            // A size in points: width and height in millimetres that print at it.
            svg.setResolution(720);
            svg.setSize(QSize(int(std::lround(10 * points.width())), int(std::lround(10 * points.height()))));
        } else {
            svg.setSize(area.size().toSize());
            svg.setResolution(96);
        }
        svg.setViewBox(area);
        svg.setTitle(title);
        QPainter painter(&svg);
        scene.render(&painter, area, area);
    } else if (shape.kind == PictureFormat::Pdf) {
        QPdfWriter pdf(&buffer);
        pdf.setTitle(title);
        pdf.setCreator("ising-batch");
        pdf.setPageSize(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setResolution(96);
        QPainter painter(&pdf);
        scene.render(&painter, QRectF(0, 0, pdf.width(), pdf.height()), area, Qt::IgnoreAspectRatio);
    } else {
        // 300 dots an inch for a physical size; else a pixel a pixel.
        const double dots = physical ? 300.0 / 72.0 * drawScale : 1.0;
        QImage image((area.size() * dots).toSize(), QImage::Format_RGB32);
        image.fill(Qt::white);
        if (physical) {
            image.setDotsPerMeterX(int(std::lround(300.0 / 0.0254)));
            image.setDotsPerMeterY(int(std::lround(300.0 / 0.0254)));
        }
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())), area);
        }
        if (!image.save(&buffer, "PNG")) throw std::runtime_error("cannot encode the picture as PNG");
    }
    return bytes.toStdString();
}

}  // namespace ising::batch::plot
