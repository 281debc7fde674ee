#pragma once
#include <memory>
#include <string>
#include <vector>

#include "batch/analysis/Reweighting.h"
#include "batch/cli/CommandLine.h"
#include "batch/plot/Legend.h"
#include "batch/plot/PanelChart.h"
#include "batch/plot/PlotData.h"

namespace ising::batch::plot {

// PNG, SVG or PDF (vector, as SVG).
using PictureFormat = cli::PictureKind;

// The pixel size of the smallest text in a panel (its ticks' labels), to which a
// picture of a given font size is scaled.
inline constexpr double SmallestTextPixels = 11.0;
// The font size of a picture given a physical size but none of its own, in points.
inline constexpr double PaperFontSize = 8.0;

// Width and height of one panel in pixels; the picture has three panels a row.
inline constexpr int PanelWidth = 480;
inline constexpr int PanelHeight = 360;
inline constexpr int PanelsPerRow = 3;
// The narrowest panel of a picture given a width, in pixels of its layout (7.7 cm
// at 8 pt): a row has as many panels as keep this wide, at least one.
inline constexpr double MinimumPanelWidth = 300;

// Kaufman's curves take time in proportion to L: they are drawn for the smallest
// sizes whose sum keeps within this (about 2 s in all).
inline constexpr std::int64_t KaufmanSizeBudget = 2048;

// The reweighted curves are drawn on a grid of this many steps across a panel.
inline constexpr int ReweightedSamples = 200;

struct PictureOptions {
    // Exact curves (points at H = 0 against the temperature only): Onsager's energy
    // and Yang's magnetisation of the infinite lattice, Kaufman's energy and
    // specific heat of each plotted size, T_c in every panel, U* in the Binder panel
    // and xi/L* in the xi/L panel.
    bool exact = false;
    // The susceptibility on a linear axis instead of a logarithmic one.
    bool linearSusceptibility = false;
    PictureFormat format = PictureFormat::Png;
    // The physical size, font size and panels asked for (its kind is `format`).
    cli::PictureShape shape;
};

// The panels' names for --panel, in the order they are drawn.
const std::vector<std::string>& plotPanelNames();

// Draws the figure on Qt Charts, offscreen, and returns the bytes of the picture: a
// panel per quantity with a series of markers and error bars per lattice size and
// algorithm, axes with the quantities' symbols, and a legend in the slot after the
// last panel. `reweighted` are the runs of lattice sizes combined from series files:
// those of reweightedSizes are drawn as thin lines in their size's colour, from the
// lowest temperature of the size's runs to the highest, where the reweighting is
// trusted. Needs a QApplication.
std::string drawFigure(const Figure& figure, const PictureOptions& options,
                       const std::vector<analysis::HistogramCombination>& reweighted = {});

// Panels in rows of three (of as many as there are, when fewer) with the legend in
// the slot after them (taller or wider when it needs), as PNG, SVG or PDF bytes
// (`title` is the SVG's and PDF's). Without a physical size, a panel is PanelWidth x
// PanelHeight pixels (an SVG at 96 pixels an inch). With a width (and height, else
// three quarters of the width a panel, the legend below; as many panels a row as
// keep MinimumPanelWidth, up to three), the picture has that size
// and its smallest text the font size (PaperFontSize unless given): the panels are
// laid out in pixels of font size / SmallestTextPixels points and drawn to scale,
// the SVG and PDF in points, the PNG at 300 dots an inch. Needs a QApplication.
std::string renderPicture(std::vector<std::unique_ptr<PanelChart>> panels, std::unique_ptr<Legend> legend,
                          const cli::PictureShape& shape, const QString& title = "ising-batch plot");
std::string renderPicture(std::vector<std::unique_ptr<PanelChart>> panels, std::unique_ptr<Legend> legend,
                          PictureFormat format, const QString& title = "ising-batch plot");

// Whether `exact` draws anything for the figure, and reweighted curves: its points
// are at H = 0 against the temperature.
bool exactCurvesApply(const Figure& figure);

// The sizes of `reweighted` whose curves are drawn, ascending: where the exact curves
// apply, those that the figure has points of.
std::vector<std::int32_t> reweightedSizes(const Figure& figure,
                                          const std::vector<analysis::HistogramCombination>& reweighted);

// The sizes of the figure that get Kaufman's curves with `exact`, ascending.
std::vector<std::int32_t> kaufmanSizes(const Figure& figure);

// Whether the susceptibility is drawn on a logarithmic axis: unless asked not to,
// when at least one of its points is above 0. Points at or below 0 are then left
// out; pointsOffLogarithmicAxis counts them.
bool susceptibilityOnLogarithmicAxis(const Figure& figure, const PictureOptions& options);
std::size_t pointsOffLogarithmicAxis(const Figure& figure);

}  // namespace ising::batch::plot
