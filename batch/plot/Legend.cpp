/*
 * Draws a legend of labelled samples, filled column by column, that adapts its number of columns
 * to the room it is given. The constructor measures the labels once; layOut() chooses the columns
 * and stores the row count and column widths, which boundingRect() and paint() then read. With
 * entries present, layOut() must therefore run before paint(), which divides by the row count.
 */
#include "batch/plot/Legend.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <numeric>

namespace ising::batch::plot {

namespace {

// Used both for measuring and for painting; with two different sizes the labels would no longer
// match their columns.
constexpr int FontSize = 13;
constexpr double GlyphWidth = 26, GlyphGap = 8, ColumnGap = 22;

}  // namespace

Legend::Legend(std::vector<LegendEntry> entries) : entries_(std::move(entries)) {
    const QFontMetricsF metrics(fontOf(FontSize));
    lineHeight_ = std::ceil(metrics.height() * 1.5);
    // A label 60.2 wide needs 26 + 8 + 61 = 95: the sample, the gap and the text rounded up.
    for (const LegendEntry& entry : entries_)
        widths_.push_back(GlyphWidth + GlyphGap + std::ceil(metrics.horizontalAdvance(entry.label)));
}

QSizeF Legend::layOut(QSizeF room) {
    const std::size_t n = entries_.size();
    const auto sizeWith = [&](std::size_t columns, std::vector<double>& widths) {
        // Rounds up, so that all entries find a place: 7 entries in 3 columns make 3 rows, filled
        // 3, 3 and 1. A column is as wide as its widest entry.
        const std::size_t rows = (n + columns - 1) / columns;
        widths.assign(columns, 0.0);
        for (std::size_t k = 0; k < n; ++k) widths[k / rows] = std::max(widths[k / rows], widths_[k]);
        const double width = std::accumulate(widths.begin(), widths.end(), 0.0) + ColumnGap * double(columns - 1);
        return QSizeF(width, double(rows) * lineHeight_);
    };
    std::size_t chosen = 1;
    // Takes the fewest columns whose height fits, and stops before a count that is too wide. One
    // column is accepted whatever its width; if no height fits, the last count that was narrow
    // enough stays.
    for (std::size_t columns = 1; columns <= n; ++columns) {
        std::vector<double> widths;
        const QSizeF size = sizeWith(columns, widths);
        if (size.width() > room.width() && columns > 1) break;
        chosen = columns;
        if (size.height() <= room.height()) break;
    }
    rows_ = n == 0 ? 0 : (n + chosen - 1) / chosen;
    prepareGeometryChange();
    return n == 0 ? QSizeF() : sizeWith(chosen, columnWidths_);
}

QRectF Legend::boundingRect() const {
    // The maximum keeps the unsigned subtraction from wrapping round when there are no columns
    // yet.
    const double width = std::accumulate(columnWidths_.begin(), columnWidths_.end(), 0.0) +
                         ColumnGap * double(std::max<std::size_t>(columnWidths_.size(), 1) - 1);
    return QRectF(0, 0, width, double(rows_) * lineHeight_);
}

void Legend::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const QFont font = fontOf(FontSize);
    const QFontMetricsF metrics(font);
    painter->setFont(font);
    double left = 0;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        // With 3 rows, entry 7 is in column 2, row 1. Without entries the loop does not run, so a
        // row count of 0 is never divided by.
        const std::size_t column = k / rows_, row = k % rows_;
        if (row == 0 && column > 0) left += columnWidths_[column - 1] + ColumnGap;
        const LegendEntry& entry = entries_[k];
        const double middle = (double(row) + 0.5) * lineHeight_;
        const QPointF glyph(left + GlyphWidth / 2, middle);
        if (entry.marker) {
            painter->setPen(QPen(entry.marker->colour, BarWidth));
            painter->setBrush(Qt::NoBrush);
            const double bar = 0.32 * lineHeight_;
            painter->drawLine(QPointF(glyph.x(), middle - bar), QPointF(glyph.x(), middle + bar));
            // The bar and its caps come before the marker, which is painted over them.
            for (const double end : {middle - bar, middle + bar})
                painter->drawLine(QPointF(glyph.x() - CapHalfWidth, end), QPointF(glyph.x() + CapHalfWidth, end));
            QPainterPath marker;
            addMarker(marker, entry.marker->shape, glyph);
            painter->setPen(markerPen(*entry.marker));
            painter->setBrush(entry.marker->colour);
            painter->drawPath(marker);
        } else {
            painter->setPen(entry.line);
            painter->drawLine(QPointF(left, middle), QPointF(left + GlyphWidth, middle));
        }
        painter->setPen(QColor(30, 30, 30));
        // Centres the text on the row: with an ascent of 12 and a descent of 4 the baseline is 4
        // below the middle, and the text reaches 8 to either side.
        const double baseline = middle + (metrics.ascent() - metrics.descent()) / 2;
        painter->drawText(QPointF(left + GlyphWidth + GlyphGap, baseline), entry.label);
    }
}

}  // namespace ising::batch::plot
