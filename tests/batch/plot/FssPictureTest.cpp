// The picture of ising-batch fss, read back from its SVG: the U4 curves where they
// are trusted, the crossings where they are, the panels and the exponents named.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>

#include "batch/plot/FssPicture.h"
#include "tests/batch/plot/SvgDrawing.h"

namespace ising::batch::plot {
namespace {

// U4 of L = 8 as the line 0.6 - 0.1 (T - 2.27), not trusted between 2.265 and 2.275;
// L = 16 steeper; one crossing at (2.27, 0.6); two power laws.
fss::FssResult madeResult(bool withXi) {
    fss::FssResult result;
    result.tc = 2.27;
    for (const auto& [size, slope] : {std::pair{8, 0.1}, {16, 0.3}}) {
        fss::Curve curve{size, {}, {}};
        for (int k = 0; k <= 40; ++k) {
            const double t = 2.25 + 0.001 * k;
            curve.temperatures.push_back(t);
            curve.values.push_back(size == 8 && std::fabs(t - 2.27) < 0.005 ? std::nan("") : 0.6 - slope * (t - 2.27));
        }
        result.binderCurves.push_back(curve);
    }
    result.binderCrossings.push_back({8, 16, {2.27, 0.001}, {0.6, 0.002}});
    fss::PowerLaw chi{"gamma_over_nu", "chi_at_Tc", {8, 16, 32}, {{10, 0.1}, {33.6, 0.3}, {113, 1}}, {}, 1.0};
    chi.line.fit.intercept = std::log(10.0) - 1.75 * std::log(8.0);
    chi.line.fit.slope = 1.75;
    chi.line.slope = {1.75, 0.01};
    fss::PowerLaw m{"beta_over_nu", "abs_m_at_Tc", {8, 16, 32}, {{0.8, 0.01}, {0.73, 0.01}, {0.67, 0.01}}, {}, -1.0};
    m.line.fit.intercept = std::log(0.8) + 0.125 * std::log(8.0);
    m.line.fit.slope = -0.125;
    m.line.slope = {-0.125, 0.002};
    result.powerLaws = {chi, m};
    if (withXi)
        for (const std::int32_t size : {8, 16})
            for (int k = 0; k < 5; ++k)
                result.xiPoints[size].push_back({2.25 + 0.01 * k, 0.9 - 0.01 * size * (0.01 * k - 0.02), 0.002});
    return result;
}

svg::Drawing panel(const svg::Drawing& picture, int k) {
    return svg::within(picture, k * FssPanelWidth, 0, k == 2 ? 1.5 * FssPanelWidth : FssPanelWidth, FssPanelHeight);
}

TEST(FssPicture, DrawsTheTrustedCurvesTheCrossingsAndThePowerLawsWithTheirExponents) {
    const svg::Drawing picture = svg::read(QByteArray::fromStdString(drawFssPicture(madeResult(true), PictureFormat::Svg)));
    const svg::Drawing binder = panel(picture, 0), xi = panel(picture, 1), laws = panel(picture, 2);
    EXPECT_TRUE(svg::has(binder, "Binder cumulant near T_c"));
    EXPECT_TRUE(svg::has(xi, "ξ/L near T_c"));
    EXPECT_TRUE(svg::has(laws, "Power laws in L"));
    EXPECT_TRUE(svg::has(laws, "χ at T_c: γ/ν = 1.750(10)"));
    EXPECT_TRUE(svg::has(laws, "⟨|m|⟩ at T_c: β/ν = 0.1250(20)"));
    EXPECT_TRUE(svg::has(binder, "T_c = 2.27"));

    const auto axes = svg::axesOf(binder);
    ASSERT_TRUE(axes.has_value());
    const auto stroke = svg::legendStroke(binder, "L = 8");
    ASSERT_TRUE(stroke.has_value());
    // Every piece of L = 8's line lies on its curve, and none bridges the gap.
    int pieces = 0;
    for (const svg::Segment& s : binder.segments) {
        if (s.stroke != *stroke || s.from.y() > axes->bottom || s.from.x() < axes->left) continue;
        ++pieces;
        for (const QPointF end : {s.from, s.to}) {
            const QPointF v = axes->value(end);
            EXPECT_NEAR(v.y(), 0.6 - 0.1 * (v.x() - 2.27), 2e-4);
        }
        EXPECT_FALSE(axes->value(s.from).x() < 2.266 && axes->value(s.to).x() > 2.274);
    }
    EXPECT_GT(pieces, 10);
    // The crossing's marker sits at (2.27, 0.6).
    const auto crossing = svg::legendColour(binder, "crossings");
    ASSERT_TRUE(crossing.has_value());
    bool found = false;
    for (const svg::Shape& shape : binder.shapes)
        if (shape.fill == *crossing) {
            const QPointF at = axes->map(2.27, 0.6);
            found = found || std::hypot(shape.centre.x() - at.x(), shape.centre.y() - at.y()) < 1.0;
        }
    EXPECT_TRUE(found);
}

TEST(FssPicture, LeavesOutTheXiPanelWithoutXiAndWritesAPng) {
    const svg::Drawing picture = svg::read(QByteArray::fromStdString(drawFssPicture(madeResult(false), PictureFormat::Svg)));
    EXPECT_FALSE(svg::has(picture, "ξ/L near T_c"));
    EXPECT_TRUE(svg::has(panel(picture, 1), "Power laws in L"));
    const std::string png = drawFssPicture(madeResult(false), PictureFormat::Png);
    QImage image;
    ASSERT_TRUE(image.loadFromData(QByteArray::fromStdString(png), "PNG"));
    EXPECT_EQ(image.width(), static_cast<int>(2.5 * FssPanelWidth));
    EXPECT_EQ(image.height(), FssPanelHeight);
}

}  // namespace
}  // namespace ising::batch::plot
