#pragma once
// How the pictures look: fonts, the colour and marker of each series, the pens of
// the exact curves and lines. One home for them, so that the legend draws what the
// panels draw.
#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPen>

#include "batch/plot/PlotData.h"

namespace ising::batch::plot {

enum class MarkerShape { Circle, Square, Triangle, Diamond };

struct SeriesStyle {
    QColor colour;
    MarkerShape shape = MarkerShape::Circle;
};

// Width and height of a marker in pixels: smaller than the error bars' caps, so
// that a bar shorter than the marker still shows at both sides of it.
inline constexpr double MarkerSize = 6.0;
inline constexpr double CapHalfWidth = 4.5;
inline constexpr double BarWidth = 1.2;

QFont fontOf(int pixelSize, bool bold = false);

// A series' colour follows its size (so that Kaufman's curve of a size shares it);
// its marker follows the algorithm when the figure has several, else the size.
SeriesStyle styleOf(const Figure& figure, const SeriesKey& key);

// The colour and marker of the series of rank `rank` (from 0): the k-th size of a
// picture, say.
SeriesStyle styleOfRank(std::size_t rank);

// The colour of a size of the figure, whatever the algorithm: its series' and its
// curves' (Kaufman's, the reweighted one).
QColor sizeColour(const Figure& figure, std::int32_t size);

// The outline of a marker and the pen and brush it is drawn with.
void addMarker(QPainterPath& path, MarkerShape shape, QPointF centre);
QPen markerPen(const SeriesStyle& style);

// Pens of the exact results: Onsager's and Yang's lines of the infinite lattice,
// Kaufman's curve of a finite lattice (dashed, in the series' colour) and the
// marks of the critical temperature and of the universal values at it (U*, xi/L*).
QPen infiniteLatticePen();
QPen finiteLatticePen(const QColor& colour);
QPen criticalTemperaturePen();
QPen criticalValuePen();

// The pen of a size's curve reweighted from series files: thin and solid, in the
// size's colour.
QPen reweightedPen(const QColor& colour);

}  // namespace ising::batch::plot
