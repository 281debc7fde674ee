#pragma once
// The program's windows as start-up makes them, driven tick by tick: the RUN
// timer and the result windows' timers fire by calling their tick handlers
// through the application's dispatch, as the event loop would.
#include <array>
#include <string>
#include <vector>

#include "core/TextConversions.h"
#include "tests/ui/WindowFixture.h"

class SweepWindowsTest : public WindowsTest {
protected:
    void SetUp() override {
        clearBuffers();
        WindowsTest::SetUp();
    }

    // The buffers live as long as the process; every test starts from zeros.
    static void clearBuffers() {
        for (ising::SweepBuffer* b : {&TSweepChi, &TSweepM, &TSweepC, &TSweepT, &HSweepM, &HSweepH}) {
            *b = ising::SweepBuffer{};
        }
    }

    // Read Me, then INITIALIZE on a small lattice with few sweeps per ONESTEP.
    void startWith(const std::string& size = "4", const std::string& sweeps = "3") {
        chooseIntroduction();
        initializeWith(size, sweeps);
        ASSERT_TRUE(failures.empty());
    }

    static void tick() { Form1->Timer1->Fire(); }
    static void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }

    static double value(const std::string& text) { return ising::realFromText(text); }

    // One temperature point as the output boxes show it now: chi, M, C.
    struct Shown {
        double chi, m, c;
    };
    static Shown shownNow() { return {value(Form1->Edit8->Text()), value(Form1->Edit6->Text()), value(Form1->Edit7->Text())}; }

    static std::array<double, 4> tSlot(int k) { return {TSweepChi[k], TSweepM[k], TSweepC[k], TSweepT[k]}; }

    // Runs RUN ticks until the temperature set has one more point, noting the
    // boxes as the last complete ONESTEP before the step left them.
    std::array<double, 4> tickUntilNextTPoint() {
        const int before = State.TPointCount;
        std::vector<std::string> texts;
        double measuredAt = 0.0;
        for (int guard = 0; guard < 20 && State.TPointCount == before; ++guard) {
            texts = {Form1->Edit8->Text(), Form1->Edit6->Text(), Form1->Edit7->Text()};
            measuredAt = State.T;
            tick();
        }
        EXPECT_EQ(State.TPointCount, before + 1);
        return {value(texts[0]), value(texts[1]), value(texts[2]), measuredAt};
    }

    static bool shown(TForm* form) { return form->Widget()->isVisible(); }

    // The points of a series as (x, y) pairs.
    static std::vector<std::pair<double, double>> pointsOf(const TPointSeries* series) {
        std::vector<std::pair<double, double>> points;
        for (int i = 0; i < series->Count(); ++i) points.emplace_back(series->XValue(i), series->YValue(i));
        return points;
    }
};
