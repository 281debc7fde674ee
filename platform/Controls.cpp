/*
 * Keeps a tree of controls in step with the Qt widgets that draw them. Two links run through it: a
 * control is owned, and later deleted, by the topmost control above it, while its direct parent
 * only lists it for layout and tab order. Size changes travel down through Realign, which resizes
 * the children that fill their parent and so reaches nested containers too.
 */
#include "platform/Controls.h"

#include <QWidget>
#include <algorithm>

#include "platform/QtBridge.h"

// The owner takes this object into a unique_ptr, so a component with an owner must come from new
// and must not be deleted elsewhere.
TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_) owner_->components_.emplace_back(this);
}

TComponent::~TComponent() { DestroyComponents(); }

// Each component leaves the list before it is destroyed, so the list never holds a dying one. A
// second call finds the list empty and does nothing, so a derived class may run this ahead of the
// destructor.
void TComponent::DestroyComponents() {
    while (!components_.empty()) {
        std::unique_ptr<TComponent> last = std::move(components_.back());
        components_.pop_back();
        last.reset();
    }
}

namespace {
// Controls belong to the form they sit on.
TComponent* formOf(TWinControl* parent) {
    TControl* c = parent;
    while (c && c->Parent()) c = c->Parent();
    return c;
}
}  // namespace

QWidget* ParentWidgetFor(TWinControl* parent) { return parent ? parent->ClientWidget() : nullptr; }

TControl::TControl(TWinControl* parent, QWidget* widget)
    : TComponent(formOf(parent)), parent_(parent), widget_(widget) {
    if (parent_) {
        // The font is copied once, at creation. The tab order starts as the position among the
        // siblings, so the third child gets 2.
        font_ = parent_->Font();
        creationIndex_ = static_cast<int>(parent_->controls_.size());
        tabOrder_ = creationIndex_;
        parent_->controls_.push_back(this);
    }
    widget_->setFont(toQFont(font_));
}

// The widgets are Qt children of their window, which the form deletes.
TControl::~TControl() = default;

void TControl::SetBounds(int left, int top, int width, int height) {
    widget_->setGeometry(left, top, width, height);
    if (auto* self = dynamic_cast<TWinControl*>(this)) self->Realign();
}

int TControl::Left() const { return widget_->x(); }
int TControl::Top() const { return widget_->y(); }
int TControl::Width() const { return widget_->width(); }
int TControl::Height() const { return widget_->height(); }

void TControl::SetVisible(bool visible) {
    visible_ = visible;
    widget_->setVisible(visible);
}

void TControl::SetEnabled(bool enabled) {
    enabled_ = enabled;
    widget_->setEnabled(enabled);
}

void TControl::SetFont(const TFont& font) {
    font_ = font;
    FontChanged();
}

// The font colour is the text colour of an enabled control only: a disabled
// one keeps the style's disabled text colour, as it inherits it.
void TControl::FontChanged() {
    widget_->setFont(toQFont(font_));
    QPalette palette = widget_->palette();
    const QColor colour = toQColor(font_.Color);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, colour);
        palette.setColor(group, QPalette::ButtonText, colour);
        palette.setColor(group, QPalette::Text, colour);
    }
    widget_->setPalette(palette);
}

void TControl::SetAlign(TAlign align) {
    align_ = align;
    if (parent_) parent_->Realign();
}

TWinControl::TWinControl(TWinControl* parent, QWidget* widget) : TControl(parent, widget) {}

TRect TWinControl::ClientRect() const { return TRect{0, 0, Width(), Height()}; }

void TWinControl::Realign() {
    const TRect client = ClientRect();
    for (TControl* child : controls_) {
        if (child->Align() == TAlign::alClient) child->SetBounds(client.Left, client.Top, client.Width(), client.Height());
    }
}

// Walks depth first, a container's own widget ahead of its children's. The sort works on a copy,
// so controls_ stays in creation order, which also settles equal tab orders: a third child set to
// 0 comes right after a first child that still has 0.
void TWinControl::CollectTabChain(std::vector<QWidget*>& chain) const {
    std::vector<TControl*> ordered = controls_;
    std::stable_sort(ordered.begin(), ordered.end(), [](const TControl* a, const TControl* b) {
        return a->tabOrder_ != b->tabOrder_ ? a->tabOrder_ < b->tabOrder_ : a->creationIndex_ < b->creationIndex_;
    });
    for (const TControl* child : ordered) {
        if (child->Widget()->focusPolicy() & Qt::TabFocus) chain.push_back(child->Widget());
        if (auto* container = dynamic_cast<const TWinControl*>(child)) container->CollectTabChain(chain);
    }
}
