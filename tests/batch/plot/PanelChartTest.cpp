// What a panel draws of a series' markers and error bars: each pixel once, bars of
// one pixel column merged where they overlap, and what a logarithmic axis leaves out.
#include <gtest/gtest.h>

#include "batch/plot/PanelChart.h"
#include "batch/plot/PlotPicture.h"
#include "tests/batch/plot/SvgDrawing.h"

namespace ising::batch::plot {
namespace {

// A plot area of 100 x 100 pixels at (10, 20) for x and y from 0 to 100: a value
// is drawn at (10 + x, 120 - y).
const QRectF area(10, 20, 100, 100);
const PlotMapping linear(area, {0, 100, false}, {0, 100, false});

TEST(SeriesMarks, DrawEachPixelOnceAndMergeOverlappingBarsOfAColumn) {
    struct Case {
        const char* name;
        std::vector<Marker> markers;
        std::size_t drawnMarkers;
        std::vector<QLineF> bars;  // from bottom to top
        std::size_t caps;
    };
    const std::vector<Case> cases = {
        {"one point", {{50.5, 50.5, 10}}, 1, {{60.5, 79.5, 60.5, 59.5}}, 2},
        {"without an error", {{50.5, 50.5, 0}}, 1, {}, 0},
        // One bar from the lower end of the one to the upper end of the other, at the
        // x of the higher; caps half a pixel apart drawn once.
        {"twice in one pixel", {{50.2, 50.2, 10}, {50.7, 50.7, 10}}, 1, {{60.7, 79.8, 60.7, 59.3}}, 2},
        {"a pixel apart", {{50.5, 50.5, 10}, {51.5, 50.5, 10}}, 2, {{60.5, 79.5, 60.5, 59.5}, {61.5, 79.5, 61.5, 59.5}}, 4},
        {"bars of a column apart",
         {{50.5, 20.5, 1}, {50.5, 80.5, 1}},
         2,
         {{60.5, 40.5, 60.5, 38.5}, {60.5, 100.5, 60.5, 98.5}},
         4},
        {"overlapping bars of a column", {{50.2, 50, 10}, {50.6, 55, 10}}, 2, {{60.6, 80, 60.6, 55}}, 4},
        {"bars past the plot area, without caps there", {{50.5, 95, 10}, {60.5, 5, 10}}, 2,
         {{60.5, 35, 60.5, 20}, {70.5, 120, 70.5, 105}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SeriesMarks marks = marksOf(c.markers, area, linear);
        EXPECT_EQ(marks.markers.size(), c.drawnMarkers);
        ASSERT_EQ(marks.bars.size(), c.bars.size());
        for (std::size_t k = 0; k < c.bars.size(); ++k) {
            EXPECT_NEAR(marks.bars[k].x1(), c.bars[k].x1(), 1e-9);
            EXPECT_NEAR(marks.bars[k].y1(), c.bars[k].y1(), 1e-9);
            EXPECT_NEAR(marks.bars[k].x2(), c.bars[k].x2(), 1e-9);
            EXPECT_NEAR(marks.bars[k].y2(), c.bars[k].y2(), 1e-9);
        }
        EXPECT_EQ(marks.caps.size(), c.caps);
    }
}

TEST(SeriesMarks, ALogarithmicAxisLeavesOutWhatItCannotShow) {
    // y from 1 to 100 over two decades: 10 at the middle.
    const PlotMapping logarithmic(area, {0, 100, false}, {1, 100, true});
    EXPECT_NEAR(logarithmic({0, 10}).y(), 70, 1e-9);
    EXPECT_TRUE(std::isnan(logarithmic({0, 0}).y()));
    const std::vector<Marker> markers = {{20, 10, 5}, {40, 0, 1}, {60, -1, 1}, {80, 10, 20}};
    const SeriesMarks marks = marksOf(markers, area, logarithmic);
    ASSERT_EQ(marks.markers.size(), 2u);
    EXPECT_NEAR(marks.markers[1].x(), 90, 1e-9);
    ASSERT_EQ(marks.bars.size(), 2u);
    // The bar down to -10 runs to the bottom of the plot area, capped at the top only.
    EXPECT_NEAR(marks.bars[1].y1(), 120, 1e-9);
    EXPECT_NEAR(marks.bars[1].y2(), logarithmic({80, 30}).y(), 1e-9);
    EXPECT_EQ(marks.caps.size(), 3u);
}

}  // namespace
}  // namespace ising::batch::plot

namespace ising::batch::plot {
namespace {

// The tick labels of a linear axis, as drawn: as many decimals as the interval has,
// and no rounding residue of the axis's arithmetic (1.73472e-18 for 0).
TEST(PanelChart, TickLabelsHaveTheDecimalsOfTheirInterval) {
    const struct {
        Extent extent;
        std::vector<std::string> labels;  // some of the y labels
    } cases[] = {{{-0.0123, 0.0277}, {"-0.01", "0.00", "0.01", "0.02"}},
                 {{0.583, 0.6312}, {"0.59", "0.60", "0.63"}},
                 {{-3e-5, 2.1e-4}, {"0.00000", "0.00010", "0.00020"}},
                 {{120.0, 870.0}, {"200", "400", "800"}}};
    for (const auto& c : cases) {
        auto chart = std::make_unique<PanelChart>("ticks", "x", "y", false);
        chart->fitX({0.0, 1.0});
        chart->fitY(c.extent);
        const svg::Drawing picture = svg::read(QByteArray::fromStdString(
            renderPicture([&] {
                std::vector<std::unique_ptr<PanelChart>> panels;
                panels.push_back(std::move(chart));
                return panels;
            }(),
                          std::make_unique<Legend>(std::vector<LegendEntry>{}), PictureFormat::Svg)));
        std::vector<std::string> texts;
        for (const svg::Text& t : picture.texts) {
            texts.push_back(t.text.toStdString());
            EXPECT_EQ(t.text.indexOf('e'), -1) << t.text.toStdString();
        }
        for (const std::string& label : c.labels)
            EXPECT_NE(std::ranges::find(texts, label), texts.end()) << label << " of " << c.extent.low;
    }
}

}  // namespace
}  // namespace ising::batch::plot

namespace ising::batch::plot {
namespace {

// Markers of several series that would cover each other are spread sideways,
// SpreadSpacing apart about the mean of their x, in the order of their x, within the
// plot area, each at its own y; the others stay where they are. (A value is drawn at
// (10 + x, 120 - y) in the plot area of 100 x 100 pixels.)
TEST(SpreadApart, SpreadsOnlyMarkersThatCoverEachOther) {
    constexpr double d = SpreadSpacing;
    constexpr double chain = 50 + 0.8 * d / 3;
    struct Case {
        const char* name;
        std::vector<Marker> first, second;
        std::vector<double> firstX, secondX;  // where they are drawn
    };
    const std::vector<Case> cases = {
        {"alone", {{50, 50, 5}}, {}, {50}, {}},
        {"at one place", {{50, 50, 1}}, {{50, 50, 1}}, {50 - d / 2}, {50 + d / 2}},
        {"a pixel apart, in the order of their x", {{51, 50, 0}}, {{50, 50, 0}}, {50.5 + d / 2}, {50.5 - d / 2}},
        {"apart across", {{40, 50, 10}}, {{40 + d, 50, 10}}, {40}, {40 + d}},
        {"one above the other, bars apart", {{50, 30, 5}}, {{50, 70, 5}}, {50}, {50}},
        {"one above the other, bars overlapping", {{50, 30, 25}}, {{50, 70, 25}}, {50 - d / 2}, {50 + d / 2}},
        // Two spread apart reach a third, and all three are spread about their mean.
        {"a chain", {{50, 50, 0}, {50 + 0.8 * d, 50, 0}}, {{50, 50, 0}}, {chain - d, chain + d}, {chain}},
        // Half a marker from the edge, not at -d / 2.
        {"at the left edge, kept inside", {{0, 50, 0}}, {{0, 50, 0}}, {MarkerSize / 2}, {MarkerSize / 2 + d}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<MarkerSeries> series = {{c.first, {}}, {c.second, {}}};
        const auto apart = spreadApart(series, area, linear);
        ASSERT_EQ(apart.size(), 2u);
        for (const auto& [drawn, given, expected] :
             {std::tuple{&apart[0], &c.first, &c.firstX}, std::tuple{&apart[1], &c.second, &c.secondX}}) {
            ASSERT_EQ(drawn->size(), given->size());
            ASSERT_EQ(expected->size(), given->size());
            for (std::size_t k = 0; k < drawn->size(); ++k) {
                EXPECT_NEAR((*drawn)[k].x, (*expected)[k], 1e-9) << k;
                EXPECT_EQ((*drawn)[k].y, (*given)[k].y);
                EXPECT_EQ((*drawn)[k].error, (*given)[k].error);
            }
        }
    }
}

}  // namespace
}  // namespace ising::batch::plot
