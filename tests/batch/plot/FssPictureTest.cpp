// The picture of ising-batch fss, read back from its SVG: the U4 curves where they
// are trusted, the crossings where they are and their extrapolation, the power
// laws on octave axes, and the legend naming the sizes, estimates and exact values.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>

#include "batch/analysis/ExactSolutions.h"
#include "batch/plot/FssPicture.h"
#include "tests/batch/plot/SvgDrawing.h"

namespace ising::batch::plot {
namespace {

// U4 of L = 8 as the line 0.6 - 0.1 (T - 2.27), not trusted between 2.265 and
// 2.275, its runs from 2.25 to 2.28 (and those of the others to 2.29); L = 16 and
// 32 steeper, with U4 and chi_m2 = 100 (1 + T - 2.27) of L = 16's runs at 2.26,
// 2.27 and 2.28 on their curves; crossings at (2.27, 0.6) and (2.271, 0.605),
// extrapolated to T_c = 2.2695 along T = 2.2695 + 0.8 x; three power laws, two of
// them (chi_m2 at T_c and the chi peaks) with one slope.
fss::FssResult madeResult(bool withXi) {
    fss::FssResult result;
    result.tc = 2.27;
    for (const auto& [size, slope] : {std::pair{8, 0.1}, {16, 0.3}, {32, 0.9}}) {
        result.sizes.push_back({});
        result.sizes.back().size = size;
        result.sizes.back().lowest = 2.25;
        result.sizes.back().highest = size == 8 ? 2.28 : 2.29;
        fss::Curve curve{size, {}, {}};
        for (int k = 0; k <= 40; ++k) {
            const double t = 2.25 + 0.001 * k;
            curve.temperatures.push_back(t);
            curve.values.push_back(size == 8 && std::fabs(t - 2.27) < 0.005 ? std::nan("") : 0.6 - slope * (t - 2.27));
        }
        result.binderCurves.push_back(curve);
        result.collapse.binder.push_back(curve);
        for (std::size_t k = 0; k < curve.values.size(); ++k) curve.values[k] = 100.0 * (1.0 + curve.temperatures[k] - 2.27);
        result.collapse.chi.push_back(curve);
    }
    for (const double t : {2.26, 2.27, 2.28}) {
        result.binderPoints[16].push_back({t, 0.6 - 0.3 * (t - 2.27), 0.001});
        result.collapse.binderPoints[16].push_back({t, 0.6 - 0.3 * (t - 2.27), 0.001});
        result.collapse.chiPoints[16].push_back({t, 100.0 * (1.0 + t - 2.27), 0.5});
    }
    result.binderCrossings = {{8, 16, {2.27, 0.001}, {0.6, 0.002}}, {16, 32, {2.271, 0.001}, {0.605, 0.002}}};
    fss::FittedLine line;
    line.fit.intercept = 2.2695;
    line.fit.slope = 0.8;
    line.intercept = {2.2695, 0.0005};
    line.fit.chiSquared = 0.4;
    line.fit.degreesOfFreedom = 1;
    result.binderExtrapolation.temperature = line;
    result.rows.push_back({"Tc", {2.2695, 0.0005}, "binder_crossing", {8, 16, 32}, 0.4, 1, 0.53});
    fss::PowerLaw chi{"gamma_over_nu", "chi_m2_at_Tc", {8, 16, 32}, {{10, 0.1}, {33.6, 0.3}, {113, 1}}, {}, 1.0};
    chi.line.fit.intercept = std::log(10.0) - 1.75 * std::log(8.0);
    chi.line.fit.slope = 1.75;
    chi.line.slope = {1.75, 0.01};
    chi.line.fit.chiSquared = 0.3;
    chi.line.fit.degreesOfFreedom = 1;
    fss::PowerLaw m{"beta_over_nu", "abs_m_at_Tc", {8, 16, 32}, {{0.8, 0.01}, {0.73, 0.01}, {0.67, 0.01}}, {}, -1.0};
    m.line.fit.intercept = std::log(0.8) + 0.125 * std::log(8.0);
    m.line.fit.slope = -0.125;
    m.line.slope = {-0.125, 0.002};
    m.line.fit.chiSquared = 30.0;
    m.line.fit.degreesOfFreedom = 1;
    fss::PowerLaw peak{"gamma_over_nu", "chi_peak", {8, 16, 32}, {{5, 0.05}, {16.8, 0.15}, {56.5, 0.5}}, {}, 1.0};
    peak.line = chi.line;
    peak.line.fit.intercept = std::log(5.0) - 1.75 * std::log(8.0);
    result.powerLaws = {chi, m, peak};
    if (withXi)
        for (const std::int32_t size : {8, 16})
            for (int k = 0; k < 5; ++k)
                result.xiPoints[size].push_back({2.25 + 0.01 * k, 0.9 - 0.01 * size * (0.01 * k - 0.02), 0.002});
    return result;
}

svg::Drawing panel(const svg::Drawing& picture, int k) {
    return svg::within(picture, (k % PanelsPerRow) * PanelWidth, (k / PanelsPerRow) * PanelHeight, PanelWidth,
                       PanelHeight);
}

svg::Drawing drawn(const fss::FssResult& result) {
    return svg::read(QByteArray::fromStdString(drawFssPicture(result, PictureFormat::Svg)));
}

// The shapes of a panel like the legend's marker of `label`, by their centres.
std::vector<QPointF> markersOf(const svg::Drawing& picture, const svg::Drawing& shown, const QString& label) {
    const auto legend = svg::legendMarker(picture, label);
    EXPECT_TRUE(legend.has_value()) << label.toStdString();
    std::vector<QPointF> centres;
    if (legend)
        for (const svg::Shape& s : shown.shapes)
            if (s.fill == legend->fill && s.corners == legend->corners) centres.push_back(s.centre);
    return centres;
}

bool near(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()) < 1.0; }

TEST(FssPicture, DrawsTheTrustedCurvesTheCrossingsAndTheirExtrapolation) {
    const svg::Drawing picture = drawn(madeResult(true));
    const char* const titles[] = {"Binder cumulant near T_c", "ξ/L near T_c", "Crossing temperatures → T_c",
                                  "U₄ and ξ/L at the crossings → U*, ξ/L*", "Power laws at T_c"};
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(svg::has(panel(picture, k), QString::fromUtf8(titles[k]))) << titles[k];
    const QString crossings = "U₄ crossings → T_c = 2.26950(50)";
    for (const char* label : {"L = 8", "L = 32", "χ_m² = N²⟨m²⟩/T at T_c (c = 2): γ/ν = 1.750(10)",
                              "⟨|m|⟩ at T_c (c = 1): β/ν = 0.1250(20) (poor fit, p = 4.3E-8)",
                              "χ peak (c = 4): γ/ν = 1.750(10)", "exact T_c = 2.269185",
                              "exact U* = 0.61069, ξ/L* = 0.905048"})
        EXPECT_TRUE(svg::has(picture, QString::fromUtf8(label))) << label;
    EXPECT_TRUE(svg::has(picture, crossings));

    const svg::Drawing binder = panel(picture, 0);
    const auto axes = svg::axesOf(binder);
    ASSERT_TRUE(axes.has_value());
    EXPECT_LT(axes->worstTick, 0.5);
    // Every piece of L = 8's line lies on its curve, none bridges the gap, and none
    // goes beyond its runs (to 2.28).
    const auto colour = svg::legendColour(picture, "L = 8");
    ASSERT_TRUE(colour.has_value());
    int pieces = 0;
    for (const svg::Segment& s : binder.segments) {
        if (s.stroke != *colour || s.from.y() > axes->bottom || s.from.x() < axes->left) continue;
        ++pieces;
        for (const QPointF end : {s.from, s.to}) EXPECT_NEAR(axes->value(end).y(), 0.6 - 0.1 * (axes->value(end).x() - 2.27), 2e-4);
        EXPECT_FALSE(axes->value(s.from).x() < 2.266 && axes->value(s.to).x() > 2.274);
        EXPECT_LE(axes->value(s.to).x(), 2.28 + 1e-4);
    }
    EXPECT_GT(pieces, 10);
    // L = 16's runs sit on its curve; the crossings are drawn against 1/L, not here
    // where they would cover the runs' points at T_c.
    std::vector<QPointF> runs = markersOf(picture, binder, "L = 16");
    ASSERT_EQ(runs.size(), 3u);
    std::ranges::sort(runs, {}, &QPointF::x);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(near(runs[k], axes->map(2.26 + 0.01 * k, 0.6 - 0.3 * (0.01 * k - 0.01))));
    EXPECT_TRUE(markersOf(picture, binder, crossings).empty());

    // Against 1/L: the crossings at 1/8 and 1/16, and the estimate at 0 where the
    // fitted curve T_c + a L^-3 starts.
    const svg::Drawing temperatures = panel(picture, 2);
    const auto inverse = svg::axesOf(temperatures);
    ASSERT_TRUE(inverse.has_value());
    const std::vector<QPointF> extrapolated = markersOf(picture, temperatures, crossings);
    ASSERT_EQ(extrapolated.size(), 3u);
    for (const QPointF expected :
         {inverse->map(0.0, 2.2695), inverse->map(1.0 / 8, 2.27), inverse->map(1.0 / 16, 2.271)}) {
        bool found = false;
        for (const QPointF at : extrapolated) found = found || near(at, expected);
        EXPECT_TRUE(found) << inverse->value(expected).x() << ", " << inverse->value(expected).y();
    }
    const QString black = svg::legendMarker(picture, crossings)->fill;
    int onCurve = 0;
    bool fromZero = false;
    for (const svg::Segment& s : temperatures.segments) {
        // Not the error bars and their caps, which share the colour.
        if (s.stroke != black || s.vertical() || (s.horizontal() && std::fabs(s.length() - 2 * CapHalfWidth) < 0.01))
            continue;
        ++onCurve;
        for (const QPointF end : {s.from, s.to}) {
            const QPointF v = inverse->value(end);
            EXPECT_NEAR(v.y(), 2.2695 + 0.8 * std::pow(v.x(), 3.0), 2e-5) << v.x();
        }
        fromZero = fromZero || near(s.from, inverse->map(0.0, 2.2695));
    }
    EXPECT_GT(onCurve, 20);
    EXPECT_TRUE(fromZero);
}

// Both axes in octaves: the sizes equally apart, each law over its value at L = 8
// times 2 to the power of its rank in slope, so that chi_m2 at T_c (c = 2: at 2,
// 6.72 and 22.6) and the chi peaks of the same slope (c = 4) are an octave apart.
// The reference lines and legend are the study's lattice's: published values said
// to be so on the cubic lattice, none where the lattice's torus has none in print
// (its values at the crossings then drawn less their own extrapolation).
TEST(FssPicture, DrawsTheReferenceValuesOfTheStudysLattice) {
    struct Case {
        lattice::LatticeKind lattice;
        std::vector<const char*> shown, absent;
    };
    for (const Case& c :
         {Case{lattice::LatticeKind::Cubic,
               {"published T_c = 4.511523", "published U* = 0.46547, ξ/L* = 0.6431", "value − its published value"},
               {"exact T_c", "value − its exact value"}},
          Case{lattice::LatticeKind::Honeycomb,
               {"exact T_c = 1.518651", "value − its extrapolated value"},
               {"U* = 0.61069", "value − its exact value"}}}) {
        SCOPED_TRACE(std::string(lattice::latticeName(c.lattice)));
        fss::FssResult result = madeResult(true);
        result.lattice = c.lattice;
        const svg::Drawing picture = drawn(result);
        for (const char* label : c.shown) EXPECT_TRUE(svg::has(picture, QString::fromUtf8(label))) << label;
        for (const char* label : c.absent) EXPECT_FALSE(svg::has(picture, QString::fromUtf8(label))) << label;
    }
}

TEST(FssPicture, DrawsThePowerLawsOnOctaveAxesApart) {
    const svg::Drawing picture = drawn(madeResult(false));
    const svg::Drawing laws = panel(picture, 3);
    EXPECT_TRUE(svg::has(laws, "Power laws at T_c"));
    const auto axes = svg::axesOf(laws, true);
    ASSERT_TRUE(axes.has_value());
    EXPECT_EQ(axes->yLabels.front(), 32.0);
    EXPECT_EQ(axes->yLabels.back(), 1.0);
    // The legend's text is written in runs of one font each: "χ_" begins chi_m2's,
    // "χ " the chi peaks'.
    std::vector<QPointF> chi = markersOf(picture, laws, "χ_"), peak = markersOf(picture, laws, "χ ");
    ASSERT_EQ(chi.size(), 3u);
    ASSERT_EQ(peak.size(), 3u);
    for (auto* points : {&chi, &peak}) std::ranges::sort(*points, {}, &QPointF::x);
    EXPECT_NEAR(chi[1].x() - chi[0].x(), chi[2].x() - chi[1].x(), 0.5);
    const double expected[] = {2.0, 6.72, 22.6};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(axes->value(chi[k]).y() / expected[k], 1.0, 0.01);
        EXPECT_NEAR(axes->value(peak[k]).y() / expected[k], 2.0, 0.02);
        EXPECT_NEAR(peak[k].x(), chi[k].x(), 0.01);
    }
}

TEST(FssPicture, LeavesOutTheXiPanelWithoutXiAndWritesAPng) {
    const svg::Drawing picture = drawn(madeResult(false));
    EXPECT_FALSE(svg::has(picture, "ξ/L near T_c"));
    EXPECT_FALSE(svg::has(picture, "ξ/L crossings"));
    EXPECT_TRUE(svg::has(panel(picture, 1), "Crossing temperatures → T_c"));
    const std::string png = drawFssPicture(madeResult(false), PictureFormat::Png);
    QImage image;
    ASSERT_TRUE(image.loadFromData(QByteArray::fromStdString(png), "PNG"));
    EXPECT_EQ(image.width(), PanelsPerRow * PanelWidth);
    // Six panels (the collapse of U4 and of chi_m2 among them) and the legend.
    EXPECT_EQ(image.height(), 3 * PanelHeight);
}

}  // namespace
}  // namespace ising::batch::plot

namespace ising::batch::plot {
namespace {

// The data collapse alone: U4, and chi_m2 L^-(gamma/nu), of each size against
// (T - T_c) L^(1/nu), with the analysis's T_c (2.27) and the exact ratios where it
// has none (1/nu = 1, gamma/nu = 7/4): L = 16's line at 0.6 - 0.3 (T - 2.27) runs at
// 0.6 - 0.3 x / 16, from x = -0.32 to 0.32 (its runs), with its runs' points on it;
// L = 8's line ends at its last run, 2.28 (x = 0.08).
TEST(FssPicture, DrawsTheDataCollapseWithTheRunsPoints) {
    cli::PictureShape shape;
    shape.kind = PictureFormat::Svg;
    shape.panels = {"collapse"};
    const svg::Drawing picture = svg::read(QByteArray::fromStdString(drawFssPicture(madeResult(false), shape)));
    EXPECT_TRUE(svg::has(panel(picture, 0), "Collapse of U₄"));
    EXPECT_TRUE(svg::has(panel(picture, 1), "Collapse of χ_m²"));
    EXPECT_TRUE(svg::has(picture, "collapse: T_c = 2.27, 1/ν = 1 (exact), γ/ν = 1.75 (exact)"));
    EXPECT_FALSE(svg::has(picture, "Binder cumulant near T_c"));
    EXPECT_FALSE(svg::has(picture, "exact T_c = 2.269185"));
    const struct {
        int panel;
        double (*line)(double x);  // L = 16's, at x
        double tolerance;
    } panels[] = {{0, [](double x) { return 0.6 - 0.3 * x / 16; }, 2e-4},
                  {1, [](double x) { return 100.0 * (1.0 + x / 16) * std::pow(16.0, -1.75); }, 2e-4}};
    for (const auto& p : panels) {
        SCOPED_TRACE(p.panel);
        const svg::Drawing shown = panel(picture, p.panel);
        const auto axes = svg::axesOf(shown);
        ASSERT_TRUE(axes.has_value());
        for (const auto& [label, last] : {std::pair{"L = 16", 0.32}, {"L = 8", 0.08}}) {
            const auto colour = svg::legendColour(picture, label);
            ASSERT_TRUE(colour.has_value());
            int pieces = 0;
            for (const svg::Segment& s : shown.segments) {
                // Not the error bars and their caps, which share the colour.
                if (s.stroke != *colour || s.vertical() || std::fabs(s.length() - 2 * CapHalfWidth) < 0.01) continue;
                ++pieces;
                for (const QPointF end : {s.from, s.to}) {
                    const QPointF v = axes->value(end);
                    EXPECT_LE(v.x(), last + 1e-3) << label;
                    EXPECT_GE(v.x(), -0.32 - 1e-3) << label;
                    if (std::string(label) == "L = 16") {
                        EXPECT_NEAR(v.y(), p.line(v.x()), p.tolerance) << v.x();
                    }
                }
            }
            EXPECT_GT(pieces, 5) << label;
        }
        std::vector<QPointF> runs = markersOf(picture, shown, "L = 16");
        ASSERT_EQ(runs.size(), 3u);
        std::ranges::sort(runs, {}, &QPointF::x);
        for (std::size_t k = 0; k < 3; ++k) {
            const double x = -0.16 + 0.16 * double(k);
            EXPECT_TRUE(near(runs[k], axes->map(x, p.line(x)))) << k;
        }
    }
    // A selection of panels with nothing to show is refused.
    shape.panels = {"xi"};
    EXPECT_THROW(drawFssPicture(madeResult(false), shape), std::runtime_error);
}

}  // namespace
}  // namespace ising::batch::plot

namespace ising::batch::plot {
namespace {

// The crossings of U4 and of xi/L of the same pairs, at the same temperatures and
// extrapolated to the same T_c, would cover each other against 1/L: they are drawn
// side by side, each at its own value, and no marker of any panel lies outside its
// plot area or on another crossing's.
TEST(FssPicture, KeepsEveryMarkerInsideItsPanelAndTheCrossingsApart) {
    fss::FssResult result = madeResult(true);
    result.xiCrossings = {{8, 16, {2.27, 0.001}, {0.9, 0.002}}, {16, 32, {2.271, 0.001}, {0.905, 0.002}}};
    result.xiExtrapolation.temperature = result.binderExtrapolation.temperature;
    result.rows.push_back({"Tc", {2.2695, 0.0005}, "xi_crossing", {8, 16, 32}, 0.4, 1, 0.53});
    // xi/L reweighted over 2.23 to 2.31, beyond the runs (2.25 to 2.28 or 2.29),
    // steeper than the points: far out of their range at its ends, and L = 32's
    // beyond them where it has no point at all.
    result.xiReweighted = true;
    for (const std::int32_t size : {8, 16, 32}) {
        fss::Curve curve{size, {}, {}};
        for (int k = 0; k <= 80; ++k) {
            const double t = 2.23 + 0.001 * k;
            curve.temperatures.push_back(t);
            curve.values.push_back(0.9 - 0.05 * size * (t - 2.27));
        }
        result.xiCurves.push_back(curve);
    }
    const svg::Drawing picture = drawn(result);
    // The legend's text is written in runs of one font each: "ξ/" begins xi/L's.
    const QString crossings[] = {"U₄ crossings → T_c = 2.26950(50)", "ξ/"};
    std::vector<QString> fills;
    for (const QString& label : crossings) {
        const auto marker = svg::legendMarker(picture, label);
        ASSERT_TRUE(marker.has_value()) << label.toStdString();
        fills.push_back(marker->fill);
    }
    std::vector<QString> sizeColours;
    for (const char* label : {"L = 8", "L = 16", "L = 32"}) {
        const auto colour = svg::legendColour(picture, label);
        ASSERT_TRUE(colour.has_value()) << label;
        sizeColours.push_back(*colour);
    }
    // Binder, xi/L, crossing temperatures and values, power laws, the collapses.
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        const svg::Drawing shown = panel(picture, k);
        const auto axes = svg::axesOf(shown, k == 4);
        ASSERT_TRUE(axes.has_value());
        std::vector<QPointF> atCrossings;
        for (const svg::Shape& s : shown.shapes) {
            if (s.width > 2 * MarkerSize) continue;  // the panel's background
            EXPECT_GE(s.centre.x() - s.width / 2, axes->left - 0.5);
            EXPECT_LE(s.centre.x() + s.width / 2, axes->right + 0.5);
            EXPECT_GE(s.centre.y(), axes->top);
            EXPECT_LE(s.centre.y(), axes->bottom);
            if (std::ranges::find(fills, s.fill) != fills.end()) atCrossings.push_back(s.centre);
        }
        for (std::size_t a = 0; a < atCrossings.size(); ++a)
            for (std::size_t b = a + 1; b < atCrossings.size(); ++b)
                EXPECT_FALSE(std::fabs(atCrossings[a].x() - atCrossings[b].x()) < MarkerSize + 1 &&
                             std::fabs(atCrossings[a].y() - atCrossings[b].y()) < MarkerSize + 1)
                    << atCrossings[a].x() << ", " << atCrossings[a].y();
        if (k <= 1) {
            // U4's and xi/L's curves (and error bars) in the sizes' colours: every
            // piece that starts or ends in the panel lies within its axes (the SVG
            // keeps what the chart clips away), and each size's curve is drawn.
            const QRectF area((k % PanelsPerRow) * PanelWidth, (k / PanelsPerRow) * PanelHeight, PanelWidth,
                              PanelHeight);
            std::vector<int> pieces(sizeColours.size(), 0);
            for (const svg::Segment& s : picture.segments) {
                const auto colour = std::ranges::find(sizeColours, s.stroke);
                if (colour == sizeColours.end() || !(area.contains(s.from) || area.contains(s.to))) continue;
                ++pieces[colour - sizeColours.begin()];
                for (const QPointF end : {s.from, s.to}) {
                    EXPECT_GE(end.x(), axes->left - 0.5);
                    EXPECT_LE(end.x(), axes->right + 0.5);
                    EXPECT_GE(end.y(), axes->top - 0.5);
                    EXPECT_LE(end.y(), axes->bottom + 0.5);
                }
            }
            for (std::size_t size = 0; size < pieces.size(); ++size) EXPECT_GT(pieces[size], 0) << size;
        }
        if (k != 2) continue;
        // Against 1/L: two markers at each of 0, 1/16 and 1/8, a little to either
        // side of it, at T_c = 2.2695, 2.271 and 2.27 (a triangle's outline centred a
        // pixel off its point).
        ASSERT_EQ(atCrossings.size(), 6u);
        for (const auto& [x, y] : {std::pair{0.0, 2.2695}, {1.0 / 16, 2.271}, {1.0 / 8, 2.27}}) {
            int found = 0;
            for (const QPointF at : atCrossings)
                if (std::fabs(at.x() - axes->map(x, y).x()) < SpreadSpacing && std::fabs(at.y() - axes->map(x, y).y()) < 1.5)
                    ++found;
            EXPECT_EQ(found, 2) << x;
        }
    }
}

// Every title, axis title and legend text is drawn whole (Qt elides a title that
// does not fit its panel), in the picture of the screen and in a journal's column.
TEST(FssPicture, DrawsEveryTextWhole) {
    std::vector<cli::PictureShape> shapes(1);
    shapes[0].kind = PictureFormat::Svg;
    for (const char* name : {"binder", "xi", "crossing_temperatures", "crossing_values", "power_laws", "collapse"}) {
        cli::PictureShape column;
        column.kind = PictureFormat::Svg;
        column.width = cli::lengthOption("--width", "8.6cm");
        column.panels = {name};
        shapes.push_back(column);
    }
    for (const cli::PictureShape& shape : shapes) {
        SCOPED_TRACE(shape.panels.empty() ? "all" : shape.panels.front());
        const svg::Drawing picture = svg::read(QByteArray::fromStdString(drawFssPicture(madeResult(true), shape)));
        ASSERT_FALSE(picture.texts.empty());
        for (const svg::Text& t : picture.texts)
            EXPECT_TRUE(!t.text.contains("…") && !t.text.contains("...")) << t.text.toStdString();
    }
}

}  // namespace
}  // namespace ising::batch::plot
