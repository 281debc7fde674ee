/*
 * Gives panels and images a Qt widget that paints them, and wraps a QTimer as a timer component.
 * Each control creates its widget with a pointer back to itself, and paintEvent reads the
 * control's fields at paint time, so the panel's setters store a value and ask for a repaint
 * through changed(). An image's pixels come from its canvas, which draws into a bitmap made on
 * first use. Timer ticks pass through the application's dispatch when there is an application.
 */
#include "platform/ExtCtrls.h"

#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "platform/Forms.h"
#include "platform/QtBridge.h"

// Paints a panel: face, bevels and the caption centred in the client area.
class PanelWidget : public QWidget {
public:
    PanelWidget(TPanel* panel, QWidget* parent) : QWidget(parent), panel_(panel) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), toQColor(panel_->color_));
        const QColor light(255, 255, 255), shadow(160, 160, 160);
        QRect area = rect();
        // Draws one bevel and shrinks area by a pixel on each side per pass, so whatever is drawn
        // next starts inside it. The bottom and right lines come last and take the corners they
        // share with the top and left lines.
        auto bevel = [&](TBevelCut cut) {
            if (cut == TBevelCut::bvNone) return;
            const QColor topLeft = cut == TBevelCut::bvRaised ? light : shadow;
            const QColor bottomRight = cut == TBevelCut::bvRaised ? shadow : light;
            for (int i = 0; i < panel_->bevelWidth_; ++i) {
                painter.setPen(topLeft);
                painter.drawLine(area.left(), area.top(), area.right(), area.top());
                painter.drawLine(area.left(), area.top(), area.left(), area.bottom());
                painter.setPen(bottomRight);
                painter.drawLine(area.left(), area.bottom(), area.right(), area.bottom());
                painter.drawLine(area.right(), area.top(), area.right(), area.bottom());
                area.adjust(1, 1, -1, -1);
            }
        };
        bevel(panel_->bevelOuter_);
        area.adjust(panel_->borderWidth_, panel_->borderWidth_, -panel_->borderWidth_, -panel_->borderWidth_);
        bevel(panel_->bevelInner_);
        painter.setFont(toQFont(panel_->Font()));
        painter.setPen(toQColor(panel_->Font().Color));
        painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, toQString(panel_->caption_));
    }

private:
    TPanel* panel_;
};

// PanelWidget may only store the pointer it gets here, as the panel's own fields are not
// initialised yet.
TPanel::TPanel(TWinControl* parent) : TWinControl(parent, new PanelWidget(this, ParentWidgetFor(parent))) {
    Widget()->setFocusPolicy(Qt::NoFocus);
}

void TPanel::changed() {
    Realign();
    Widget()->update();
}

void TPanel::SetCaption(const std::string& caption) {
    caption_ = caption;
    changed();
}
void TPanel::SetColor(TColor color) {
    color_ = color;
    changed();
}
void TPanel::SetBevelOuter(TBevelCut cut) {
    bevelOuter_ = cut;
    changed();
}
void TPanel::SetBevelInner(TBevelCut cut) {
    bevelInner_ = cut;
    changed();
}
void TPanel::SetBevelWidth(int width) {
    bevelWidth_ = width;
    changed();
}
void TPanel::SetBorderWidth(int width) {
    borderWidth_ = width;
    changed();
}

// Must stay in step with the insets used in paintEvent. A 100 by 40 panel with an outer bevel of
// width 2, no inner bevel and a border of 3 has an inset of 5 and yields {5, 5, 95, 35}.
TRect TPanel::ClientRect() const {
    int inset = borderWidth_;
    if (bevelOuter_ != TBevelCut::bvNone) inset += bevelWidth_;
    if (bevelInner_ != TBevelCut::bvNone) inset += bevelWidth_;
    return TRect{inset, inset, Width() - inset, Height() - inset};
}

// ---------------------------------------------------------------------------

// Shows the image's bitmap, if any, unscaled from the top-left corner; paints
// nothing else, so without a bitmap the parent shows through.
class ImageWidget : public QWidget {
public:
    ImageWidget(TImage* image, QWidget* parent) : QWidget(parent), image_(image) {
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!image_->picture_) return;
        QPainter painter(this);
        painter.drawImage(0, 0, *image_->picture_);
    }

private:
    TImage* image_;
};

TImage::TImage(TWinControl* parent) : TControl(parent, new ImageWidget(this, ParentWidgetFor(parent))), canvas_(*this) {}

// Defined here because unique_ptr needs the full QImage type to delete it, and the header only
// declares the name.
TImage::~TImage() = default;

// The size is taken once, at first use; resizing the control later leaves the bitmap as it is. The
// minimum of 1 avoids a null QImage when the control has no width or height.
QImage& TImage::bitmap() {
    if (!picture_) {
        picture_ = std::make_unique<QImage>(std::max(1, Width()), std::max(1, Height()), QImage::Format_RGB32);
        picture_->fill(Qt::white);
    }
    return *picture_;
}

void TImage::changed() { Widget()->update(); }

// ---------------------------------------------------------------------------

TTimer::TTimer(TComponent* owner) : TComponent(owner), timer_(std::make_unique<QTimer>()) {
    timer_->setTimerType(Qt::CoarseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { Fire(); });
    update();
}

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool enabled) {
    // Setting the same value again must not restart the interval under way.
    if (enabled == enabled_) return;
    enabled_ = enabled;
    update();
}

void TTimer::SetInterval(int milliseconds) {
    if (milliseconds == interval_) return;
    interval_ = milliseconds;
    update();
}

void TTimer::update() {
    timer_->stop();
    // An interval of 0 or less leaves the timer stopped; QTimer itself would fire continuously at
    // 0.
    if (enabled_ && interval_ > 0) timer_->start(interval_);
}

void TTimer::Fire() {
    if (!OnTimer) return;
    if (Application) Application->DispatchTick([this] { OnTimer(this); });
    else OnTimer(this);
}
