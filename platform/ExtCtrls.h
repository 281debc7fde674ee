#pragma once
#include <memory>
#include <string>

#include "platform/Controls.h"

class QImage;
class QTimer;
class PanelWidget;
class ImageWidget;

enum class TBevelCut { bvNone, bvLowered, bvRaised };

// A panel: face colour, bevels, border and a centred caption. Its client
// area lies inside the bevels and the border.
class TPanel : public TWinControl {
public:
    explicit TPanel(TWinControl* parent);

    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    void SetColor(TColor color);
    TColor Color() const { return color_; }
    void SetBevelOuter(TBevelCut cut);
    void SetBevelInner(TBevelCut cut);
    void SetBevelWidth(int width);
    void SetBorderWidth(int width);
    TBevelCut BevelOuter() const { return bevelOuter_; }
    TBevelCut BevelInner() const { return bevelInner_; }
    int BevelWidth() const { return bevelWidth_; }
    int BorderWidth() const { return borderWidth_; }

    TRect ClientRect() const override;

private:
    void changed();
    std::string caption_;
    TColor color_ = clBtnFace;
    TBevelCut bevelOuter_ = TBevelCut::bvRaised;
    TBevelCut bevelInner_ = TBevelCut::bvNone;
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
    friend class PanelWidget;
};

// An image shows its bitmap unscaled from its top-left corner. Until its
// canvas is first used it has no bitmap and draws nothing, so whatever lies
// beneath shows through.
class TImage : public TControl {
public:
    explicit TImage(TWinControl* parent);
    ~TImage() override;

    TCanvas* Canvas() { return &canvas_; }
    bool HasPicture() const { return picture_ != nullptr; }

private:
    QImage& bitmap();
    void changed();
    TCanvas canvas_;
    std::unique_ptr<QImage> picture_;
    friend class TCanvas;
    friend class ImageWidget;
};

// A timer: on at 1000 ms when created. Its ticks go through the application's
// dispatch, so one that falls due while a handler runs waits (at most one
// waits) and one that falls due while a failure is shown is dropped.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    int Interval() const { return interval_; }
    void SetInterval(int milliseconds);

    TNotifyEvent OnTimer;
    // What happens when the interval has elapsed: the tick handler runs
    // through the application's dispatch.
    void Fire();

private:
    void update();
    std::unique_ptr<QTimer> timer_;
    bool enabled_ = true;
    int interval_ = 1000;
};
