// ising-batch plot in the test process: what it refuses, and what it draws, read
// back from the SVG (markers, error bars, curves and the legend against the axes'
// own ticks).
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/NumberFormat.h"
#include "tests/support/ScratchFolder.h"
#include "tests/batch/fss/StudyFiles.h"
#include "tests/batch/plot/SvgDrawing.h"
#include "batch/analysis/ExactSolutions.h"
#include "batch/run/Report.h"
#include "batch/plot/PlotCommand.h"
#include "batch/plot/PlotPicture.h"

namespace ising::batch::plot {
namespace {

namespace fs = std::filesystem;

// One point of a made-up result file; every quantity gets the same value and error
// (xi that of L times them, so that xi / L has them), so that every panel shows the
// same markers.
struct Point {
    // An error of 0 marks a point that gets no bar and no caps: expectSeries counts only the
    // errors above 0 and skips the bar checks for the others.
    double t, h, value, error;
};

std::string resultFile(std::int32_t size, const std::vector<Point>& points,
                       run::Algorithm algorithm = run::Algorithm::Metropolis,
                       lattice::LatticeKind on = lattice::DefaultLattice) {
    run::RunOptions options;
    options.run.algorithm = algorithm;
    options.run.lattice = on;
    const run::Report report(options);
    std::string text = report.header();
    for (std::size_t k = 0; k < points.size(); ++k) {
        const Point& p = points[k];
        analysis::PointSummary summary;
        for (analysis::Estimate* estimate : {&summary.e, &summary.absM, &summary.c, &summary.chi, &summary.binder})
            *estimate = {p.value, p.error};
        summary.xi = {p.value * size, p.error * size};
        summary.m = {p.h, p.error};  // the signed magnetisation follows the field
        text += report.row(k, {plainRealFormat(p.t), plainRealFormat(p.h), p.t, p.h, size}, summary);
    }
    return text;
}

// Three points for L = 8, four for L = 16, one of them without an error bar.
const std::vector<Point> size8 = {{2.0, 0, -1.8, 0.05}, {2.2, 0, -1.5, 0.1}, {2.4, 0, -1.2, 0.05}};
const std::vector<Point> size16 = {{2.0, 0, -1.7, 0.02}, {2.2, 0, -1.45, 0.0}, {2.4, 0, -1.3, 0.03}, {2.6, 0, -1.1, 0.04}};

// Holds the whole text of both streams, so that a test can compare a message exactly or require
// that nothing was said.
struct Outcome {
    int exitCode;
    std::string out, err;
};

using test_support::slurp;

// Gives each test a command to call and a scratch folder for its inputs and pictures. The two
// streams are string streams, so exit code and messages come back as values instead of reaching
// the terminal.
class Plot : public test_support::ScratchFolderTest {
protected:
    std::string file(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is handed out. Binary mode keeps the bytes as given, which the inputs with
        // "\r\n" line ends and NUL bytes need.
        std::ofstream(folder_ / name, std::ios::binary) << text;
        return (folder_ / name).string();
    }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    Outcome plot(const std::vector<std::string>& arguments) {
        std::ostringstream out, err;
        const int code = plotCommand(arguments, out, err);
        return {code, out.str(), err.str()};
    }

    // Plots the files as SVG and reads the drawing back.
    svg::Drawing drawing(std::vector<std::string> arguments) {
        // The arguments are a copy, so the caller's list stays unchanged. The target name is
        // fixed: a second call in a test overwrites the first picture, which does no harm because
        // the first has already been read into its Drawing.
        arguments.insert(arguments.end(), {"--output", path("picture.svg")});
        const Outcome drawn = plot(arguments);
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns
        // void. The command's own error text is attached to the failure.
        EXPECT_EQ(drawn.exitCode, 0) << drawn.err;
        return svg::read(QByteArray::fromStdString(slurp(path("picture.svg"))));
    }
};

// Panels fill the picture row by row. With three in a row, k = 4 gives column 4 % 3 = 1 and row 4
// / 3 = 1, the middle of the second row.
svg::Drawing panel(const svg::Drawing& picture, int k) {
    return svg::within(picture, (k % PanelsPerRow) * PanelWidth, (k / PanelsPerRow) * PanelHeight, PanelWidth,
                       PanelHeight);
}

using svg::has;

// Half a pixel of slack keeps what is drawn exactly on the frame, such as a bar cut off at the
// bottom edge. In the picture y grows downwards, so top is the smaller number.
bool inPlot(const svg::Axes& axes, QPointF p) {
    return p.x() > axes.left - 0.5 && p.x() < axes.right + 0.5 && p.y() > axes.top - 0.5 && p.y() < axes.bottom + 0.5;
}

// The markers in a panel's plot area that look like the legend's marker.
std::vector<svg::Shape> markersLike(const svg::Drawing& shown, const svg::Axes& axes, const svg::Shape& legend) {
    std::vector<svg::Shape> markers;
    // Colour and number of corners together tell the series apart, since one colour can belong to
    // two algorithms. The shapes keep the order in which they were drawn, which the logarithmic
    // test relies on when it compares them with its points by index.
    for (const auto& s : shown.shapes)
        if (s.fill == legend.fill && s.corners == legend.corners && inPlot(axes, s.centre)) markers.push_back(s);
    return markers;
}

// The distance is taken for x and y separately, so the allowed region is a square and not a
// circle.
bool near(QPointF a, QPointF b, double pixels = 1.0) {
    return std::fabs(a.x() - b.x()) <= pixels && std::fabs(a.y() - b.y()) <= pixels;
}

// The lines of a colour in a panel's plot area: error bars (vertical), their caps
// (short horizontal ones) and curves (the rest).
struct Strokes {
    std::vector<svg::Segment> bars, caps, curve;
};

Strokes strokesOf(const svg::Drawing& shown, const svg::Axes& axes, const QString& colour) {
    Strokes strokes;
    for (const auto& s : shown.segments) {
        // Both ends must lie in the plot area. That drops lines of the same colour elsewhere in
        // the panel, which would otherwise be counted as bars or curves.
        if (s.stroke != colour || !inPlot(axes, s.from) || !inPlot(axes, s.to)) continue;
        // The order matters: vertical lines are taken first, then horizontal ones exactly as long
        // as a cap, 2 * CapHalfWidth. A flat piece of a curve has another length and so falls
        // through to the curve.
        if (s.vertical())
            strokes.bars.push_back(s);
        else if (s.horizontal() && std::fabs(s.length() - 2 * CapHalfWidth) < 0.01)
            strokes.caps.push_back(s);
        else
            strokes.curve.push_back(s);
    }
    return strokes;
}

bool hasCap(const Strokes& strokes, QPointF at) {
    // A cap is located by its midpoint, which is where the end of its error bar lies.
    return std::any_of(strokes.caps.begin(), strokes.caps.end(), [&](const svg::Segment& c) {
        return near((c.from + c.to) / 2, at);
    });
}

struct Expected {
    const char* legend;
    // Only a reference is held, so the vector must outlive this object. The tests pass named
    // vectors, never a temporary list.
    const std::vector<Point>& points;
};

// Every point of the series drawn as a marker where the axes put it, with an error
// bar of its length capped at both ends (the caps wider than the marker), and
// nothing else of its kind.
void expectSeries(const svg::Drawing& picture, const svg::Drawing& shown, const svg::Axes& axes,
                  const Expected& series) {
    SCOPED_TRACE(series.legend);
    const auto legend = svg::legendMarker(picture, series.legend);
    // A failed ASSERT leaves only this function; the calling test goes on with the next series and
    // panel.
    ASSERT_TRUE(legend);
    const auto markers = markersLike(shown, axes, *legend);
    const Strokes strokes = strokesOf(shown, axes, legend->fill);
    EXPECT_EQ(markers.size(), series.points.size());
    // For size16 this gives 3 of 4 points, so the checks below expect 4 markers, 3 bars and 6
    // caps. Exact counts also catch a marker or bar drawn twice or left over from another series.
    const auto withError =
        std::count_if(series.points.begin(), series.points.end(), [](const Point& p) { return p.error > 0; });
    EXPECT_EQ(strokes.bars.size(), static_cast<std::size_t>(withError));
    EXPECT_EQ(strokes.caps.size(), 2 * static_cast<std::size_t>(withError));
    for (const Point& p : series.points) {
        const QPointF centre = axes.map(p.t, p.value);
        const auto marker =
            std::find_if(markers.begin(), markers.end(), [&](const svg::Shape& m) { return near(m.centre, centre); });
        ASSERT_NE(marker, markers.end()) << "no marker at T = " << p.t << ", " << p.value;
        // A cap is 2 * CapHalfWidth wide, so a marker more than 2 pixels narrower leaves over a
        // pixel of the cap showing on either side.
        EXPECT_LT(marker->width, 2 * CapHalfWidth - 2);
        if (p.error == 0) continue;
        // The lower value has the larger y in the picture. The search below therefore takes the
        // larger y of a bar as its low end, whichever way the line was drawn.
        const QPointF low = axes.map(p.t, p.value - p.error), high = axes.map(p.t, p.value + p.error);
        EXPECT_TRUE(std::any_of(strokes.bars.begin(), strokes.bars.end(), [&](const svg::Segment& b) {
            return std::fabs(b.from.x() - centre.x()) <= 1.0 && std::fabs(std::max(b.from.y(), b.to.y()) - low.y()) <= 1.0 &&
                   std::fabs(std::min(b.from.y(), b.to.y()) - high.y()) <= 1.0;
        })) << "no error bar at T = " << p.t << " from " << p.value - p.error << " to " << p.value + p.error;
        EXPECT_TRUE(hasCap(strokes, low) && hasCap(strokes, high)) << "caps at T = " << p.t;
    }
}

TEST_F(Plot, DrawsEverySeriesWithItsMarkersAndCappedErrorBarsWhereTheAxesPutThem) {
    const svg::Drawing picture =
        drawing({file("l16.csv", resultFile(16, size16)), file("l8.csv", resultFile(8, size8)), "--linear-chi"});
    const char* titles[] = {"e = ⟨E⟩ / N²", "⟨|m|⟩ = ⟨|M|⟩ / N²", "c = (⟨E²⟩ − ⟨E⟩²) / (N² T²)",
                            "χ = (⟨M²⟩ − ⟨|M|⟩²) / (N² T)", "U₄ = 1 − ⟨m⁴⟩ / (3 ⟨m²⟩²)", "ξ / L (second moment)"};
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE("panel " + std::to_string(k));
        const svg::Drawing shown = panel(picture, k);
        EXPECT_TRUE(has(shown, "temperature T (H = 0)"));
        EXPECT_TRUE(has(shown, QString::fromUtf8(titles[k])));
        const auto axes = svg::axesOf(shown);
        ASSERT_TRUE(axes);
        EXPECT_GE(axes->xTicks, 3);
        EXPECT_GE(axes->yTicks, 3);
        EXPECT_LT(axes->worstTick, 0.5);
        for (const Expected& series : {Expected{"L = 8", size8}, Expected{"L = 16", size16}})
            expectSeries(picture, shown, *axes, series);
    }
    // One legend for all panels, in the seventh slot (after the six panels), with
    // one algorithm's series named by their size alone; without --exact no exact
    // curves.
    const svg::Drawing slot = svg::within(picture, 0, 2 * PanelHeight, PanelWidth, PanelHeight);
    EXPECT_TRUE(svg::legendMarker(slot, "L = 8") && svg::legendMarker(slot, "L = 16"));
    EXPECT_FALSE(has(picture, "L = 8, metropolis"));
    EXPECT_FALSE(has(picture, "Onsager: e of the infinite lattice"));
}

TEST_F(Plot, ExactCurvesFollowOnsagerYangAndKaufmanAndMarkTheCriticalPoint) {
    const svg::Drawing picture =
        drawing({file("l8.csv", resultFile(8, size8)), file("l16.csv", resultFile(16, size16)), "--exact"});
    const double tc = analysis::criticalTemperature();
    struct Curve {
        int panel;
        const char* legend;  // whose line has the curve's colour
        std::function<double(double)> exact;
    };
    const std::vector<Curve> curves = {
        {0, "Onsager: e of the infinite lattice", analysis::onsagerEnergy},
        {1, "Yang: ⟨|m|⟩ of the infinite lattice", analysis::yangMagnetisation},
        {0, "L = 8", [](double t) { return analysis::kaufmanEnergy(8, t); }},
        {0, "L = 16", [](double t) { return analysis::kaufmanEnergy(16, t); }},
        {2, "L = 8", [](double t) { return analysis::kaufmanSpecificHeat(8, t); }},
        {2, "L = 16", [](double t) { return analysis::kaufmanSpecificHeat(16, t); }},
    };
    for (const Curve& curve : curves) {
        SCOPED_TRACE(std::string(curve.legend) + " in panel " + std::to_string(curve.panel));
        const svg::Drawing shown = panel(picture, curve.panel);
        const auto axes = svg::axesOf(shown);
        ASSERT_TRUE(axes);
        const auto marker = svg::legendMarker(picture, QString::fromUtf8(curve.legend));
        const auto stroke = marker ? std::optional<QString>(marker->fill)
                                   : svg::legendStroke(picture, QString::fromUtf8(curve.legend));
        ASSERT_TRUE(stroke);
        int vertices = 0;
        for (const auto& s : strokesOf(shown, *axes, *stroke).curve)
            // Every vertex on the curve within a pixel; Yang's drops vertically at T_c.
            for (const QPointF at : {s.from, s.to}) {
                const double t = axes->value(at).x();
                if (std::fabs(t - tc) < 0.01 && !marker) continue;
                EXPECT_NEAR(at.y(), axes->map(t, curve.exact(t)).y(), 1.0) << "T = " << t;
                ++vertices;
            }
        EXPECT_GT(vertices, 100);
    }
    // T_c across every panel, U* across the Binder panel, xi/L* across xi/L's.
    const auto mark = svg::legendStroke(picture, "T_c = 2.269");
    const auto binder = svg::legendStroke(picture, "U* = 0.61069");
    // (The legend writes its text in runs of one font each: "ξ/" begins xi/L*'s.)
    const auto xi = svg::legendStroke(picture, "ξ/");
    EXPECT_TRUE(has(picture, "ξ/L* = 0.905048"));
    ASSERT_TRUE(mark && binder && xi);
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE("panel " + std::to_string(k));
        const svg::Drawing shown = panel(picture, k);
        const auto axes = svg::axesOf(shown);
        ASSERT_TRUE(axes);
        const auto across = [&](const QString& stroke, bool vertical, double at) {
            return std::any_of(shown.segments.begin(), shown.segments.end(), [&](const svg::Segment& s) {
                if (s.stroke != stroke) return false;
                if (vertical)
                    return s.vertical() && s.length() > axes->bottom - axes->top - 1 &&
                           std::fabs(s.from.x() - axes->map(at, 1).x()) < 0.5;
                return s.horizontal() && s.length() > axes->right - axes->left - 1 &&
                       std::fabs(s.from.y() - axes->map(2, at).y()) < 0.5;
            });
        };
        EXPECT_TRUE(across(*mark, true, tc));
        EXPECT_EQ(across(*binder, false, analysis::CriticalBinder), k == 4);
        EXPECT_EQ(across(*xi, false, analysis::exactResultsOf(lattice::DefaultLattice)->criticalXiOverL), k == 5);
    }
}

TEST_F(Plot, NamesTheSizesLeftWithoutKaufmanCurves) {
    // Kaufman's curves of these would take seconds: none is drawn, and both are named.
    const Outcome drawn = plot({file("l3000.csv", resultFile(3000, size8, run::Algorithm::Wolff)),
                                file("l4000.csv", resultFile(4000, size8, run::Algorithm::Wolff)),
                                "--exact", "--linear-chi", "--output", path("large.svg")});
    EXPECT_EQ(drawn.exitCode, 0);
    EXPECT_EQ(drawn.err, "ising-batch plot: --exact: no Kaufman curves for L = 3000, 4000: they take time in "
                         "proportion to L, and the sizes drawn add up to at most 2048\n");
    const svg::Drawing picture = svg::read(QByteArray::fromStdString(slurp(path("large.svg"))));
    EXPECT_FALSE(has(picture, "Kaufman"));
    EXPECT_TRUE(has(picture, "Onsager"));
}

// Of the five points, the ones at 0 and -0.2 cannot be shown. The third is at 300 with an error of
// 400, so its bar runs from -100 to 700 and only its upper end exists on the axis.
TEST_F(Plot, SusceptibilityIsOnALogarithmicAxisWithoutItsPointsAtOrBelowZero) {
    // The third point's bar reaches below 0: it runs to the bottom without a cap there.
    const std::vector<Point> points = {
        {2.0, 0, 0.5, 0.1}, {2.2, 0, 20, 3}, {2.4, 0, 300, 400}, {2.6, 0, 0, 0.01}, {2.8, 0, -0.2, 0.1}};
    const std::string l8 = file("l8.csv", resultFile(8, points));
    const Outcome drawn = plot({l8, "--output", path("log.svg")});
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    EXPECT_NE(drawn.err.find("chi: 2 points at or below 0 left out of its logarithmic axis (--linear-chi draws them)"),
              std::string::npos)
        << drawn.err;
    const svg::Drawing picture = svg::read(QByteArray::fromStdString(slurp(path("log.svg"))));
    const svg::Drawing shown = panel(picture, 3);
    const auto axes = svg::axesOf(shown, true);
    ASSERT_TRUE(axes);
    // The labels are listed from the top down, so each is ten times the next: the ticks are whole
    // decades.
    for (std::size_t k = 1; k < axes->yLabels.size(); ++k) EXPECT_DOUBLE_EQ(axes->yLabels[k - 1], 10 * axes->yLabels[k]);
    EXPECT_LT(axes->worstTick, 0.5);
    const auto legend = svg::legendMarker(picture, "L = 8");
    ASSERT_TRUE(legend);
    const auto markers = markersLike(shown, *axes, *legend);
    ASSERT_EQ(markers.size(), 3u);
    // The first three points are the ones above 0, so marker k belongs to point k.
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_TRUE(near(markers[k].centre, axes->map(points[k].t, points[k].value))) << "T = " << points[k].t;
    const Strokes strokes = strokesOf(shown, *axes, legend->fill);
    EXPECT_EQ(strokes.bars.size(), 3u);
    // Two caps each for the points at 0.5 and 20, and one for the point at 300, whose lower end
    // lies below 0.
    EXPECT_EQ(strokes.caps.size(), 5u);
    EXPECT_TRUE(hasCap(strokes, axes->map(2.4, 700)));
    EXPECT_TRUE(std::any_of(strokes.bars.begin(), strokes.bars.end(), [&](const svg::Segment& b) {
        return std::fabs(std::max(b.from.y(), b.to.y()) - axes->bottom) <= 1.5;
    }));

    // Every point on a linear axis when asked, without a word.
    const Outcome linear = plot({l8, "--linear-chi", "--output", path("linear.svg")});
    EXPECT_EQ(linear.err, "");
    const svg::Drawing all = panel(svg::read(QByteArray::fromStdString(slurp(path("linear.svg")))), 3);
    const auto linearAxes = svg::axesOf(all);
    ASSERT_TRUE(linearAxes);
    // The legend marker of the first picture is reused here: the same single series keeps its
    // colour and shape whichever axis is chosen. All five points must now appear.
    EXPECT_EQ(markersLike(all, *linearAxes, *legend).size(), points.size());

    // No point above 0 at all: a linear axis, said so.
    const Outcome none = plot({file("zero.csv", resultFile(8, {{2.0, 0, 0, 0.1}, {2.2, 0, -1, 0.1}})), "--output",
                               path("zero.svg")});
    EXPECT_EQ(none.exitCode, 0);
    // With values 0 and -1 a logarithmic axis would be empty. The command changes to a linear one
    // by itself and still succeeds.
    EXPECT_NE(none.err.find("chi: no point above 0, so drawn on a linear axis"), std::string::npos) << none.err;
}

TEST_F(Plot, DrawsOneSeriesPerSizeAndAlgorithm) {
    const std::vector<Point> other = {{2.0, 0, -1.6, 0.05}, {2.3, 0, -1.35, 0.05}};
    const svg::Drawing picture = drawing({file("w8.csv", resultFile(8, size8, run::Algorithm::Wolff)),
                                          file("c8.csv", resultFile(8, other, run::Algorithm::Checkerboard)),
                                          file("w16.csv", resultFile(16, size16, run::Algorithm::Wolff)), "--linear-chi"});
    const auto wolff8 = svg::legendMarker(picture, "L = 8, wolff");
    const auto checkerboard8 = svg::legendMarker(picture, "L = 8, checkerboard");
    const auto wolff16 = svg::legendMarker(picture, "L = 16, wolff");
    ASSERT_TRUE(wolff8 && checkerboard8 && wolff16);
    EXPECT_TRUE(std::none_of(picture.texts.begin(), picture.texts.end(),
                             [](const svg::Text& t) { return t.text == "L = 8"; }));
    // A size keeps its colour; the algorithm sets the marker.
    EXPECT_EQ(wolff8->fill, checkerboard8->fill);
    EXPECT_NE(wolff8->corners, checkerboard8->corners);
    EXPECT_EQ(wolff8->corners, wolff16->corners);
    EXPECT_NE(wolff8->fill, wolff16->fill);
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE("panel " + std::to_string(k));
        const svg::Drawing shown = panel(picture, k);
        const auto axes = svg::axesOf(shown);
        ASSERT_TRUE(axes);
        for (const Expected& series :
             {Expected{"L = 8, wolff", size8}, Expected{"L = 8, checkerboard", other}, Expected{"L = 16, wolff", size16}}) {
            SCOPED_TRACE(series.legend);
            const auto markers = markersLike(shown, *axes, *svg::legendMarker(picture, series.legend));
            EXPECT_EQ(markers.size(), series.points.size());
            for (const Point& p : series.points)
                EXPECT_TRUE(std::any_of(markers.begin(), markers.end(),
                                        [&](const svg::Shape& m) { return near(m.centre, axes->map(p.t, p.value)); }));
        }
    }
}

TEST_F(Plot, TheLegendShowsEveryLabelWholeHoweverManySeries) {
    // 64 series with long labels: more than the sixth slot holds (sizes too large
    // for Kaufman's curves, which would take long).
    std::vector<std::string> arguments = {"--exact"};
    std::vector<QString> labels;
    for (std::int32_t size = 3000; size < 3064; size += 2)
        for (const auto algorithm : {run::Algorithm::Checkerboard, run::Algorithm::Wolff}) {
            const std::string name = std::to_string(size) + run::algorithmName(algorithm) + ".csv";
            arguments.push_back(file(name, resultFile(size, {{2.2, 0, -1.5, 0.01}, {2.4, 0, -1.2, 0.01}}, algorithm)));
            labels.push_back(QString::fromStdString("L = " + std::to_string(size) + ", " + run::algorithmName(algorithm)));
        }
    const svg::Drawing picture = drawing(arguments);
    EXPECT_GT(picture.size.height(), 2 * PanelHeight);
    for (const svg::Text& t : picture.texts)
        EXPECT_FALSE(t.text.contains("...") || t.text.contains(QChar(0x2026))) << t.text.toStdString();
    std::vector<svg::Text> shown;
    for (const QString& label : labels) {
        const auto text = std::find_if(picture.texts.begin(), picture.texts.end(),
                                       [&](const svg::Text& t) { return t.text == label; });
        ASSERT_NE(text, picture.texts.end()) << label.toStdString();
        EXPECT_TRUE(svg::legendMarker(picture, label)) << label.toStdString();
        shown.push_back(*text);
    }
    // Within the picture, and no text runs into the next one on its line.
    for (const svg::Text& t : shown) {
        QFont font("DejaVu Sans");
        font.setPixelSize(static_cast<int>(t.fontSize));
        const double width = QFontMetricsF(font).horizontalAdvance(t.text);
        EXPECT_LE(t.at.x() + width, picture.size.width()) << t.text.toStdString();
        EXPECT_LE(t.at.y(), picture.size.height()) << t.text.toStdString();
        for (const svg::Text& other : shown)
            if (other.at.y() == t.at.y() && other.at.x() > t.at.x()) {
                EXPECT_GT(other.at.x(), t.at.x() + width + 10);
            }
    }
}

TEST_F(Plot, DrawsTwoHundredThousandRowsWithoutAnElementAPoint) {
    // 100 temperatures 2000 times over, a row each: markers and bars on 100 places.
    run::RunOptions options;
    const run::Report report(options);
    std::string text = report.header(), onceText;
    const auto temperatureAt = [](int k) { return 2.0 + 0.005 * k; };
    const auto valueAt = [](int k) { return 1.0 + 0.01 * k; };
    for (int repeat = 0; repeat < 2000; ++repeat) {
        for (int k = 0; k < 100; ++k) {
            const double t = temperatureAt(k);
            analysis::PointSummary summary;
            for (analysis::Estimate* estimate : {&summary.e, &summary.absM, &summary.c, &summary.chi, &summary.binder})
                *estimate = {valueAt(k), 0.02};
            text += report.row(static_cast<std::size_t>(k), {plainRealFormat(t), "0", t, 0.0, 8}, summary);
        }
        if (repeat == 0) onceText = text;
    }
    const svg::Drawing picture = drawing({file("large.csv", text)});
    // As many elements as the picture of the 100 points once.
    const svg::Drawing once = drawing({file("once.csv", onceText)});
    EXPECT_EQ(picture.elements, once.elements);
    const auto legend = svg::legendMarker(picture, "L = 8");
    ASSERT_TRUE(legend);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE("panel " + std::to_string(k));
        const svg::Drawing shown = panel(picture, k);
        const auto axes = svg::axesOf(shown, k == 3);
        ASSERT_TRUE(axes);
        auto markers = markersLike(shown, *axes, *legend);
        ASSERT_EQ(markers.size(), 100u);
        std::sort(markers.begin(), markers.end(),
                  [](const svg::Shape& a, const svg::Shape& b) { return a.centre.x() < b.centre.x(); });
        for (const int point : {0, 49, 99})
            EXPECT_TRUE(near(markers[static_cast<std::size_t>(point)].centre,
                             axes->map(temperatureAt(point), valueAt(point))));
        const Strokes strokes = strokesOf(shown, *axes, legend->fill);
        EXPECT_EQ(strokes.bars.size(), 100u);
        EXPECT_EQ(strokes.caps.size(), 200u);
    }
}

TEST_F(Plot, AFieldSweepIsDrawnAgainstTheFieldWithoutExactCurves) {
    const std::string sweep = file("h.csv", resultFile(8, {{2.5, -0.5, 0.1, 0.01}, {2.5, 0, 0.2, 0.01}, {2.5, 0.5, 0.3, 0.01}}));
    const Outcome drawn = plot({sweep, "--exact", "--output", path("h.svg")});
    EXPECT_EQ(drawn.exitCode, 0);
    EXPECT_NE(drawn.err.find("--exact: the exact curves hold at H = 0"), std::string::npos) << drawn.err;
    const svg::Drawing picture = svg::read(QByteArray::fromStdString(slurp(path("h.svg"))));
    EXPECT_TRUE(has(panel(picture, 0), "field H (T = 2.5)"));
    for (const char* exact : {"Onsager", "Kaufman", "T_c = 2.269", "U* = 0.61069"})
        EXPECT_FALSE(has(picture, exact)) << exact;
    // The magnetisation against the field is the signed m(H) of the column m, not
    // <|m|> (which would fold the branch of H < 0 onto the other).
    const svg::Drawing magnetisation = panel(picture, 1);
    EXPECT_TRUE(has(magnetisation, "m = ⟨M⟩ / N²"));
    const auto axes = svg::axesOf(magnetisation);
    ASSERT_TRUE(axes.has_value());
    EXPECT_LE(axes->yLabels.back(), -0.4);  // the lowest label, for m(-0.5) = -0.5
    EXPECT_GE(axes->yLabels.front(), 0.4);
}

// Off the square lattice --exact draws only what is known of the file's lattice:
// no square-lattice curves, T_c (marked as published for the cubic lattice), U*
// only where a value is known; rows of two lattices are not drawn together.
TEST_F(Plot, OtherLatticesShowOnlyTheirOwnKnownValues) {
    struct Case {
        lattice::LatticeKind on;
        std::vector<Point> points;
        std::vector<std::string> shown, absent;
    };
    const std::vector<Case> cases = {
        {lattice::LatticeKind::Cubic,
         {{4.3, 0, 0.6, 0.01}, {4.5, 0, 0.5, 0.01}, {4.7, 0, 0.4, 0.01}},
         {"T_c = 4.512 (published)", "U* = 0.4654"},
         {"Onsager", "Kaufman", "Yang", "2.269"}},
        {lattice::LatticeKind::Triangular,
         {{3.5, 0, 0.6, 0.01}, {3.6, 0, 0.5, 0.01}, {3.7, 0, 0.4, 0.01}},
         {"T_c = 3.641"},
         {"Onsager", "Kaufman", "Yang", "U* =", "published"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(lattice::latticeName(c.on)));
        const std::string name = std::string(lattice::latticeName(c.on));
        const std::string input = file(name + ".csv", resultFile(6, c.points, run::Algorithm::Wolff, c.on));
        const Outcome drawn = plot({input, "--exact", "--output", path(name + ".svg")});
        ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
        const svg::Drawing picture = svg::read(QByteArray::fromStdString(slurp(path(name + ".svg"))));
        for (const std::string& text : c.shown) EXPECT_TRUE(has(picture, text.c_str())) << text;
        for (const std::string& text : c.absent) EXPECT_FALSE(has(picture, text.c_str())) << text;
    }
    const std::string square = file("square.csv", resultFile(8, size8));
    const Outcome mixed = plot({square, path("cubic.csv"), "--output", path("mixed.svg")});
    EXPECT_EQ(mixed.exitCode, 2);
    EXPECT_NE(mixed.err.find("rows of the square and the cubic lattice: plot one lattice at a time"), std::string::npos)
        << mixed.err;
    EXPECT_FALSE(fs::exists(path("mixed.svg")));
}

// Seeded Wolff runs with their series files, run by the program once per process.
const fss::fixture::StudyRun& twoSizes() {
    // Both sizes are run at H = 0, the only field at which curves are reweighted, and the fixed
    // seed keeps the comparison with the error bars from changing between runs.
    return fss::fixture::studyRun("plot-two-sizes", {"--sizes", "4,8", "--temperatures", "2,2.3,2.6", "--field", "0",
                                                     "--algorithm", "wolff", "--sweeps", "1000", "--blocks", "10",
                                                     "--seed", "5"});
}

// The vertices of the lines of a colour in a panel that are not error bars, in the
// values of the axes, in ascending temperature.
std::vector<QPointF> curveVertices(const svg::Drawing& shown, const svg::Axes& axes, const QString& colour) {
    std::vector<QPointF> vertices;
    for (const auto& s : strokesOf(shown, axes, colour).curve)
        for (const QPointF at : {s.from, s.to}) vertices.push_back(axes.value(at));
    // Joined segments share their ends, so inner vertices appear twice; after sorting, such pairs
    // stand next to each other. Callers use front and back as the ends of the curve.
    std::sort(vertices.begin(), vertices.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); });
    return vertices;
}

// With the runs' series files each size gets a line in its colour in every panel,
// from its lowest temperature to its highest, that passes every point of the size
// within its error bar (the reweighted value at a run's temperature is that run's
// mean, moved a little by the other runs of the size).
TEST_F(Plot, ReweightedCurvesRunThroughThePointsOfEachSize) {
    const auto& runs = twoSizes();
    const Outcome drawn = plot({runs.results, runs.series, "--linear-chi", "--output", path("curves.svg")});
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    EXPECT_EQ(drawn.err, "");
    const svg::Drawing picture = svg::read(QByteArray::fromStdString(slurp(path("curves.svg"))));
    EXPECT_TRUE(svg::legendStroke(picture, "reweighted (series files)"));
    const Figure figure = figureOfFiles({runs.results});
    // xi/L's too, from the series' Fourier power.
    ASSERT_EQ(figure.panels.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        const svg::Drawing shown = panel(picture, k);
        const auto axes = svg::axesOf(shown);
        ASSERT_TRUE(axes);
        for (const Series& series : figure.panels[static_cast<std::size_t>(k)].series) {
            SCOPED_TRACE("panel " + std::to_string(k) + ", " + series.label);
            const auto legend = svg::legendMarker(picture, QString::fromStdString(series.label));
            ASSERT_TRUE(legend);
            const std::vector<QPointF> curve = curveVertices(shown, *axes, legend->fill);
            ASSERT_GT(curve.size(), 100u);
            EXPECT_NEAR(curve.front().x(), 2.0, 0.002);
            EXPECT_NEAR(curve.back().x(), 2.6, 0.002);
            for (const Marker& m : series.markers) {
                // The curve's height at the point's temperature, between its two vertices there.
                const auto after = std::lower_bound(curve.begin() + 1, curve.end() - 1, m.x,
                                                    [](QPointF v, double t) { return v.x() < t; });
                const QPointF a = *(after - 1), b = *after;
                const double y = a.y() + (b.y() - a.y()) * (m.x - a.x()) / (b.x() - a.x());
                EXPECT_LE(std::fabs(y - m.y), 3 * m.error + 1e-9) << "T = " << m.x << ": " << y << " against " << m.y;
            }
        }
    }
    // Without series files: no curves, no legend line.
    const svg::Drawing plain = drawing({runs.results, "--linear-chi"});
    EXPECT_FALSE(svg::legendStroke(plain, "reweighted (series files)"));
    const svg::Drawing shown = panel(plain, 0);
    EXPECT_TRUE(curveVertices(shown, *svg::axesOf(shown), svg::legendMarker(plain, "L = 8")->fill).empty());
}

// Runs too far apart leave a gap in their size's curve; what the series files give
// no curve for is said on standard error, and the picture is drawn all the same.
TEST_F(Plot, ReweightedCurvesKeepToTheTrustedTemperaturesAndSayWhatTheyLeaveOut) {
    const auto& apart = fss::fixture::studyRun(
        "plot-apart", {"--size", "16", "--temperatures", "1.8,3.2", "--field", "0", "--algorithm", "wolff", "--sweeps",
                       "500", "--blocks", "4", "--seed", "5"});
    const auto& fields = fss::fixture::studyRun(
        "plot-fields", {"--size", "4", "--temperatures", "2.3", "--fields", "0.1,0.2", "--algorithm", "wolff",
                        "--sweeps", "200", "--blocks", "4", "--seed", "5"});
    // Result files and series files are passed side by side without an option to tell them apart.
    // The runs with a field add nothing to this picture but the message.
    const Outcome drawn = plot({apart.results, apart.series, fields.series, "--output", path("apart.svg")});
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    EXPECT_EQ(drawn.err, "ising-batch plot: '" + fields.series +
                             "': 2 points at H != 0 left out: curves are reweighted at H = 0 only\n");
    const svg::Drawing picture = svg::read(QByteArray::fromStdString(slurp(path("apart.svg"))));
    const svg::Drawing shown = panel(picture, 0);
    const auto axes = svg::axesOf(shown);
    ASSERT_TRUE(axes);
    const std::vector<QPointF> curve = curveVertices(shown, *axes, svg::legendMarker(picture, "L = 16")->fill);
    ASSERT_FALSE(curve.empty());
    EXPECT_NEAR(curve.front().x(), 1.8, 0.002);
    EXPECT_NEAR(curve.back().x(), 3.2, 0.002);
    // The runs at 1.8 and 3.2 each support a stretch of curve around themselves. In the window
    // between them no vertex may appear, while the checks above hold the outer ends to the runs'
    // own temperatures.
    EXPECT_TRUE(std::none_of(curve.begin(), curve.end(), [](QPointF v) { return v.x() > 2.3 && v.x() < 2.45; }));

    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string err;  // all of it
    };
    const std::vector<Case> cases = {
        {"another size", {twoSizes().results, apart.series},
         "ising-batch plot: no curves for L = 16: the result files have no points of it\n"},
        {"a field sweep", {fields.results, twoSizes().series},
         "ising-batch plot: the reweighted curves hold at H = 0 against the temperature; none drawn\n"},
        {"only other fields", {apart.results, fields.series},
         "ising-batch plot: '" + fields.series + "': 2 points at H != 0 left out: curves are reweighted at H = 0 only\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.files;
        // Without --linear-chi a remark on the susceptibility's axis could mix into the error
        // text, which is compared whole.
        arguments.insert(arguments.end(), {"--linear-chi", "--output", path("case.svg")});
        const Outcome outcome = plot(arguments);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_FALSE(has(svg::read(QByteArray::fromStdString(slurp(path("case.svg")))), "reweighted (series files)"));
    }
}

// The text of a result file without some of its columns (as of an older version).
std::string withoutColumns(const std::string& text, const std::vector<std::string>& names) {
    std::istringstream lines(text);
    std::vector<std::size_t> cut;
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
        if (kept.empty())
            for (std::size_t k = 0; k < cells.size(); ++k)
                if (std::ranges::find(names, cells[k]) != names.end()) cut.push_back(k);
        std::string joined;
        for (std::size_t k = 0; k < cells.size(); ++k)
            if (std::ranges::find(cut, k) == cut.end()) joined += (joined.empty() ? "" : ",") + cells[k];
        kept += joined + "\n";
    }
    return kept;
}

// xi/L's panel: the rows' points; curves only from series that hold the Fourier
// power (not those of ising-batch 1.1.0, said so); no panel from rows without xi.
TEST_F(Plot, DrawsXiOverLCurvesOnlyFromSeriesWithTheFourierPower) {
    const std::string older = std::string(ISING_BATCH_TEST_DATA) + "/older-series/";
    const Outcome drawn = plot({older + "study.csv", older + "study.h5", "--linear-chi", "--output", path("older.svg")});
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    EXPECT_EQ(drawn.err, "ising-batch plot: xi/L: the series '" + older +
                             "study.h5' hold no Fourier power (series format 1): the rows' points are drawn without "
                             "curves\n");
    const svg::Drawing picture = svg::read(QByteArray::fromStdString(slurp(path("older.svg"))));
    const Figure figure = figureOfFiles({older + "study.csv"});
    ASSERT_EQ(figure.panels.size(), 6u);
    ASSERT_EQ(figure.panels[5].quantity, Quantity::XiOverSize);
    for (const int k : {4, 5}) {
        const svg::Drawing shown = panel(picture, k);
        const auto axes = svg::axesOf(shown);
        ASSERT_TRUE(axes);
        for (const Series& series : figure.panels[static_cast<std::size_t>(k)].series) {
            SCOPED_TRACE("panel " + std::to_string(k) + ", " + series.label);
            const auto legend = svg::legendMarker(picture, QString::fromStdString(series.label));
            ASSERT_TRUE(legend);
            EXPECT_EQ(markersLike(shown, *axes, *legend).size(), series.markers.size());
            // U4 reweighted from these series; xi/L not.
            EXPECT_EQ(curveVertices(shown, *axes, legend->fill).empty(), k == 5);
        }
    }

    // Rows without the columns xi and xi_err: five panels, the legend in the sixth
    // slot, and a word on standard error.
    const std::string noXi = file("noxi.csv", withoutColumns(resultFile(8, size8), {"xi", "xi_err"}));
    const Outcome without = plot({noXi, "--linear-chi", "--output", path("noxi.svg")});
    ASSERT_EQ(without.exitCode, 0) << without.err;
    EXPECT_EQ(without.err, "ising-batch plot: no xi/L panel: the result files have no column xi (of a version before "
                           "it)\n");
    EXPECT_EQ(figureOfFiles({noXi}).panels.size(), 5u);
    const svg::Drawing five = svg::read(QByteArray::fromStdString(slurp(path("noxi.svg"))));
    EXPECT_FALSE(has(five, "ξ / L (second moment)"));
    EXPECT_TRUE(svg::legendMarker(svg::within(five, 2 * PanelWidth, PanelHeight, PanelWidth, PanelHeight), "L = 8"));
}

TEST_F(Plot, WritesAPngOfThreePanelsARowAndLeavesNothingBeside) {
    const std::string target = path("picture.png");
    std::ofstream(target) << "old picture";
    const Outcome drawn = plot({file("l8.csv", resultFile(8, size8)), "--linear-chi", "--output", target});
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    EXPECT_EQ(drawn.err, "");
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(target), "PNG"));
    // Six panels in two rows, the legend in a third.
    EXPECT_EQ(image.width(), PanelsPerRow * PanelWidth);
    EXPECT_EQ(image.height(), 3 * PanelHeight);
    EXPECT_EQ(filesInFolder(), (std::vector<std::string>{"l8.csv", "picture.png"}));
}

// What a program of poppler-utils prints about a file.
std::string poppler(const std::string& command) {
    std::string text;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
    return text;
}

double attribute(const std::string& line, const std::string& name) {
    const std::size_t at = line.find(name + "=\"");
    return at == std::string::npos ? std::nan("") : std::stod(line.substr(at + name.size() + 2));
}

// A figure for a journal's column, read back from the PDF: 8.6 cm wide, its text
// embedded fonts (vector, no image), none smaller than 7 pt. pdftotext's box of a
// word spans its font's ascent to descent, 1.16 em for DejaVu Sans; a word of three
// letters or more is at least that wide too, whichever way it runs.
TEST_F(Plot, DrawsAOneColumnVectorFigureForAPaper) {
    const Outcome drawn = plot({file("l8.csv", resultFile(8, size8)), file("l16.csv", resultFile(16, size16)), "--panel",
                                "binder", "--width", "8.6cm", "--output", path("f.pdf")});
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    const std::string info = poppler("pdfinfo '" + path("f.pdf") + "'");
    const std::size_t size = info.find("Page size:");
    ASSERT_NE(size, std::string::npos) << info;
    EXPECT_NEAR(std::stod(info.substr(size + 10)), 8.6 / 2.54 * 72, 0.5) << info;
    EXPECT_NE(poppler("pdffonts '" + path("f.pdf") + "'").find("DejaVuSans"), std::string::npos);
    // pdfimages lists its header alone: no picture in the file.
    EXPECT_EQ(std::ranges::count(poppler("pdfimages -list '" + path("f.pdf") + "'"), '\n'), 2);
    std::istringstream words(poppler("pdftotext -bbox '" + path("f.pdf") + "' -"));
    std::vector<std::string> texts;
    for (std::string line; std::getline(words, line);) {
        if (line.find("<word") == std::string::npos) continue;
        const std::string text = line.substr(line.find('>') + 1, line.rfind("</word>") - line.find('>') - 1);
        texts.push_back(text);
        const double width = attribute(line, "xMax") - attribute(line, "xMin"),
                     height = attribute(line, "yMax") - attribute(line, "yMin");
        if (QString::fromStdString(text).size() >= 3) {
            EXPECT_GE(std::min(width, height), 7.0 * 1.16) << text;
        }
    }
    // One panel and its legend: the Binder cumulant's title and its sizes, no other panel.
    for (const char* text : {"Binder", "cumulant", "L", "16", "temperature"})
        EXPECT_NE(std::ranges::find(texts, text), texts.end()) << text;
    EXPECT_EQ(std::ranges::find(texts, "Specific"), texts.end());

    // SVG at the physical size asked for, here a page's width; the font size sets
    // the smallest text (the ticks') in points.
    ASSERT_EQ(plot({path("l8.csv"), "--width", "17.8cm", "--height", "10cm", "--font-size", "9", "--output",
                    path("f.svg")})
                  .exitCode,
              0);
    const std::string svg = slurp(path("f.svg"));
    const double svgWidth = attribute(svg, "width"), svgHeight = attribute(svg, "height");
    EXPECT_NEAR(svgWidth, 178.0, 0.5) << svg.substr(0, 300);
    EXPECT_NEAR(svgHeight, 100.0, 0.5) << svg.substr(0, 300);
    const double viewWidth = std::stod(svg.substr(svg.find("viewBox=\"0 0 ") + 13));
    EXPECT_NEAR(11.0 * 178.0 / 25.4 * 72.0 / viewWidth, 9.0, 0.05);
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
        {"short row", {file("cut.csv", good.substr(0, good.rfind(',')))}, "p.png", {"cut.csv", "line 4 has"}},
        {"mixed", {file("a.csv", good), file("b.csv", resultFile(8, {{2.0, 0.5, 0.1, 0.01}, {2.2, 0.5, 0.1, 0.01}}))},
         "p.png", {"vary in both the temperature (from 2 to 2.4) and the field (from 0 to 0.5)"}},
        {"no such file", {path("missing.csv")}, "p.png", {"missing.csv", "cannot read"}},
        {"a folder", {folder_.string()}, "p.png", {"is a folder"}},
        {"other picture format", {file("c.csv", good)}, "p.jpg", {"p.jpg", "must end in .png, .svg or .pdf"}},
        {"output folder missing", {file("c.csv", good)}, "nowhere/p.png", {"--output", "nowhere/p.png"}},
        {"no output", {file("c.csv", good)}, "", {"--output PICTURE.png, PICTURE.svg or PICTURE.pdf is missing"}},
        {"no files", {}, "p.png", {"no result file to draw"}},
        {"series files alone", {twoSizes().series}, "p.png", {"no result file to draw (series files only add curves"}},
        // The curves of one lattice's series are not drawn over another's rows.
        {"series of another lattice",
         {file("c.csv", good),
          fss::fixture::studyRun("plot-cubic", {"--lattice", "cubic", "--size", "4", "--temperature", "4.5", "--field",
                                                "0", "--algorithm", "wolff", "--sweeps", "20", "--blocks", "4", "--seed",
                                                "1"})
              .series},
         "p.png",
         {"the series are of the cubic lattice, the rows of the square one: plot one lattice at a time"}},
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
    // getline takes off the "\n", so the extra field and "\r\n" can be appended. The header gets
    // the column name "later", the rows get 0, 1 and 2. The carriage return ends up behind the
    // added column and must not disturb the reading of the others.
    for (std::string line; std::getline(lines, line); ++row)
        extended.append(line).append(",").append(row == 0 ? "later" : std::to_string(row - 1)).append("\r\n");
    const svg::Drawing plain = drawing({file("plain.csv", resultFile(8, size8))});
    const svg::Drawing read = drawing({file("extended.csv", extended)});
    ASSERT_EQ(read.shapes.size(), plain.shapes.size());
    for (std::size_t k = 0; k < read.shapes.size(); ++k) EXPECT_EQ(read.shapes[k].centre, plain.shapes[k].centre);
}

}  // namespace
}  // namespace ising::batch::plot
