// audiocheck's checks, in this process, on a card that does what only
// hardware does, made by the ALSA driver's own faults: a card that goes away
// mid-sound (just before one of the check's transfers) fails each streaming
// check with "the device was removed" at once, without waiting out its stream
// or analysing what came back; a card starved for longer than the check
// waits fails it with its xruns, not as a time-out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "check_on_server.h"
#include "testing/alsa_control.h"

namespace {

using tp::testing::AlsaPcmCall;

struct RemovalCase {
    const char* check;
    AlsaPcmCall call;  // the card goes away just before the nth of these
    int nth;
};

using RemovedCardCheck = tp::loopback::CheckOnServer<::testing::TestWithParam<RemovalCase>>;

// A recording far longer than the moment of the removal: a check that waited
// for its streams, or analysed the recording, would be seen in its time.
constexpr unsigned kRecordingMs = 20000;

TEST_P(RemovedCardCheck, FailsSayingSoAtOnce) {
    const RemovalCase& c = GetParam();
    std::atomic<int> left{c.nth};
    std::atomic<std::chrono::steady_clock::time_point> removedAt{};
    const audiocheck::CheckResult result = RunCheck(c.check, kRecordingMs, [&] {
        tp::testing::WatchAlsaPcmCalls([&](AlsaPcmCall made) {
            if (made != c.call || left.fetch_sub(1) != 1) return;
            removedAt = std::chrono::steady_clock::now();
            tp::testing::RemoveOpenAlsaCards();
        });
    });
    tp::testing::WatchAlsaPcmCalls(nullptr);
    ASSERT_LE(left.load(), 0) << "the check ended before the removal: " << result.message;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - removedAt.load()).count();
    std::printf("%s: \"%s\" %.2f s after the card went away (not judged)\n", c.check, result.message.c_str(),
                seconds);

    EXPECT_FALSE(result.passed);
    EXPECT_NE(result.message.find("the device was removed"), std::string::npos) << result.message;
    // The check's own wait for a stream is its length and 1 s more: ending
    // in less than half the recording says it did not wait (a busy host
    // lengthens the check by far less than that).
    EXPECT_LT(result.elapsedMs, kRecordingMs / 2) << result.message;
    if (result.details.contains("sound")) {
        EXPECT_EQ(result.details["sound"].value("error", ""), "not analysed: the device was removed")
            << result.details.dump(2);
    }
    if (std::string(c.check) == "formats") {
        // The removed output's later formats are not tried; the input, on a
        // card that is there, streams all of its own.
        unsigned notTried = 0, inputStreams = 0;
        for (const auto& f : result.details["formats"]) {
            if (f.value("error", "") == "not tried: the device was removed") {
                EXPECT_EQ(f["device"], "output 0") << f.dump();
                ++notTried;
            }
            if (f["device"] == "input 0" && f["streams"] == true) ++inputStreams;
        }
        EXPECT_GT(notTried, 0u) << result.details.dump(2);
        EXPECT_EQ(inputStreams, 12u) << result.details.dump(2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachStreamingCheck, RemovedCardCheck,
    ::testing::Values(
        // The open's wake-up writes and reads a few; the 20th is well into the sound.
        RemovalCase{"speaker", AlsaPcmCall::Write, 20},
        RemovalCase{"microphone", AlsaPcmCall::Read, 20},
        RemovalCase{"duplex", AlsaPcmCall::Read, 20},
        RemovalCase{"channels", AlsaPcmCall::Read, 20},
        RemovalCase{"response", AlsaPcmCall::Read, 20},
        // Into output 0's first format.
        RemovalCase{"formats", AlsaPcmCall::Write, 5}),
    [](const ::testing::TestParamInfo<RemovalCase>& param) { return std::string(param.param.check); });

// A playback thread starved far longer than the card's buffer and than the
// check's wait beyond the sound: the card runs dry, the sound ends late, and
// the verdict names the underrun that lost the time.
using StarvedCardCheck = tp::loopback::CheckOnServer<::testing::Test>;

TEST_F(StarvedCardCheck, SpeakerFailsWithItsUnderrunNotAsATimeOut) {
    const audiocheck::CheckResult result =
        RunCheck("speaker", kRecordingMs, [] { tp::testing::StallNextAlsaPlaybackRound(1500); });
    std::printf("speaker: \"%s\"\n", result.message.c_str());
    EXPECT_FALSE(result.passed);
    EXPECT_GE(result.underruns, 1u) << result.message;
    EXPECT_NE(result.message.find("while playing (the device ran dry); --allow-xruns lets them pass"),
              std::string::npos)
        << result.message;
}

}  // namespace
