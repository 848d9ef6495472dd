// The suite's fixture: a headless driver and the test dialog running on its
// own thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "test_dialog.h"
#include "testing/window_control.h"

namespace window_test {

class DialogTest : public ::testing::Test {
protected:
    HWND Open(Script script = {}) {
        run_ = std::make_unique<DialogRun>(std::move(script));
        EXPECT_TRUE(panel_.WaitOpened());
        return panel_.Dialog();
    }
    HWND Item(int id) const { return GetDlgItem(panel_.Dialog(), id); }
    void TearDown() override {
        if (!run_) return;
        if (panel_.IsOpen()) panel_.Close(IDCANCEL);
        run_->Join();
    }

    tp::testing::HeadlessPanel panel_;
    std::unique_ptr<DialogRun> run_;
};

}  // namespace window_test
