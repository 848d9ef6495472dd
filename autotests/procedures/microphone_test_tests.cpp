// The microphone test: the run with the panel's defaults, the recording
// format from every kind of choice, the verdict from the answer alone, and a
// driver check that stops the run before anything is read or set.
#include "technician_fixture.h"

#include "procedures/recording_format.h"

namespace technician_test {
namespace {

// The checks up to the answer run while the question is still open, which is how the test proves
// that recording and playback are already done when the user is asked.
TEST_F(TechnicianTest, MicrophoneRunWithTheDefaults) {
    tp::testing::VirtualCardConfig card;
    // With a tone as the input, the later byte comparison of recording and playback is more than
    // silence matching silence.
    card.source.kind = tp::testing::VirtualSource::Kind::Tone;
    OpenPanel(card);
    // Output from opening the panel has to go, because the driver check is later expected at
    // position 0 of the trail.
    debug_->Clear();
    ASSERT_TRUE(panel_->Click(IDC_MICROPHONE));

    const std::optional<Box> box = panel_->WaitBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_TRUE(box->owned);
    EXPECT_EQ(box->owner, panel_->Dialog());
    EXPECT_EQ(Utf8(box->caption), "QUESTION");
    EXPECT_EQ(Utf8(box->text), "Did you hear sound?");
    EXPECT_EQ(box->type, 0x24u);
    // The recording was written and played back before the question.
    EXPECT_EQ(ResultHistory(), (std::vector<std::string>{"Recording for 5 second...", "REC Done... Play back..."}));
    const std::string file = Recording();
    // A 46-byte header followed by 5 seconds at 44100 bytes per second: 46 + 220500 = 220546.
    ASSERT_EQ(file.size(), 220546u);
    EXPECT_TRUE(SameFormat(StoredFormat(file), WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 11025, 44100, 4, 16, 0}))
        << Describe(StoredFormat(file));
    const auto played = tp::testing::PlayedOnOutput0();
    ASSERT_EQ(played.size(), 1u);
    // What reached the output must equal the file's samples byte for byte, header left out.
    // Comparing inside EXPECT_TRUE keeps a failure from printing some 220000 bytes twice.
    EXPECT_TRUE(std::string(played[0].bytes.begin(), played[0].bytes.end()) == file.substr(46));

    ASSERT_TRUE(panel_->Answer(IDYES));
    ASSERT_TRUE(panel_->WaitText(IDC_RESULT, u"Passed: Microphone Test"));
    ASSERT_TRUE(panel_->WaitIdle());
    // Two status texts and the verdict; the idle wait before this lets a surplus text show up in
    // the count.
    EXPECT_EQ(ResultHistory().size(), 3u);

    // The check comes first, then the volume; the capture and the playback
    // follow with their own lines.
    const std::string trail = Trail();
    const std::size_t check = trail.find("Check Audio Driver: WaveInDev=1, WaveOutDev=1\r\n");
    const std::size_t volume = trail.find("\r\nSet Volume = 0xffffffff; %100 of Max Value\r\n");
    const std::size_t capture = trail.find("Starting capture...\r\n");
    const std::size_t playback = trail.find("\"wavrec.wav\" S16 11025Hz");
    EXPECT_EQ(check, 0u) << trail;
    EXPECT_LT(check, volume) << trail;
    EXPECT_LT(volume, capture) << trail;
    EXPECT_LT(capture, playback) << trail;
    // A missing line gives npos, the largest value, so each comparison above fails if its left
    // side was not found. Only the last position could be npos unnoticed, hence this separate
    // check.
    EXPECT_NE(playback, std::string::npos) << trail;
}

// A refused waveOutOpen neither skips the question nor changes the texts before it: Yes still
// passes and No still fails.
TEST_F(TechnicianTest, MicrophoneVerdictIsTheAnswerAlone) {
    const AnsweredRun cases[] = {
        {"recorded, answer No", nullptr, IDNO, "Failed: Microphone Test"},
        {"playback refused, answer Yes", "waveOutOpen", IDYES, "Passed: Microphone Test"},
        {"playback refused, answer No", "waveOutOpen", IDNO, "Failed: Microphone Test"},
    };
    for (const AnsweredRun& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(AnswerRun(IDC_MICROPHONE, c));
        ASSERT_TRUE(panel_->WaitIdle());
        EXPECT_EQ(ResultHistory(), (std::vector<std::string>{"Recording for 5 second...", "REC Done... Play back...",
                                                             c.verdict}));
        ASSERT_NO_FATAL_FAILURE(ClosePanel());
    }
}

// Each row is checked twice, first on the format built from the boxes and then on a real run, so a
// failure shows whether the rule or the recording went wrong.
TEST_F(TechnicianTest, RecordingFormatFromTheChoices) {
    struct Case {
        const char* what;
        std::u16string rate, bits, mode, duration;
        // In field order: tag, channels, samples per second, bytes per second, bytes per frame,
        // bits per sample, extra size.
        WAVEFORMATEX format;
        DWORD durationMs;
        const char* status;
        bool recorded;  // the card takes the format and the file is written
    };
    // Bytes per frame are channels times bits, divided by 8 and rounded down after the
    // multiplication: 12 bits give 12 / 8 = 1 in mono but 24 / 8 = 3 in stereo, so 11025 * 3 =
    // 33075 bytes per second. Typed -8 becomes 0xFFF8 = 65528 bits, and 65528 / 8 = 8191.
    const Case cases[] = {
        {"8000 Hz, 8 bit, mono, 10 s", u"8000", u"8", u"Mono", u"10000",
         {WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0}, 10000, "Recording for 10 second...", true},
        {"44100 Hz, 16 bit, stereo", u"44100", u"16", u"Stereo", u"5000",
         {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0}, 5000, "Recording for 5 second...", true},
        {"22050 Hz, 16 bit, mono", u"22050", u"16", u"Mono", u"5000",
         {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0}, 5000, "Recording for 5 second...", true},
        {"typed 12 bits, mono", u"11025", u"12", u"Mono", u"5000",
         {WAVE_FORMAT_PCM, 1, 11025, 11025, 1, 12, 0}, 5000, "Recording for 5 second...", false},
        {"typed 12 bits, stereo", u"11025", u"12", u"Stereo", u"5000",
         {WAVE_FORMAT_PCM, 2, 11025, 33075, 3, 12, 0}, 5000, "Recording for 5 second...", false},
        {"stereo in lower case is one channel", u"11025", u"16", u"stereo", u"5000",
         {WAVE_FORMAT_PCM, 1, 11025, 22050, 2, 16, 0}, 5000, "Recording for 5 second...", true},
        {"any capital S is two channels", u"11025", u"16", u"Surround", u"5000",
         {WAVE_FORMAT_PCM, 2, 11025, 44100, 4, 16, 0}, 5000, "Recording for 5 second...", true},
        {"empty mode is one channel", u"11025", u"16", u"", u"5000",
         {WAVE_FORMAT_PCM, 1, 11025, 22050, 2, 16, 0}, 5000, "Recording for 5 second...", true},
        {"rate that is no number is 0", u"fast", u"16", u"Stereo", u"5000",
         {WAVE_FORMAT_PCM, 2, 0, 0, 4, 16, 0}, 5000, "Recording for 5 second...", false},
        {"duration that is no number is 0", u"11025", u"16", u"Stereo", u"long",
         {WAVE_FORMAT_PCM, 2, 11025, 44100, 4, 16, 0}, 0, "Recording for 0 second...", true},
        {"999 ms is 0 seconds", u"11025", u"16", u"Stereo", u"999",
         {WAVE_FORMAT_PCM, 2, 11025, 44100, 4, 16, 0}, 999, "Recording for 0 second...", true},
        {"1500 ms is 1 second", u"11025", u"16", u"Stereo", u"1500",
         {WAVE_FORMAT_PCM, 2, 11025, 44100, 4, 16, 0}, 1500, "Recording for 1 second...", true},
        {"negative bits keep their low 16 bits", u"11025", u"-8", u"Mono", u"1000",
         {WAVE_FORMAT_PCM, 1, 11025, 11025u * 8191u, 8191, 0xFFF8, 0}, 1000, "Recording for 1 second...", false},
    };
    OpenPanel();
    // All rows share one panel, so each turn deletes the previous recording and counts result
    // texts from where the last row stopped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink("wavrec.wav");
        Choose(c.rate, c.bits, c.mode, c.duration);

        // The one rule both recording tests use.
        const RecordingChoices choices = ReadRecordingChoices(*Dialog());
        EXPECT_EQ(choices.durationMs, c.durationMs);
        const WAVEFORMATEX built = BuildRecordingFormat(choices);
        EXPECT_TRUE(SameFormat(built, c.format)) << Describe(built);

        // And the run that uses it: the status text, and the format and
        // length that reached the file.
        debug_->Clear();
        const std::size_t texts = panel_->History(IDC_RESULT).size();
        ASSERT_TRUE(panel_->Click(IDC_MICROPHONE));
        // A refused format fails the test at once: nobody is asked.
        if (c.recorded) {
            ASSERT_TRUE(panel_->Answer(IDYES));
        }
        ASSERT_TRUE(panel_->WaitText(IDC_RESULT, c.recorded ? u"Passed: Microphone Test"
                                                            : u"Failed: Microphone Test"));
        ASSERT_TRUE(panel_->WaitIdle());
        const std::vector<std::string> history = ResultHistory();
        // A recorded run adds status, playback text and verdict; a refused one only status and
        // verdict. Neighbouring rows can end in the same verdict, so the exact growth shows that
        // this press ran.
        ASSERT_EQ(history.size(), texts + (c.recorded ? 3 : 2));
        EXPECT_EQ(history[texts], c.status);
        const std::string file = Recording();
        if (c.recorded) {
            EXPECT_TRUE(SameFormat(StoredFormat(file), c.format)) << Describe(StoredFormat(file));
            // The length is rounded down to whole frames. For 1500 ms at 44100 bytes per second
            // that is 66150 bytes, or 16537 frames of 4 bytes, so 66148. A duration of 0 leaves a
            // file of just the header.
            const std::size_t bytes =
                static_cast<std::size_t>(c.durationMs) * c.format.nAvgBytesPerSec / 1000 /
                c.format.nBlockAlign * c.format.nBlockAlign;
            EXPECT_EQ(file.size(), 46 + bytes);
        } else {
            // The old file was deleted before the press, so a refused format must not have created
            // a new one.
            EXPECT_TRUE(file.empty());
            EXPECT_NE(Trail().find("waveInOpen failed. mr=00000020\r\n"), std::string::npos) << Trail();
        }
    }
}

TEST_F(TechnicianTest, MicrophoneWithoutInputDeviceStopsAtTheCheck) {
    tp::testing::VirtualCardConfig card;
    card.inputs = 0;
    card.volume = 0x12341234;
    OpenPanel(card);
    // A result left from before makes an untouched result line distinguishable from one that was
    // cleared or rewritten.
    LeaveResult(u"Passed: Speaker Test");
    // The slider now differs from the card's volume, so applying it would be visible in the volume
    // check below.
    ASSERT_TRUE(panel_->MoveSlider(IDC_VOLUME, 0x8000));
    ASSERT_TRUE(panel_->WaitIdle());
    debug_->Clear();

    ASSERT_TRUE(panel_->Click(IDC_MICROPHONE));
    const std::optional<Box> box = panel_->WaitBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(Utf8(box->text), "totalWaveInDev = 0\r\nLoad Other Image which Support Audio Driver\r\nTest Exit!!!");
    // Unlike the question at the end of a run, the driver check's box has no owner.
    EXPECT_FALSE(box->owned);
    ASSERT_TRUE(panel_->Answer(IDOK));
    ASSERT_TRUE(panel_->WaitIdle());

    // Still one box after the answer: no question followed the driver message.
    EXPECT_EQ(panel_->AllBoxes().size(), 1u);
    EXPECT_EQ(ResultHistory(), (std::vector<std::string>{"Passed: Speaker Test"}));
    EXPECT_EQ(tp::testing::VirtualVolume(), 0x12341234u);  // the slider was not applied
    // Comparing the whole trail, not searching it, also rules out a volume or capture line after
    // the check.
    EXPECT_EQ(Trail(), "Check Audio Driver: WaveInDev=0, WaveOutDev=1\r\n");
    EXPECT_TRUE(Recording().empty());
    EXPECT_TRUE(tp::testing::PlayedOnOutput0().empty());
}

}  // namespace
}  // namespace technician_test
