// A long temperature sweep on a small lattice: thousands of RUN ticks with
// both result windows replotting on their schedules. Once the buffers are in
// use, nothing may grow: not the charts, not the scene, not the process.
#include <QApplication>
#include <QChart>
#include <QGraphicsScene>
#include <QScatterSeries>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "tests/ui/SweepFixture.h"

// The address sanitizer holds freed memory back before reusing it (256 MB by
// default), which would swamp the resident size measured here; a small
// hold-back keeps the measurement meaningful. Without the sanitizer this
// function is never called.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=1"; }

namespace {

// What the resident size may grow from tick 100 to the end. The sanitizer's
// allocator keeps some memory of its own (its hold-back among it), so it gets
// more room; without it the growth is a few dozen kilobytes.
#if defined(__SANITIZE_ADDRESS__)
constexpr long AllowedGrowth = 8L << 20;
#else
constexpr long AllowedGrowth = 2L << 20;
#endif

long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

qsizetype sceneItems() {
    qsizetype n = 0;
    for (TChart* chart : {Form2->Chart1, Form2->Chart2, Form2->Chart3, Form3->Chart1}) {
        n += chart->QtChart()->scene()->items().size();
    }
    return n;
}

TEST_F(SweepWindowsTest, ThousandsOfTicksKeepChartsSceneAndMemoryFlat) {
    constexpr int Ticks = 3000;
    startWith("4", "2");
    userClick(Form1->Button8);
    userClick(Form2->Button2);  // START: Form2 replots every 2 s; Form3 every 6 s anyway
    long residentAt100 = 0;
    qsizetype itemsAt100 = 0;
    for (int n = 1; n <= Ticks; ++n) {
        tick();
        if (n % 2 == 0) Form2->Timer1->Fire();
        if (n % 6 == 0) Form3->Timer1->Fire();
        if (n % 20 == 0) QApplication::processEvents();  // lay out and paint, as between real ticks
        if (n == 100) {
            residentAt100 = residentBytes();
            itemsAt100 = sceneItems();
        }
    }
    QApplication::processEvents();

    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(State.TPointCount, 499);  // steps in ticks 7, 13, ..., 2995
    // Point p was measured at T = 1 + 0.2 (p - 1); the set holds points 400 to 499.
    EXPECT_NEAR(TSweepT[1], 1.0 + 0.2 * 399, 1e-9);
    EXPECT_NEAR(TSweepT[100], 1.0 + 0.2 * 498, 1e-9);
    for (TPointSeries* s : {Form2->Series1, Form2->Series2, Form2->Series3, Form3->Series1}) {
        EXPECT_EQ(s->Count(), 100);
        EXPECT_EQ(s->QtSeries()->count(), 100);
    }
    // Only the axes' tick labels come and go with the ranges.
    EXPECT_LT(std::abs(sceneItems() - itemsAt100), 40);
    const long growth = residentBytes() - residentAt100;
    RecordProperty("residentGrowthBytes", std::to_string(growth));
    EXPECT_LT(growth, AllowedGrowth) << "resident size grew by " << growth << " bytes after tick 100";
}

}  // namespace
