/*
 * Turns font descriptions into Qt fonts and implements drawing on an image's canvas. Drawing calls
 * fetch the bitmap through the owning TImage, which creates it when needed, clip to its bounds,
 * write pixels one by one and then call changed() so that the widget repaints. Reading a pixel
 * does not create a bitmap.
 */
#include "platform/Graphics.h"

#include <QFontDatabase>
#include <QImage>
#include <algorithm>
#include <stdexcept>

#include "platform/ExtCtrls.h"
#include "platform/QtBridge.h"

// The match ignores case. If neither the name nor a listed fallback is installed, the system's
// general font is used.
QString familyFor(const std::string& name) {
    const QStringList installed = QFontDatabase::families();
    const QString wanted = toQString(name);
    if (installed.contains(wanted, Qt::CaseInsensitive)) return wanted;
    for (const char* fallback : {"Liberation Sans", "DejaVu Sans", "FreeSans"}) {
        if (installed.contains(QString::fromLatin1(fallback), Qt::CaseInsensitive)) return QString::fromLatin1(fallback);
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QFont toQFont(const TFont& font) {
    QFont f(familyFor(font.Name));
    f.setPixelSize(font.Height);
    f.setBold(font.Bold);
    return f;
}

QImage& TCanvas::bitmap() { return image_.bitmap(); }

TColor TCanvas::Pixel(int x, int y) const {
    if (!image_.HasPicture()) return clWhite;
    const QImage& img = *image_.picture_;
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return clWhite;
    // QImage keeps red in the third byte and TColor in the lowest, so an opaque red pixel
    // 0xFFFF0000 comes back as 0x0000FF.
    return fromQColor(QColor::fromRgb(img.pixel(x, y)));
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& sourceCanvas, const TRect& source) {
    if (dest.Width() != source.Width() || dest.Height() != source.Height())
        throw std::invalid_argument("CopyRect: only one-to-one copies are supported");
    QImage& target = bitmap();
    // Clipping keeps every setPixel below inside the bitmap; an empty intersection makes the loops
    // run zero times.
    const QRect area = QRect(dest.Left, dest.Top, dest.Width(), dest.Height()).intersected(target.rect());
    switch (CopyMode) {
    case cmWhiteness:
    case cmBlackness: {
        const QRgb fill = CopyMode == cmWhiteness ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) target.setPixel(x, y, fill);
        break;
    }
    case cmSrcCopy: {
        const QImage from = sourceCanvas.bitmap().copy();  // the source may be this canvas
        // Offsets from target to source: with source.Left 10 and dest.Left 50, dx is -40 and
        // target x 55 reads source x 15. Where the source has no pixel, the target keeps its own.
        const int dx = source.Left - dest.Left, dy = source.Top - dest.Top;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (from.rect().contains(x + dx, y + dy)) target.setPixel(x, y, from.pixel(x + dx, y + dy));
        break;
    }
    default:
        throw std::invalid_argument("CopyRect: unsupported copy mode");
    }
    image_.changed();
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
    QImage& target = bitmap();
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0;
    const double rx = (x2 - x1) / 2.0, ry = (y2 - y1) / 2.0;
    // A box without width or height draws nothing, and returning here avoids dividing by zero in
    // inside().
    if (rx <= 0 || ry <= 0) {
        image_.changed();
        return;
    }
    // A pixel belongs to the ellipse when its centre lies inside; it is part
    // of the outline when one of its four neighbours does not.
    auto inside = [&](int x, int y) {
        // In the box (0, 0)-(4, 4), pixel (0, 0) gives 0.5625 + 0.5625 = 1.125 and is outside,
        // while (1, 0) gives 0.0625 + 0.5625 = 0.625 and is inside.
        const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
        return u * u + v * v <= 1.0;
    };
    const QRgb pen = toQColor(Pen.Color).rgb(), brush = toQColor(Brush.Color).rgb();
    // Only the loops are clipped, not inside(), so an ellipse cut off by the bitmap's edge gets no
    // outline along the cut.
    const int left = std::max(x1, 0), top = std::max(y1, 0);
    const int right = std::min(x2, target.width()), bottom = std::min(y2, target.height());
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            if (!inside(x, y)) continue;
            const bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            target.setPixel(x, y, edge ? pen : brush);
        }
    }
    image_.changed();
}
