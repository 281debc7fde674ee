#pragma once
// Pixels of grabbed windows and controls.
#include <QColor>
#include <QImage>
#include <QRect>
#include <cstdlib>

#include "platform/Graphics.h"

// How many pixels of the area (the whole image when none is given) have the
// colour, each of red, green and blue within the tolerance.
inline int countPixels(const QImage& image, QColor colour, QRect area = QRect(), int tolerance = 0) {
    area = area.isNull() ? image.rect() : area & image.rect();
    const auto near = [&](QColor pixel) {
        return std::abs(pixel.red() - colour.red()) <= tolerance && std::abs(pixel.green() - colour.green()) <= tolerance &&
               std::abs(pixel.blue() - colour.blue()) <= tolerance;
    };
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixelColor(x, y))) ++count;
    return count;
}

// Antialiased text shows its own colour exactly in a few pixels only; within
// this tolerance the cores of its strokes count.
inline constexpr int TextTolerance = 40;

inline QColor qColorOf(TColor colour) { return QColor(RedOf(colour), GreenOf(colour), BlueOf(colour)); }
