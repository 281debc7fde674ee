#pragma once
#include <string>

#include "batch/plot/PlotData.h"

namespace ising::batch::plot {

enum class PictureFormat { Png, Svg };

// Width and height of one panel in pixels; the picture has three panels a row.
inline constexpr int PanelWidth = 480;
inline constexpr int PanelHeight = 360;
inline constexpr int PanelsPerRow = 3;

// Draws the figure on Qt Charts, offscreen, and returns the bytes of the picture:
// a panel per quantity, a series of markers with error bars per lattice size
// ("L = 32"), axes with the quantities' symbols. With `exact`, and only when the
// points are temperatures at H = 0, Onsager's energy and Yang's magnetisation are
// drawn as lines and the critical temperature as a dashed line in every panel.
// Needs a QApplication.
std::string drawFigure(const Figure& figure, bool exact, PictureFormat format);

// Whether `exact` draws anything for the figure.
bool exactCurvesApply(const Figure& figure);

}  // namespace ising::batch::plot
