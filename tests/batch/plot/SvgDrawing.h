#pragma once
// What an SVG file written by Qt's SVG generator draws, read back for the tests:
// every line segment, filled shape (a circle, a rectangle, or each outline of a
// filled path) and text, in the picture's coordinates (group transforms applied),
// with its colours. Enough to find a chart's axes, markers and error bars without
// knowing how the chart was made.
#include <QColor>
#include <QPointF>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace ising::batch::plot::svg {

struct Segment {
    QPointF from, to;
    QString stroke;
    bool vertical() const { return std::fabs(from.x() - to.x()) < 1e-6 && std::fabs(from.y() - to.y()) > 1e-6; }
    bool horizontal() const { return std::fabs(from.y() - to.y()) < 1e-6 && std::fabs(from.x() - to.x()) > 1e-6; }
    double length() const { return std::hypot(to.x() - from.x(), to.y() - from.y()); }
};

// A filled shape, by its centre and width (of its outline's extent) and its
// corners: 0 for a round one, 3 for a triangle, 4 for a rectangle or a diamond.
struct Shape {
    QPointF centre;
    QString fill;
    int corners = 0;
    double width = 0;
};

struct Text {
    QPointF at;  // start of the baseline
    QString text;
    double fontSize = 0;  // in pixels
};

struct Drawing {
    std::vector<Segment> segments;
    std::vector<Shape> shapes;
    std::vector<Text> texts;
    int elements = 0;  // of every kind, <g> aside
    QSizeF size;       // of the view box
};

namespace detail {

inline std::vector<double> numbersIn(const QString& text) {
    static const QRegularExpression number(R"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)");
    std::vector<double> values;
    for (auto match = number.globalMatch(text); match.hasNext();) values.push_back(match.next().captured().toDouble());
    return values;
}

inline QTransform transformOf(const QString& text) {
    const auto v = numbersIn(text);
    return v.size() == 6 ? QTransform(v[0], v[1], v[2], v[3], v[4], v[5]) : QTransform();
}

// A filled outline from the points it passes through: its centre and corners.
inline Shape shapeOf(const std::vector<QPointF>& points, bool curved, const QString& fill) {
    double left = 1e300, right = -1e300, top = 1e300, bottom = -1e300;
    std::vector<QPointF> corners;
    for (const QPointF& p : points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
        if (std::none_of(corners.begin(), corners.end(), [&](QPointF c) { return (c - p).manhattanLength() < 1e-6; }))
            corners.push_back(p);
    }
    return {QPointF((left + right) / 2, (top + bottom) / 2), fill, curved ? 0 : static_cast<int>(corners.size()),
            right - left};
}

// The segments of a path's d: moves, lines and closes (curves by their end points);
// with a fill, each outline (from one move to the next) as a shape too.
inline void pathSegments(const QString& d, const QTransform& transform, const QString& stroke, const QString& fill,
                         std::vector<Segment>& segments, std::vector<Shape>& shapes) {
    static const QRegularExpression command(R"([MLCZmlcz][^MLCZmlcz]*)");
    QPointF current, start;
    std::vector<QPointF> outline;
    bool curved = false;
    const auto endOutline = [&] {
        if (fill != "none" && outline.size() >= 3) shapes.push_back(shapeOf(outline, curved, fill));
        outline.clear();
        curved = false;
    };
    for (auto match = command.globalMatch(d); match.hasNext();) {
        const QString part = match.next().captured();
        const QChar letter = part.front().toUpper();
        const auto v = numbersIn(part.mid(1));
        if (letter == 'M') endOutline();
        if (letter == 'C') curved = true;
        if (letter == 'Z') {
            segments.push_back({transform.map(current), transform.map(start), stroke});
            current = start;
        }
        for (std::size_t k = 0; k + 1 < v.size(); k += letter == 'C' ? 6 : 2) {
            const std::size_t at = letter == 'C' ? k + 4 : k;
            if (at + 1 >= v.size()) break;
            const QPointF point(v[at], v[at + 1]);
            if (letter == 'M' && k == 0)
                start = point;
            else
                segments.push_back({transform.map(current), transform.map(point), stroke});
            current = point;
            outline.push_back(transform.map(point));
        }
    }
    endOutline();
}

}  // namespace detail

inline Drawing read(const QByteArray& svg) {
    Drawing drawing;
    QXmlStreamReader xml(svg);
    struct Style {
        QTransform transform;
        QString fill = "none", stroke = "none";
    };
    std::vector<Style> styles = {Style{}};
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == QLatin1String("g")) styles.pop_back();
            continue;
        }
        if (token != QXmlStreamReader::StartElement) continue;
        const auto attributes = xml.attributes();
        Style style = styles.back();
        if (attributes.hasAttribute("transform")) style.transform = detail::transformOf(attributes.value("transform").toString());
        if (attributes.hasAttribute("fill")) style.fill = attributes.value("fill").toString();
        if (attributes.hasAttribute("stroke")) style.stroke = attributes.value("stroke").toString();
        const auto name = xml.name();
        if (name != QLatin1String("g")) ++drawing.elements;
        const auto number = [&](const char* key) { return attributes.value(key).toDouble(); };
        if (name == QLatin1String("svg")) {
            const auto box = detail::numbersIn(attributes.value("viewBox").toString());
            if (box.size() == 4) drawing.size = QSizeF(box[2], box[3]);
        } else if (name == QLatin1String("g")) {
            styles.push_back(style);
        } else if (name == QLatin1String("polyline")) {
            const auto v = detail::numbersIn(attributes.value("points").toString());
            for (std::size_t k = 2; k + 1 < v.size(); k += 2)
                drawing.segments.push_back({style.transform.map(QPointF(v[k - 2], v[k - 1])),
                                            style.transform.map(QPointF(v[k], v[k + 1])), style.stroke});
        } else if (name == QLatin1String("path")) {
            detail::pathSegments(attributes.value("d").toString(), style.transform, style.stroke, style.fill,
                                 drawing.segments, drawing.shapes);
        } else if (name == QLatin1String("circle") && style.fill != "none") {
            drawing.shapes.push_back(
                {style.transform.map(QPointF(number("cx"), number("cy"))), style.fill, 0, 2 * number("r")});
        } else if (name == QLatin1String("rect") && style.fill != "none") {
            drawing.shapes.push_back(
                {style.transform.map(QPointF(number("x") + number("width") / 2, number("y") + number("height") / 2)),
                 style.fill, 4, number("width")});
        } else if (name == QLatin1String("text")) {
            const QPointF at = style.transform.map(QPointF(number("x"), number("y")));
            const double fontSize = number("font-size");
            drawing.texts.push_back({at, xml.readElementText(), fontSize});
        }
    }
    return drawing;
}

// The drawing within a rectangle (a panel of the picture).
inline Drawing within(const Drawing& drawing, double left, double top, double width, double height) {
    const auto inside = [&](QPointF p) {
        return p.x() >= left && p.x() <= left + width && p.y() >= top && p.y() <= top + height;
    };
    Drawing part;
    for (const auto& s : drawing.segments)
        if (inside(s.from) && inside(s.to)) part.segments.push_back(s);
    for (const auto& s : drawing.shapes)
        if (inside(s.centre)) part.shapes.push_back(s);
    for (const auto& t : drawing.texts)
        if (inside(t.at)) part.texts.push_back(t);
    return part;
}

// A chart's axes as the drawing shows them: the grid lines (the longest lines of
// one direction, in the colour of as many lines as there are labels, or else of
// the most) paired in order with the numeric tick labels (the x labels share the
// lowest baseline). A logarithmic y axis is read as such: its labels are powers of
// ten, its minor grid lines in another colour.
struct Axes {
    // value -> picture coordinate, from the first and last grid line and label
    double xScale = 0, xOffset = 0, yScale = 0, yOffset = 0;
    bool logY = false;
    double left = 0, right = 0, top = 0, bottom = 0;  // the plot area
    int xTicks = 0, yTicks = 0;
    std::vector<double> yLabels;  // the y axis' label values, top first
    // The largest distance, in pixels, of a grid line from where the straight line
    // through the first and last puts its label's value.
    double worstTick = 0;
    double yCoordinate(double y) const { return logY ? std::log10(y) : y; }
    QPointF map(double x, double y) const { return {xScale * x + xOffset, yScale * yCoordinate(y) + yOffset}; }
    QPointF value(QPointF at) const {
        const double y = (at.y() - yOffset) / yScale;
        return {(at.x() - xOffset) / xScale, logY ? std::pow(10.0, y) : y};
    }
};

inline std::optional<Axes> axesOf(const Drawing& panel, bool logY = false) {
    std::vector<Text> numeric;
    double lowest = -1e300;
    for (const auto& t : panel.texts) {
        bool ok = false;
        t.text.toDouble(&ok);
        if (ok) {
            numeric.push_back(t);
            lowest = std::max(lowest, t.at.y());
        }
    }
    std::vector<Text> xs, ys;
    for (const auto& t : numeric) (std::fabs(t.at.y() - lowest) < 0.5 ? xs : ys).push_back(t);
    std::sort(xs.begin(), xs.end(), [](const Text& a, const Text& b) { return a.at.x() < b.at.x(); });
    std::sort(ys.begin(), ys.end(), [](const Text& a, const Text& b) { return a.at.y() < b.at.y(); });
    const auto gridLines = [&](bool vertical, std::size_t labels) {
        double longest = 0;
        for (const auto& s : panel.segments)
            if (vertical ? s.vertical() : s.horizontal()) longest = std::max(longest, s.length());
        std::map<QString, std::vector<Segment>> byColour;
        for (const auto& s : panel.segments)
            if ((vertical ? s.vertical() : s.horizontal()) && s.length() > longest - 0.5) byColour[s.stroke].push_back(s);
        std::vector<Segment> lines;
        for (auto& [colour, group] : byColour)
            if (lines.size() != labels && (group.size() == labels || group.size() > lines.size())) lines = group;
        std::sort(lines.begin(), lines.end(), [&](const Segment& a, const Segment& b) {
            return vertical ? a.from.x() < b.from.x() : a.from.y() < b.from.y();
        });
        return lines;
    };
    const auto vertical = gridLines(true, xs.size()), horizontal = gridLines(false, ys.size());
    if (vertical.size() < 2 || horizontal.size() < 2 || vertical.size() != xs.size() || horizontal.size() != ys.size())
        return std::nullopt;
    Axes axes;
    axes.logY = logY;
    axes.xTicks = static_cast<int>(xs.size());
    axes.yTicks = static_cast<int>(ys.size());
    for (const auto& t : ys) axes.yLabels.push_back(t.text.toDouble());
    const auto fit = [](double v0, double p0, double v1, double p1, double& scale, double& offset) {
        scale = (p1 - p0) / (v1 - v0);
        offset = p0 - scale * v0;
    };
    fit(xs.front().text.toDouble(), vertical.front().from.x(), xs.back().text.toDouble(), vertical.back().from.x(),
        axes.xScale, axes.xOffset);
    fit(axes.yCoordinate(ys.front().text.toDouble()), horizontal.front().from.y(),
        axes.yCoordinate(ys.back().text.toDouble()), horizontal.back().from.y(), axes.yScale, axes.yOffset);
    for (std::size_t k = 0; k < xs.size(); ++k)
        axes.worstTick = std::max(axes.worstTick, std::fabs(axes.map(xs[k].text.toDouble(), 1).x() - vertical[k].from.x()));
    for (std::size_t k = 0; k < ys.size(); ++k)
        axes.worstTick =
            std::max(axes.worstTick, std::fabs(axes.map(0, ys[k].text.toDouble()).y() - horizontal[k].from.y()));
    axes.top = std::min(vertical.front().from.y(), vertical.front().to.y());
    axes.bottom = std::max(vertical.front().from.y(), vertical.front().to.y());
    axes.left = std::min(horizontal.front().from.x(), horizontal.front().to.x());
    axes.right = std::max(horizontal.front().from.x(), horizontal.front().to.x());
    return axes;
}

// The legend marker just before a legend text such as "L = 8": the filled shape
// nearest to the left of the text, on its line.
inline std::optional<Shape> legendMarker(const Drawing& drawing, const QString& text) {
    for (const auto& t : drawing.texts) {
        if (t.text != text) continue;
        std::optional<Shape> best;
        for (const auto& s : drawing.shapes)
            if (s.centre.x() < t.at.x() && s.centre.x() > t.at.x() - 30 && std::fabs(s.centre.y() - (t.at.y() - 5)) < 8 &&
                (!best || s.centre.x() > best->centre.x()))
                best = s;
        if (best) return best;
    }
    return std::nullopt;
}

inline std::optional<QString> legendColour(const Drawing& drawing, const QString& text) {
    const auto marker = legendMarker(drawing, text);
    return marker ? std::optional<QString>(marker->fill) : std::nullopt;
}

// The stroke of the legend line just before a legend text such as "Onsager".
inline std::optional<QString> legendStroke(const Drawing& panel, const QString& text) {
    for (const auto& t : panel.texts) {
        if (t.text != text) continue;
        for (const auto& s : panel.segments)
            if (s.horizontal() && std::max(s.from.x(), s.to.x()) < t.at.x() &&
                std::max(s.from.x(), s.to.x()) > t.at.x() - 15 && std::fabs(s.from.y() - (t.at.y() - 5)) < 8)
                return s.stroke;
    }
    return std::nullopt;
}

// Whether the drawing writes `text`, possibly in several runs (a change of script
// or font splits a line), one after the other.
inline bool has(const Drawing& drawing, const QString& text) {
    QString all;
    for (const Text& t : drawing.texts) all += t.text + "\n";
    if (all.contains(text + "\n")) return true;
    all.clear();
    for (const Text& t : drawing.texts) all += t.text;
    return all.contains(text);
}

}  // namespace ising::batch::plot::svg
