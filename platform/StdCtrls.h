#pragma once
#include <string>
#include <vector>

#include "platform/Controls.h"

class QPushButton;
class QLineEdit;
class QLabel;
class QPlainTextEdit;

class TButton : public TWinControl {
public:
    explicit TButton(TWinControl* parent);

    std::string Caption() const;
    void SetCaption(const std::string& caption);

    TNotifyEvent OnClick;
    // Click from code: runs the handler whatever Enabled and Visible say, and
    // changes nothing else. A failure travels to the caller.
    void Click();

private:
    QPushButton* button_;
};

class TEdit : public TWinControl {
public:
    explicit TEdit(TWinControl* parent);
    std::string Text() const;
    void SetText(const std::string& text);

private:
    QLineEdit* edit_;
};

// A label sizes itself to its caption in its font; Left and Top stay.
class TLabel : public TControl {
public:
    explicit TLabel(TWinControl* parent);
    std::string Caption() const;
    void SetCaption(const std::string& caption);

protected:
    void FontChanged() override;

private:
    void autoSize();
    QLabel* label_;
};

// Multi-line text box: word wrap, no scroll bars, editable. Tab moves the
// focus on; Enter starts a new line.
class TMemo : public TWinControl {
public:
    explicit TMemo(TWinControl* parent);
    std::vector<std::string> Lines() const;
    void SetLines(const std::vector<std::string>& lines);
    std::string Text() const;

private:
    QPlainTextEdit* memo_;
};
