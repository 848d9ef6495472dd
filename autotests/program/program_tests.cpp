// The built program, driven as a script or a test rig drives it: the line
// protocol on its standard input and output, the debug trail on standard
// error, and its exit code; and its refusal of settings it cannot use.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

using Outcome = tp::testing::ProgramOutcome;

// Runs the program with exactly `env`, feeding `input` and closing its
// standard input.
Outcome RunProgram(const std::vector<std::string>& env, const std::string& input) {
#ifdef TESTPANEL_PROGRAM
    return tp::testing::RunProgram(TESTPANEL_PROGRAM, {}, env, input);
#else
    (void)env;
    (void)input;
    return {};
#endif
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef TESTPANEL_PROGRAM
        GTEST_SKIP() << "the program testpanel is not part of this build";
#endif
    }
};

TEST_F(Program, RunsThePanelThroughTheLineProtocolAndEndsOnClose) {
    const Outcome run = RunProgram({"TESTPANEL_UI=headless", "TESTPANEL_AUDIO=virtual",
                             "TESTPANEL_CLOCK_SPEED=20"},
                            "wait 1004 \"11025\"\nclick 1012\nclose IDOK\n");
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines.front(), "window \"Dialog\" \"Audio Input, Output and Full Duplex Test\"");
    EXPECT_EQ(lines.back(), "end");
    auto has = [&lines](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("text 1004 \"11025\""));
    EXPECT_TRUE(has("text 1005 \"16\""));
    EXPECT_TRUE(has("text 1007 \"Stereo\""));
    EXPECT_TRUE(has("text 1008 \"5000\""));
    EXPECT_TRUE(has("text 1003 \"Product: Virtual Sound Card\\r\\nSupported audio formats:\\r\\n"
                    "11.025 kHz, Mono,   8-bit\\r\\n11.025 kHz, Stereo, 8-bit\\r\\n"
                    "11.025 kHz, Mono,   16-bit\\r\\n11.025 kHz, Stereo, 16-bit\\r\\n"
                    "22.050 kHz, Mono,   8-bit\\r\\n22.050 kHz, Stereo, 8-bit\\r\\n"
                    "22.050 kHz, Mono,   16-bit\\r\\n22.050 kHz, Stereo, 16-bit\\r\\n"
                    "44.100 kHz, Mono,   8-bit\\r\\n44.100 kHz, Stereo, 8-bit\\r\\n"
                    "44.100 kHz, Mono,   16-bit\\r\\n44.100 kHz, Stereo, 16-bit\\r\\n\""))
        << run.out;
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("error", 0), std::string::npos) << line;
    // The debug trail: start-up, then the TEST probe.
    EXPECT_EQ(run.err,
              "Get Volume = 0xffffffff\r\n"
              "Slider Control Current 16 Bit Position=0xffff; Max=0xffff\r\n"
              "Volume = 0xffffffff\r\n");
}

TEST_F(Program, RefusesSettingsItCannotUse) {
    struct Case {
        const char* what;
        std::vector<std::string> env;
        const char* says;
    };
    const Case cases[] = {
        // Standard input and output are pipes here, and there is no display.
        {"no front-end can run", {"TESTPANEL_AUDIO=virtual"}, "TESTPANEL_UI=window|terminal|headless"},
        {"unknown front-end", {"TESTPANEL_UI=screen", "TESTPANEL_AUDIO=virtual"},
         "TESTPANEL_UI=window|terminal|headless"},
        {"unknown sound driver", {"TESTPANEL_UI=headless", "TESTPANEL_AUDIO=pulse"},
         "TESTPANEL_AUDIO=alsa|virtual"},
        {"malformed clock speed", {"TESTPANEL_UI=headless", "TESTPANEL_CLOCK_SPEED=fast"},
         "TESTPANEL_CLOCK_SPEED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = RunProgram(c.env, "close IDOK\n");
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        const std::vector<std::string> errLines = Lines(run.err);
        ASSERT_EQ(errLines.size(), 1u) << run.err;
        EXPECT_NE(errLines[0].find(c.says), std::string::npos) << run.err;
    }
}

}  // namespace
