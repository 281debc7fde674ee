#pragma once
// The picture of ising-batch fss: the crossings near T_c and the power laws in L.
#include <string>

#include "batch/fss/FssAnalysis.h"
#include "batch/plot/PlotPicture.h"

namespace ising::batch::plot {

// One panel per view, side by side (FssPanelWidth x FssPanelHeight each, the last
// half as wide again):
//   U4 near T_c: the reweighted curve of every size (broken where it is not
//     trusted), the crossings as markers, T_c as a dashed line;
//   xi/L near T_c (when result rows gave it): the measured points and the local
//     fits through them;
//   the power laws: every quantity divided by its value at the smallest size,
//     against L on logarithmic axes, with the fitted line; the legend gives each
//     exponent with its error.
// Needs a QApplication.
inline constexpr int FssPanelWidth = 600;
inline constexpr int FssPanelHeight = 440;
std::string drawFssPicture(const fss::FssResult& result, PictureFormat format);

}  // namespace ising::batch::plot
