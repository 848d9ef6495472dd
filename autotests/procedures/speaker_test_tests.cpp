// The driver check and the speaker test: the texts while the sound plays and
// after, the boxes of a missing device or a missing sound, the verdict from
// the platform's answer alone, and the check's debug line.
#include "technician_fixture.h"

#include "device/module.h"

namespace technician_test {
namespace {

constexpr char kNoInput[] = "totalWaveInDev = 0\r\nLoad Other Image which Support Audio Driver\r\nTest Exit!!!";
constexpr char kNoOutput[] = "totalWaveOutDev = 0\r\nLoad Other Image which Support Audio Driver\r\nTest Exit!!!";

// Takes the program's test sound out of its resources while it lives. A
// resource handle names the table entry, and the sound's table holds it
// alone, so that entry is also the table.
class HiddenTestSound {
public:
    HiddenTestSound()
        : entry_(reinterpret_cast<const tp::module::ResourceEntry*>(
              FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_TESTSOUND), u"WAVE"))) {
        tp::module::UnregisterResources(entry_);
    }
    ~HiddenTestSound() { tp::module::RegisterResources(entry_, 1); }
    HiddenTestSound(const HiddenTestSound&) = delete;
    HiddenTestSound& operator=(const HiddenTestSound&) = delete;

private:
    const tp::module::ResourceEntry* entry_;
};

// A resource 132 that is found but holds nothing to load.
const tp::module::ResourceEntry kEmptySound[] = {
    {u"WAVE", MAKEINTRESOURCEW(IDR_TESTSOUND), nullptr, 0},
};

TEST_F(TechnicianTest, SpeakerShowsPlayingWhileTheSoundPlaysThenPasses) {
    OpenPanel();
    debug_->Clear();
    ASSERT_TRUE(panel_->Click(IDC_SPEAKER));
    ASSERT_TRUE(panel_->WaitText(IDC_RESULT, u"Passed: Speaker Test"));
    ASSERT_TRUE(panel_->WaitIdle());
    EXPECT_EQ(ResultHistory(), (std::vector<std::string>{"Playing Wave File", "Passed: Speaker Test"}));
    EXPECT_TRUE(panel_->AllBoxes().empty());
    // The slider's volume is set first, then the devices are counted.
    EXPECT_EQ(Trail(),
              "\r\nSet Volume = 0xffffffff; %100 of Max Value\r\n"
              "Check Audio Driver: WaveInDev=1, WaveOutDev=1\r\n");

    // What reached output device 0 is the built-in sound, whole.
    const std::string image = TestSoundImage();
    ASSERT_EQ(image.size(), 425464u);
    const auto played = tp::testing::PlayedOnOutput0();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_TRUE(SameFormat(played[0].format, WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0}))
        << Describe(played[0].format);
    EXPECT_TRUE(std::string(played[0].bytes.begin(), played[0].bytes.end()) == image.substr(44));
}

TEST_F(TechnicianTest, SpeakerTextStandsWhileTheDeviceStillPlays) {
    // A device that never reports the block played holds the test inside
    // the playback until its wait gives up: the text is seen there.
    tp::testing::VirtualCardConfig card;
    card.neverDoneOut = true;
    tp::testing::SetClockSpeed(5);
    OpenPanel(card);
    ASSERT_TRUE(panel_->Click(IDC_SPEAKER));
    ASSERT_TRUE(Eventually([] { return !tp::testing::PlayedOnOutput0().empty(); }));
    EXPECT_EQ(Utf8(panel_->Text(IDC_RESULT)), "Playing Wave File");
    tp::testing::SetClockSpeed(50);
    // A sound that does not end is no sound played.
    ASSERT_TRUE(panel_->WaitText(IDC_RESULT, u"FAILED: Speaker Test"));
    EXPECT_TRUE(panel_->AllBoxes().empty());
}

TEST_F(TechnicianTest, SpeakerVerdicts) {
    enum class Sound { Present, Hidden, Empty };
    struct ExpectedBox {
        const char* text;
        UINT type;
    };
    struct Case {
        const char* what;
        int inputs;
        int outputs;
        const char* fault;  // a call of the card that fails, or null
        Sound sound;
        int slider;         // -1: as the panel opened
        std::vector<ExpectedBox> boxes;
        const char* verdict;
        std::size_t streams;  // played on output device 0
        const char* checkLine;
    };
    const Case cases[] = {
        {"platform refuses the sound", 1, 1, "waveOutOpen", Sound::Present, -1, {}, "FAILED: Speaker Test", 0,
         "Check Audio Driver: WaveInDev=1, WaveOutDev=1\r\n"},
        {"sound resource missing", 1, 1, nullptr, Sound::Hidden, -1,
         {{"Find Sound Resource Failed!!!\r\n", MB_OK}}, "FAILED: Speaker Test", 0,
         "Check Audio Driver: WaveInDev=1, WaveOutDev=1\r\n"},
        {"sound resource not loadable", 1, 1, nullptr, Sound::Empty, -1,
         {{"Load Sound Resource Failed!!!\r\n", MB_OK}}, "FAILED: Speaker Test", 0,
         "Check Audio Driver: WaveInDev=1, WaveOutDev=1\r\n"},
        {"slider at 0 still passes", 1, 1, nullptr, Sound::Present, 0, {}, "Passed: Speaker Test", 1,
         "Check Audio Driver: WaveInDev=1, WaveOutDev=1\r\n"},
        {"a refused volume is told and the test goes on", 1, 1, "waveOutSetVolume", Sound::Present, 0, {},
         "Passed: Speaker Test", 1, "%0 of Max Value\r\nwaveOutSetVolume failed. mr=00000004\r\n"},
        {"no input device", 0, 1, nullptr, Sound::Present, -1, {{kNoInput, MB_ICONERROR}},
         "FAILED: Speaker Test", 0, "Check Audio Driver: WaveInDev=0, WaveOutDev=1\r\n"},
        {"no device at all: only the input box", 0, 0, nullptr, Sound::Present, -1, {{kNoInput, MB_ICONERROR}},
         "FAILED: Speaker Test", 0, "Check Audio Driver: WaveInDev=0, WaveOutDev=0\r\n"},
        {"no output device", 1, 0, nullptr, Sound::Present, -1, {{kNoOutput, MB_ICONERROR}},
         "FAILED: Speaker Test", 0, "Check Audio Driver: WaveInDev=1, WaveOutDev=0\r\n"},
        {"counts in order", 2, 3, nullptr, Sound::Present, -1, {}, "Passed: Speaker Test", 1,
         "Check Audio Driver: WaveInDev=2, WaveOutDev=3\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewPanel();
        std::unique_ptr<HiddenTestSound> hidden;
        if (c.sound == Sound::Hidden) {
            hidden = std::make_unique<HiddenTestSound>();
            ASSERT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_TESTSOUND), u"WAVE"), nullptr);
        }
        if (c.sound == Sound::Empty) tp::module::RegisterResources(kEmptySound, 1);

        tp::testing::VirtualCardConfig card;
        card.inputs = c.inputs;
        card.outputs = c.outputs;
        if (c.fault != nullptr) card.faults.push_back({c.fault, MMSYSERR_ALLOCATED});
        OpenPanel(card);
        if (c.slider >= 0) {
            ASSERT_TRUE(panel_->MoveSlider(IDC_VOLUME, c.slider));
        }
        ASSERT_TRUE(panel_->WaitIdle());
        debug_->Clear();

        ASSERT_TRUE(panel_->Click(IDC_SPEAKER));
        for (const ExpectedBox& expected : c.boxes) {
            const std::optional<Box> box = panel_->WaitBox();
            ASSERT_TRUE(box.has_value());
            EXPECT_EQ(Utf8(box->text), expected.text);
            EXPECT_EQ(Utf8(box->caption), "ERROR");
            EXPECT_EQ(box->type, expected.type);
            EXPECT_FALSE(box->owned);
            EXPECT_EQ(Utf8(panel_->Text(IDC_RESULT)), "Playing Wave File");
            ASSERT_TRUE(panel_->Answer(IDOK));
        }
        ASSERT_TRUE(panel_->WaitText(IDC_RESULT, Utf16(c.verdict)));
        ASSERT_TRUE(panel_->WaitIdle());
        EXPECT_EQ(panel_->AllBoxes().size(), c.boxes.size());
        EXPECT_EQ(ResultHistory(), (std::vector<std::string>{"Playing Wave File", c.verdict}));
        EXPECT_NE(Trail().find(c.checkLine), std::string::npos) << Trail();
        const auto played = tp::testing::PlayedOnOutput0();
        EXPECT_EQ(played.size(), c.streams);
        if (c.slider == 0 && c.fault == nullptr && !played.empty()) {
            EXPECT_EQ(tp::testing::VirtualVolume(), 0u);
            EXPECT_EQ(played[0].bytes.size(), 425420u);
            EXPECT_EQ(std::count(played[0].bytes.begin(), played[0].bytes.end(), BYTE{0}),
                      static_cast<std::ptrdiff_t>(played[0].bytes.size()));
        }

        ASSERT_NO_FATAL_FAILURE(ClosePanel());
        if (c.sound == Sound::Empty) tp::module::UnregisterResources(kEmptySound);
    }
}

}  // namespace
}  // namespace technician_test
