// The built program, driven as a script or a test rig drives it: the line
// protocol on its standard input and output, the debug trail on standard
// error, and its exit code; its refusal of settings it cannot use; and the
// two questions its command line answers without opening the panel.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "program_command.h"

namespace {

struct Outcome {
    std::string out;
    std::string err;
    int exitCode = -1;
    bool timedOut = false;
};

// Runs the program with `arguments` and exactly `env`, feeding `input` and
// closing its standard input. A wall-time guard against a hang kills it.
Outcome RunProgram(const std::vector<std::string>& env, const std::string& input,
                   const std::vector<std::string>& arguments = {}) {
    Outcome outcome;
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return outcome;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::vector<std::string> command = tp::testing::ProgramCommand(arguments);
    const std::vector<char*> argv = tp::testing::ArgvOf(command);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return outcome;
    }
    signal(SIGPIPE, SIG_IGN);
    const ssize_t written = write(in[1], input.data(), input.size());
    (void)written;
    close(in[1]);

    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open = 2;
    while (open > 0) {
        if (std::chrono::steady_clock::now() > limit) {
            outcome.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, 500) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char chunk[4096];
            const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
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
        if (!tp::testing::ProgramIsBuilt()) GTEST_SKIP() << "the program testpanel is not part of this build";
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
            EXPECT_EQ(run.out.rfind(c.outStarts, 0), 0u) << run.out;
        }
        if (c.oneErrorLine) {
            EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
            EXPECT_NE(run.err.find("testpanel --help"), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
    }
    // Nothing needs to be set: no front-end is chosen.
    const Outcome help = RunProgram({}, "", {"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    for (const char* setting : {"TESTPANEL_UI", "TESTPANEL_AUDIO", "TESTPANEL_ALSA_DEVICE", "TESTPANEL_VIRTUAL",
                                "TESTPANEL_CLOCK_SPEED"}) {
        EXPECT_NE(help.out.find(std::string("  ") + setting + " "), std::string::npos) << setting;
    }
}

}  // namespace
