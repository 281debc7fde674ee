#pragma once
// Parts shared by the two result windows.

#include <cstdint>

#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/StdCtrls.h"
#include "platform/TChart.h"
#include "sweeps/SweepBuffers.h"

namespace results {

// A chart as both windows lay it out: flat, with a title and its tab order.
TChart* MakeChart(TForm* form, int left, int top, int width, int height, const char* title, int tabOrder);

// A point series: markers of the given style at size 2, marks hidden, red.
TPointSeries* MakeSeries(TChart* chart, TSeriesPointerStyle style, int marksArrowLength);

// START: switches the window's replot timer and shows what a click does next.
void ToggleReplots(TTimer* timer, TButton* start);

// Adds point k of a set to a series: the label " " (marks are hidden) in red.
void PlotSlot(TPointSeries* series, const ising::SweepBuffer& xs, const ising::SweepBuffer& ys, std::int32_t k);

// Reads a box of the main window by the Real text rule.
double BoxValue(const TEdit* box);

}  // namespace results
