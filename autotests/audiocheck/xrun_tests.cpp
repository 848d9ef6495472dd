// How audiocheck drives the device and what it reports of it: the period and
// buffer asked for and granted, the xruns each check counted (failing it
// unless --allow-xruns), and a latency measured to the frame that no stall
// lengthens.
#include <nlohmann/json.hpp>

#include <cmath>

#include "audiocheck_fixture.h"
#include "file_bytes.h"
#include "played_recording.h"

namespace {

using audiocheck::testing::AudiocheckRun;
using nlohmann::json;
using tp::testing::ReadFileBytes;

const json* CheckNamed(const json& report, const std::string& name) {
    for (const json& check : report["checks"]) {
        if (check["name"] == name) return &check;
    }
    return nullptr;
}

class Xruns : public AudiocheckRun {};

TEST_F(Xruns, OneOnTheCardFailsEverySoundCheckWithItsCountAndPassesWhenAllowed) {
    const struct {
        const char* check;
        const char* message;  // the start of its failure
        bool playback, capture;
    } cases[] = {
        {"speaker", "1 underrun while playing (the device ran dry); --allow-xruns lets them pass", true, false},
        {"microphone", "1 underrun and 1 overrun while playing and recording; --allow-xruns lets them pass", true, true},
        {"duplex", "1 underrun and 1 overrun while playing and recording; --allow-xruns lets them pass", true, true},
    };
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "--allow-xruns" : "xruns not allowed");
        std::vector<std::string> args = {"--period-ms", "10", "--buffer-ms", "40", "--duration", "3000",
                                         "--json", Path("report.json"), "--junit", Path("report.xml"),
                                         "speaker", "microphone", "duplex"};
        if (allowed) args.push_back("--allow-xruns");
        const auto run = Run(args, "xrun=1000");
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, allowed ? 0 : 1) << run.out << run.err;
        const json report = json::parse(ReadFileBytes(Path("report.json")));
        EXPECT_EQ(report["period_ms"], 10);
        EXPECT_EQ(report["buffer_ms"], 40);
        EXPECT_EQ(report["allow_xruns"], allowed);
        const std::string junit = ReadFileBytes(Path("report.xml"));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.check);
            const json* check = CheckNamed(report, c.check);
            ASSERT_NE(check, nullptr);
            EXPECT_EQ((*check)["passed"], allowed);
            const std::string message = (*check)["message"];
            if (allowed) {
                EXPECT_NE(message.find("allowed"), std::string::npos) << message;
            } else {
                EXPECT_EQ(message, c.message);
            }
            const json& streams = (*check)["details"]["streams"];
            EXPECT_EQ(streams.contains("playback"), c.playback);
            EXPECT_EQ(streams.contains("capture"), c.capture);
            for (const char* direction : {"playback", "capture"}) {
                if (!streams.contains(direction)) continue;
                const json& s = streams[direction];
                EXPECT_EQ(s["period_frames"], 441) << s.dump();
                EXPECT_EQ(s["buffer_frames"], 1764);
                EXPECT_EQ(s["sample_format"], "S16_LE");
                EXPECT_EQ(s["rate"], 44100);
                EXPECT_EQ(s[std::string(direction) == "playback" ? "underruns" : "overruns"], 1);
            }
            if (c.capture) {
                EXPECT_TRUE((*check)["details"]["sound"]["latency_ms"].is_null())
                    << "an xrun moved the sound: no latency is told";
            }
        }
        EXPECT_NE(junit.find("<property name=\"playback_underruns\" value=\"1 xruns\"/>"), std::string::npos) << junit;
        EXPECT_NE(junit.find("<property name=\"capture_overruns\" value=\"1 xruns\"/>"), std::string::npos);
        EXPECT_NE(junit.find("<property name=\"capture\" value=\"S16_LE 44100 Hz 2 ch, period 441 frames (10.0 ms), "
                             "buffer 1764 frames (40.0 ms)\"/>"),
                  std::string::npos);
        EXPECT_NE(run.out.find("playback: S16_LE 44100 Hz 2 ch, period 441 frames (10.0 ms), buffer 1764 frames "
                               "(40.0 ms), 1 underrun\n"),
                  std::string::npos)
            << run.out;
    }
}

// Each format the formats check streams is a stream of its own: its granted
// setup and xruns are in its entry, and an xrun fails the format as not
// streaming unless allowed.
TEST_F(Xruns, FormatsReportsEachStreamsSetupAndFailsOnItsXruns) {
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "--allow-xruns" : "xruns not allowed");
        std::vector<std::string> args = {"--period-ms", "10", "--json", Path("report.json"), "formats"};
        if (allowed) args.push_back("--allow-xruns");
        const auto run = Run(args, "xrun=100");
        ASSERT_FALSE(run.timedOut);
        const json report = json::parse(ReadFileBytes(Path("report.json")));
        const json* check = CheckNamed(report, "formats");
        ASSERT_NE(check, nullptr);
        // A stream's rate cannot be trusted on a busy host (the cross-build's
        // emulator, a sanitizer, a loaded machine), and this test judges the
        // xruns: a format that failed only on its rate is judged on its xruns
        // and setup, not on its verdict.
        bool rateUntrusted = false;
        for (const json& entry : (*check)["details"]["formats"]) {
            rateUntrusted |= entry.contains("error") && entry["error"].get<std::string>().rfind("streams at ", 0) == 0;
        }
        if (!rateUntrusted) {
            EXPECT_EQ(run.exitCode, allowed ? 0 : 1) << run.out << run.err;
            EXPECT_EQ((*check)["passed"], allowed);
        }
        for (const json& entry : (*check)["details"]["formats"]) {
            if (!entry["claimed"].get<bool>()) continue;
            SCOPED_TRACE(entry.dump());
            const bool rateOnly = entry.contains("error") &&
                                  entry["error"].get<std::string>().rfind("streams at ", 0) == 0;
            if (!(rateUntrusted && rateOnly)) {
                EXPECT_EQ(entry["streams"], allowed);
            }
            const bool input = entry["device"].get<std::string>().rfind("input", 0) == 0;
            EXPECT_EQ(entry[input ? "overruns" : "underruns"], 1);
            EXPECT_EQ(entry["granted"]["rate"], entry["format"]["rate"]);
            if (!allowed) {
                EXPECT_EQ(entry["error"].get<std::string>().rfind(input ? "1 overrun while recording"
                                                                        : "1 underrun while playing", 0),
                          0u);
            }
        }
        if (!rateUntrusted) {
            EXPECT_NE(run.out.find(allowed ? " ok (1 underrun)" : " open-only"), std::string::npos) << run.out;
        }
    }
}

// A period of 500 ms makes the underrun's stall long: the speaker's latency
// stays where the first frame played, and the stall shows as the time the
// playing took.
TEST_F(Xruns, AStallIsNoLatency) {
    const auto run = Run({"--period-ms", "500", "--allow-xruns", "--json", Path("report.json"), "speaker"}, "xrun=500");
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const json report = json::parse(ReadFileBytes(Path("report.json")));
    const json& details = report["checks"][0]["details"];
    EXPECT_EQ(details["streams"]["playback"]["underruns"], 1);
    // Far below the 500 ms stall, with room for a slow machine or an
    // emulator between the first write and the device's first frame.
    EXPECT_LT(details["latency_ms"].get<double>(), 100.0) << details.dump();
    EXPECT_GE(details["elapsed_ms"].get<double>() - details["sound_ms"].get<double>(), 450.0) << details.dump();
}

// The play start comes from the devices' positions, so the card's delay
// reads back to within a frame, at any rate.
TEST_F(Xruns, LatencyIsMeasuredToTheFrame) {
    const struct {
        const char* delay;
        double ms;
        const char* rate;
    } cases[] = {{"delay=37.5", 37.5, "44100"}, {"delay=100.25", 100.25, "22050"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        const auto run = Run({"--rate", c.rate, "--duration", "3000", "--json", Path("report.json"), "duplex"}, c.delay);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        const json report = json::parse(ReadFileBytes(Path("report.json")));
        const double frameMs = 1000.0 / std::stod(c.rate);
        for (const json& check : report["checks"]) {
            const json& sound = check["details"]["sound"];
            EXPECT_NEAR(sound["latency_ms"].get<double>(), c.ms, frameMs) << check.dump();
        }
        // 37.5 +- a frame rounds to 37.5 in the table.
        if (c.ms == 37.5) {
            EXPECT_NE(run.out.find("test sound found, latency 37.5 ms"), std::string::npos) << run.out;
        }
    }
}

TEST_F(Xruns, SizesOutOfRangeAreRefused) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--period-ms", "0"}, "audiocheck: --period-ms takes a number from 1 to 1000, not \"0\"\n"},
        {{"--buffer-ms", "10001"}, "audiocheck: --buffer-ms takes a number from 2 to 10000, not \"10001\"\n"},
        {{"--period-ms", "20", "--buffer-ms", "30"},
         "audiocheck: --buffer-ms 30 holds less than two periods of --period-ms 20\n"},
    };
    for (const auto& c : cases) {
        const auto run = Run(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace

namespace {

// The round trip is told only when the streams' figures can be trusted: a
// sound cannot come back before it was played, by more than the positions'
// precision (their period); within it, the figure is 0.
TEST(RoundTrip, IsNotMeasuredAfterAnXrunUnsettledPositionsOrABackwardFigure) {
    const struct {
        const char* what;
        double offsetMs, playStartMs;
        audiocheck::Xruns xruns;
        bool unsettled;
        double precisionMs;
        const char* why;  // empty: the round trip is told...
        double told;      // ...as this
    } cases[] = {
        {"about zero, through a monitor", 152.3, 152.0, {}, false, 50, "", 0.3},
        {"a loop of 37.5 ms", 237.5, 200.0, {}, false, 50, "", 37.5},
        {"a fraction of a millisecond early: the figures' precision", 151.5, 152.0, {}, false, 0, "", 0},
        {"2.6 ms early on a loopback card of 50 ms periods", 100.0, 102.6, {}, false, 50, "", 0},
        {"2.6 ms early where positions are kept to the frame", 100.0, 102.6, {}, false, 0,
         "by the devices' positions the sound came back 2.6 ms before it was played", 0},
        {"heard 724 ms before it was played", 152.3, 876.4, {}, false, 50,
         "by the devices' positions the sound came back 724.1 ms before it was played", 0},
        {"a position that never settled", 152.3, 152.0, {}, true, 50, "the devices' positions never settled", 0},
        {"an underrun outweighs the rest", 152.3, 876.4, {1, 0}, true, 50, "1 underrun", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        audiocheck::Recording recording;
        recording.found.found = true;
        recording.found.latencyMs = c.offsetMs;
        recording.playStartMs = c.playStartMs;
        recording.latencyUnmeasured = audiocheck::LatencyUnmeasured(recording, c.xruns, c.unsettled, c.precisionMs);
        EXPECT_EQ(recording.latencyUnmeasured, c.why);
        const std::optional<double> told = audiocheck::TrustedLatency(recording);
        EXPECT_EQ(told.has_value(), *c.why == '\0');
        if (told) {
            EXPECT_NEAR(*told, c.told, 1e-9);
        }
    }
}

}  // namespace
