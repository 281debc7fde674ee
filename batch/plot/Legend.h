#pragma once
// The one legend of a picture: a glyph and a text per entry, in as many columns as
// its room allows, every text measured so that none is cut.
#include <QGraphicsItem>
#include <QPen>
#include <QString>

#include <optional>
#include <vector>

#include "batch/plot/PlotStyle.h"

namespace ising::batch::plot {

struct LegendEntry {
    QString label;
    std::optional<SeriesStyle> marker;  // a series: its marker with an error bar
    QPen line;                          // otherwise a short line in this pen
};

class Legend : public QGraphicsItem {
public:
    explicit Legend(std::vector<LegendEntry> entries);

    // Arranges the entries for a room of the given size and returns the size they
    // take: the fewest columns that keep within the room's height, or, when no
    // number does, the most that keep within its width (the legend then grows
    // downwards; wider than the room only when a single entry is).
    QSizeF layOut(QSizeF room);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

private:
    std::vector<LegendEntry> entries_;
    std::vector<double> widths_;       // of each entry, glyph and text
    std::vector<double> columnWidths_;
    std::size_t rows_ = 0;
    double lineHeight_ = 0;
};

}  // namespace ising::batch::plot
