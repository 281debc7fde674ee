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
// 2.275; L = 16 and 32 steeper; crossings at (2.27, 0.6) and (2.271, 0.605),
// extrapolated to T_c = 2.2695 along T = 2.2695 + 0.8 x; two power laws.
fss::FssResult madeResult(bool withXi) {
    fss::FssResult result;
    result.tc = 2.27;
    for (const auto& [size, slope] : {std::pair{8, 0.1}, {16, 0.3}, {32, 0.9}}) {
        result.sizes.push_back({});
        result.sizes.back().size = size;
        fss::Curve curve{size, {}, {}};
        for (int k = 0; k <= 40; ++k) {
            const double t = 2.25 + 0.001 * k;
            curve.temperatures.push_back(t);
            curve.values.push_back(size == 8 && std::fabs(t - 2.27) < 0.005 ? std::nan("") : 0.6 - slope * (t - 2.27));
        }
        result.binderCurves.push_back(curve);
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
    result.powerLaws = {chi, m};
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
    for (const char* label : {"L = 8", "L = 32", "χ_m² = N²⟨m²⟩/T at T_c: γ/ν = 1.750(10)", "⟨|m|⟩ at T_c: β/ν = 0.1250(20) (poor fit, p = 4.3E-8)",
                              "exact T_c = 2.269185", "exact U* = 0.61069, ξ/L* = 0.905048"})
        EXPECT_TRUE(svg::has(picture, QString::fromUtf8(label))) << label;
    EXPECT_TRUE(svg::has(picture, crossings));

    const svg::Drawing binder = panel(picture, 0);
    const auto axes = svg::axesOf(binder);
    ASSERT_TRUE(axes.has_value());
    EXPECT_LT(axes->worstTick, 0.5);
    // Every piece of L = 8's line lies on its curve, and none bridges the gap.
    const auto colour = svg::legendColour(picture, "L = 8");
    ASSERT_TRUE(colour.has_value());
    int pieces = 0;
    for (const svg::Segment& s : binder.segments) {
        if (s.stroke != *colour || s.from.y() > axes->bottom || s.from.x() < axes->left) continue;
        ++pieces;
        for (const QPointF end : {s.from, s.to}) EXPECT_NEAR(axes->value(end).y(), 0.6 - 0.1 * (axes->value(end).x() - 2.27), 2e-4);
        EXPECT_FALSE(axes->value(s.from).x() < 2.266 && axes->value(s.to).x() > 2.274);
    }
    EXPECT_GT(pieces, 10);
    // The crossings' markers sit where they are.
    const std::vector<QPointF> atCrossings = markersOf(picture, binder, crossings);
    ASSERT_EQ(atCrossings.size(), 2u);
    EXPECT_TRUE(near(atCrossings[0], axes->map(2.27, 0.6)) || near(atCrossings[1], axes->map(2.27, 0.6)));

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

// Both axes in octaves: the sizes equally apart, chi / chi(8) at 1, 3.36 and 11.3.
TEST(FssPicture, DrawsThePowerLawsOnOctaveAxes) {
    const svg::Drawing picture = drawn(madeResult(false));
    const svg::Drawing laws = panel(picture, 3);
    EXPECT_TRUE(svg::has(laws, "Power laws at T_c"));
    const auto axes = svg::axesOf(laws, true);
    ASSERT_TRUE(axes.has_value());
    EXPECT_EQ(axes->yLabels.front(), 8.0);
    EXPECT_EQ(axes->yLabels.back(), 1.0);
    // The legend's text is written in runs of one font each: "χ_" is the first.
    std::vector<QPointF> chi = markersOf(picture, laws, "χ_");
    ASSERT_EQ(chi.size(), 3u);
    std::sort(chi.begin(), chi.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); });
    EXPECT_NEAR(chi[1].x() - chi[0].x(), chi[2].x() - chi[1].x(), 0.5);
    const double expected[] = {1.0, 3.36, 11.3};
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(axes->value(chi[k]).y() / expected[k], 1.0, 0.01);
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
    EXPECT_EQ(image.height(), 2 * PanelHeight);
}

}  // namespace
}  // namespace ising::batch::plot

namespace ising::batch::plot {
namespace {

// The data collapse alone: U4 of each size against (T - T_c) L^(1/nu), with the
// analysis's T_c (2.27) and its 1/nu (the exact 1 where it has none): L = 16's line
// at 0.6 - 0.3 (T - 2.27) runs at 0.6 - 0.3 x / 16 of x.
TEST(FssPicture, DrawsTheDataCollapseOfTheCurvesAlone) {
    cli::PictureShape shape;
    shape.kind = PictureFormat::Svg;
    shape.panels = {"collapse"};
    const svg::Drawing picture = svg::read(QByteArray::fromStdString(drawFssPicture(madeResult(false), shape)));
    EXPECT_TRUE(svg::has(picture, "Collapse of U₄ (1/ν = 1)"));
    EXPECT_FALSE(svg::has(picture, "Binder cumulant near T_c"));
    const auto axes = svg::axesOf(picture);
    ASSERT_TRUE(axes.has_value());
    const auto colour = svg::legendColour(picture, "L = 16");
    ASSERT_TRUE(colour.has_value());
    int pieces = 0;
    for (const svg::Segment& s : picture.segments) {
        if (s.stroke != *colour || s.from.y() > axes->bottom || s.from.x() < axes->left) continue;
        ++pieces;
        const QPointF v = axes->value(s.from);
        EXPECT_NEAR(v.y(), 0.6 - 0.3 * v.x() / 16, 2e-4) << v.x();
    }
    EXPECT_GT(pieces, 10);
    // A selection of panels with nothing to show is refused.
    shape.panels = {"xi"};
    EXPECT_THROW(drawFssPicture(madeResult(false), shape), std::runtime_error);
}

}  // namespace
}  // namespace ising::batch::plot
