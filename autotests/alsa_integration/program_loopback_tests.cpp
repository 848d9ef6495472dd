// The program's own procedures on the ALSA driver and real sound: the panel
// runs in-process on the headless front-end, ALSA's "default" is the private
// PulseAudio of pulse-start.sh, and its null sink's monitor is the microphone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "device/framework.h"
#include "device/window.h"
#include "frozen_server.h"
#include "loopback.h"
#include "res/resource.h"
#include "testing/alsa_control.h"
#include "testing/kernel_control.h"
#include "testing/window_control.h"
#include "wave/alsa/alsa_driver.h"
#include "file_bytes.h"

namespace {

using tp::testing::Utf16;
using tp::testing::Utf8;

class ProgramOnAlsa : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string state = tp::loopback::ServerState();
        if (state != "ready") GTEST_SKIP() << "no private sound server: " << state;
        tp::loopback::UseTestServer();
        StartPanel("default");
    }

    // The panel on the ALSA driver with `pcm` as device 0.
    void StartPanel(const std::string& pcm) {
        tp::testing::ResetKernelControls();  // real time: the sound sets the pace
        tp::wave::InstallDriver(std::make_unique<tp::wave::alsa::AlsaDriver>(pcm));

        // "wavrec.wav" is a relative name: each test records in a folder of its own.
        folder_ = std::filesystem::path(tp::loopback::ServerDir()) /
                  ("program-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);

        panel_ = std::make_unique<tp::testing::HeadlessPanel>();
        debug_ = std::make_unique<tp::testing::DebugCapture>();
        app_ = std::thread([this] { tp::framework::RunApplication(); });
        ASSERT_TRUE(panel_->WaitOpened());
        ASSERT_TRUE(panel_->WaitIdle());
    }

    void TearDown() override {
        if (app_.joinable()) {
            for (const auto& box : panel_->OpenBoxes()) panel_->AnswerBox(box.boxId, IDNO);
            panel_->WaitIdle();
            if (panel_->IsOpen()) panel_->Close(IDCANCEL);
            app_.join();
        }
        panel_.reset();
        debug_.reset();
        if (!previous_.empty()) std::filesystem::current_path(previous_);
        tp::testing::ResetKernelControls();
    }

    // Sets the four recording choices as a technician types them.
    void Choose(const char* rate, const char* bits, const char* mode, const char* ms) {
        ASSERT_TRUE(panel_->Type(IDC_SAMPLE_RATE, Utf16(rate)));
        ASSERT_TRUE(panel_->Type(IDC_SAMPLE_BITS, Utf16(bits)));
        ASSERT_TRUE(panel_->Type(IDC_MODE, Utf16(mode)));
        ASSERT_TRUE(panel_->Type(IDC_REC_DURATION, Utf16(ms)));
    }

    std::vector<BYTE> Recording() const {
        return tp::testing::ReadFileBytes<std::vector<BYTE>>(folder_ / "wavrec.wav");
    }

    std::string Trail() const { return debug_->Text(); }

    std::filesystem::path folder_;
    std::filesystem::path previous_;
    std::unique_ptr<tp::testing::HeadlessPanel> panel_;
    std::unique_ptr<tp::testing::DebugCapture> debug_;
    std::thread app_;
};

TEST_F(ProgramOnAlsa, CapabilityReportNamesTheServerAndEveryFormat) {
    const std::string report = Utf8(panel_->Text(IDC_REPORT));
    std::printf("report:\n%s\n", report.c_str());
    tp::wave::alsa::AlsaDriver probe("default");
    const auto devices = probe.Devices(tp::wave::Direction::Output);
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(report.rfind("Product: " + Utf8(devices[0].name) + "\r\n", 0), 0u) << report;
    EXPECT_NE(report.find("Supported audio formats:\r\n"), std::string::npos);
    EXPECT_NE(report.find("11.025 kHz, Mono,   8-bit\r\n"), std::string::npos);
    EXPECT_NE(report.find("44.100 kHz, Stereo, 16-bit\r\n"), std::string::npos);
}

TEST_F(ProgramOnAlsa, SpeakerTestPlaysTheSoundToItsEnd) {
    ASSERT_TRUE(panel_->Click(IDC_SPEAKER));
    ASSERT_TRUE(panel_->WaitIdle());
    EXPECT_EQ(Utf8(panel_->Text(IDC_RESULT)), "Passed: Speaker Test");
    EXPECT_TRUE(panel_->AllBoxes().empty());
    EXPECT_NE(Trail().find("Check Audio Driver: WaveInDev="), std::string::npos);
}

TEST_F(ProgramOnAlsa, MicrophoneRunOfOneSecondWritesTheWholeFile) {
    Choose("44100", "16", "Stereo", "1000");
    ASSERT_TRUE(panel_->Click(IDC_MICROPHONE));
    const auto box = panel_->WaitBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(Utf8(box->text), "Did you hear sound?");
    ASSERT_TRUE(panel_->Answer(IDYES));
    ASSERT_TRUE(panel_->WaitIdle());
    EXPECT_EQ(Utf8(panel_->Text(IDC_RESULT)), "Passed: Microphone Test");
    EXPECT_EQ(Recording().size(), 176446u) << Trail();
    EXPECT_NE(Trail().find("Capture completed. Writing wavrec.wav\r\n"), std::string::npos) << Trail();
    EXPECT_EQ(Trail().find("Timeout"), std::string::npos) << Trail();
}

TEST_F(ProgramOnAlsa, FullDuplexRecordingHoldsTheTestSound) {
    Choose("44100", "16", "Stereo", "3000");
    ASSERT_TRUE(panel_->Click(IDC_FULL_DUPLEX));
    const auto box = panel_->WaitBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(Utf8(box->text), "Full Duplex Test\r\nDid you hear two sounds?\r\n");
    ASSERT_TRUE(panel_->Answer(IDYES));
    ASSERT_TRUE(panel_->WaitText(IDC_RESULT, u"PASSED: Full Duplex Test"));

    const std::vector<BYTE> file = Recording();
    ASSERT_EQ(file.size(), 46u + 3u * 176400u) << Trail();
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_TESTSOUND), u"WAVE");
    ASSERT_NE(found, nullptr);
    const auto* image = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
    ASSERT_NE(image, nullptr);
    const DWORD imageSize = SizeofResource(nullptr, found);
    ASSERT_GT(imageSize, 44u);
    // The sound's samples follow its 44-byte header; the recording's follow 46.
    const auto reference = tp::loopback::FromPcm(image + 44, imageSize - 44, 2, 16, 0);
    const auto recorded = tp::loopback::FromPcm(file.data() + 46, file.size() - 46, 2, 16, 0);
    const auto match = tp::loopback::FindInRecording(recorded, reference);
    // The play thread sleeps 100 ms after the start event; the rest of the lag
    // is the way out through the driver and the server and back in, less
    // whatever the recording itself took to start.
    const double lagMs = 1000.0 * static_cast<double>(match.lag) / 44100;
    std::printf("test sound found %.1f ms into the recording: measured round trip %.1f ms "
                "beyond the play thread's 100 ms; correlation %.3f, next best %.3f\n",
                lagMs, lagMs - 100, match.peak, match.nextBest);
    // The chime repeats itself, so its echoes correlate too: the peak must
    // stand well above every one of them.
    const bool found_ = match.peak > 0.5 && match.peak > 1.5 * match.nextBest;
    if (!found_) {
        const std::string path = (folder_ / "failed-full-duplex.wav").string();
        tp::loopback::SaveWave(path, file.data() + 46, file.size() - 46, 2, 44100, 16);
        ADD_FAILURE() << "the test sound is not in the recording (saved as " << path << ")";
    }
}

TEST_F(ProgramOnAlsa, RefusedFormatGivesTheOpenFailureLineAndCode) {
    Choose("44100", "12", "Stereo", "1000");
    ASSERT_TRUE(panel_->Click(IDC_MICROPHONE));
    ASSERT_TRUE(panel_->WaitIdle());
    EXPECT_EQ(Utf8(panel_->Text(IDC_RESULT)), "Failed: Microphone Test");
    EXPECT_TRUE(panel_->AllBoxes().empty()) << "nobody is asked about a failed recording";
    EXPECT_NE(Trail().find("waveInOpen failed. mr=00000020\r\nRecordWaveBuffer failed. mr=00000020\r\n"),
              std::string::npos)
        << Trail();
    EXPECT_TRUE(Recording().empty()) << "no file is written for a refused format";
}

TEST_F(ProgramOnAlsa, MutedMixerIsOnTheTrailWhileTheVerdictStaysThePlatformsAnswer) {
    ASSERT_TRUE(tp::loopback::Pactl("set-sink-mute @DEFAULT_SINK@ 1"));
    debug_->Clear();
    ASSERT_TRUE(panel_->Click(IDC_SPEAKER));
    ASSERT_TRUE(panel_->WaitIdle());
    const std::string trail = Trail();
    ASSERT_TRUE(tp::loopback::Pactl("set-sink-mute @DEFAULT_SINK@ 0"));
    EXPECT_EQ(Utf8(panel_->Text(IDC_RESULT)), "Passed: Speaker Test");
    EXPECT_NE(trail.find("Check Audio Driver: WaveInDev=1, WaveOutDev=1\r\nMixer: wave output 0 is silenced: Master off\r\n"),
              std::string::npos)
        << trail;
    EXPECT_EQ(trail.find("wave input 0 is silenced"), std::string::npos) << trail;
}

// TESTPANEL_ALSA_DEVICE=hw:0,0 held by another program: the device is there
// and refuses its open with code 4; it is not the no-device box. Once it is
// let go, the next test reads the devices again.
class BusyNamedDevice : public ProgramOnAlsa {
protected:
    void SetUp() override {
        tp::testing::HoldAlsaPcm("hw:0,0", true);
        StartPanel("hw:0,0");
    }
    void TearDown() override {
        ProgramOnAlsa::TearDown();
        tp::testing::HoldAlsaPcm("hw:0,0", false);
    }
};

TEST_F(BusyNamedDevice, SpeakerFailsWithCodeFourAndTheNextTestSeesTheDeviceAgain) {
    EXPECT_EQ(Utf8(panel_->Text(IDC_REPORT)).rfind("Product: ", 0), 0u) << "the busy device is listed";
    debug_->Clear();
    ASSERT_TRUE(panel_->Click(IDC_SPEAKER));
    ASSERT_TRUE(panel_->WaitIdle());
    EXPECT_EQ(Utf8(panel_->Text(IDC_RESULT)), "FAILED: Speaker Test");
    EXPECT_TRUE(panel_->AllBoxes().empty()) << "a busy device is no missing device";
    EXPECT_NE(Trail().find("sndPlaySoundW failed. mr=00000004\r\n"), std::string::npos) << Trail();

    Choose("44100", "16", "Stereo", "1000");
    ASSERT_TRUE(panel_->Click(IDC_MICROPHONE));
    ASSERT_TRUE(panel_->WaitIdle());
    EXPECT_EQ(Utf8(panel_->Text(IDC_RESULT)), "Failed: Microphone Test");
    EXPECT_NE(Trail().find("waveInOpen failed. mr=00000004\r\n"), std::string::npos) << Trail();

    // Let go: on a machine without that card it is gone now, and says so.
    tp::testing::HoldAlsaPcm("hw:0,0", false);
    if (tp::wave::alsa::DescribePcm("hw:0,0", false)) GTEST_SKIP() << "this machine has hw:0,0";
    ASSERT_TRUE(panel_->Click(IDC_SPEAKER));
    const auto box = panel_->WaitBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(Utf8(box->text), "totalWaveInDev = 0\r\nLoad Other Image which Support Audio Driver\r\nTest Exit!!!");
    ASSERT_TRUE(panel_->Answer(IDOK));
    ASSERT_TRUE(panel_->WaitText(IDC_RESULT, u"FAILED: Speaker Test"));
}

// Waits until `text` is on the trail; a limit against hangs only.
bool TrailShows(tp::testing::DebugCapture& debug, const std::string& text) {
    for (int i = 0; i < 2000; ++i) {
        if (debug.Text().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A card unplugged mid-sound fails the test at once, with the removal's code
// on the trail where the program prints it; plugged back, it passes in the
// same process.
TEST_F(ProgramOnAlsa, CardRemovedMidSoundFailsTheTestsAndPassesAgainOnceBack) {
    Choose("44100", "16", "Stereo", "10000");
    ASSERT_TRUE(panel_->Click(IDC_MICROPHONE));
    ASSERT_TRUE(TrailShows(*debug_, "Starting capture...\r\n")) << Trail();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tp::testing::RemoveOpenAlsaCards();
    // Far sooner than the recording's 10 s: no box is ever asked.
    ASSERT_TRUE(panel_->WaitText(IDC_RESULT, u"Failed: Microphone Test", 5000)) << Trail();
    EXPECT_TRUE(panel_->AllBoxes().empty());
    EXPECT_NE(Trail().find("warning: waveInClose failed. mr=00000006\r\nRecordWaveBuffer failed. mr=00000006\r\n"),
              std::string::npos)
        << Trail();
    EXPECT_EQ(Trail().find("Timeout"), std::string::npos) << Trail();
    EXPECT_TRUE(Recording().empty()) << "the cut recording is no recording";
    ASSERT_TRUE(panel_->WaitIdle());

    // The speaker's chime, unplugged once its stream is open.
    debug_->Clear();
    const auto before = tp::wave::alsa::LastGrantedStream(tp::wave::Direction::Output).opened;
    ASSERT_FALSE(before);
    ASSERT_TRUE(panel_->Click(IDC_SPEAKER));
    while (!tp::wave::alsa::LastGrantedStream(tp::wave::Direction::Output).opened) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    tp::testing::RemoveOpenAlsaCards();
    ASSERT_TRUE(panel_->WaitText(IDC_RESULT, u"FAILED: Speaker Test", 5000)) << Trail();
    ASSERT_TRUE(panel_->WaitIdle());

    // Back again: both tests pass.
    ASSERT_TRUE(panel_->Click(IDC_SPEAKER));
    ASSERT_TRUE(panel_->WaitIdle());
    EXPECT_EQ(Utf8(panel_->Text(IDC_RESULT)), "Passed: Speaker Test") << Trail();
    Choose("44100", "16", "Stereo", "1000");
    ASSERT_TRUE(panel_->Click(IDC_MICROPHONE));
    ASSERT_TRUE(panel_->Answer(IDYES));
    ASSERT_TRUE(panel_->WaitText(IDC_RESULT, u"Passed: Microphone Test"));
    EXPECT_EQ(Recording().size(), 176446u) << Trail();
}

// What a technician does on a server that sleeps between runs: the same test
// again and again, each open meeting the server's stall afresh.
using BackToBackRuns = ProgramOnAlsa;
constexpr int kRuns = 10;

TEST_F(BackToBackRuns, SpeakerPassesEveryTime) {
    for (int run = 1; run <= kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        debug_->Clear();
        ASSERT_TRUE(panel_->Click(IDC_SPEAKER));
        ASSERT_TRUE(panel_->WaitIdle());
        EXPECT_EQ(Utf8(panel_->Text(IDC_RESULT)), "Passed: Speaker Test") << Trail();
    }
    EXPECT_TRUE(panel_->AllBoxes().empty());
}

TEST_F(BackToBackRuns, OneSecondRecordingIsWholeEveryTime) {
    Choose("44100", "16", "Stereo", "1000");
    for (int run = 1; run <= kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::filesystem::remove(folder_ / "wavrec.wav");
        debug_->Clear();
        ASSERT_TRUE(panel_->Click(IDC_MICROPHONE));
        ASSERT_TRUE(panel_->Answer(IDYES));
        ASSERT_TRUE(panel_->WaitText(IDC_RESULT, u"Passed: Microphone Test"));
        ASSERT_TRUE(panel_->WaitIdle());
        // 44100 Hz, 16 bit, stereo for 1000 ms, and the 46-byte header.
        EXPECT_EQ(Recording().size(), 176446u) << Trail();
        EXPECT_EQ(Trail().find("Timeout"), std::string::npos) << Trail();
    }
}

// A sound server that stops answering at any moment: the test gives the
// verdict a dead device gives, within its own time-out and at most 3 s more
// from the moment the server froze, and the panel takes input again.
struct FreezeCase {
    const char* name;
    tp::testing::AlsaPcmCall call;
    int nth;               // the call's number from the click on (the open's wake-up writes and reads a few)
    int button;
    const char* verdict;
    double ownTimeOutSeconds;  // the test's own time-out
};

class FrozenServerPanel : public ProgramOnAlsa, public ::testing::WithParamInterface<FreezeCase> {};

TEST_P(FrozenServerPanel, GivesTheDeadDeviceVerdictInBoundedTime) {
    const FreezeCase& c = GetParam();
    tp::loopback::FrozenServer server;
    if (!server.Known()) GTEST_SKIP() << "the server's start script wrote down no process id";
    Choose("44100", "16", "Stereo", "1000");
    server.FreezeAt(c.call, c.nth);
    ASSERT_TRUE(panel_->Click(c.button));
    // A recording cut short is still played back and asked about.
    while (!panel_->WaitText(IDC_RESULT, Utf16(c.verdict), 100)) {
        for (const auto& box : panel_->OpenBoxes()) panel_->AnswerBox(box.boxId, IDNO);
        ASSERT_LT(server.Frozen() ? server.SecondsFrozen() : 0, 60.0) << Trail();
    }
    ASSERT_TRUE(panel_->WaitIdle());
    ASSERT_TRUE(server.Frozen()) << "the call came before the verdict: " << Trail();
    const double seconds = server.SecondsFrozen();
    std::printf("%s: \"%s\" %.2f s after the server froze (the test's own time-out %.2f s)\n", c.name, c.verdict,
                seconds, c.ownTimeOutSeconds);
    EXPECT_LT(seconds, c.ownTimeOutSeconds + 3.0) << Trail();
    server.Continue();
}

INSTANTIATE_TEST_SUITE_P(
    EachBlockingCall, FrozenServerPanel,
    ::testing::Values(
        // A test reads the devices again first: the input's and the output's
        // probe each open and close the PCM before the test's own stream.
        // A server frozen then leaves the device listed, and dead.
        FreezeCase{"reread", tp::testing::AlsaPcmCall::Open, 1, IDC_SPEAKER, "FAILED: Speaker Test", 3.4},
        // The speaker's time-out: no part of the 2.4 s sound ended for its length + 1 s.
        FreezeCase{"open", tp::testing::AlsaPcmCall::Open, 3, IDC_SPEAKER, "FAILED: Speaker Test", 3.4},
        FreezeCase{"playback", tp::testing::AlsaPcmCall::Write, 12, IDC_SPEAKER, "FAILED: Speaker Test", 3.4},
        // The recording's: its 1 s and a second more.
        FreezeCase{"capture", tp::testing::AlsaPcmCall::Read, 12, IDC_MICROPHONE, "Failed: Microphone Test", 2.0},
        // The sound was played whole before the close: it passes, and the
        // close does not hold the panel.
        FreezeCase{"close", tp::testing::AlsaPcmCall::Close, 3, IDC_SPEAKER, "Passed: Speaker Test", 3.4}),
    [](const ::testing::TestParamInfo<FreezeCase>& param) { return std::string(param.param.name); });

}  // namespace
