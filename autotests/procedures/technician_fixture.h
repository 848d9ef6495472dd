// Runs the program in-process on the headless driver and the virtual card,
// in a folder of its own (the recording's name is relative): the application
// on the panel's thread, the test as the technician in front of it.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/framework.h"
#include "device/kernel.h"
#include "device/wave.h"
#include "kernel/threads.h"
#include "panel/TestPanelDlg.h"
#include "res/resource.h"
#include "testing/framework_control.h"
#include "testing/kernel_control.h"
#include "testing/wave_control.h"
#include "testing/window_control.h"
#include "file_bytes.h"

namespace technician_test {

using tp::testing::Utf16;
using tp::testing::Utf8;
using Box = tp::testing::HeadlessPanel::Box;

// Polls `done` until it holds; false after a generous wall-time guard.
template <class Pred>
bool Eventually(Pred done, unsigned limitMs = tp::testing::HeadlessPanel::kWaitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

using tp::testing::Le16;
using tp::testing::Le32;

// The format record of a recording as the writer stores it (an 18-byte
// "fmt " chunk at offset 12).
inline WAVEFORMATEX StoredFormat(const std::string& file) {
    WAVEFORMATEX f = {};
    if (file.size() < 38) return f;
    f.wFormatTag = Le16(file, 20);
    f.nChannels = Le16(file, 22);
    f.nSamplesPerSec = Le32(file, 24);
    f.nAvgBytesPerSec = Le32(file, 28);
    f.nBlockAlign = Le16(file, 32);
    f.wBitsPerSample = Le16(file, 34);
    f.cbSize = Le16(file, 36);
    return f;
}

inline bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels &&
           a.nSamplesPerSec == b.nSamplesPerSec && a.nAvgBytesPerSec == b.nAvgBytesPerSec &&
           a.nBlockAlign == b.nBlockAlign && a.wBitsPerSample == b.wBitsPerSample && a.cbSize == b.cbSize;
}

inline std::string Describe(const WAVEFORMATEX& f) {
    return "tag " + std::to_string(f.wFormatTag) + " ch " + std::to_string(f.nChannels) + " rate " +
           std::to_string(f.nSamplesPerSec) + " avg " + std::to_string(f.nAvgBytesPerSec) + " align " +
           std::to_string(f.nBlockAlign) + " bits " + std::to_string(f.wBitsPerSample) + " cb " +
           std::to_string(f.cbSize);
}

// The built-in sound as the program's resources hold it.
inline std::string TestSoundImage() {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_TESTSOUND), u"WAVE");
    if (found == nullptr) return {};
    const auto* data = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
    return std::string(data, SizeofResource(nullptr, found));
}

// A run whose verdict comes from the answer alone: the card refuses `fault`
// (a call's name, or null for none), the question is answered `answer`.
struct AnsweredRun {
    const char* what;
    const char* fault;
    int answer;
    const char* verdict;
};

class TechnicianTest : public ::testing::Test {
protected:
    void SetUp() override {
        tp::testing::ResetKernelControls();
        tp::testing::ResetFrameworkControls();
        tp::testing::SetClockSpeed(50);
        char pattern[] = "/tmp/technician-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        char here[4096];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        home_ = here;
        ASSERT_EQ(::chdir(folder_.c_str()), 0);
    }

    void TearDown() override {
        if (app_.joinable()) {
            if (panel_->IsOpen()) panel_->Close(IDCANCEL);
            app_.join();
        }
        // Workers of a run outlive the panel: let them end, answering what
        // they ask, before the next test.
        tp::testing::SetClockSpeed(50);
        EXPECT_TRUE(Eventually([&] {
            for (const Box& box : panel_->OpenBoxes()) panel_->AnswerBox(box.boxId, IsYesNo(box) ? IDNO : IDOK);
            return tp::kernel::RunningThreadCount() == 0;
        }));
        panel_.reset();
        tp::testing::ResetKernelControls();
        tp::testing::ResetFrameworkControls();
        EXPECT_EQ(::chdir(home_.c_str()), 0);
        std::string command = "rm -rf '" + folder_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // A fresh driver for the next run in one test. The old one goes first:
    // its destructor takes the front-end out.
    void NewPanel() {
        panel_.reset();
        panel_ = std::make_unique<tp::testing::HeadlessPanel>();
    }

    static bool IsYesNo(const Box& box) { return (box.type & 0xF) == MB_YESNO; }

    // Starts the program with a virtual card of this shape and waits for
    // the panel; the debug trail is captured from here on.
    void OpenPanel(const tp::testing::VirtualCardConfig& card = {}) {
        ASSERT_TRUE(tp::testing::UseVirtualCard(card));
        debug_ = std::make_unique<tp::testing::DebugCapture>();
        app_ = std::thread([this] { exitCode_ = tp::framework::RunApplication(); });
        ASSERT_TRUE(panel_->WaitOpened());
        ASSERT_TRUE(panel_->WaitIdle());
    }

    // A fresh panel on a card that refuses `run.fault` (nothing when null):
    // `button` pressed, its question answered with `run.answer`, until the
    // result line reads `run.verdict`.
    void AnswerRun(int button, const AnsweredRun& run) {
        NewPanel();
        tp::testing::VirtualCardConfig card;
        if (run.fault != nullptr) card.faults.push_back({run.fault, MMSYSERR_ALLOCATED});
        ASSERT_NO_FATAL_FAILURE(OpenPanel(card));
        ASSERT_TRUE(panel_->Click(button));
        ASSERT_TRUE(panel_->Answer(run.answer));
        ASSERT_TRUE(panel_->WaitText(IDC_RESULT, Utf16(run.verdict)));
    }

    // Closes the panel with OK and waits until the program has ended.
    void ClosePanel() {
        ASSERT_TRUE(panel_->Close(IDOK));
        ASSERT_TRUE(panel_->WaitClosed());
        app_.join();
    }

    CTestPanelDlg* Dialog() {
        return dynamic_cast<CTestPanelDlg*>(CWnd::FromHandle(panel_->Dialog()));
    }

    // Types the four recording choices (rate, bits, mode, duration).
    void Choose(const std::u16string& rate, const std::u16string& bits, const std::u16string& mode,
                const std::u16string& durationMs) {
        ASSERT_TRUE(panel_->Type(IDC_SAMPLE_RATE, rate));
        ASSERT_TRUE(panel_->Type(IDC_SAMPLE_BITS, bits));
        ASSERT_TRUE(panel_->Type(IDC_MODE, mode));
        ASSERT_TRUE(panel_->Type(IDC_REC_DURATION, durationMs));
        ASSERT_TRUE(panel_->WaitIdle());
    }

    // Sets the result line as an earlier test would have left it.
    void LeaveResult(const std::u16string& text) {
        SetWindowTextW(GetDlgItem(panel_->Dialog(), IDC_RESULT), text.c_str());
    }

    std::vector<std::string> ResultHistory() const {
        std::vector<std::string> texts;
        for (const std::u16string& t : panel_->History(IDC_RESULT)) texts.push_back(Utf8(t));
        return texts;
    }

    // Until the run's workers have ended.
    bool WorkersEnd() {
        return Eventually([] { return tp::kernel::RunningThreadCount() == 0; });
    }

    std::string Trail() const { return debug_ ? debug_->Text() : std::string(); }
    std::string Recording() const { return tp::testing::ReadFileBytes(folder_ + "/wavrec.wav"); }
    void PutRecording(const std::string& bytes) const {
        std::ofstream(folder_ + "/wavrec.wav", std::ios::binary) << bytes;
    }

    std::unique_ptr<tp::testing::HeadlessPanel> panel_ = std::make_unique<tp::testing::HeadlessPanel>();
    std::unique_ptr<tp::testing::DebugCapture> debug_;
    std::thread app_;
    int exitCode_ = -1;
    std::string folder_;
    std::string home_;
};

}  // namespace technician_test
