// audiocheck on real sound: the ALSA driver, ALSA's "default" pointed at the
// private PulseAudio of pulse-start.sh, its null sink's monitor as the input.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "loopback.h"
#include "program_run.h"

extern char** environ;

namespace {

using nlohmann::json;

class AudiocheckOnPulse : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string state = tp::loopback::ServerState();
        if (state != "ready") GTEST_SKIP() << "no private sound server: " << state;
        tp::loopback::UseTestServer();
    }

    void TearDown() override {
        // Whatever a test left, the next one meets the server as it started.
        tp::loopback::Pactl("set-sink-mute @DEFAULT_SINK@ 0");
        tp::loopback::Pactl("set-sink-volume @DEFAULT_SINK@ 100%");
        tp::loopback::Pactl("set-source-mute @DEFAULT_SOURCE@ 0");
    }

    // The program with this process's environment, which now names the server.
    // A loaded host can make the server's stream run dry now and then; these
    // cases judge the mixer, the formats and the loop, so xruns are reported
    // but pass (the xrun verdicts have their own tests).
    json Run(const std::vector<std::string>& args, int expectedExit = 0) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
        std::vector<std::string> all = {"--driver", "alsa", "--allow-xruns", "--json", "-"};
        all.insert(all.end(), args.begin(), args.end());
        const auto run = tp::testing::RunTargetProgram(AUDIOCHECK_PROGRAM, all, env, "");
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, expectedExit) << run.out << run.err;
        return json::parse(run.out, nullptr, false);
    }

    static bool SinkMuted() { return !tp::loopback::Pactl("get-sink-mute @DEFAULT_SINK@ | grep -q no"); }
};

// The server's mixer through ALSA's control plugin: a muted or silent path
// fails the check that needs it with the mixer's reason, --unmute sets it
// for the run, and afterwards the mixer is as it was.
TEST_F(AudiocheckOnPulse, MixerThatHoldsAPathSilentFailsItsChecksUnlessUnmuted) {
    struct Case {
        const char* what;
        const char* pactl;  // what silences the path
        std::vector<std::string> args;
        int exitCode;
        const char* message;  // the last check's
    };
    const Case cases[] = {
        {"muted output", "set-sink-mute @DEFAULT_SINK@ 1", {"mixer", "speaker"}, 1,
         "the mixer default holds output 0 silent: Master off (--unmute sets it for the run)"},
        {"output at 0 %", "set-sink-volume @DEFAULT_SINK@ 0", {"speaker"}, 1,
         "the mixer default holds output 0 silent: Master at 0 % (--unmute sets it for the run)"},
        {"muted input", "set-source-mute @DEFAULT_SOURCE@ 1", {"microphone", "--duration", "500"}, 1,
         "the mixer default holds input 0 silent: Capture off (--unmute sets it for the run)"},
        {"a muted input does not stop the speaker", "set-source-mute @DEFAULT_SOURCE@ 1", {"speaker"}, 0, "played"},
        {"unmuted for the run", "set-sink-mute @DEFAULT_SINK@ 1", {"--unmute", "mixer", "speaker"}, 0, "played"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        ASSERT_TRUE(tp::loopback::Pactl(c.pactl));
        const bool mutedBefore = SinkMuted();
        const json report = Run(c.args, c.exitCode);
        ASSERT_FALSE(report.is_discarded());
        const json& last = report["checks"].back();
        EXPECT_EQ(last["message"].get<std::string>().rfind(c.message, 0), 0u) << report.dump(2);
        EXPECT_EQ(SinkMuted(), mutedBefore) << "the mixer is left as it was found";
        if (report["checks"][0]["name"] == "mixer") {
            const json& mixers = report["checks"][0]["details"]["mixers"];
            ASSERT_EQ(mixers.size(), 2u);
            EXPECT_EQ(mixers[0]["controls"][0]["name"], "Master");
            EXPECT_EQ(mixers[1]["controls"][0]["name"], "Capture");
        }
    }
}

TEST_F(AudiocheckOnPulse, UnmutedMixerIsPutBackWhenTheRunIsEndedBySignal) {
    ASSERT_TRUE(tp::loopback::Pactl("set-sink-mute @DEFAULT_SINK@ 1"));
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    // Ended by the run's own time limit while the duplex check records.
    const auto run = tp::testing::RunProgram(
        "timeout", {"-s", "TERM", "2", AUDIOCHECK_PROGRAM, "--driver", "alsa", "--unmute", "duplex", "--duration", "20000"},
        env, "");
    EXPECT_EQ(run.exitCode, 124) << run.out << run.err;
    EXPECT_TRUE(SinkMuted()) << "the sink was left unmuted";
}

// A server takes every format: the one asked for is the one run at, and
// the report says how it was chosen.
TEST_F(AudiocheckOnPulse, FormatChoiceIsReported) {
    struct Case {
        std::vector<std::string> args;
        const char* choice;
        unsigned rate;
    };
    const Case cases[] = {
        {{"speaker"}, "auto", 44100},
        {{"--format", "exact", "speaker"}, "exact", 44100},
        {{"--rate", "22050", "speaker"}, "exact", 22050},  // a --rate asks for that rate
    };
    for (const Case& c : cases) {
        const json report = Run(c.args);
        ASSERT_FALSE(report.is_discarded());
        const json& details = report["checks"][0]["details"];
        EXPECT_EQ(details["format_choice"], c.choice);
        EXPECT_EQ(details["format"]["rate"], c.rate);
        EXPECT_FALSE(details.contains("format_note")) << details.dump();
    }
}

TEST_F(AudiocheckOnPulse, DuplexFindsTheTestSoundThroughTheMonitorWithItsLatency) {
    const json report = Run({"duplex"});
    ASSERT_FALSE(report.is_discarded());
    const json& sound = report["checks"][0]["details"]["sound"];
    std::printf("duplex through PulseAudio: %s\n", report["checks"][0]["message"].get<std::string>().c_str());
    EXPECT_EQ(report["checks"][0]["passed"], true) << report.dump(2);
    EXPECT_EQ(sound["found"], true);
    ASSERT_TRUE(sound.contains("latency_ms"));
    // The monitor hears the sink as it plays: the figure is about zero, read
    // from two streams' positions, each as the server reports it, so it may
    // come out a fraction of a millisecond either side; never the whole
    // recording.
    EXPECT_GE(sound["latency_ms"].get<double>(), -5.0);
    EXPECT_LT(sound["latency_ms"].get<double>(), 1000.0);
    EXPECT_EQ(sound["dropouts"].size(), 0u);
}

// A server as it is set up without a card: its sink asleep when idle, each
// new stream stalled a second or two, and the plugin telling the capture's
// position far off until its clock catches up. Back to back (the sink falls
// asleep and wakes), the round trip is the monitor's, about zero, or is
// reported as not measured; never a figure that has the sound heard before
// it was played.
using AudiocheckOnIdlePulse = AudiocheckOnPulse;

TEST_F(AudiocheckOnIdlePulse, DuplexRoundTripIsTheMonitorsOrNotMeasured) {
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const json report = Run({"duplex"});
        ASSERT_FALSE(report.is_discarded());
        const json& check = report["checks"][0];
        const json& sound = check["details"]["sound"];
        const std::string message = check["message"].get<std::string>();
        std::printf("duplex on the idle server, run %d: %s\n", run, message.c_str());
        EXPECT_EQ(check["passed"], true) << report.dump(2);
        ASSERT_EQ(sound["found"], true) << report.dump(2);
        if (sound["latency_ms"].is_null()) {
            EXPECT_NE(message.find("latency not measured ("), std::string::npos) << message;
        } else {
            // As on the sink kept awake: the monitor hears the sink as it plays.
            EXPECT_GE(sound["latency_ms"].get<double>(), -1.0) << report.dump(2);
            EXPECT_LT(sound["latency_ms"].get<double>(), 100.0) << report.dump(2);
        }
    }
}

// The sizes asked for reach the server's plugin through the driver's one
// negotiation, and each stream reports what it was granted and counted. So
// short a buffer may run dry on a busy machine: the xruns are reported
// here, not judged.
TEST_F(AudiocheckOnPulse, PeriodAndBufferAskedForAreGrantedAndReported) {
    const json report = Run({"--period-ms", "10", "--buffer-ms", "40", "speaker", "duplex"});
    ASSERT_FALSE(report.is_discarded());
    EXPECT_EQ(report["period_ms"], 10);
    EXPECT_EQ(report["buffer_ms"], 40);
    for (const json& check : report["checks"]) {
        SCOPED_TRACE(check["name"].get<std::string>());
        EXPECT_EQ(check["passed"], true) << check.dump(2);
        const json& streams = check["details"]["streams"];
        ASSERT_TRUE(streams.contains("playback")) << check.dump(2);
        for (const auto& [direction, s] : streams.items()) {
            std::printf("%s %s: %s\n", check["name"].get<std::string>().c_str(), direction.c_str(), s.dump().c_str());
            EXPECT_EQ(s["period_frames"], 441) << s.dump();
            EXPECT_EQ(s["buffer_frames"], 1764) << s.dump();
            EXPECT_EQ(s["sample_format"], "S16_LE");
            EXPECT_TRUE(s[direction == "playback" ? "underruns" : "overruns"].is_number_unsigned()) << s.dump();
        }
    }
}

TEST_F(AudiocheckOnPulse, FormatsListsAllTwelveClaimedOpeningAndStreamingBothWays) {
    const json report = Run({"formats"});
    ASSERT_FALSE(report.is_discarded());
    for (const char* device : {"output 0", "input 0"}) {
        std::size_t good = 0;
        for (const json& f : report["checks"][0]["details"]["formats"]) {
            if (f["device"] != device) continue;
            EXPECT_EQ(f["claimed"], true) << f.dump();
            EXPECT_EQ(f["opens"], true) << f.dump();
            EXPECT_EQ(f["streams"], true) << f.dump();
            good += f["streams"] == true ? 1 : 0;
        }
        EXPECT_EQ(good, 12u) << device;
    }
}

// The sink's monitor keeps left and right apart; a sink that swaps them
// (pulse-start.sh's tp_swapped) is caught, with where each channel went.
TEST_F(AudiocheckOnPulse, ChannelsPassOnTheLoopAndASwappingSinkFailsSayingWhereEachWent) {
    const json plain = Run({"channels"});
    ASSERT_FALSE(plain.is_discarded());
    std::printf("channels through PulseAudio: %s\n", plain["checks"][0]["message"].get<std::string>().c_str());
    EXPECT_EQ(plain["checks"][0]["passed"], true) << plain.dump(2);

    const json swapped = Run({"--device", "tp_swapped", "channels"}, 1);
    ASSERT_FALSE(swapped.is_discarded());
    EXPECT_EQ(swapped["checks"][0]["message"],
              "left and right are swapped: output left is heard on input right, output right on input left")
        << swapped.dump(2);
    const json& outputs = swapped["checks"][0]["details"]["outputs"];
    EXPECT_EQ(outputs[0]["heard_on"], "right");
    EXPECT_EQ(outputs[1]["heard_on"], "left");
}

}  // namespace
