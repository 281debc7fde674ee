/*
 * Drives a chart and its point series through their own interface, then checks the result on the
 * Qt objects underneath. Points go into the series first and reach the Qt series and the axes
 * later, either through an explicit Sync or when the event loop runs. Tests that read Qt points or
 * axis ranges therefore do one of the two after their last change. Two tests also show the form,
 * one to sample a drawn pixel and one to count the text items in the scene.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLegend>
#include <QScatterSeries>
#include <QValueAxis>
#include <QWidget>

#include "platform/Forms.h"
#include "platform/TChart.h"

namespace {

// One chart with one series on a window, at the size of the result windows' charts.
class ChartTest : public ::testing::Test {
protected:
    // Declaration order matters: members are initialised from top to bottom, and each constructor
    // takes the address of the object before it.
    TForm form;
    TChart& chart = *new TChart(&form);
    TPointSeries& series = *new TPointSeries(&chart);

    void SetUp() override { chart.SetBounds(8, 8, 281, 169); }

    // Reads the series itself, not its Qt counterpart, so the result is current even before a
    // Sync.
    std::vector<double> xs() const {
        std::vector<double> v;
        for (int i = 0; i < series.Count(); ++i) v.push_back(series.XValue(i));
        return v;
    }
};

TEST_F(ChartTest, KeepsPointsInAscendingXWithTheirYLabelAndColour) {
    // AddXY returns the index where the point landed: 2.0 takes index 0, then 1.0 goes in front of
    // it and gets 0 as well.
    EXPECT_EQ(series.AddXY(2.0, 20.0, "b", clRed), 0);
    EXPECT_EQ(series.AddXY(1.0, 10.0, "a", clBlue), 0);
    EXPECT_EQ(series.AddXY(3.0, 30.0, "c", clRed), 2);
    EXPECT_EQ(series.AddXY(2.0, 21.0, "b2", clRed), 2);  // equal x: after the one already there
    EXPECT_EQ(xs(), (std::vector<double>{1.0, 2.0, 2.0, 3.0}));
    EXPECT_EQ(series.YValue(1), 20.0);
    EXPECT_EQ(series.YValue(2), 21.0);
    EXPECT_EQ(series.Label(0), "a");
    EXPECT_EQ(series.PointColor(0), clBlue);

    // The Qt series shows the same points in the same order, and the one point
    // of another colour keeps that colour after the insertions behind it.
    chart.Sync();
    const QList<QPointF> shown = series.QtSeries()->points();
    ASSERT_EQ(shown.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(shown[i], QPointF(series.XValue(i), series.YValue(i))) << i;
    }
    EXPECT_EQ(series.QtSeries()->pointConfiguration(0).value(QXYSeries::PointConfiguration::Color).value<QColor>(),
              QColor(0, 0, 255));
    // Point 1 is red and has no colour entry of its own, so Qt draws it in the colour of the
    // series.
    EXPECT_FALSE(series.QtSeries()->pointConfiguration(1).contains(QXYSeries::PointConfiguration::Color));
}

TEST_F(ChartTest, ClearRemovesEveryPointAndAddingStartsAfresh) {
    // A hundred identical points must stay a hundred; equal coordinates are not merged.
    for (int k = 0; k < 100; ++k) series.AddXY(0.0, 0.0, " ", clRed);
    chart.Sync();
    EXPECT_EQ(series.QtSeries()->count(), 100);
    series.Clear();
    EXPECT_EQ(series.Count(), 0);
    chart.Sync();
    EXPECT_EQ(series.QtSeries()->count(), 0);
    series.AddXY(1.5, 2.5, " ", clRed);
    // Without Sync, the event loop hands the points over once it is idle.
    QApplication::processEvents();
    EXPECT_EQ(series.QtSeries()->points(), (QList<QPointF>{QPointF(1.5, 2.5)}));
}

TEST_F(ChartTest, BothAxesAreNumericAndCoverThePointsWithRoom) {
    series.AddXY(1.0, -0.5, " ", clRed);
    series.AddXY(3.2, 0.98, " ", clRed);
    series.AddXY(0.0, 0.0, " ", clRed);
    chart.Sync();
    // Dynamic ticks are placed at multiples of the interval from an anchor, so the interval has to
    // be positive.
    for (QValueAxis* axis : {chart.AxisX(), chart.AxisY()}) {
        EXPECT_TRUE(axis->labelsVisible());
        EXPECT_EQ(axis->tickType(), QValueAxis::TicksDynamic);
        EXPECT_GT(axis->tickInterval(), 0.0);
    }
    // The comparisons are strict: x spans 0 to 3.2 and y spans -0.5 to 0.98, and no extreme point
    // may lie on the edge of the plot.
    EXPECT_LT(chart.AxisX()->min(), 0.0);
    EXPECT_GT(chart.AxisX()->max(), 3.2);
    EXPECT_LT(chart.AxisY()->min(), -0.5);
    EXPECT_GT(chart.AxisY()->max(), 0.98);
    // A set of equal values still gets a range of its own.
    series.Clear();
    series.AddXY(0.0, 0.0, " ", clRed);
    chart.Sync();
    EXPECT_LT(chart.AxisX()->min(), 0.0);
    EXPECT_GT(chart.AxisX()->max(), 0.0);
}

TEST_F(ChartTest, PointerStylesMapToMarkerShapes) {
    struct Row {
        TSeriesPointerStyle style;
        QScatterSeries::MarkerShape shape;
    };
    for (const Row row : {Row{TSeriesPointerStyle::psCircle, QScatterSeries::MarkerShapeCircle},
                          Row{TSeriesPointerStyle::psStar, QScatterSeries::MarkerShapeStar},
                          Row{TSeriesPointerStyle::psTriangle, QScatterSeries::MarkerShapeTriangle}}) {
        // The shape is read back without a Sync, so the setter has to act on the Qt series at
        // once.
        series.SetPointerStyle(row.style);
        EXPECT_EQ(series.QtSeries()->markerShape(), row.shape);
    }
    series.SetPointerSize(2, 2);
    // Qt's markerSize is the full extent of a marker, so a pointer size of 2 must come out larger
    // than the number passed in.
    EXPECT_GE(series.QtSeries()->markerSize(), 5.0);
}

TEST_F(ChartTest, DrawsAPointInItsColourWhereTheAxesPutIt) {
    chart.SetTitle("Susceptibility versus T");
    chart.SetBackWallClear();
    series.SetSeriesColor(clRed);
    series.AddXY(2.0, 5.0, " ", clRed);
    series.AddXY(1.0, 1.0, " ", clRed);
    form.Show();
    // Lays out the window and hands the points over, both needed before the grab.
    QApplication::processEvents();
    const QImage image = chart.Widget()->grab().toImage();
    // The mapped position is in chart coordinates and is used directly as a pixel position in the
    // grabbed image, so the two must coincide.
    const QPointF at = chart.QtChart()->mapToPosition(QPointF(2.0, 5.0), series.QtSeries());
    const QColor pixel = image.pixelColor(at.toPoint());
    // The thresholds leave room for antialiasing while still telling red from a light background.
    EXPECT_GT(pixel.red(), 180) << at.x() << "," << at.y();
    EXPECT_LT(pixel.green(), 80);
    EXPECT_LT(pixel.blue(), 80);
    EXPECT_EQ(chart.Title(), "Susceptibility versus T");
    EXPECT_FALSE(chart.QtChart()->legend()->isVisible());
}

TEST_F(ChartTest, AxesFollowThePointsOfEverySeries) {
    auto* second = new TPointSeries(&chart);
    // The series is built on the chart, yet its owner is the form.
    EXPECT_EQ(second->Owner(), &form);
    series.AddXY(0.0, 0.0, " ", clRed);
    second->AddXY(10.0, -4.0, " ", clRed);
    chart.Sync();
    EXPECT_GT(chart.AxisX()->max(), 10.0);
    EXPECT_LT(chart.AxisY()->min(), -4.0);
    second->Clear();
    chart.Sync();
    // Only (0, 0) is left, so the range must shrink again and not just grow.
    EXPECT_LT(chart.AxisX()->max(), 10.0);
}

TEST_F(ChartTest, AxisTicksFollowAGrowingRange) {
    // Text items on the chart: its title and the axes' tick labels.
    auto textItems = [this] {
        int n = 0;
        // The comparison adds 1 for a text item and 0 for anything else.
        for (const QGraphicsItem* item : chart.QtChart()->scene()->items()) n += item->type() == QGraphicsTextItem::Type;
        return n;
    };
    form.Show();
    QApplication::processEvents();
    const int few = textItems();
    EXPECT_LT(few, 20);
    // A replot: from no points to points that span a range many times wider.
    series.Clear();
    // The first 12 points run from (1.0, 40) to (3.2, 29) and the other 88 lie at (0, 0), so the
    // data span 0 to 3.2 in x and 0 to 40 in y.
    for (int k = 0; k < 100; ++k) series.AddXY(k < 12 ? 1.0 + 0.2 * k : 0.0, k < 12 ? 40.0 - k : 0.0, " ", clRed);
    QApplication::processEvents();
    // An interval kept from a much narrower range would fill the axes with labels and break this
    // bound.
    EXPECT_LE(textItems(), few + 4);
    // Steps of 1 over 3.2 and of 10 over 40 give each axis only a handful of ticks.
    EXPECT_EQ(chart.AxisX()->tickInterval(), 1.0);
    EXPECT_EQ(chart.AxisY()->tickInterval(), 10.0);
}

}  // namespace
