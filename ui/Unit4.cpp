/*
 * Holds the introduction text and the window that shows it. The constructor loads the text into a
 * memo once, so closing and reopening the window does not load it again. The main window opens it
 * from its menu, and the same menu handler enables INITIALIZE.
 */
#include "ui/Unit4.h"

#include "ui/WindowParts.h"

TForm4* Form4 = nullptr;

const std::vector<std::string>& ReadMeText() {
    // Built on the first call and kept until the program ends, so the reference returned below
    // stays valid for callers. Each string is one line of the memo, and the leading spaces are
    // part of the layout.
    static const std::vector<std::string> lines = {
        "*************************************************",
        "*    READ ME BEFORE YOU START     *",
        "*************************************************",
        "   *    ISING: Monte Carlo simulation of the 2D Ising model    *",
        "   *                                                           *",
        "   *        Project: Ising model desktop program (Qt 6)        *",
        "   *                                                           *",
        "   *                            2026                           *",
        "*************************************************",
        "",
        "1)    OVERVIEW",
        "      ---------------------",
        "       This Program is Monte Carlo simulation for Ising model. Give us a picture of ",
        "       effects of temperature(T) and external magnetic field(H) on magnetization,",
        "       heat capacity, suscipibility.",
        "2)    INPUT",
        "      ------------",
        "       From Input edit box , you  can change temperature, external magnetic",
        "       field and number of Monte Carlo step. Also you can change number of ",
        "       spin up to 100.",
        "3)   OUTPUT",
        "     ---------------",
        "       Output quantities include:  a)  Mean Energy",
        "                                                 b)  Heat Capacity",
        "                                                 c)  Mean Magnetization",
        "                                                 d)  Susceptibility",
        "      Click \" Change T\" button:   you can see :",
        "                                                 a)  Chage of Susceptibility versus T",
        "                                                 b)  Chage of Magnetization versus T",
        "                                                 c)  Chage of Heat Capacity versus T",
        "     Click\"  Change H\" button,   you can see:",
        "                                                 Change of magnetization versus H",
        "",
        "",
        "Notice:     Before you start, you have to go \"Read me\" first.",
        "",
        "",
        "      ",
    };
    return lines;
}

TForm4::TForm4() {
    SetCaption("Form4");
    SetBounds(221, 13, 457, 681);

    Button1 = MakeButton(this, 8, 608, 81, 33, "OK", 0);
    Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };

    Panel1 = new TPanel(this);
    Panel1->SetBounds(8, 8, 433, 593);
    // The memo created below fills the panel, so this caption lies behind it.
    Panel1->SetCaption("Panel1");
    Panel1->SetBevelOuter(TBevelCut::bvRaised);
    Panel1->SetBevelWidth(4);
    Panel1->SetTabOrder(1);

    // Created on the panel rather than the form, so that the client alignment fills the panel's
    // inside and leaves the OK button below it free.
    Memo1 = new TMemo(Panel1);
    Memo1->SetAlign(TAlign::alClient);
    Memo1->SetTabOrder(0);
    // The text arrives by const reference, so what the user types into the memo cannot alter the
    // stored lines.
    Memo1->SetLines(ReadMeText());
}

// The form object outlives this call, which lets the menu handler show the same window again
// through Form4.
void TForm4::Button1Click(TObject*) { Close(); }
