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

    // The program with this process's environment, which now names the server.
    json Run(const std::vector<std::string>& args, int expectedExit = 0) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
        std::vector<std::string> all = {"--driver", "alsa", "--json", "-"};
        all.insert(all.end(), args.begin(), args.end());
        const auto run = tp::testing::RunTargetProgram(AUDIOCHECK_PROGRAM, all, env, "");
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, expectedExit) << run.out << run.err;
        return json::parse(run.out, nullptr, false);
    }
};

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

// The sizes asked for reach the server's plugin through the driver's one
// negotiation, and each stream reports what it was granted and counted. So
// short a buffer may run dry on a busy machine: the xruns are reported
// here, not judged.
TEST_F(AudiocheckOnPulse, PeriodAndBufferAskedForAreGrantedAndReported) {
    const json report = Run({"--period-ms", "10", "--buffer-ms", "40", "--allow-xruns", "speaker", "duplex"});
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
