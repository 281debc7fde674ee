#pragma once
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Controls.h"

class QMenuBar;
class FormWindow;
class TMainMenu;

// A top-level window. Created hidden; Show makes it visible and brings it to
// the front; closing hides it, except for the application's main form, whose
// closing ends the application.
class TForm : public TWinControl {
public:
    TForm();
    ~TForm() override;

    std::string Caption() const;
    void SetCaption(const std::string& caption);
    TColor Color() const { return color_; }
    void SetColor(TColor color);

    // Left and Top place the window's outer corner; Width and Height are the
    // outer size, frame included.
    void SetBounds(int left, int top, int width, int height) override;
    int OuterLeft() const;
    int OuterTop() const;
    int OuterWidth() const;
    int OuterHeight() const;

    void Show();
    void Hide();
    void Close();

    QWidget* ClientWidget() const override;
    TRect ClientRect() const override;

    TMainMenu* Menu() const { return menu_; }

private:
    void applyOuterGeometry();
    void updateTabOrder();
    void attachMenu(TMainMenu* menu, QMenuBar* bar);
    void handleCloseRequest();

    FormWindow* window_;
    TMainMenu* menu_ = nullptr;
    TColor color_ = clBtnFace;
    int outerLeft_ = 0, outerTop_ = 0, outerWidth_ = 0, outerHeight_ = 0;
    bool shownOnce_ = false;
    friend class FormWindow;
    friend class TMainMenu;
};

// The application: its title, its forms, the message loop and the display of
// failures. Exactly one exists while the program runs (the global Application).
class TApplication {
public:
    // The title comes from the program file's name (see TitleFromPath).
    explicit TApplication(std::string_view programPath);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    const std::string& Title() const { return title_; }

    // Creates a form, hidden, and stores it in the given variable, which is
    // set back to null when the application destroys the form. The first form
    // created is the main form.
    template <class F>
    void CreateForm(F*& variable) {
        auto form = std::make_unique<F>();
        variable = form.get();
        adoptForm(std::move(form), [&variable] { variable = nullptr; });
    }
    TForm* MainForm() const { return mainForm_; }
    // The forms in the order they were created.
    std::vector<TForm*> Forms() const;

    // Runs the message loop until Terminate; returns at once when already terminated.
    int Run();
    // Ends the message loop once the handler under way has returned.
    void Terminate();
    bool Terminated() const { return terminated_; }

    // Runs a click or menu handler; a failure it throws goes to the failure display.
    void Dispatch(const std::function<void()>& handler);
    // Runs a timer tick the same way. A tick that falls due while a handler
    // runs or a failure is shown, or after Terminate, is dropped.
    void DispatchTick(const std::function<void()>& handler);
    bool HandlerRunning() const { return depth_ > 0; }

    // The failure display: a modal box with the message (and a closing
    // period), the title as caption, a stop icon and an OK button. A failure
    // handler, when set, is called with message and caption instead.
    using FailureHandler = std::function<void(const std::string& message, const std::string& caption)>;
    void SetFailureHandler(FailureHandler handler) { failureHandler_ = std::move(handler); }
    void ShowException(const std::exception& failure);
    bool FailureShowing() const { return failureShowing_; }

    // Destroys all forms (newest first) and clears their variables.
    void DestroyForms();

    // Program path to title: the file name without its folder, cut at the
    // first dot, every character after the first in lower case.
    static std::string TitleFromPath(std::string_view programPath);
    // The message as shown: a period is added unless the text is empty or
    // ends in "." or a character that sorts below it.
    static std::string MessageWithPeriod(std::string message);

private:
    struct OwnedForm {
        std::unique_ptr<TForm> form;
        std::function<void()> clearVariable;
    };
    void adoptForm(std::unique_ptr<TForm> form, std::function<void()> clearVariable);

    std::string title_;
    std::vector<OwnedForm> forms_;
    TForm* mainForm_ = nullptr;
    FailureHandler failureHandler_;
    int depth_ = 0;
    bool terminated_ = false;
    bool running_ = false;
    bool failureShowing_ = false;
};

extern TApplication* Application;

// Shows the busy pointer over every window of the application for as long as
// it lives, and puts back the pointer before it when it goes, also when the
// work it covers ends in a failure. Guards may nest.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Sets the widget style, palette and default font the windows are laid out
// for. Called once after the QApplication exists.
void InitializeWidgetLook();
