#pragma once
// The program's four windows as start-up makes them, with a failure display
// that records what it would show.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"

struct ShownFailure {
    std::string message;
    std::string caption;
};

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        State = ising::SimulationState{};
        app = std::make_unique<TApplication>("/usr/local/bin/Ising");
        app->SetFailureHandler([this](const std::string& message, const std::string& caption) {
            failures.push_back({message, caption});
        });
        CreateWindows(*app);
        Form1->Show();
    }
    void TearDown() override { app.reset(); }

    // What the user does: mouse clicks and menu choices go through the
    // application's dispatch, so failures reach the display.
    static void userClick(TButton* button) { QTest::mouseClick(button->Widget(), Qt::LeftButton); }
    static void chooseIntroduction() { Form1->INTRODUCTION1->Action()->trigger(); }
    void initializeWith(const std::string& size, const std::string& sweeps = "1000") {
        Form1->Edit1->SetText(size);
        Form1->Edit3->SetText(sweeps);
        Form1->Button2->Click();
    }
    static std::vector<std::string> outputs() {
        return {Form1->Edit5->Text(), Form1->Edit6->Text(), Form1->Edit7->Text(), Form1->Edit8->Text(),
                Form1->Edit9->Text()};
    }
    static const std::vector<std::string>& initialOutputs() {
        static const std::vector<std::string> texts{"Edit5", "Edit6", "Edit7", "Edit8", "Edit9"};
        return texts;
    }

    std::unique_ptr<TApplication> app;
    std::vector<ShownFailure> failures;
};
