/*
 * Builds and serves the common parts of the result windows: charts, point series, the replot
 * button and the reading of input boxes. The functions keep no state between calls.
 */
#include "ui/ResultWindowParts.h"

#include "core/TextConversions.h"
#include "platform/Forms.h"
#include "ui/Unit1.h"

namespace results {

TChart* MakeChart(TForm* form, int left, int top, int width, int height, const char* title, int tabOrder) {
    auto* chart = new TChart(form);
    chart->SetBounds(left, top, width, height);
    chart->SetTitle(title);
    chart->SetView3D(false);
    chart->SetTabOrder(tabOrder);
    return chart;
}

TPointSeries* MakeSeries(TChart* chart, TSeriesPointerStyle style, int marksArrowLength) {
    auto* series = new TPointSeries(chart);
    series->SetPointerVisible(true);
    series->SetPointerStyle(style);
    series->SetPointerSize(2, 2);
    series->SetMarksVisible(false);
    series->SetMarksArrowLength(marksArrowLength);
    series->SetSeriesColor(clRed);
    return series;
}

void ToggleReplots(TTimer* timer, TButton* start) {
    // The timer itself is the only record of whether replots run, so the caption has to start out
    // in step with it: RUN while it is stopped.
    if (timer->Enabled()) {
        timer->SetEnabled(false);
        start->SetCaption("RUN");
    } else {
        timer->SetEnabled(true);
        start->SetCaption("STOP");
    }
}

// The same k indexes both buffers, so point k must be filled in each.
void PlotSlot(TPointSeries* series, const ising::SweepBuffer& xs, const ising::SweepBuffer& ys, std::int32_t k) {
    series->AddXY(xs[k], ys[k], " ", clRed);
}

double BoxValue(const TEdit* box) { return ising::realFromText(box->Text(), DecimalSeparator); }

}  // namespace results
