/*
 * Implements top-level windows and the application object that owns them, runs the message loop
 * and shows failures. A form drives a FormWindow, which stacks an optional menu bar above the
 * client widget, and both closing by the user and Close end up in handleCloseRequest. User actions
 * and timer ticks enter through Dispatch and DispatchTick, which share a depth counter so that
 * ticks do not interrupt handlers. The TApplication constructor sets the global Application, which
 * other code tests for null before use.
 */
#include "platform/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QMenuBar>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>
#include <cctype>

#include "platform/Menus.h"
#include "platform/QtBridge.h"

TApplication* Application = nullptr;

// The top-level widget of a form: an optional menu bar across the top and the
// client widget, where the controls sit, below it.
class FormWindow : public QWidget {
public:
    explicit FormWindow(TForm* form) : form_(form), client_(new QWidget(this)) {
        // The TForm destructor deletes the window, so Qt must not delete it on closing as well.
        setAttribute(Qt::WA_DeleteOnClose, false);
        client_->setAutoFillBackground(true);
    }

    QWidget* client() const { return client_; }
    void ensureCreated() { create(); }
    void setMenuBar(QMenuBar* bar) {
        bar_ = bar;
        layoutChildren();
    }
    int menuHeight() const { return bar_ ? bar_->sizeHint().height() : 0; }
    // The client widget gets what the menu bar leaves: a 300 by 200 window with a bar 22 high
    // gives a client of 300 by 178 at y 22. A window lower than its bar gives height 0.
    void layoutChildren() {
        const int top = menuHeight();
        if (bar_) bar_->setGeometry(0, 0, width(), top);
        client_->setGeometry(0, top, width(), std::max(0, height() - top));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        layoutChildren();
    }
    void closeEvent(QCloseEvent* event) override {
        // Closing never destroys a form: it hides it, or ends the application.
        form_->handleCloseRequest();
        event->accept();
    }

private:
    TForm* form_;
    QWidget* client_;
    QMenuBar* bar_ = nullptr;
};

namespace {
// Runs while TForm is still being initialised, so FormWindow may store the form pointer but not
// use the form yet.
FormWindow* makeWindow(TForm* form) { return new FormWindow(form); }
}  // namespace

TForm::TForm() : TWinControl(nullptr, makeWindow(this)), window_(static_cast<FormWindow*>(Widget())) {
    window_->hide();
    SetColor(clBtnFace);
    FontChanged();
}

TForm::~TForm() {
    // Deleting the window deletes every widget of the form; the controls then
    // go without touching them.
    delete window_;
    DestroyComponents();
}

std::string TForm::Caption() const { return fromQString(window_->windowTitle()); }
void TForm::SetCaption(const std::string& caption) { window_->setWindowTitle(toQString(caption)); }

void TForm::SetColor(TColor color) {
    color_ = color;
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, toQColor(color));
    window_->setPalette(palette);
    // The client widget fills its own background, so it needs the palette too.
    window_->client()->setPalette(palette);
}

QWidget* TForm::ClientWidget() const { return window_->client(); }

TRect TForm::ClientRect() const {
    return TRect{0, 0, window_->client()->width(), window_->client()->height()};
}

void TForm::SetBounds(int left, int top, int width, int height) {
    outerLeft_ = left;
    outerTop_ = top;
    outerWidth_ = width;
    outerHeight_ = height;
    applyOuterGeometry();
}

int TForm::OuterLeft() const { return window_->frameGeometry().x(); }
int TForm::OuterTop() const { return window_->frameGeometry().y(); }
int TForm::OuterWidth() const { return window_->frameGeometry().width(); }
int TForm::OuterHeight() const { return window_->frameGeometry().height(); }

// Without a window manager (offscreen, a bare X server) there is no frame and
// the outer size is the window's own size.
void TForm::applyOuterGeometry() {
    // The frame size is the difference between the two rectangles. With a frame of 316 by 239
    // around an inner 300 by 200, a requested outer size of 400 by 300 resizes the window to 384
    // by 261.
    const QRect frame = window_->frameGeometry(), inner = window_->geometry();
    const int frameWidth = frame.width() - inner.width(), frameHeight = frame.height() - inner.height();
    window_->move(outerLeft_, outerTop_);
    window_->resize(std::max(1, outerWidth_ - frameWidth), std::max(1, outerHeight_ - frameHeight));
    // Qt delays resize events for a hidden window, so the children are laid out directly, before
    // Realign uses the client size.
    window_->layoutChildren();
    Realign();
}

void TForm::updateTabOrder() {
    std::vector<QWidget*> chain;
    CollectTabChain(chain);
    // Links neighbours in pairs: a, b, c gives (a, b) and (b, c). A chain of none or one needs no
    // links.
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TForm::Show() {
    if (!shownOnce_) {
        shownOnce_ = true;
        updateTabOrder();
        // With a native window the frame, where the platform knows it, is
        // taken into account from the start.
        window_->ensureCreated();
        applyOuterGeometry();
        window_->show();
        // A window manager adds its frame only once the window is mapped; fit
        // the outer size again then, unless the user has resized meanwhile.
        const QSize placed = window_->size();
        // With window_ as context, the call is dropped when the form deletes its window, so the
        // captured form pointer is not used after that.
        QTimer::singleShot(200, window_, [this, placed] {
            if (window_->size() == placed) applyOuterGeometry();
        });
    } else {
        window_->show();
    }
    if (window_->isMinimized()) window_->showNormal();
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        window_->raise();
        window_->activateWindow();
    }
}

void TForm::Hide() { window_->hide(); }

void TForm::Close() { handleCloseRequest(); }

// The main form is not hidden here; it only asks the application to end. Other forms are hidden
// and can be shown again.
void TForm::handleCloseRequest() {
    if (Application && Application->MainForm() == this) {
        Application->Terminate();
        return;
    }
    window_->hide();
}

void TForm::attachMenu(TMainMenu* menu, QMenuBar* bar) {
    menu_ = menu;
    bar->setParent(window_);
    // Keeps the bar inside the window even on platforms with a global menu bar, since menuHeight
    // reserves room for it.
    bar->setNativeMenuBar(false);
    window_->setMenuBar(bar);
    Realign();
}

// ---------------------------------------------------------------------------

TApplication::TApplication(std::string_view programPath) : title_(TitleFromPath(programPath)) {
    Application = this;
    // Hiding the last visible form must not end the loop; that is left to Terminate.
    QApplication::setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication() {
    DestroyForms();
    if (Application == this) Application = nullptr;
}

void TApplication::adoptForm(std::unique_ptr<TForm> form, std::function<void()> clearVariable) {
    if (!mainForm_) mainForm_ = form.get();
    forms_.push_back(OwnedForm{std::move(form), std::move(clearVariable)});
}

std::vector<TForm*> TApplication::Forms() const {
    std::vector<TForm*> forms;
    for (const OwnedForm& owned : forms_) forms.push_back(owned.form.get());
    return forms;
}

// Each entry leaves forms_ before its form is destroyed, so a form's destructor no longer finds
// itself in Forms() or MainForm(). The caller's variable is cleared only after the destructor has
// finished.
void TApplication::DestroyForms() {
    while (!forms_.empty()) {
        OwnedForm last = std::move(forms_.back());
        forms_.pop_back();
        if (last.form.get() == mainForm_) mainForm_ = nullptr;
        last.form.reset();
        last.clearVariable();
    }
}

int TApplication::Run() {
    // Calling exit() before exec() has no effect in Qt, so an earlier Terminate is caught here.
    if (terminated_) return 0;
    running_ = true;
    const int code = QApplication::exec();
    running_ = false;
    return code;
}

void TApplication::Terminate() {
    terminated_ = true;
    // exit() only marks the loop for ending; the handler under way finishes.
    if (running_) QApplication::exit(0);
}

void TApplication::Dispatch(const std::function<void()>& handler) {
    if (!handler) return;
    ++depth_;
    try {
        handler();
    } catch (const std::exception& failure) {
        // Runs before depth_ is lowered, so the application still counts as inside a handler while
        // the failure is shown.
        ShowException(failure);
    }
    --depth_;
}

void TApplication::DispatchTick(const std::function<void()>& handler) {
    if (terminated_ || depth_ > 0 || failureShowing_) return;
    Dispatch(handler);
}

void TApplication::ShowException(const std::exception& failure) {
    const std::string message = MessageWithPeriod(failure.what());
    // The box runs its own event loop, in which timers still fire; this flag lets DispatchTick
    // drop those ticks.
    failureShowing_ = true;
    if (failureHandler_) {
        failureHandler_(message, title_);
    } else {
        QMessageBox box(QMessageBox::Critical, toQString(title_), toQString(message), QMessageBox::Ok);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    }
    failureShowing_ = false;
}

// For example, "/opt/MyGame.v2.bin" becomes "Mygame". Without a slash the whole text is the name,
// and a name that starts with a dot gives an empty title.
std::string TApplication::TitleFromPath(std::string_view programPath) {
    const auto slash = programPath.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? programPath : programPath.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    std::string title(name);
    for (std::size_t i = 1; i < title.size(); ++i)
        title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
    return title;
}

// "Disk full" gains a period, and so does "Sure?", as '?' sorts above '.'; "Done!" stays as it is.
// The unsigned comparison makes bytes of 128 and up, as in UTF-8 text, count as above the period.
std::string TApplication::MessageWithPeriod(std::string message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        message += '.';
    return message;
}

TBusyCursor::TBusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

TBusyCursor::~TBusyCursor() { QApplication::restoreOverrideCursor(); }

void InitializeWidgetLook() {
    // The style is set before its standard palette is read below. If Fusion is not available, the
    // current style stays.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Window, toQColor(clBtnFace));
    palette.setColor(QPalette::Button, toQColor(clBtnFace));
    QApplication::setPalette(palette);
    QFont font(familyFor("MS Sans Serif"));
    font.setPixelSize(12);
    QApplication::setFont(font);
}
