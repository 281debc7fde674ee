#pragma once
// The picture of ising-batch fss, drawn as ising-batch plot draws its pictures
// (PanelChart panels in rows of three, one Legend in the slot after them, markers
// with capped error bars, the exact values as its lines):
//   U4 near T_c: each run's value with its error bar and the reweighted curve of
//     every size over its runs (broken where it is not trusted), with T_c and U*;
//   xi/L near T_c, like U4: each run's value and the curves reweighted from the
//     series' Fourier power (from result rows: their points and local fits), with
//     T_c and xi/L*; in both, the curves over their runs only and the axes
//     covering every curve and point;
//   the crossing temperatures against L^-(1/nu + omega), with the straight lines
//     of their extrapolation to T_c at 0, and U4 and xi/L at the crossings against
//     L^-omega, extrapolated in the same way: the crossings are drawn here only,
//     U4's and xi/L's spread apart where they would cover each other;
//   the power laws: each quantity over its value at the smallest size, against L,
//     both axes logarithmic in base 2 (so a slope is the exponent), with the
//     fitted lines, each law times 2^(its rank in slope) so that laws of one
//     exponent lie apart;
//   the data collapse of U4 and chi_m2 L^-(gamma/nu) against (T - T_c) L^(1/nu),
//     the runs' points with the curves over them.
// The legend names the sizes, the estimates with their errors, the collapse's
// scales and the exact values.
#include <string>

#include "batch/fss/FssAnalysis.h"
#include "batch/plot/PlotPicture.h"

namespace ising::batch::plot {

// Needs a QApplication.
std::string drawFssPicture(const fss::FssResult& result, PictureFormat format);
// Of the size, font size and panels that `shape` asks for (its kind the format).
// Throws std::runtime_error when none of the panels asked for has anything to show.
std::string drawFssPicture(const fss::FssResult& result, const cli::PictureShape& shape);

}  // namespace ising::batch::plot
