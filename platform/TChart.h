#pragma once
// A small point chart on Qt Charts. A TChart is a control on a window; a
// TPointSeries shows its points in one chart as markers, kept in ascending
// order of x. The program uses two operations on a series, Clear and AddXY;
// the rest are settings that a window makes once, when it lays out its charts.
// Both axes are numeric and follow the data; there is no legend.

#include <string>
#include <vector>

#include "platform/Controls.h"
#include "platform/ExtCtrls.h"

class QChart;
class QScatterSeries;
class QValueAxis;
class TChart;

enum class TSeriesPointerStyle { psCircle, psStar, psTriangle };

// A series of point markers with their labels and colours. It belongs to the
// form its chart sits on.
class TPointSeries : public TComponent {
public:
    explicit TPointSeries(TChart* chart);
    ~TPointSeries() override;

    // Removes every point; the chart redraws.
    void Clear();

    // Adds a point and returns its index in the series, which stays sorted by
    // ascending x (a point whose x is already present goes after the others).
    // The label stays with the point; marks are hidden, so it is not drawn.
    int AddXY(double x, double y, const std::string& label, TColor color);

    int Count() const { return static_cast<int>(points_.size()); }
    double XValue(int index) const { return point(index).x; }
    double YValue(int index) const { return point(index).y; }
    const std::string& Label(int index) const { return point(index).label; }
    TColor PointColor(int index) const { return point(index).color; }

    TChart* ParentChart() const { return chart_; }

    void SetPointerStyle(TSeriesPointerStyle style);
    TSeriesPointerStyle PointerStyle() const { return style_; }
    // Half width and half height of a marker in pixels: a marker spans
    // 2 * size + 1 pixels.
    void SetPointerSize(int horizSize, int vertSize);
    int PointerHorizSize() const { return horizSize_; }
    int PointerVertSize() const { return vertSize_; }
    void SetPointerVisible(bool visible);
    bool PointerVisible() const { return pointerVisible_; }
    void SetMarksVisible(bool visible) { marksVisible_ = visible; }
    bool MarksVisible() const { return marksVisible_; }
    void SetMarksArrowLength(int length) { marksArrowLength_ = length; }
    int MarksArrowLength() const { return marksArrowLength_; }
    void SetSeriesColor(TColor color);
    TColor SeriesColor() const { return seriesColor_; }

    // The Qt series that draws the points (brought up to date by TChart::Sync).
    QScatterSeries* QtSeries() const { return series_; }

private:
    friend class TChart;
    struct Point {
        double x;
        double y;
        std::string label;
        TColor color;
    };
    const Point& point(int index) const { return points_.at(static_cast<std::size_t>(index)); }
    void applyMarker();
    void applyPointColors();
    void sync();

    TChart* chart_;
    QScatterSeries* series_;
    std::vector<Point> points_;
    TSeriesPointerStyle style_ = TSeriesPointerStyle::psCircle;
    int horizSize_ = 2;
    int vertSize_ = 2;
    bool pointerVisible_ = true;
    bool marksVisible_ = false;
    int marksArrowLength_ = 0;
    TColor seriesColor_ = clRed;
    bool dirty_ = false;
};

class TChart : public TWinControl {
public:
    explicit TChart(TWinControl* parent);
    ~TChart() override;

    const std::vector<TPointSeries*>& SeriesList() const { return series_; }

    void SetTitle(const std::string& title);
    std::string Title() const;

    // Only the flat view is drawn; the setting is kept as laid out.
    void SetView3D(bool on) { view3D_ = on; }
    bool View3D() const { return view3D_; }

    // The back wall is the plot area behind the points: clear (the panel
    // shows through) or filled with a colour.
    void SetBackWallClear();
    void SetBackWallColor(TColor color);
    bool BackWallClear() const { return backWallClear_; }
    TColor BackWallColor() const { return backWallColor_; }
    // The chart's back colour is its back wall's colour.
    void SetBackColor(TColor color) { SetBackWallColor(color); }
    TColor BackColor() const { return backWallColor_; }

    // The panel around the plot area: its colour and inner bevel.
    void SetColor(TColor color);
    TColor Color() const { return color_; }
    void SetBevelInner(TBevelCut cut);
    TBevelCut BevelInner() const { return bevelInner_; }

    // Room above the title, in pixels.
    void SetMarginTop(int pixels);
    int MarginTop() const { return marginTop_; }

    // Hands the points that changed to Qt and fits the axes. Changes are
    // collected and handed over in one go once the event loop is idle, so a
    // replot of many points costs one relayout; Sync does it at once.
    void Sync();

    QChart* QtChart() const { return chart_; }
    QValueAxis* AxisX() const { return axisX_; }
    QValueAxis* AxisY() const { return axisY_; }

private:
    friend class TPointSeries;
    void changed();
    // Fits both axes to the points of all series.
    void rescale();
    void applyBackWall();

    QChart* chart_;
    QValueAxis* axisX_;
    QValueAxis* axisY_;
    std::vector<TPointSeries*> series_;
    bool view3D_ = false;
    bool backWallClear_ = false;
    TColor backWallColor_ = clSilver;
    TColor color_ = clBtnFace;
    TBevelCut bevelInner_ = TBevelCut::bvNone;
    int marginTop_ = 4;
    bool syncPending_ = false;
};
