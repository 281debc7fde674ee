#pragma once
#include <cstdint>
#include <memory>
#include <string>

class QImage;
class TImage;

// Colours are stored as $00BBGGRR: red in the low byte, blue in the third.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clWhite = 0xFFFFFF;
// The face colour of windows, panels and buttons, and the colour of window text.
inline constexpr TColor clBtnFace = 0xF0F0F0;
inline constexpr TColor clWindowText = 0x000000;

constexpr TColor RGBColor(int red, int green, int blue) {
    return static_cast<TColor>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
constexpr int RedOf(TColor c) { return static_cast<int>(c & 0xFF); }
constexpr int GreenOf(TColor c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int BlueOf(TColor c) { return static_cast<int>((c >> 16) & 0xFF); }

struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    std::int32_t Width() const { return Right - Left; }
    std::int32_t Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

// Font as the layouts give it: a family, the character height in pixels,
// a colour and the bold style. A family the system lacks falls back to a
// common sans font.
struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = 11;
    TColor Color = clWindowText;
    bool Bold = false;
    bool operator==(const TFont&) const = default;
};

// Raster operations for CopyRect.
using TCopyMode = std::uint32_t;
inline constexpr TCopyMode cmBlackness = 0x00000042;
inline constexpr TCopyMode cmSrcCopy = 0x00CC0020;
inline constexpr TCopyMode cmWhiteness = 0x00FF0062;

struct TPen {
    TColor Color = clBlack;
};
struct TBrush {
    TColor Color = clWhite;
};

// The drawing surface of a TImage. The image gets its bitmap (white, of the
// image's size) the first time the canvas draws or copies.
class TCanvas {
public:
    explicit TCanvas(TImage& image) : image_(image) {}

    TPen Pen;
    TBrush Brush;
    TCopyMode CopyMode = cmSrcCopy;

    // Copies Source of the other canvas onto Dest of this one under CopyMode.
    // Only one-to-one copies are supported (equal sizes).
    void CopyRect(const TRect& dest, TCanvas& sourceCanvas, const TRect& source);

    // The ellipse inscribed in the box (x1, y1)-(x2, y2), right and bottom edges
    // excluded: outlined with Pen (1 pixel) and filled with Brush. Pixels
    // beyond the bitmap are cut off.
    void Ellipse(int x1, int y1, int x2, int y2);

    // Colour of one pixel of the bitmap; clWhite where there is no bitmap yet.
    TColor Pixel(int x, int y) const;

private:
    QImage& bitmap();
    TImage& image_;
};
