// The built program, driven as a script or a test rig drives it: the line
// protocol on its standard input and output, the debug trail on standard
// error, and its exit code; its refusal of settings it cannot use; and the
// two questions its command line answers without opening the panel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "program_command.h"
#include "program_run.h"

namespace {

using Outcome = tp::testing::ProgramOutcome;

// Runs the program with `arguments` and exactly `env`, feeding `input` and
// closing its standard input.
Outcome RunProgram(const std::vector<std::string>& env, const std::string& input,
                   const std::vector<std::string>& arguments = {}) {
    // TESTPANEL_PROGRAM is a string literal fixed at build time, so this helper can run only that
    // one path. The test that runs a copy of the program calls RunTargetProgram itself.
    return tp::testing::RunTargetProgram(TESTPANEL_PROGRAM, arguments, env, input);
}

// Splits at '\n' only, so a '\r' stays at the end of its line. A final newline adds no empty line:
// "a\nb\n" gives two lines, and so does "a\nb". Empty text gives an empty vector, so callers check
// before they use front(), back() or an index.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so a build without the program
        // reports these tests as skipped, not failed.
        if (!tp::testing::ProgramIsBuilt()) GTEST_SKIP() << "the program testpanel is not part of this build";
    }
};

TEST_F(Program, RunsThePanelThroughTheLineProtocolAndEndsOnClose) {
    // The wait holds the script until the rate field shows its start value, so the click comes
    // after the start-up texts. The click on 1012 is what adds the last line of the trail checked
    // at the end.
    const Outcome run = RunProgram({"TESTPANEL_UI=headless", "TESTPANEL_AUDIO=virtual",
                             "TESTPANEL_CLOCK_SPEED=20"},
                            "wait 1004 \"11025\"\nclick 1012\nclose IDOK\n");
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    // front() and back() on an empty vector are undefined, so this check has to end the test. Two
    // is the least that lets the window line and the end line be different lines.
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines.front(), "window \"Dialog\" \"Audio Input, Output and Full Duplex Test\"");
    EXPECT_EQ(lines.back(), "end");
    // Compares whole lines and ignores their place, so the checks below do not fix the order of
    // the texts between the first line and the last.
    auto has = [&lines](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("text 1004 \"11025\""));
    EXPECT_TRUE(has("text 1005 \"16\""));
    EXPECT_TRUE(has("text 1007 \"Stereo\""));
    EXPECT_TRUE(has("text 1008 \"5000\""));
    // The doubled backslashes are meant: the protocol writes a line break inside a text as the
    // characters \r\n, which keeps the whole text on one output line. The list has 3 rates x 2
    // sample widths x 2 channel modes = 12 formats.
    EXPECT_TRUE(has("text 1003 \"Product: Virtual Sound Card\\r\\nSupported audio formats:\\r\\n"
                    "11.025 kHz, Mono,   8-bit\\r\\n11.025 kHz, Stereo, 8-bit\\r\\n"
                    "11.025 kHz, Mono,   16-bit\\r\\n11.025 kHz, Stereo, 16-bit\\r\\n"
                    "22.050 kHz, Mono,   8-bit\\r\\n22.050 kHz, Stereo, 8-bit\\r\\n"
                    "22.050 kHz, Mono,   16-bit\\r\\n22.050 kHz, Stereo, 16-bit\\r\\n"
                    "44.100 kHz, Mono,   8-bit\\r\\n44.100 kHz, Stereo, 8-bit\\r\\n"
                    "44.100 kHz, Mono,   16-bit\\r\\n44.100 kHz, Stereo, 16-bit\\r\\n\""))
        << run.out;
    // rfind with position 0 looks only at the start of the line, so the word "error" further in
    // would not count.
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
        // A part of the error line, not all of it. Where only a setting's name stands here, the
        // rest of the wording is left open.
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
        {"clock far too fast", {"TESTPANEL_UI=headless", "TESTPANEL_AUDIO=virtual", "TESTPANEL_CLOCK_SPEED=1e308"},
         "TESTPANEL_CLOCK_SPEED must be a number from 0.01 to 1000"},
        {"clock far too slow", {"TESTPANEL_UI=headless", "TESTPANEL_AUDIO=virtual", "TESTPANEL_CLOCK_SPEED=1e-5"},
         "TESTPANEL_CLOCK_SPEED must be a number from 0.01 to 1000"},
        {"a folder as the source", {"TESTPANEL_UI=headless", "TESTPANEL_AUDIO=virtual", "TESTPANEL_VIRTUAL=source=file:/"},
         "TESTPANEL_VIRTUAL: source=file:/: the file cannot be read (not a regular file, or access denied)"},
        {"an endless source",
         {"TESTPANEL_UI=headless", "TESTPANEL_AUDIO=virtual", "TESTPANEL_VIRTUAL=source=file:/dev/zero"},
         "TESTPANEL_VIRTUAL: source=file:/dev/zero: the file cannot be read (not a regular file, or access denied)"},
        {"a key given twice",
         {"TESTPANEL_UI=headless", "TESTPANEL_AUDIO=virtual", "TESTPANEL_VIRTUAL=inputs=1;inputs=2"},
         "TESTPANEL_VIRTUAL: bad pair \"inputs=2\": inputs is given twice"},
        {"a fault that is none",
         {"TESTPANEL_UI=headless", "TESTPANEL_AUDIO=virtual", "TESTPANEL_VIRTUAL=fail=waveInOpen:0"},
         "TESTPANEL_VIRTUAL: bad pair \"fail=waveInOpen:0\""},
        {"the virtual card's setting also when ALSA is used",
         {"TESTPANEL_UI=headless", "TESTPANEL_AUDIO=alsa", "TESTPANEL_VIRTUAL=outputs=many"},
         "TESTPANEL_VIRTUAL: bad pair \"outputs=many\""},
        {"an ALSA device that is no PCM name",
         {"TESTPANEL_UI=headless", "TESTPANEL_ALSA_DEVICE=hw:0\n0"}, "TESTPANEL_ALSA_DEVICE"},
        {"an ALSA device name far too long",
         {"TESTPANEL_UI=headless", "TESTPANEL_ALSA_DEVICE=" + std::string(256, 'x')}, "TESTPANEL_ALSA_DEVICE"},
        {"a fault countdown that is no call number",
         {"TESTPANEL_UI=headless", "TESTPANEL_AUDIO=virtual", "TESTPANEL_FAULT_AT=-1"},
         "TESTPANEL_FAULT_AT (a test setting) must be a number from 1 to 100000000, the call to fail, not \"-1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Should a setting be accepted after all, this script closes the headless panel, and the
        // run shows up as a wrong exit code instead of waiting for input.
        const Outcome run = RunProgram(c.env, "close IDOK\n");
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        // Has to stop the test: with empty text, size() - 1 in the next check wraps round to npos,
        // which equals a failed find, and errLines[0] would not exist.
        ASSERT_FALSE(run.err.empty());
        // The first newline must also be the last character, which proves exactly one complete
        // line. "bad\n" gives 3 == 3, while "a\nb\n" gives 1 against 3.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        const std::vector<std::string> errLines = Lines(run.err);
        EXPECT_NE(errLines[0].find(c.says), std::string::npos) << run.err;
    }
}

// The window and terminal front-ends are modules beside the program: a copy
// of the program without them still runs headless, and one that is asked for
// either says in one line that its module does not load.
TEST_F(Program, AMissingFrontendModuleIsOneLineAndExitTwo) {
    // mkdtemp writes the chosen name over the six X's, so this must be a writable array that ends
    // in them.
    char folder[] = "/tmp/tp-no-modules.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string copy = std::string(folder) + "/testpanel";
    // Only the program file is copied, so nothing lies beside it in the new folder. The single
    // quotes keep a path with spaces in one piece for the shell.
    ASSERT_EQ(std::system(("cp '" TESTPANEL_PROGRAM "' '" + copy + "'").c_str()), 0);
    struct Case {
        const char* ui;
        int exitCode;
    };
    // The headless run shows that the copy itself works, so the other two failures come from the
    // front-end asked for.
    for (const Case& c : {Case{"headless", 0}, Case{"window", 2}, Case{"terminal", 2}}) {
        SCOPED_TRACE(c.ui);
        // DISPLAY is set so that the lack of a display cannot be the reason for refusing the
        // window front-end.
        const Outcome run = tp::testing::RunTargetProgram(
            copy, {}, {std::string("TESTPANEL_UI=") + c.ui, "TESTPANEL_AUDIO=virtual", "DISPLAY=:0"}, "close IDOK\n");
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.exitCode == 0) continue;
        EXPECT_EQ(run.out, "");
        // Empty text would pass here, npos against npos, but the search for the message below then
        // fails.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_NE(run.err.find(std::string("TESTPANEL_UI=") + c.ui + " cannot be used: its module does not load"),
                  std::string::npos)
            << run.err;
    }
    // The copy goes first, because rmdir removes only an empty folder.
    std::remove(copy.c_str());
    rmdir(folder);
}

// Whatever the settings say, an argument is answered before anything opens:
// a headless panel would print its window line first.
TEST_F(Program, AnswersHelpAndVersionAndRefusesEveryOtherArgument) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int exitCode;
        const char* outStarts;  // null: nothing on standard output
        bool oneErrorLine;
    };
    // Answers go to standard output with exit code 0, refusals to standard error with 2. The empty
    // string is still an argument and is refused like a word, and --version counts only when it
    // stands alone.
    const Case cases[] = {
        {"version", {"--version"}, 0, "testpanel " TP_EXPECTED_VERSION "\n", false},
        {"help", {"--help"}, 0, "Usage: testpanel [--help | --version]\n", false},
        {"a short option", {"-h"}, 2, nullptr, true},
        {"a word", {"speaker"}, 2, nullptr, true},
        {"an empty argument", {""}, 2, nullptr, true},
        {"version with more", {"--version", "--help"}, 2, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = RunProgram({"TESTPANEL_UI=headless", "TESTPANEL_AUDIO=virtual"}, "close IDOK\n",
                                       c.arguments);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.outStarts == nullptr) {
            EXPECT_EQ(run.out, "");
        } else {
            // A test of the beginning only, since the help text goes on after its usage line with
            // the settings checked at the end.
            EXPECT_EQ(run.out.rfind(c.outStarts, 0), 0u) << run.out;
        }
        if (c.oneErrorLine) {
            EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
            EXPECT_NE(run.err.find("testpanel --help"), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
    }
    // Not even a setting the panel would refuse stands in the way.
    const Outcome version = RunProgram({"TESTPANEL_CLOCK_SPEED=quick", "TESTPANEL_AUDIO=pulse"}, "", {"--version"});
    // The same kinds of value, a clock speed that is no number and the driver "pulse", end with
    // exit code 2 when the panel is to open.
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.err, "");
    // Nothing needs to be set: no front-end is chosen.
    const Outcome help = RunProgram({}, "", {"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    for (const char* setting : {"TESTPANEL_UI", "TESTPANEL_AUDIO", "TESTPANEL_ALSA_DEVICE", "TESTPANEL_VIRTUAL",
                                "TESTPANEL_CLOCK_SPEED"}) {
        // The blanks on both sides make this match a whole name in the indented list, not a
        // mention in running text or the start of a longer name.
        EXPECT_NE(help.out.find(std::string("  ") + setting + " "), std::string::npos) << setting;
    }
}

}  // namespace
