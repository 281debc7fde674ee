/*
 * Builds a form's menus from Qt menus and actions, sending a user's choice through the
 * application's dispatch to the item's OnClick.
 */
#include "platform/Menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "platform/Forms.h"
#include "platform/QtBridge.h"

TMainMenu::TMainMenu(TForm* form) : TComponent(form), bar_(new QMenuBar()) {
    form->attachMenu(this, bar_);
}

TMenuItem::TMenuItem(TMainMenu* menu, const std::string& caption) : TComponent(menu) {
    menu_ = new QMenu(toQString(caption), menu->Bar());
    action_ = menu->Bar()->addMenu(menu_);
}

TMenuItem::TMenuItem(TMenuItem* parentItem, const std::string& caption) : TComponent(parentItem) {
    // Asking the parent for its submenu turns a plain command into an item that opens one.
    parentMenu_ = parentItem->submenu();
    action_ = parentMenu_->addAction(toQString(caption));
    // A choice by the user goes through the application's dispatch.
    QObject::connect(action_, &QAction::triggered, action_, [this] {
        if (Application) Application->Dispatch([this] { Click(); });
        else Click();
    });
}

// An item of the bar has its menu from construction; a lower item gets one here when its first
// child is added.
QMenu* TMenuItem::submenu() {
    if (!menu_) {
        menu_ = new QMenu(action_->text(), parentMenu_);
        action_->setMenu(menu_);
    }
    return menu_;
}

std::string TMenuItem::Caption() const { return fromQString(action_->text()); }

void TMenuItem::Click() {
    if (OnClick) OnClick(this);
}
