/*
 * Wraps Qt's button, line edit, label and plain text editor as toolkit controls. Each constructor
 * creates the Qt widget, hands it to the base class and keeps a typed pointer to it. Captions and
 * text live in the Qt widget alone and are converted on each access, so there is no second copy to
 * keep in step.
 */
#include "platform/StdCtrls.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

#include "platform/Forms.h"
#include "platform/QtBridge.h"

TButton::TButton(TWinControl* parent)
    : TWinControl(parent, new QPushButton(ParentWidgetFor(parent))),
      button_(static_cast<QPushButton*>(Widget())) {
    button_->setAutoDefault(false);
    button_->setDefault(false);
    button_->setFocusPolicy(Qt::StrongFocus);
    // A click by the user goes through the application's dispatch.
    QObject::connect(button_, &QPushButton::clicked, button_, [this] {
        if (Application) Application->Dispatch([this] { Click(); });
        else Click();
    });
}

std::string TButton::Caption() const { return fromQString(button_->text()); }
void TButton::SetCaption(const std::string& caption) { button_->setText(toQString(caption)); }

// Called directly, a failure in the handler reaches the caller; a user's click comes through
// Dispatch, which shows it instead.
void TButton::Click() {
    if (OnClick) OnClick(this);
}

TEdit::TEdit(TWinControl* parent)
    : TWinControl(parent, new QLineEdit(ParentWidgetFor(parent))), edit_(static_cast<QLineEdit*>(Widget())) {
    edit_->setFocusPolicy(Qt::StrongFocus);
}

std::string TEdit::Text() const { return fromQString(edit_->text()); }
void TEdit::SetText(const std::string& text) { edit_->setText(toQString(text)); }

TLabel::TLabel(TWinControl* parent)
    : TControl(parent, new QLabel(ParentWidgetFor(parent))), label_(static_cast<QLabel*>(Widget())) {
    label_->setTextFormat(Qt::PlainText);
    label_->setFocusPolicy(Qt::NoFocus);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setContentsMargins(0, 0, 0, 0);
    label_->setMargin(0);
    label_->setIndent(0);
}

std::string TLabel::Caption() const { return fromQString(label_->text()); }

void TLabel::SetCaption(const std::string& caption) {
    label_->setText(toQString(caption));
    autoSize();
}

void TLabel::FontChanged() {
    // The base class goes first because autoSize measures the font the label has at that moment.
    TControl::FontChanged();
    autoSize();
}

// Fits the label to its text on a single line and keeps its position. An empty caption gives width
// 0 but still the height of one line.
void TLabel::autoSize() {
    const QFontMetrics metrics(label_->font());
    const QSize size(metrics.horizontalAdvance(label_->text()), metrics.height());
    label_->setGeometry(label_->x(), label_->y(), size.width(), size.height());
}

TMemo::TMemo(TWinControl* parent)
    : TWinControl(parent, new QPlainTextEdit(ParentWidgetFor(parent))),
      memo_(static_cast<QPlainTextEdit*>(Widget())) {
    memo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo_->setReadOnly(false);
    // Tab moves on to the next control instead of being typed into the text.
    memo_->setTabChangesFocus(true);
    memo_->setFocusPolicy(Qt::StrongFocus);
}

// Each block is a line as entered, so wrapping on screen does not split it. An empty document
// still has one block, so the result is then one empty string.
std::vector<std::string> TMemo::Lines() const {
    std::vector<std::string> lines;
    for (QTextBlock block = memo_->document()->begin(); block.isValid(); block = block.next())
        lines.push_back(fromQString(block.text()));
    return lines;
}

void TMemo::SetLines(const std::vector<std::string>& lines) {
    QStringList text;
    for (const std::string& line : lines) text << toQString(line);
    // Joining puts breaks only between lines: "a" and "b" become "a\nb". A line that itself
    // contains a break comes back from Lines() as two.
    memo_->setPlainText(text.join(QLatin1Char('\n')));
}

std::string TMemo::Text() const { return fromQString(memo_->toPlainText()); }
