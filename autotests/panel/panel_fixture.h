// Runs the program in-process on the headless driver and the virtual card:
// the application on a thread of its own (the panel's thread), the test as
// the person in front of it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "device/framework.h"
#include "panel/TestPanelDlg.h"
#include "res/resource.h"
#include "testing/framework_control.h"
#include "testing/kernel_control.h"
#include "testing/wave_control.h"
#include "testing/window_control.h"
#include "window/frontend.h"

namespace panel_test {

using tp::testing::Utf16;
using tp::testing::Utf8;

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        tp::testing::ResetKernelControls();
        tp::testing::ResetFrameworkControls();
        tp::testing::SetClockSpeed(50);
    }

    void TearDown() override {
        if (app_.joinable()) {
            if (panel_->IsOpen()) panel_->Close(IDCANCEL);
            for (const auto& box : panel_->OpenBoxes()) panel_->AnswerBox(box.boxId, IDOK);
            app_.join();
        }
        panel_.reset();
        tp::window::SetScreen(640, 480, RECT{0, 0, 640, 454});
        tp::testing::ResetKernelControls();
        tp::testing::ResetFrameworkControls();
    }

    // A fresh driver for the next run in one test. The old one goes first:
    // its destructor takes the front-end out.
    void NewPanel() {
        panel_.reset();
        panel_ = std::make_unique<tp::testing::HeadlessPanel>();
    }

    // Starts the program with a virtual card of this shape; the debug trail is
    // captured from here on.
    void StartProgram(const tp::testing::VirtualCardConfig& card = {}) {
        tp::testing::UseVirtualCard(card);
        debug_ = std::make_unique<tp::testing::DebugCapture>();
        app_ = std::thread([this] { exitCode_ = tp::framework::RunApplication(); });
    }

    // Starts the program and waits for the panel.
    void OpenPanel(const tp::testing::VirtualCardConfig& card = {}) {
        StartProgram(card);
        ASSERT_TRUE(panel_->WaitOpened());
        ASSERT_TRUE(panel_->WaitIdle());
    }

    // The running panel object (its operations are called as the tests do).
    CTestPanelDlg* Dialog() {
        return dynamic_cast<CTestPanelDlg*>(CWnd::FromHandle(panel_->Dialog()));
    }

    // Waits for the program to end; its exit code.
    int WaitEnd() {
        EXPECT_TRUE(panel_->WaitClosed());
        app_.join();
        return exitCode_;
    }

    std::string Trail() const { return debug_ ? debug_->Text() : std::string(); }

    std::unique_ptr<tp::testing::HeadlessPanel> panel_ = std::make_unique<tp::testing::HeadlessPanel>();
    std::unique_ptr<tp::testing::DebugCapture> debug_;
    std::thread app_;
    int exitCode_ = -1;
};

}  // namespace panel_test
