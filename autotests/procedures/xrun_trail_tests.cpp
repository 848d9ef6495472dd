// The xruns of each test on the debug trail: the program writes the counts
// the drivers kept during the test, and only when there were any (a clean
// run's trail is as it always was). The verdicts stay the technician's.
#include "technician_fixture.h"

namespace technician_test {
namespace {

TEST_F(TechnicianTest, EachTestWritesTheXrunsOfItsStreamsToTheTrail) {
    const struct {
        const char* what;
        int button;
        bool asks;
        const char* verdict;
        const char* line;
    } cases[] = {
        // The chime runs dry once.
        {"speaker", IDC_SPEAKER, false, "Passed: Speaker Test", "Xruns: Underruns=1, Overruns=0\r\n"},
        // The recording overflows once, its playback runs dry once.
        {"microphone", IDC_MICROPHONE, true, "Passed: Microphone Test", "Xruns: Underruns=1, Overruns=1\r\n"},
        // The chime, the recording and its playback.
        {"full duplex", IDC_FULL_DUPLEX, true, "PASSED: Full Duplex Test", "Xruns: Underruns=2, Overruns=1\r\n"},
    };
    tp::testing::VirtualCardConfig card;
    std::string error;
    ASSERT_TRUE(tp::wave::ParseVirtualSetting("xrun=1000", &card, &error)) << error;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NewPanel();
        tp::testing::SetClockSpeed(10);
        ASSERT_NO_FATAL_FAILURE(OpenPanel(card));
        debug_->Clear();
        ASSERT_TRUE(panel_->Click(c.button));
        if (c.asks) {
            ASSERT_TRUE(panel_->Answer(IDYES));
        }
        ASSERT_TRUE(panel_->WaitText(IDC_RESULT, Utf16(c.verdict)));
        if (c.button == IDC_FULL_DUPLEX) {
            ASSERT_TRUE(WorkersEnd());
        }
        ASSERT_TRUE(panel_->WaitIdle());
        const std::string trail = Trail();
        const std::size_t at = trail.find(c.line);
        EXPECT_NE(at, std::string::npos) << trail;
        EXPECT_EQ(trail.find("Xruns:", at + 1), std::string::npos) << "one line per test\n" << trail;
        ASSERT_NO_FATAL_FAILURE(ClosePanel());
    }
}

}  // namespace
}  // namespace technician_test
