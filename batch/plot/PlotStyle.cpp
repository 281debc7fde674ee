/*
 * Maps a series' size and algorithm to a colour and a marker shape, and builds the marker
 * outlines, fonts and pens a chart is drawn with. The colour comes from the rank of the size in
 * the figure's sorted sizes, so styleOf and sizeColour agree on it for a given size. Nothing here
 * changes state: the tables are constant and are indexed modulo their length, so a high rank wraps
 * round.
 */
#include "batch/plot/PlotStyle.h"

#include <algorithm>
#include <array>

namespace ising::batch::plot {

namespace {

// Okabe and Ito's palette, which readers with any common colour blindness tell
// apart; in greyscale the marker shapes, which cycle with the colours, tell the
// sizes apart.
const std::array<QColor, 8> seriesColours = {QColor(0, 114, 178),  QColor(213, 94, 0),   QColor(0, 158, 115),
                                             QColor(204, 121, 167), QColor(230, 159, 0), QColor(86, 180, 233),
                                             QColor(120, 120, 120), QColor(240, 228, 66)};
// Four shapes against eight colours: rank 4 has the shape of rank 0 in another colour, and rank 8
// repeats rank 0 in both.
constexpr std::array<MarkerShape, 4> shapes = {MarkerShape::Circle, MarkerShape::Square, MarkerShape::Triangle,
                                               MarkerShape::Diamond};
const QColor exactColour(40, 40, 40);

// A binary search, so `sorted` must ascend. Among 16, 32 and 64 the value 32 has rank 1; an absent
// value gets the rank of the next larger one, or the length of the list.
std::size_t rankOf(const std::vector<std::int32_t>& sorted, std::int32_t value) {
    return static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), value) - sorted.begin());
}

}  // namespace

QFont fontOf(int pixelSize, bool bold) {
    QFont font("DejaVu Sans");
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

SeriesStyle styleOf(const Figure& figure, const SeriesKey& key) {
    const std::size_t size = rankOf(figure.sizes, key.size);
    const std::size_t algorithm = static_cast<std::size_t>(
        std::find(figure.algorithms.begin(), figure.algorithms.end(), key.algorithm) - figure.algorithms.begin());
    if (figure.algorithms.size() <= 1) return styleOfRank(size);
    return {sizeColour(figure, key.size), shapes[algorithm % shapes.size()]};
}

QColor sizeColour(const Figure& figure, std::int32_t size) {
    return seriesColours[rankOf(figure.sizes, size) % seriesColours.size()];
}

SeriesStyle styleOfRank(std::size_t rank) {
    return {seriesColours[rank % seriesColours.size()], shapes[rank % shapes.size()]};
}

void addMarker(QPainterPath& path, MarkerShape shape, QPointF centre) {
    constexpr double half = MarkerSize / 2;
    const double x = centre.x(), y = centre.y();
    switch (shape) {
        case MarkerShape::Circle: path.addEllipse(centre, half, half); return;
        case MarkerShape::Square: {
            // A square looks larger than a circle of the same width.
            constexpr double side = 0.45 * MarkerSize;
            path.addRect(x - side, y - side, 2 * side, 2 * side);
            return;
        }
        case MarkerShape::Triangle:
            // Qt's y grows downwards: with half = 3 the apex is 3.45 above the centre and the base
            // 2.25 below it.
            path.moveTo(x, y - 1.15 * half);
            path.lineTo(x + 1.1 * half, y + 0.75 * half);
            path.lineTo(x - 1.1 * half, y + 0.75 * half);
            path.closeSubpath();
            return;
        case MarkerShape::Diamond:
            path.moveTo(x, y - 1.2 * half);
            path.lineTo(x + 1.2 * half, y);
            path.lineTo(x, y + 1.2 * half);
            path.lineTo(x - 1.2 * half, y);
            path.closeSubpath();
            return;
    }
}

QPen markerPen(const SeriesStyle& style) { return QPen(style.colour.darker(150), 0.8); }

QPen infiniteLatticePen() { return QPen(exactColour, 1.5); }

QPen finiteLatticePen(const QColor& colour) {
    QPen pen(colour, 1.3, Qt::DashLine);
    // Qt counts dashes in pen widths: at width 1.3 this is 6.5 drawn and 3.9 left blank.
    pen.setDashPattern({5.0, 3.0});
    return pen;
}

QPen criticalTemperaturePen() { return QPen(exactColour, 1.2, Qt::DashLine); }

QPen criticalValuePen() { return QPen(exactColour, 1.2, Qt::DashDotLine); }

QPen reweightedPen(const QColor& colour) { return QPen(colour, 1.3); }

}  // namespace ising::batch::plot
