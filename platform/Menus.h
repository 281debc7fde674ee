#pragma once
#include <string>

#include "platform/Controls.h"

class QAction;
class QMenu;
class QMenuBar;
class TForm;

// The menu bar of a form.
class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TForm* form);
    QMenuBar* Bar() const { return bar_; }

private:
    QMenuBar* bar_;
};

// An item of the bar (opens a submenu) or of a submenu (a command).
class TMenuItem : public TComponent {
public:
    TMenuItem(TMainMenu* menu, const std::string& caption);
    TMenuItem(TMenuItem* parentItem, const std::string& caption);

    std::string Caption() const;
    TNotifyEvent OnClick;
    // Runs the handler directly; a failure travels to the caller.
    void Click();
    QAction* Action() const { return action_; }

private:
    QMenu* submenu();
    QAction* action_ = nullptr;
    QMenu* menu_ = nullptr;
    QMenu* parentMenu_ = nullptr;
};
