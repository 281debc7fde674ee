#include "ui/LatticePicture.h"

#include <algorithm>
#include <cmath>

std::int32_t DotBoxStart(std::int32_t index, double cellSize) {
    // Halving a double is exact; the product of a small whole number and a
    // double fits the 64-bit significand of long double without rounding.
    const long double product = static_cast<long double>(2 * index - 1) * static_cast<long double>(cellSize / 2);
    return static_cast<std::int32_t>(std::trunc(product));
}

void ClearPicture(TImage& image, ising::SimulationState& state) {
    state.ImageRect = ising::Rect{0, 0, image.Width(), image.Height()};
    const TRect area{state.ImageRect.Left, state.ImageRect.Top, state.ImageRect.Right, state.ImageRect.Bottom};
    TCanvas* canvas = image.Canvas();
    canvas->CopyMode = cmWhiteness;
    canvas->CopyRect(area, *canvas, area);
    canvas->CopyMode = cmSrcCopy;
}

void DrawLattice(TImage& image, const ising::SimulationState& state) {
    TCanvas* canvas = image.Canvas();
    // The lattice holds at most MaxLatticeSize sites a side; never read beyond.
    const std::int32_t n = std::min(state.N, ising::MaxLatticeSize);
    for (std::int32_t i = 1; i <= n; ++i) {
        for (std::int32_t j = 1; j <= n; ++j) {
            const std::int32_t s = state.Spin(i, j);
            TColor colour;
            if (s == 1) colour = clRed;
            else if (s == -1) colour = clBlue;
            else continue;
            canvas->Pen.Color = colour;
            canvas->Brush.Color = colour;
            const std::int32_t x = DotBoxStart(i, state.CellSize);
            const std::int32_t y = DotBoxStart(j, state.CellSize);
            canvas->Ellipse(x, y, x + 10, y + 10);
        }
    }
}
