// The end of a headless run: after a close or a signal nothing more is
// handled and the process ends right after `end`, whatever boxes are open;
// an output nobody reads holds the input back, and a reader that comes late
// still gets every line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "running_program.h"

namespace {

using tp::testing::RunningProgram;

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class PanelEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tp::testing::ProgramIsBuilt()) GTEST_SKIP() << "the program testpanel is not part of this build";
    }

    static RunningProgram Start(const std::string& card = "") {
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TESTPANEL_UI=headless", "TESTPANEL_AUDIO=virtual",
                                        "TESTPANEL_CLOCK_SPEED=20"};
        if (!card.empty()) env.push_back("TESTPANEL_VIRTUAL=" + card);
        return RunningProgram(tp::testing::ProgramCommand(), env);
    }
};

// A click read while the owned question is open waits for the panel; the
// signal that ends the run drops it, and the second recording never starts.
TEST_F(PanelEnd, ASignalDropsTheInputStillWaitingAndNothingRunsAfterEnd) {
    for (int run = 0; run < 3; ++run) {
        RunningProgram panel = Start();
        ASSERT_TRUE(panel.Started());
        panel.Send("wait 1010 \"\"\nclick 1002\nclick 1002\n");
        ASSERT_TRUE(panel.ReadUntil("box owned \"QUESTION\" \"Did you hear sound?\" 0x24\n")) << panel.out;
        panel.Signal(SIGTERM);
        EXPECT_EQ(panel.Finish(), 0);
        const std::string box = "box owned \"QUESTION\" \"Did you hear sound?\" 0x24\n";
        EXPECT_EQ(panel.out.substr(panel.out.find(box) + box.size()), "end\n") << panel.out;
        EXPECT_EQ(Count(panel.err, "Starting capture"), 1u) << panel.err;
    }
}

struct OpenAtEnd {
    const char* what;
    const char* card;
    const char* script;
    const char* shown;  // the output line the end comes after
    const char* then;   // sent once it shows; empty: SIGTERM
};

class EndWithABoxOpen : public PanelEnd, public ::testing::WithParamInterface<OpenAtEnd> {};

TEST_P(EndWithABoxOpen, ExitsRightAfterEnd) {
    const OpenAtEnd& c = GetParam();
    RunningProgram panel = Start(c.card);
    ASSERT_TRUE(panel.Started());
    panel.Send(c.script);
    ASSERT_TRUE(panel.ReadUntil(c.shown)) << c.what << "\n" << panel.out;
    if (*c.then == '\0') {
        panel.Signal(SIGTERM);
    } else {
        panel.Send(c.then);
    }
    // The end does not wait for an answer that cannot come.
    EXPECT_EQ(panel.Finish(10), 0) << c.what;
    EXPECT_FALSE(panel.timedOut) << c.what << "\n" << panel.out;
    EXPECT_EQ(panel.out.substr(panel.out.size() - 4), "end\n") << c.what << "\n" << panel.out;
    EXPECT_EQ(Count(panel.out, "\nend\n"), 1u) << panel.out;
}

INSTANTIATE_TEST_SUITE_P(
    HeadlessRun, EndWithABoxOpen,
    ::testing::Values(
        OpenAtEnd{"an unanswered ownerless ERROR box", "inputs=0", "wait 1010 \"\"\nclick 1002\nclose IDOK\n",
                  "box ownerless \"ERROR\"", ""},
        OpenAtEnd{"an answer waiting for a box that never comes", "", "wait 1010 \"\"\nanswer IDYES\nclose IDOK\n",
                  "text 1003 \"Product:", ""},
        OpenAtEnd{"the full-duplex question open at the close", "", "wait 1010 \"\"\nclick 1009\n",
                  "box ownerless \"QUESTION\"", "close IDOK\n"}));

// Nobody reads the output: the panel stops taking input once its output
// waits, instead of keeping all of it. Read late, every line is there.
TEST_F(PanelEnd, AnOutputNobodyReadsHoldsTheInputBackAndLosesNothing) {
    RunningProgram panel = Start();
    ASSERT_TRUE(panel.Started());
    // Each dump is about 1.5 KB of output for 5 bytes of input; the comment
    // after it fills the input pipe faster.
    const std::string dump = "dump\n";
    const std::string padding = "# " + std::string(4000, 'x') + "\n";
    std::size_t dumps = 0;
    bool heldBack = false;
    // Two seconds without taking a line: the panel holds its input back.
    while (dumps < 5000 && !heldBack) {
        heldBack = !panel.Send(dump, 2);
        if (!heldBack) ++dumps;
        heldBack = heldBack || !panel.Send(padding, 2);
    }
    EXPECT_TRUE(heldBack) << "the panel took " << dumps << " dumps with nobody reading its output";
    ASSERT_TRUE(panel.Send("close IDOK\n", 60, true));
    EXPECT_EQ(panel.Finish(120), 0);
    EXPECT_EQ(Count(panel.out, "dump end\n"), dumps);
    EXPECT_EQ(panel.out.substr(panel.out.size() - 4), "end\n");
}

}  // namespace
