// The slider and the output volume, the TEST probe, and the panel operations
// through which the technician's tests read the choices and report.
#include "panel_fixture.h"

namespace panel_test {
namespace {

// In a wave volume DWORD the low word is the left channel and the high word the right, so
// 0xAAAA5555 must give the slider 0x5555. Two different halves show which one was taken.
TEST_F(PanelTest, StartVolumePutsTheLeftLevelOnTheSlider) {
    tp::testing::VirtualCardConfig card;
    card.volume = 0xAAAA5555;
    OpenPanel(card);
    EXPECT_EQ(panel_->SliderPos(IDC_VOLUME), 0x5555);
    // Capture starts before the application thread does, so this exact match also proves that the
    // start logs nothing else.
    EXPECT_EQ(Trail(),
              "Get Volume = 0xaaaa5555\r\n"
              "Slider Control Current 16 Bit Position=0x5555; Max=0xffff\r\n");

    // The next test press sets both channels to the slider's level.
    debug_->Clear();
    // Called straight from the test's thread. The position goes into both words, so the right
    // channel loses its 0xAAAA; 0x5555 is 21845 of 65535, a third, logged as 33.
    Dialog()->ApplySliderVolume();
    EXPECT_EQ(tp::testing::VirtualVolume(), 0x55555555u);
    EXPECT_EQ(Trail(), "\r\nSet Volume = 0x55555555; %33 of Max Value\r\n");
}

TEST_F(PanelTest, FailedVolumeQueryAtStartLeavesTheSliderAtZero) {
    tp::testing::VirtualCardConfig card;
    // A level other than zero, so that the zeros expected below can only come from the failed
    // query.
    card.volume = 0x12341234;
    card.faults.push_back({"waveOutGetVolume", MMSYSERR_NOTSUPPORTED});
    OpenPanel(card);
    EXPECT_EQ(panel_->SliderPos(IDC_VOLUME), 0);
    EXPECT_EQ(Trail(),
              "Get Volume = 0x0\r\n"
              "Slider Control Current 16 Bit Position=0x0; Max=0xffff\r\n");
}

TEST_F(PanelTest, SliderPositionBecomesBothChannelsVolume) {
    struct Case {
        int position;
        DWORD volume;
        const char* line;
    };
    // The percentage is cut, not rounded: 655 * 100 / 65535 is 0.9995 and logs 0, while 656 gives
    // 1.001 and logs 1. In the same way 0x7FFF stays at 49 and 0x8000 reaches 50. The hex has no
    // leading zeros, hence 0x28f028f. Each volume differs from the one before it, so a change that
    // did not reach the card would show.
    const Case cases[] = {
        {0, 0x00000000, "\r\nSet Volume = 0x0; %0 of Max Value\r\n"},
        {655, 0x028F028F, "\r\nSet Volume = 0x28f028f; %0 of Max Value\r\n"},
        {656, 0x02900290, "\r\nSet Volume = 0x2900290; %1 of Max Value\r\n"},
        {0x5555, 0x55555555, "\r\nSet Volume = 0x55555555; %33 of Max Value\r\n"},
        {0x7FFF, 0x7FFF7FFF, "\r\nSet Volume = 0x7fff7fff; %49 of Max Value\r\n"},
        {0x8000, 0x80008000, "\r\nSet Volume = 0x80008000; %50 of Max Value\r\n"},
        {0xFFFF, 0xFFFFFFFF, "\r\nSet Volume = 0xffffffff; %100 of Max Value\r\n"},
    };
    tp::testing::VirtualCardConfig card;
    card.volume = 0x12345678;
    OpenPanel(card);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        ASSERT_TRUE(panel_->MoveSlider(IDC_VOLUME, c.position));
        // The panel has to finish with the move before the trail is cleared; otherwise output from
        // the start or the move could mix with the one line compared below.
        ASSERT_TRUE(panel_->WaitIdle());
        debug_->Clear();
        Dialog()->ApplySliderVolume();
        EXPECT_EQ(tp::testing::VirtualVolume(), c.volume);
        EXPECT_EQ(Trail(), c.line);
    }
}

TEST_F(PanelTest, ARefusedVolumeChangeIsToldAndChangesNothing) {
    tp::testing::VirtualCardConfig card;
    card.volume = 0x12345678;
    card.faults.push_back({"waveOutSetVolume", MMSYSERR_ERROR});
    OpenPanel(card);
    ASSERT_TRUE(panel_->MoveSlider(IDC_VOLUME, 0));
    ASSERT_TRUE(panel_->WaitIdle());
    debug_->Clear();
    Dialog()->ApplySliderVolume();
    EXPECT_EQ(tp::testing::VirtualVolume(), 0x12345678u);
    // The "Set Volume" line comes before the card's answer is known, so it appears for a refused
    // change too. The second line gives the result, MMSYSERR_ERROR, as eight hex digits.
    EXPECT_EQ(Trail(), "\r\nSet Volume = 0x0; %0 of Max Value\r\nwaveOutSetVolume failed. mr=00000001\r\n");
}

TEST_F(PanelTest, TestLogsTheVolumeAndAppliesNothing) {
    tp::testing::VirtualCardConfig card;
    card.volume = 0xAAAA5555;
    OpenPanel(card);
    // Puts slider and card at different levels: the probe must log the card's 0xaaaa5555, not
    // 0x1234, and must leave both as they are.
    ASSERT_TRUE(panel_->MoveSlider(IDC_VOLUME, 0x1234));
    ASSERT_TRUE(panel_->WaitIdle());
    // Taken after the move, so the comparison below also catches a probe that sets the slider back
    // to the card's level.
    const auto before = panel_->Controls();
    debug_->Clear();

    ASSERT_TRUE(panel_->Click(IDC_TEST));
    ASSERT_TRUE(panel_->WaitIdle());
    EXPECT_EQ(Trail(), "Volume = 0xaaaa5555\r\n");
    EXPECT_EQ(tp::testing::VirtualVolume(), 0xAAAA5555u);
    const auto after = panel_->Controls();
    // Stops here on a different count, since the loop uses one index for both snapshots.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(after[i].id);
        EXPECT_EQ(after[i].text, before[i].text);
        EXPECT_EQ(after[i].enabled, before[i].enabled);
        EXPECT_EQ(after[i].position, before[i].position);
    }
    EXPECT_TRUE(panel_->AllBoxes().empty());
}

TEST_F(PanelTest, TestProbeSurvivesFailingCalls) {
    struct Case {
        const char* call;
        const char* line;
    };
    // A failed open does not stop the query, which still reads 0x9999; a failed query logs 0
    // instead of a leftover value.
    const Case cases[] = {
        {"waveOutOpen", "Volume = 0x9999\r\n"},  // no close of a device never opened
        {"waveOutGetVolume", "Volume = 0x0\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Each case is a whole run of the program, with a driver of its own.
        NewPanel();
        tp::testing::VirtualCardConfig card;
        card.volume = 0x9999;
        card.faults.push_back({c.call, MMSYSERR_ALLOCATED});
        OpenPanel(card);
        debug_->Clear();
        ASSERT_TRUE(panel_->Click(IDC_TEST));
        ASSERT_TRUE(panel_->WaitIdle());
        EXPECT_EQ(Trail(), c.line);
        // The device was left closed either way: it opens again.
        tp::testing::ClearFaults();
        HWAVEOUT out = nullptr;
        // 16 bit mono at 11025 Hz: a block is 2 bytes, so a second is 11025 * 2 = 22050 bytes.
        WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 11025, 22050, 2, 16, 0};
        ASSERT_EQ(waveOutOpen(&out, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
        ASSERT_TRUE(panel_->Close(IDCANCEL));
        // Joins the application thread. The next case replaces the driver that thread uses and
        // assigns a new thread to app_, and assigning over a joinable std::thread terminates the
        // process.
        WaitEnd();
    }
}

TEST_F(PanelTest, ReadComboNumberTakesALeadingSignedNumber) {
    struct Case {
        std::u16string typed;
        int number;
    };
    // Leading blanks are skipped and reading stops at the first character that is no digit, so
    // "12abc" gives 12. Text without a number gives 0, and so does a number outside int:
    // 2147483648 is not clamped to 2147483647. The lowest int is written as a subtraction because
    // 2147483648 is itself no int.
    const Case cases[] = {
        {u"44100", 44100}, {u"abc", 0},     {u"", 0},           {u"-8", -8},
        {u"  16", 16},     {u"-", 0},       {u"12abc", 12},       {u"2147483647", 2147483647},
        {u"2147483648", 0}, {u"-2147483648", -2147483647 - 1}, {u"-2147483649", 0},
    };
    OpenPanel();
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.typed));
        ASSERT_TRUE(panel_->Type(IDC_SAMPLE_RATE, c.typed));
        ASSERT_TRUE(panel_->WaitIdle());
        EXPECT_EQ(Dialog()->ReadComboNumber(IDC_SAMPLE_RATE), c.number);
    }
}

TEST_F(PanelTest, ReadComboTextCutsToTheBuffer) {
    const std::u16string seventy(70, u'M');
    struct Case {
        std::u16string typed;
        std::u16string read;
    };
    // The capacity of 64 includes the closing NUL, so 63 characters just fit and 70 are cut to 63.
    const Case cases[] = {
        {u"Mono", u"Mono"},
        {seventy.substr(0, 63), seventy.substr(0, 63)},
        {seventy, seventy.substr(0, 63)},
    };
    OpenPanel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.size());
        ASSERT_TRUE(panel_->Type(IDC_MODE, c.typed));
        ASSERT_TRUE(panel_->WaitIdle());
        // Eight characters more than the capacity passed below, all filled with a marker, so that
        // a write one past the end lands in the array and shows.
        WCHAR buffer[64 + 8];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        Dialog()->ReadComboText(IDC_MODE, buffer, 64);
        EXPECT_EQ(std::u16string(buffer), c.read);
        EXPECT_EQ(buffer[64], u'#');  // nothing written past the capacity
    }
}

TEST_F(PanelTest, ShowResultAndAskYesNo) {
    OpenPanel();
    Dialog()->ShowResult(u"Passed: Speaker Test");
    EXPECT_EQ(panel_->Text(IDC_RESULT), u"Passed: Speaker Test");

    for (int answer : {IDYES, IDNO}) {
        SCOPED_TRACE(answer);
        // Starts as the opposite of the expected answer, so the check fails if the asker never
        // stores a result.
        bool said = answer == IDNO;
        // AskYesNo returns only once the box is answered, so it needs a thread of its own while
        // this one answers.
        std::thread asker([&] { said = Dialog()->AskYesNo(u"Did you hear sound?"); });
        const auto box = panel_->WaitBox();
        // Not an ASSERT: returning here would destroy a joinable thread and terminate the process.
        EXPECT_TRUE(box.has_value());
        if (box.has_value()) {
            EXPECT_EQ(box->owner, panel_->Dialog());
            EXPECT_EQ(box->caption, u"QUESTION");
            EXPECT_EQ(box->text, u"Did you hear sound?");
            // MB_YESNO (0x04) with MB_ICONQUESTION (0x20).
            EXPECT_EQ(box->type, 0x24u);
            EXPECT_TRUE(panel_->Answer(answer));
        }
        // The join must come before said is read, as the other thread writes it.
        asker.join();
        EXPECT_EQ(said, answer == IDYES);
    }
}

}  // namespace
}  // namespace panel_test
