// Both recording tests after a recording that failed: the verdict comes at
// once, the earlier run's "wavrec.wav" is not played as if it were new and
// nobody is asked. A capture cut short by its time-out did write its file,
// so it is played and asked about as before.
#include "technician_fixture.h"

#include "wave/wave_image.h"

namespace technician_test {
namespace {

// An earlier run's recording, in a format no run of these tests makes, so
// that a playback of it is told apart from every other sound.
std::string EarlierRecording() {
    const WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
    const std::vector<BYTE> samples(800, 0x90);
    const std::vector<BYTE> image = tp::wave::BuildWaveImage(format, samples.data(), samples.size());
    return std::string(image.begin(), image.end());
}

bool EarlierRecordingPlayed() {
    for (const auto& stream : tp::testing::PlayedOnOutput0()) {
        if (stream.format.nSamplesPerSec == 8000) return true;
    }
    return false;
}

// A wall-time guard far beyond what a failed recording takes on the fast clock.
constexpr unsigned kAtOnceMs = 5000;

struct Button {
    const char* what;
    int id;
    std::vector<std::string> texts;  // the result line from the press to the verdict
};

const Button kButtons[] = {
    {"microphone", IDC_MICROPHONE, {"Recording for 1 second...", "Failed: Microphone Test"}},
    {"full duplex", IDC_FULL_DUPLEX,
     {"REC and PLAY sound...", "Recording while playing sound...", "FAILED: Full Duplex Test"}},
};

TEST_F(TechnicianTest, FailedRecordingGivesTheFailedVerdictWithoutPlaybackOrQuestion) {
    struct Failure {
        const char* what;
        const char* bits;       // typed into the bits box
        const char* fault;      // a call the card refuses, or null
        bool failWrite;         // the file's first write fails
        const char* traceLine;  // the recording's own failure line
    };
    const Failure failures[] = {
        {"refused format", "12", nullptr, false,
         "waveInOpen failed. mr=00000020\r\nRecordWaveBuffer failed. mr=00000020\r\n"},
        {"failed start", "16", "waveInStart", false,
         "waveInStart failed. mr=00000004\r\n"},
        {"failed write", "16", nullptr, true, "WriteWaveFile failed. mr=00000001\r\n"},
    };
    for (const Button& button : kButtons) {
        for (const Failure& failure : failures) {
            SCOPED_TRACE(std::string(button.what) + ", " + failure.what);
            NewPanel();
            tp::testing::VirtualCardConfig card;
            if (failure.fault != nullptr) card.faults.push_back({failure.fault, MMSYSERR_ALLOCATED});
            ASSERT_NO_FATAL_FAILURE(OpenPanel(card));
            PutRecording(EarlierRecording());
            Choose(u"11025", Utf16(failure.bits), u"Stereo", u"1000");
            debug_->Clear();
            if (failure.failWrite) tp::testing::FailWriteNumber(1, ERROR_DISK_FULL);

            ASSERT_TRUE(panel_->Click(button.id));
            // At once: a run that waits for an answer never gets there.
            ASSERT_TRUE(panel_->WaitText(IDC_RESULT, Utf16(button.texts.back().c_str()), kAtOnceMs))
                << Trail();
            // Idle first: the handler has then made both workers.
            ASSERT_TRUE(panel_->WaitIdle());
            ASSERT_TRUE(WorkersEnd());
            const std::vector<std::string> history = ResultHistory();
            ASSERT_GE(history.size(), button.texts.size());
            EXPECT_EQ(std::vector<std::string>(history.end() - static_cast<long>(button.texts.size()),
                                               history.end()),
                      button.texts);
            EXPECT_TRUE(panel_->AllBoxes().empty()) << "nobody is asked about a failed recording";
            EXPECT_FALSE(EarlierRecordingPlayed());
            EXPECT_EQ(Trail().find("\n\"wavrec.wav\" "), std::string::npos) << "played back: " << Trail();
            EXPECT_NE(Trail().find(failure.traceLine), std::string::npos) << Trail();
            if (!failure.failWrite) {
                EXPECT_EQ(Recording(), EarlierRecording());
            }
            if (button.id == IDC_FULL_DUPLEX) {
                // The play thread still played the test sound.
                const auto played = tp::testing::PlayedOnOutput0();
                ASSERT_EQ(played.size(), 1u) << Trail();
                EXPECT_EQ(played[0].bytes.size(), TestSoundImage().size() - 44);
            }
            tp::testing::ResetFileFailures();
            ASSERT_NO_FATAL_FAILURE(ClosePanel());
        }
    }
}

TEST_F(TechnicianTest, RecordingCutShortByItsTimeOutIsPlayedAndAsked) {
    for (const Button& button : kButtons) {
        SCOPED_TRACE(button.what);
        NewPanel();
        tp::testing::VirtualCardConfig card;
        card.neverDoneIn = true;
        ASSERT_NO_FATAL_FAILURE(OpenPanel(card));
        PutRecording(EarlierRecording());
        Choose(u"11025", u"16", u"Stereo", u"1000");
        debug_->Clear();

        ASSERT_TRUE(panel_->Click(button.id));
        ASSERT_TRUE(panel_->WaitBox().has_value());
        EXPECT_NE(Trail().find("Timeout waiting for capture to complete, writing partialy file.\r\n"),
                  std::string::npos)
            << Trail();
        // The new file, as full as the card filled it, is what was played back.
        EXPECT_EQ(Recording().size(), 46u + 44100u);
        EXPECT_NE(Trail().find("\"wavrec.wav\" S16 11025Hz"), std::string::npos) << Trail();
        EXPECT_FALSE(EarlierRecordingPlayed());
        ASSERT_TRUE(panel_->Answer(IDYES));
        ASSERT_TRUE(panel_->WaitText(IDC_RESULT, button.id == IDC_MICROPHONE ? u"Passed: Microphone Test"
                                                                              : u"PASSED: Full Duplex Test"));
        ASSERT_TRUE(WorkersEnd());
        ASSERT_NO_FATAL_FAILURE(ClosePanel());
    }
}

}  // namespace
}  // namespace technician_test
