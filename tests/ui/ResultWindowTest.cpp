// The two result windows: their layout, replots, START, Clear and EXIT.
#include <QChart>
#include <QLegend>
#include <QScatterSeries>
#include <QValueAxis>

#include "tests/ui/SweepFixture.h"

namespace {

// Checks the two result windows, Form2 with three charts over temperature and Form3 with one over
// the field, by clicking their buttons and firing their timers. Sweep points reach the buffers
// through Form1's Button8 and the fixture's ticks, and a tick of a window's own Timer1 then copies
// all 100 slots into its series. The tests therefore record first and fire the replot timer
// afterwards. Recording and replotting are separate, so clearing a chart or hiding a window leaves
// the recorded points alone.
struct ChartRow {
    const char* name;
    TChart* chart;
    TPointSeries* series;
    TRect bounds;  // left, top, right, bottom
    const char* title;
    TSeriesPointerStyle style;
    QScatterSeries::MarkerShape shape;  // what the chart draws for the style
    bool backWallClear;
};

TEST_F(SweepWindowsTest, ResultWindowsAreLaidOutWithTheirChartsAndTimers) {
    EXPECT_EQ(Form2->Caption(), "Form2");
    // TRect only serves as four comparable numbers here: the last two are the outer width and
    // height, not the right and bottom edges.
    EXPECT_EQ((TRect{Form2->OuterLeft(), Form2->OuterTop(), Form2->OuterWidth(), Form2->OuterHeight()}),
              (TRect{685, 114, 311, 591}));
    EXPECT_EQ(Form3->Caption(), "Form3");
    EXPECT_EQ((TRect{Form3->OuterLeft(), Form3->OuterTop(), Form3->OuterWidth(), Form3->OuterHeight()}),
              (TRect{226, 260, 271, 251}));

    for (const ChartRow& row :
         {ChartRow{"Form2.Chart1", Form2->Chart1, Form2->Series1, {8, 8, 289, 177}, "Susceptibility versus T",
                   TSeriesPointerStyle::psCircle, QScatterSeries::MarkerShapeCircle, true},
          ChartRow{"Form2.Chart2", Form2->Chart2, Form2->Series2, {8, 184, 289, 337}, "Magnetization versus T",
                   TSeriesPointerStyle::psStar, QScatterSeries::MarkerShapeStar, true},
          ChartRow{"Form2.Chart3", Form2->Chart3, Form2->Series3, {8, 352, 289, 521}, "Heat Capacity versus T",
                   TSeriesPointerStyle::psTriangle, QScatterSeries::MarkerShapeTriangle, false},
          ChartRow{"Form3.Chart1", Form3->Chart1, Form3->Series1, {8, 8, 249, 185}, "Magnetization  versus  H",
                   TSeriesPointerStyle::psCircle, QScatterSeries::MarkerShapeCircle, true}}) {
        SCOPED_TRACE(row.name);
        // The chart bounds are edges, so width and height are added to the corner: {8, 8, 289,
        // 177} stands for a chart 281 wide and 169 high. The button rows further down hold width
        // and height directly.
        EXPECT_EQ((TRect{row.chart->Left(), row.chart->Top(), row.chart->Left() + row.chart->Width(),
                         row.chart->Top() + row.chart->Height()}),
                  row.bounds);
        EXPECT_EQ(row.chart->Title(), row.title);
        EXPECT_EQ(row.chart->BackWallClear(), row.backWallClear);
        EXPECT_FALSE(row.chart->QtChart()->legend()->isVisible());
        EXPECT_EQ(row.chart->SeriesList(), (std::vector<TPointSeries*>{row.series}));
        EXPECT_EQ(row.series->PointerStyle(), row.style);
        EXPECT_EQ(row.series->PointerHorizSize(), 2);
        EXPECT_EQ(row.series->PointerVertSize(), 2);
        EXPECT_TRUE(row.series->PointerVisible());
        EXPECT_EQ(row.series->SeriesColor(), clRed);
        // What the chart draws: one red scatter series of the style's markers, no
        // labels beside the points (marks hidden).
        const QList<QAbstractSeries*> drawn = row.chart->QtChart()->series();
        // Stops the test here when the count is wrong, because drawn[0] on an empty list would be
        // out of range.
        ASSERT_EQ(drawn.size(), 1);
        EXPECT_EQ(drawn[0], row.series->QtSeries());
        EXPECT_EQ(row.series->QtSeries()->markerShape(), row.shape);
        EXPECT_EQ(row.series->QtSeries()->color(), QColor(Qt::red));
        EXPECT_TRUE(row.series->QtSeries()->isVisible());
        EXPECT_FALSE(row.series->QtSeries()->pointLabelsVisible());
    }
    EXPECT_EQ(Form2->Chart1->MarginTop(), 1);
    EXPECT_EQ(Form2->Chart3->BackWallColor(), clSilver);
    EXPECT_EQ(Form2->Chart3->BevelInner(), TBevelCut::bvRaised);

    struct ButtonRow {
        TButton* button;
        TRect bounds;
        const char* caption;
    };
    for (const ButtonRow& row : {ButtonRow{Form2->Button1, {8, 528, 57, 25}, "EXIT"},
                                 ButtonRow{Form2->Button2, {80, 528, 57, 25}, "START"},
                                 ButtonRow{Form2->Button3, {152, 528, 49, 25}, "Clear"},
                                 ButtonRow{Form3->Button1, {8, 192, 73, 25}, "EXIT"},
                                 ButtonRow{Form3->Button2, {192, 192, 65, 25}, "START"},
                                 ButtonRow{Form3->Button3, {104, 192, 65, 25}, "CLEAR"}}) {
        EXPECT_EQ((TRect{row.button->Left(), row.button->Top(), row.button->Width(), row.button->Height()}),
                  row.bounds)
            << row.caption;
        EXPECT_EQ(row.button->Caption(), row.caption);
    }

    EXPECT_EQ(Form2->Timer1->Interval(), 2000);
    // The two windows start differently: Form2 replots only after START is clicked, while Form3's
    // timer already runs. The first click on START therefore has opposite effects in the two
    // windows.
    EXPECT_FALSE(Form2->Timer1->Enabled());
    EXPECT_EQ(Form3->Timer1->Interval(), 6000);
    EXPECT_TRUE(Form3->Timer1->Enabled());
    EXPECT_FALSE(shown(Form2));
    EXPECT_FALSE(shown(Form3));
}

TEST_F(SweepWindowsTest, FieldWindowReplotsFromStartUpWithoutBeingShown) {
    EXPECT_EQ(Form3->Series1->Count(), 0);
    // Fires the tick directly instead of waiting out the interval of 6000 ms.
    Form3->Timer1->Fire();
    ASSERT_EQ(Form3->Series1->Count(), 100);
    // No sweep has been recorded, so each of the 100 slots still holds zero and gives a point at
    // the origin.
    EXPECT_EQ(pointsOf(Form3->Series1), (std::vector<std::pair<double, double>>(100, {0.0, 0.0})));
    EXPECT_FALSE(shown(Form3));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(Form3->Series1->Label(i), " ");
    // Both axes are numeric.
    EXPECT_TRUE(Form3->Chart1->AxisX()->labelsVisible());
    EXPECT_EQ(Form3->Chart1->AxisX()->labelFormat(), "%g");
}

TEST_F(SweepWindowsTest, ReplotShowsTheRecordedPointsAndTheEmptySlotsAtTheOrigin) {
    startWith();
    userClick(Form1->Button8);
    ticks(19);  // three points
    ASSERT_EQ(State.TPointCount, 3);
    Form2->Timer1->Fire();
    struct Row {
        TPointSeries* series;
        const ising::SweepBuffer* ys;
    };
    for (const Row& row : {Row{Form2->Series1, &TSweepChi}, Row{Form2->Series2, &TSweepM}, Row{Form2->Series3, &TSweepC}}) {
        // The series is in ascending x, so the 97 empty slots at x = 0 come before the three
        // recorded temperatures, although those sit in slots 1 to 3 of the buffers.
        std::vector<std::pair<double, double>> expected(97, {0.0, 0.0});
        for (int k = 1; k <= 3; ++k) expected.emplace_back(TSweepT[k], (*row.ys)[k]);
        EXPECT_EQ(pointsOf(row.series), expected);
        // The chart draws them once it has caught up, in ascending x.
        row.series->ParentChart()->Sync();
        std::vector<std::pair<double, double>> drawn;
        for (const QPointF& p : row.series->QtSeries()->points()) drawn.emplace_back(p.x(), p.y());
        EXPECT_EQ(drawn, expected);
    }
    // Series indices count from 0 while buffer slots count from 1: index 99 is the last of the 100
    // points and holds the temperature of slot 3.
    EXPECT_EQ(Form2->Series1->XValue(99), 1.4);
    // A replot replaces the points instead of adding to them.
    Form2->Timer1->Fire();
    EXPECT_EQ(Form2->Series2->Count(), 100);
}

TEST_F(SweepWindowsTest, StartCaptionCyclesAndSwitchesTheReplotTimer) {
    struct Step {
        bool timerOn;
        const char* caption;
    };
    struct Row {
        const char* name;
        TButton* start;
        TTimer* timer;
        // The state expected after each click in turn; the caption names what the next click does,
        // so STOP goes with a running timer and RUN with a stopped one. START shows only before
        // the first click.
        std::vector<Step> afterClicks;
    };
    for (const Row& row :
         {Row{"Form2", Form2->Button2, Form2->Timer1, {{true, "STOP"}, {false, "RUN"}, {true, "STOP"}, {false, "RUN"}}},
          Row{"Form3", Form3->Button2, Form3->Timer1, {{false, "RUN"}, {true, "STOP"}, {false, "RUN"}}}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.start->Caption(), "START");
        for (const Step& step : row.afterClicks) {
            userClick(row.start);
            EXPECT_EQ(row.timer->Enabled(), step.timerOn);
            EXPECT_EQ(row.start->Caption(), step.caption);
        }
    }
}

TEST_F(SweepWindowsTest, ClearEmptiesTheChartsOnlyAndTheNextTickReplots) {
    startWith();
    userClick(Form1->Button8);
    ticks(7);
    Form2->Timer1->Fire();
    // Fills Form3's chart as well, so that the check after the Clear click can tell whether only
    // Form2's charts were emptied.
    Form3->Timer1->Fire();
    // Kept from before the click to show that Clear leaves the recorded slot as it was.
    const auto slot1 = tSlot(1);
    userClick(Form2->Button3);
    for (TPointSeries* s : {Form2->Series1, Form2->Series2, Form2->Series3}) EXPECT_EQ(s->Count(), 0);
    EXPECT_EQ(Form3->Series1->Count(), 100);  // the other window keeps its chart
    EXPECT_EQ(tSlot(1), slot1);
    EXPECT_EQ(State.TPointCount, 1);
    // Brings back all 100 points without a new sweep step, since the buffers still hold them.
    Form2->Timer1->Fire();
    EXPECT_EQ(Form2->Series3->Count(), 100);

    userClick(Form3->Button3);
    EXPECT_EQ(Form3->Series1->Count(), 0);
    EXPECT_EQ(Form2->Series3->Count(), 100);
}

TEST_F(SweepWindowsTest, ExitWhileReplottingHidesTheWindowButTheReplotsGoOn) {
    startWith();
    userClick(Form1->Button8);
    // Needed because Form2's timer is off at start-up; without this click there would be no
    // running replot for EXIT to leave on.
    userClick(Form2->Button2);  // START: replots every 2 s
    ticks(7);
    userClick(Form2->Button1);  // EXIT
    EXPECT_FALSE(shown(Form2));
    EXPECT_TRUE(Form2->Timer1->Enabled());
    Form2->Timer1->Fire();
    EXPECT_EQ(Form2->Series1->Count(), 100);
    userClick(Form1->Button8);
    EXPECT_TRUE(shown(Form2));
    // The caption still matches the timer, which kept running while the window was hidden; showing
    // the window again does not reset it to START.
    EXPECT_EQ(Form2->Button2->Caption(), "STOP");
}

TEST_F(SweepWindowsTest, ReplotTimerTicksThroughTheEventLoop) {
    Form2->Timer1->SetInterval(20);  // shortened so the test need not wait two seconds
    userClick(Form2->Button2);
    // Leaves room for about ten intervals of 20 ms, so a late tick does no harm. Several ticks
    // still give 100 points, as each replot replaces the last.
    QTest::qWait(200);
    EXPECT_EQ(Form2->Series1->Count(), 100);
}

}  // namespace
