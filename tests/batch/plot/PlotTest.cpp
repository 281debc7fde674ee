// ising-batch plot in the test process: what it refuses, and what it draws, read
// back from the SVG (markers, error bars and lines against the axes' own ticks).
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/NumberFormat.h"
#include "tests/support/ScratchFolder.h"
#include "tests/batch/plot/SvgDrawing.h"
#include "batch/analysis/ExactSolutions.h"
#include "batch/run/Report.h"
#include "batch/plot/PlotCommand.h"
#include "batch/plot/PlotPicture.h"

namespace ising::batch::plot {
namespace {

namespace fs = std::filesystem;

// One point of a made-up result file; every quantity gets the same value and error,
// so that every panel shows the same markers.
struct Point {
    double t, h, value, error;
};

std::string resultFile(std::int32_t size, const std::vector<Point>& points) {
    run::RunOptions options;
    options.run.size = size;
    const run::Report report(options);
    std::string text = report.header();
    for (std::size_t k = 0; k < points.size(); ++k) {
        const Point& p = points[k];
        analysis::PointSummary summary;
        for (analysis::Estimate* estimate : {&summary.e, &summary.absM, &summary.c, &summary.chi, &summary.binder})
            *estimate = {p.value, p.error};
        text += report.row(k, {plainRealFormat(p.t), plainRealFormat(p.h), p.t, p.h}, summary);
    }
    return text;
}

// Three points for L = 8, four for L = 16, one of them without an error bar.
const std::vector<Point> size8 = {{2.0, 0, -1.8, 0.05}, {2.2, 0, -1.5, 0.1}, {2.4, 0, -1.2, 0.05}};
const std::vector<Point> size16 = {{2.0, 0, -1.7, 0.02}, {2.2, 0, -1.45, 0.0}, {2.4, 0, -1.3, 0.03}, {2.6, 0, -1.1, 0.04}};

struct Outcome {
    int exitCode;
    std::string out, err;
};

using test_support::slurp;

class Plot : public test_support::ScratchFolderTest {
protected:
    std::string file(const std::string& name, const std::string& text) {
        std::ofstream(folder_ / name, std::ios::binary) << text;
        return (folder_ / name).string();
    }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    Outcome plot(const std::vector<std::string>& arguments) {
        std::ostringstream out, err;
        const int code = plotCommand(arguments, out, err);
        return {code, out.str(), err.str()};
    }

    // Plots the two files as SVG and reads the drawing back.
    svg::Drawing drawing(std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--output", path("picture.svg")});
        const Outcome drawn = plot(arguments);
        EXPECT_EQ(drawn.exitCode, 0) << drawn.err;
        return svg::read(QByteArray::fromStdString(slurp(path("picture.svg"))));
    }

};

svg::Drawing panel(const svg::Drawing& picture, int k) {
    return svg::within(picture, (k % PanelsPerRow) * PanelWidth, (k / PanelsPerRow) * PanelHeight, PanelWidth,
                       PanelHeight);
}

using svg::has;

TEST_F(Plot, DrawsEverySeriesWithItsMarkersAndErrorBarsWhereTheAxesPutThem) {
    const svg::Drawing picture =
        drawing({file("l16.csv", resultFile(16, size16)), file("l8.csv", resultFile(8, size8))});
    const char* titles[] = {"e = ⟨E⟩ / N²", "⟨|m|⟩ = ⟨|M|⟩ / N²", "c = (⟨E²⟩ − ⟨E⟩²) / (N² T²)",
                            "χ = (⟨M²⟩ − ⟨|M|⟩²) / (N² T)", "U₄ = 1 − ⟨m⁴⟩ / (3 ⟨m²⟩²)"};
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE("panel " + std::to_string(k));
        const svg::Drawing shown = panel(picture, k);
        EXPECT_TRUE(has(shown, "temperature T (H = 0)"));
        EXPECT_TRUE(has(shown, QString::fromUtf8(titles[k])));
        const auto axes = svg::axesOf(shown);
        ASSERT_TRUE(axes);
        EXPECT_GE(axes->xTicks, 3);
        EXPECT_GE(axes->yTicks, 3);
        EXPECT_LT(axes->worstTick, 0.5);
        const auto inPlot = [&](QPointF p) {
            return p.x() > axes->left && p.x() < axes->right && p.y() > axes->top && p.y() < axes->bottom;
        };

        struct Expected {
            const char* legend;
            const std::vector<Point>& points;
        };
        for (const Expected& series : {Expected{"L = 8", size8}, Expected{"L = 16", size16}}) {
            SCOPED_TRACE(series.legend);
            const auto colour = svg::legendColour(shown, series.legend);
            ASSERT_TRUE(colour);
            std::vector<QPointF> markers;
            for (const auto& s : shown.shapes)
                if (s.fill == *colour && inPlot(s.centre)) markers.push_back(s.centre);
            std::vector<svg::Segment> bars;
            for (const auto& s : shown.segments)
                if (s.stroke == *colour && s.vertical() && inPlot(s.from) && inPlot(s.to)) bars.push_back(s);
            const auto withError = std::count_if(series.points.begin(), series.points.end(),
                                                 [](const Point& p) { return p.error > 0; });
            EXPECT_EQ(markers.size(), series.points.size());
            EXPECT_EQ(bars.size(), static_cast<std::size_t>(withError));
            // Every point and its bar where the axes put them, within a pixel.
            for (const Point& p : series.points) {
                const QPointF centre = axes->map(p.t, p.value);
                EXPECT_TRUE(std::any_of(markers.begin(), markers.end(), [&](QPointF m) {
                    return std::fabs(m.x() - centre.x()) <= 1.0 && std::fabs(m.y() - centre.y()) <= 1.0;
                })) << "no marker at T = " << p.t << ", " << p.value;
                if (p.error == 0) continue;
                const double low = axes->map(p.t, p.value - p.error).y(), high = axes->map(p.t, p.value + p.error).y();
                EXPECT_TRUE(std::any_of(bars.begin(), bars.end(), [&](const svg::Segment& b) {
                    return std::fabs(b.from.x() - centre.x()) <= 1.0 &&
                           std::fabs(std::max(b.from.y(), b.to.y()) - low) <= 1.0 &&
                           std::fabs(std::min(b.from.y(), b.to.y()) - high) <= 1.0;
                })) << "no error bar at T = " << p.t << " from " << p.value - p.error << " to " << p.value + p.error;
            }
        }
    }
    // Without --exact there are no exact curves.
    EXPECT_FALSE(has(picture, "Onsager"));
}

TEST_F(Plot, ExactCurvesFollowOnsagerAndYangAndMarkTheCriticalTemperature) {
    const svg::Drawing picture = drawing({file("l8.csv", resultFile(8, size8)), "--exact"});
    const double tc = analysis::criticalTemperature();
    struct Curve {
        int panel;
        const char* legend;
        double (*exact)(double);
    };
    for (const Curve& curve : {Curve{0, "Onsager", analysis::onsagerEnergy},
                               Curve{1, "Yang", analysis::yangMagnetisation}}) {
        SCOPED_TRACE(curve.legend);
        const svg::Drawing shown = panel(picture, curve.panel);
        const auto axes = svg::axesOf(shown);
        ASSERT_TRUE(axes);
        const auto stroke = svg::legendStroke(shown, QString::fromUtf8(curve.legend));
        ASSERT_TRUE(stroke);
        int vertices = 0;
        for (const auto& s : shown.segments) {
            if (s.stroke != *stroke || s.from.y() < axes->top - 1 || s.from.y() > axes->bottom + 1) continue;
            if (s.vertical() && s.length() > axes->bottom - axes->top - 1) {
                // The dashed mark of the critical temperature.
                EXPECT_NEAR(axes->value(s.from).x(), tc, 1.0 / std::fabs(axes->xScale));
                continue;
            }
            if (s.from.x() < axes->left - 1) continue;  // the legend's own line
            // Every vertex on the curve within a pixel; Yang's drops vertically at T_c.
            for (const QPointF at : {s.from, s.to}) {
                const double t = axes->value(at).x();
                if (std::fabs(t - tc) < 0.01) continue;
                EXPECT_NEAR(at.y(), axes->map(t, curve.exact(t)).y(), 1.0) << "T = " << t;
                ++vertices;
            }
        }
        EXPECT_GT(vertices, 100);
    }
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(has(panel(picture, k), "T_c = 2.269")) << "panel " << k;
}

TEST_F(Plot, AFieldSweepIsDrawnAgainstTheFieldWithoutExactCurves) {
    const std::string sweep = file("h.csv", resultFile(8, {{2.5, -0.5, 0.1, 0.01}, {2.5, 0, 0.2, 0.01}, {2.5, 0.5, 0.3, 0.01}}));
    const Outcome drawn = plot({sweep, "--exact", "--output", path("h.svg")});
    EXPECT_EQ(drawn.exitCode, 0);
    EXPECT_NE(drawn.err.find("--exact: the exact curves hold at H = 0"), std::string::npos) << drawn.err;
    const svg::Drawing picture = svg::read(QByteArray::fromStdString(slurp(path("h.svg"))));
    EXPECT_TRUE(has(panel(picture, 0), "field H (T = 2.5)"));
    EXPECT_FALSE(has(picture, "Onsager"));
    EXPECT_FALSE(has(picture, "T_c = 2.269"));
}

TEST_F(Plot, WritesAPngOfThreePanelsARowAndLeavesNothingBeside) {
    const std::string target = path("picture.png");
    std::ofstream(target) << "old picture";
    const Outcome drawn = plot({file("l8.csv", resultFile(8, size8)), "--output", target});
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    EXPECT_EQ(drawn.err, "");
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(target), "PNG"));
    EXPECT_EQ(image.width(), PanelsPerRow * PanelWidth);
    EXPECT_EQ(image.height(), 2 * PanelHeight);
    EXPECT_EQ(filesInFolder(), (std::vector<std::string>{"l8.csv", "picture.png"}));
}

TEST_F(Plot, RefusesBadInputWithExit2AndWritesNothing) {
    const std::string good = resultFile(8, size8);
    const std::string header = good.substr(0, good.find('\n') + 1);
    // An older file: today's columns without those the picture needs.
    std::string old = good;
    for (const char* column : {",m4,m4_err,binder,binder_err,tau_e,tau_abs_m"}) old.replace(old.find(column), std::strlen(column), "");
    for (std::size_t line = old.find('\n'); line + 1 < old.size(); line = old.find('\n', line + 1)) {
        const auto end = old.find('\n', line + 1);
        auto cut = end;
        for (int k = 0; k < 6; ++k) cut = old.rfind(',', cut - 1);
        old.erase(cut, end - cut);
    }
    std::string notANumber = good;
    notANumber.replace(notANumber.find("-1.8"), 4, "abc");
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string output;
        std::vector<std::string> mentions;
    };
    const std::vector<Case> cases = {
        {"not ours", {file("notes.csv", "name,value\nx,1\n")}, "p.png", {"notes.csv", "not a result file of ising-batch"}},
        {"binary", {file("binary.csv", std::string("\x89PNG\r\n\x1a\n\0\0", 10))}, "p.png", {"binary.csv", "not a result file"}},
        {"empty", {file("empty.csv", "")}, "p.png", {"empty.csv", "the file is empty"}},
        {"header only", {file("header.csv", header)}, "p.svg", {"header.csv", "holds no results"}},
        {"missing column", {file("old.csv", old)}, "p.png", {"old.csv", "the column 'binder' is missing"}},
        {"not a number", {file("nan.csv", notANumber)}, "p.png", {"nan.csv", "line 2, column 'e': 'abc'"}},
        {"short row", {file("cut.csv", good.substr(0, good.size() - 10))}, "p.png", {"cut.csv", "line 4 has"}},
        {"mixed", {file("a.csv", good), file("b.csv", resultFile(8, {{2.0, 0.5, 0.1, 0.01}, {2.2, 0.5, 0.1, 0.01}}))},
         "p.png", {"vary in both the temperature (from 2 to 2.4) and the field (from 0 to 0.5)"}},
        {"no such file", {path("missing.csv")}, "p.png", {"missing.csv", "cannot read"}},
        {"a folder", {folder_.string()}, "p.png", {"is a folder"}},
        {"other picture format", {file("c.csv", good)}, "p.jpg", {"p.jpg", "must end in .png or .svg"}},
        {"output folder missing", {file("c.csv", good)}, "nowhere/p.png", {"--output", "nowhere/p.png"}},
        {"no output", {file("c.csv", good)}, "", {"--output PICTURE.png or PICTURE.svg is missing"}},
        {"no files", {}, "p.png", {"no result file to draw"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = filesInFolder();
        std::vector<std::string> arguments = c.files;
        if (!c.output.empty()) arguments.insert(arguments.end(), {"--output", path(c.output)});
        const Outcome refused = plot(arguments);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.out, "");
        for (const std::string& mention : c.mentions)
            EXPECT_NE(refused.err.find(mention), std::string::npos) << refused.err << " lacks " << mention;
        EXPECT_EQ(filesInFolder(), before);
    }
    // A picture already there stays as it was.
    const std::string kept = file("kept.png", "old picture");
    EXPECT_EQ(plot({file("empty.csv", ""), "--output", kept}).exitCode, 2);
    EXPECT_EQ(slurp(kept), "old picture");
}

TEST_F(Plot, ReadsColumnsByNameWhateverComesAfterThem) {
    // A later column appended and Windows line ends: the same picture.
    std::string extended;
    std::istringstream lines(resultFile(8, size8));
    int row = 0;
    for (std::string line; std::getline(lines, line); ++row)
        extended.append(line).append(",").append(row == 0 ? "later" : std::to_string(row - 1)).append("\r\n");
    const svg::Drawing plain = drawing({file("plain.csv", resultFile(8, size8))});
    const svg::Drawing read = drawing({file("extended.csv", extended)});
    ASSERT_EQ(read.shapes.size(), plain.shapes.size());
    for (std::size_t k = 0; k < read.shapes.size(); ++k) EXPECT_EQ(read.shapes[k].centre, plain.shapes[k].centre);
}

}  // namespace
}  // namespace ising::batch::plot
