#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Graphics.h"

class QWidget;
class TWinControl;

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// The signature of every click and tick handler.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A component owns the components created with it as owner and destroys them
// with itself.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;

    TComponent* Owner() const { return owner_; }
    std::string Name;

protected:
    // Destroys the owned components now (youngest first).
    void DestroyComponents();

private:
    TComponent* owner_;
    std::vector<std::unique_ptr<TComponent>> components_;
};

enum class TAlign { alNone, alClient };

// A control placed on a window or a panel at a fixed position.
class TControl : public TComponent {
public:
    ~TControl() override;

    virtual void SetBounds(int left, int top, int width, int height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;

    // The control's own flags, independent of whether its window is shown.
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    const TFont& Font() const { return font_; }
    void SetFont(const TFont& font);

    // alClient fills the parent's client area.
    void SetAlign(TAlign align);
    TAlign Align() const { return align_; }

    TWinControl* Parent() const { return parent_; }
    QWidget* Widget() const { return widget_; }

    // Position among the parent's controls when Tab moves the focus.
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int order) { tabOrder_ = order; }

protected:
    // The widget is made by the derived class, as a child of the parent's
    // client widget (or as a window when there is no parent).
    TControl(TWinControl* parent, QWidget* widget);
    virtual void FontChanged();

private:
    TWinControl* parent_;
    QWidget* widget_;
    TFont font_;
    bool visible_ = true;
    bool enabled_ = true;
    TAlign align_ = TAlign::alNone;
    int tabOrder_ = 0;
    int creationIndex_ = 0;
    friend class TWinControl;
};

// A control that holds other controls.
class TWinControl : public TControl {
public:
    // Where the children live, and the rectangle they may fill (alClient).
    virtual QWidget* ClientWidget() const { return Widget(); }
    virtual TRect ClientRect() const;

    const std::vector<TControl*>& Controls() const { return controls_; }

    // Realigns the alClient children after the client area changed.
    void Realign();

protected:
    TWinControl(TWinControl* parent, QWidget* widget);
    // Appends the focusable widgets of this control's children in tab order.
    void CollectTabChain(std::vector<QWidget*>& chain) const;

private:
    std::vector<TControl*> controls_;
    friend class TControl;
};

// Helper for derived constructors: the widget that a new child of parent hangs on.
QWidget* ParentWidgetFor(TWinControl* parent);
