// The full-duplex test: the handler that returns before any sound, the
// workers' texts and ownerless question, the verdict from the answer alone,
// the test sound found again in the loopback recording, the play thread that
// goes on without the start event, and one run at a time.
#include "technician_fixture.h"

#include <cmath>

#include "kernel/handle_table.h"
#include "program_command.h"
#include "procedures/full_duplex_test.h"

namespace technician_test {
namespace {

constexpr char kQuestion[] = "Full Duplex Test\r\nDid you hear two sounds?\r\n";
const std::vector<std::string> kRunTexts = {"REC and PLAY sound...", "Recording while playing sound...",
                                            "REC DONE and Playing Back...", "Play Back Recorded Sound Done"};

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The left channel of 16-bit PCM, every `step`-th frame.
std::vector<double> LeftChannel(const std::string& data, int channels, int step) {
    std::vector<double> samples;
    const std::size_t frame = 2 * static_cast<std::size_t>(channels);
    for (std::size_t at = 0; at + frame <= data.size(); at += frame * static_cast<std::size_t>(step)) {
        samples.push_back(static_cast<std::int16_t>(Le16(data, at)));
    }
    return samples;
}

struct Match {
    double correlation = 0;
    long offset = -1;  // where the probe's window lies in the recording
};

// Slides `probe` over `signal` (lags up to `maxLag`) and gives the best
// normalised correlation.
Match BestMatch(const std::vector<double>& probe, const std::vector<double>& signal, std::size_t maxLag) {
    double probeEnergy = 0;
    for (double p : probe) probeEnergy += p * p;
    Match best;
    for (std::size_t lag = 0; lag <= maxLag && lag + probe.size() <= signal.size(); ++lag) {
        double dot = 0;
        double energy = 0;
        for (std::size_t i = 0; i < probe.size(); ++i) {
            dot += probe[i] * signal[lag + i];
            energy += signal[lag + i] * signal[lag + i];
        }
        if (energy <= 0 || probeEnergy <= 0) continue;
        const double c = dot / std::sqrt(energy * probeEnergy);
        if (c > best.correlation) {
            best.correlation = c;
            best.offset = static_cast<long>(lag);
        }
    }
    return best;
}

std::vector<std::pair<int, bool>> RunButtonChanges(const std::vector<std::pair<int, bool>>& changes) {
    std::vector<std::pair<int, bool>> ours;
    for (const auto& change : changes) {
        if (change.first == IDC_MICROPHONE || change.first == IDC_FULL_DUPLEX) ours.push_back(change);
    }
    return ours;
}

LRESULT Press(HWND panel, int id) {
    return SendMessageW(panel, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(panel, id)));
}

TEST_F(TechnicianTest, FullDuplexRunsOnItsWorkersWhileThePanelTakesInput) {
    OpenPanel();
    const std::size_t handles = tp::kernel::OpenHandleCount();
    debug_->Clear();

    // With the platform clock almost still, nothing the workers wait for
    // can come before the checks below.
    tp::testing::SetClockSpeed(0.001);
    ASSERT_TRUE(panel_->Click(IDC_FULL_DUPLEX));
    ASSERT_TRUE(panel_->WaitIdle());
    EXPECT_TRUE(tp::testing::PlayedOnOutput0().empty());
    EXPECT_EQ(tp::kernel::RunningThreadCount(), 2u);
    EXPECT_EQ(panel_->History(IDC_RESULT).front(), u"REC and PLAY sound...");
    EXPECT_NE(g_startEvent, nullptr);

    // The run keeps its buttons: disabled, a click on them is dropped, and a
    // press that comes another way is refused by the handlers themselves.
    EXPECT_FALSE(panel_->Enabled(IDC_MICROPHONE));
    EXPECT_FALSE(panel_->Enabled(IDC_FULL_DUPLEX));
    EXPECT_TRUE(panel_->Enabled(IDC_SPEAKER));
    EXPECT_FALSE(panel_->Click(IDC_FULL_DUPLEX));
    Press(panel_->Dialog(), IDC_FULL_DUPLEX);
    Press(panel_->Dialog(), IDC_MICROPHONE);
    const std::string before = Trail();
    EXPECT_EQ(Count(before, "Check Audio Driver"), 1u) << before;
    EXPECT_EQ(Count(before, "Set Volume"), 1u) << before;
    ASSERT_TRUE(panel_->WaitText(IDC_RESULT, u"Recording while playing sound..."));
    EXPECT_EQ(ResultHistory(), std::vector<std::string>(kRunTexts.begin(), kRunTexts.begin() + 2));
    EXPECT_EQ(tp::kernel::RunningThreadCount(), 2u);

    // The panel takes TEST presses while the workers run.
    ASSERT_TRUE(panel_->Click(IDC_TEST));
    ASSERT_TRUE(panel_->WaitIdle());
    EXPECT_EQ(Count(Trail(), "\nVolume = 0xffffffff\r\n"), 1u) << Trail();

    tp::testing::SetClockSpeed(50);
    const std::optional<Box> box = panel_->WaitBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_FALSE(box->owned);
    EXPECT_EQ(Utf8(box->caption), "QUESTION");
    EXPECT_EQ(Utf8(box->text), kQuestion);
    EXPECT_EQ(box->type, 0x24u);
    EXPECT_EQ(ResultHistory(), kRunTexts);
    // The question has no owner: the panel still takes input.
    ASSERT_TRUE(panel_->Click(IDC_TEST));
    ASSERT_TRUE(panel_->WaitIdle());

    ASSERT_TRUE(panel_->Answer(IDYES));
    ASSERT_TRUE(panel_->WaitText(IDC_RESULT, u"PASSED: Full Duplex Test"));
    ASSERT_TRUE(WorkersEnd());
    ASSERT_TRUE(Eventually([&] { return panel_->Enabled(IDC_MICROPHONE) && panel_->Enabled(IDC_FULL_DUPLEX); }));
    EXPECT_EQ(RunButtonChanges(panel_->EnableChanges()),
              (std::vector<std::pair<int, bool>>{
                  {IDC_MICROPHONE, false}, {IDC_FULL_DUPLEX, false}, {IDC_MICROPHONE, true}, {IDC_FULL_DUPLEX, true}}));
    // The event and both thread handles went with the run.
    EXPECT_EQ(tp::kernel::OpenHandleCount(), handles);
    EXPECT_EQ(g_startEvent, nullptr);

    // The check ran on the panel's thread, before the volume was set, and
    // again on the play thread.
    EXPECT_EQ(Count(Trail(), "Check Audio Driver: WaveInDev=1, WaveOutDev=1\r\n"), 2u) << Trail();
    EXPECT_EQ(before.find("Check Audio Driver"), 0u) << before;
    EXPECT_LT(before.find("Check Audio Driver"), before.find("Set Volume"));
    EXPECT_EQ(Recording().size(), 220546u);

    // The next run may begin.
    ASSERT_TRUE(panel_->Click(IDC_MICROPHONE));
    ASSERT_TRUE(panel_->Answer(IDYES));
    ASSERT_TRUE(panel_->WaitText(IDC_RESULT, u"Passed: Microphone Test"));
}

TEST_F(TechnicianTest, FullDuplexRecordingHoldsTheTestSound) {
    // The sound begins 100 ms after the start event: a slower clock keeps
    // that pause long against the threads' own start. Under an emulator on a
    // busy machine the virtual card cannot keep five times the pace.
    tp::testing::SetClockSpeed(tp::testing::UnderEmulator() ? 2 : 5);
    OpenPanel();
    ASSERT_TRUE(panel_->Click(IDC_FULL_DUPLEX));
    ASSERT_TRUE(panel_->Answer(IDNO));
    ASSERT_TRUE(WorkersEnd());

    // Both at 5512.5 Hz: the recording's every second frame, the sound's
    // every eighth.
    const std::string file = Recording();
    ASSERT_EQ(file.size(), 220546u);
    const std::vector<double> heard = LeftChannel(file.substr(46), 2, 2);
    const std::vector<double> sound = LeftChannel(TestSoundImage().substr(44), 2, 8);
    ASSERT_GT(sound.size(), 10000u);

    // The loudest stretch of the sound is found again in the recording.
    constexpr std::size_t kProbe = 1024;
    std::size_t loudest = 0;
    double loudestEnergy = 0;
    for (std::size_t start = 0; start + kProbe <= sound.size(); start += kProbe / 2) {
        double energy = 0;
        for (std::size_t i = 0; i < kProbe; ++i) energy += sound[start + i] * sound[start + i];
        if (energy > loudestEnergy) {
            loudestEnergy = energy;
            loudest = start;
        }
    }
    const std::vector<double> probe(sound.begin() + static_cast<long>(loudest),
                                    sound.begin() + static_cast<long>(loudest + kProbe));
    const Match match = BestMatch(probe, heard, heard.size());
    EXPECT_GT(match.correlation, 0.9);
    // Where the sound began: within the recording, while it ran.
    const long soundStart = match.offset - static_cast<long>(loudest);
    EXPECT_GE(soundStart, 0);
    EXPECT_LT(static_cast<std::size_t>(soundStart) + sound.size(), heard.size());
}

TEST_F(TechnicianTest, FullDuplexVerdictIsTheAnswerAlone) {
    const AnsweredRun cases[] = {
        {"everything worked, answer No", nullptr, IDNO, "FAILED: Full Duplex Test"},
        {"no sound could be played, answer Yes", "waveOutOpen", IDYES, "PASSED: Full Duplex Test"},
    };
    for (const AnsweredRun& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(AnswerRun(IDC_FULL_DUPLEX, c));
        ASSERT_TRUE(WorkersEnd());
        std::vector<std::string> texts = kRunTexts;
        texts.push_back(c.verdict);
        EXPECT_EQ(ResultHistory(), texts);
        EXPECT_TRUE(panel_->OpenBoxes().empty());  // the play thread showed no box
        ASSERT_NO_FATAL_FAILURE(ClosePanel());
    }
}

TEST_F(TechnicianTest, PlayThreadGoesOnWhenTheStartEventNeverComes) {
    // The record thread cannot start, so nobody sets the event: the sound
    // comes after the wait's 2000 ms and the 100 ms pause.
    tp::testing::SetClockSpeed(10);
    OpenPanel();
    const std::size_t handles = tp::kernel::OpenHandleCount();
    debug_->Clear();
    tp::testing::FailThreadNumber(1);
    const DWORD pressed = GetTickCount();
    ASSERT_TRUE(panel_->Click(IDC_FULL_DUPLEX));
    ASSERT_TRUE(Eventually([] { return !tp::testing::PlayedOnOutput0().empty(); }));
    EXPECT_GE(GetTickCount() - pressed, 2100u);
    ASSERT_TRUE(WorkersEnd());
    ASSERT_TRUE(Eventually([&] { return panel_->Enabled(IDC_MICROPHONE) && panel_->Enabled(IDC_FULL_DUPLEX); }));

    // Without a recording the run cannot pass, and nothing else would say so.
    EXPECT_EQ(ResultHistory(), (std::vector<std::string>{"REC and PLAY sound...", "FAILED: Full Duplex Test"}));
    EXPECT_NE(Trail().find("CreateThread failed. mr=00000008\r\n"), std::string::npos) << Trail();
    EXPECT_TRUE(panel_->AllBoxes().empty());
    EXPECT_EQ(tp::kernel::OpenHandleCount(), handles);
}

TEST_F(TechnicianTest, FullDuplexWithoutWorkersGivesTheRunBackAtOnce) {
    OpenPanel();
    const std::size_t handles = tp::kernel::OpenHandleCount();
    debug_->Clear();
    tp::testing::FailThreadNumber(1);
    tp::testing::FailThreadNumber(2);
    ASSERT_TRUE(panel_->Click(IDC_FULL_DUPLEX));
    ASSERT_TRUE(panel_->WaitIdle());
    EXPECT_EQ(tp::kernel::RunningThreadCount(), 0u);
    EXPECT_EQ(Count(Trail(), "CreateThread failed. mr=00000008\r\n"), 2u) << Trail();
    EXPECT_EQ(tp::kernel::OpenHandleCount(), handles);
    EXPECT_EQ(g_startEvent, nullptr);
    EXPECT_TRUE(panel_->Enabled(IDC_MICROPHONE));
    EXPECT_TRUE(panel_->Enabled(IDC_FULL_DUPLEX));

    // Nothing is left held: the next press runs.
    ASSERT_TRUE(panel_->Click(IDC_FULL_DUPLEX));
    ASSERT_TRUE(panel_->Answer(IDYES));
    ASSERT_TRUE(panel_->WaitText(IDC_RESULT, u"PASSED: Full Duplex Test"));
}

TEST_F(TechnicianTest, FullDuplexRunsWithoutItsStartEvent) {
    OpenPanel();
    const std::size_t handles = tp::kernel::OpenHandleCount();
    tp::testing::FailEventNumber(1);
    ASSERT_TRUE(panel_->Click(IDC_FULL_DUPLEX));
    ASSERT_TRUE(panel_->WaitIdle());
    EXPECT_EQ(g_startEvent, nullptr);
    ASSERT_TRUE(panel_->Answer(IDYES));
    ASSERT_TRUE(panel_->WaitText(IDC_RESULT, u"PASSED: Full Duplex Test"));
    ASSERT_TRUE(WorkersEnd());
    EXPECT_EQ(tp::kernel::OpenHandleCount(), handles);
    ASSERT_TRUE(Eventually([&] { return panel_->Enabled(IDC_FULL_DUPLEX); }));
}

TEST_F(TechnicianTest, FullDuplexWithoutInputDeviceStartsNoWorker) {
    tp::testing::VirtualCardConfig card;
    card.inputs = 0;
    card.volume = 0x12341234;
    OpenPanel(card);
    LeaveResult(u"Passed: Speaker Test");
    const std::size_t handles = tp::kernel::OpenHandleCount();
    debug_->Clear();
    ASSERT_TRUE(panel_->Click(IDC_FULL_DUPLEX));
    const std::optional<Box> box = panel_->WaitBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(Utf8(box->text), "totalWaveInDev = 0\r\nLoad Other Image which Support Audio Driver\r\nTest Exit!!!");
    ASSERT_TRUE(panel_->Answer(IDOK));
    ASSERT_TRUE(panel_->WaitIdle());

    EXPECT_EQ(tp::kernel::RunningThreadCount(), 0u);
    EXPECT_EQ(tp::kernel::OpenHandleCount(), handles);
    EXPECT_EQ(ResultHistory(), (std::vector<std::string>{"Passed: Speaker Test"}));
    EXPECT_EQ(Trail(), "Check Audio Driver: WaveInDev=0, WaveOutDev=1\r\n");
    EXPECT_EQ(tp::testing::VirtualVolume(), 0x12341234u);
    EXPECT_TRUE(RunButtonChanges(panel_->EnableChanges()).empty());
    // Nothing is left held: the next press runs.
    EXPECT_EQ(panel_->AllBoxes().size(), 1u);
    ASSERT_TRUE(panel_->Click(IDC_FULL_DUPLEX));
    ASSERT_TRUE(panel_->Answer(IDOK));
    EXPECT_EQ(panel_->AllBoxes().size(), 2u);
}

}  // namespace
}  // namespace technician_test
