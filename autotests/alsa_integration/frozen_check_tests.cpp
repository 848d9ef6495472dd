// audiocheck's checks, in this process, on a private sound server that
// freezes (SIGSTOP) at one of the calls that wait on it: each check fails
// with "the device stopped answering" (a close after a whole sound may still
// pass), within its own time-out and at most 3 s more from the freeze.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "check_on_server.h"
#include "frozen_server.h"
#include "wave/alsa/alsa_driver.h"

namespace {

using tp::testing::AlsaPcmCall;

struct FreezeCase {
    const char* name;
    AlsaPcmCall call;
    int nth;  // the call's number from the check's start (the open's wake-up writes and reads a few)
    const char* check;
    bool fails;
    double ownTimeOutSeconds;  // the check's own wait for its streams
};

using FrozenServerCheck = tp::loopback::CheckOnServer<::testing::TestWithParam<FreezeCase>>;

TEST_P(FrozenServerCheck, FailsAsADeadDeviceInBoundedTime) {
    const FreezeCase& c = GetParam();
    tp::loopback::FrozenServer server;
    if (!server.Known()) GTEST_SKIP() << "the server's start script wrote down no process id";
    const audiocheck::CheckResult result = RunCheck(c.check, 1000, [&] { server.FreezeAt(c.call, c.nth); });
    ASSERT_TRUE(server.Frozen()) << "the check ended before the call: " << result.message;
    const double seconds = server.SecondsFrozen();
    std::printf("%s: %s \"%s\" %.2f s after the server froze (its own time-out %.2f s)\n", c.name, c.check,
                result.message.c_str(), seconds, c.ownTimeOutSeconds);
    if (c.fails) {
        EXPECT_FALSE(result.passed);
        EXPECT_NE(result.message.find("the device stopped answering"), std::string::npos) << result.message;
    }
    EXPECT_LT(seconds, c.ownTimeOutSeconds + 3.0) << result.message;
    server.Continue();
}

INSTANTIATE_TEST_SUITE_P(
    EachBlockingCall, FrozenServerCheck,
    ::testing::Values(
        // The test sound is 2.4 s; the checks wait for a stream its length and 1 s more.
        FreezeCase{"open", AlsaPcmCall::Open, 1, "speaker", true, 3.4},
        FreezeCase{"playback", AlsaPcmCall::Write, 12, "speaker", true, 3.4},
        // The microphone check plays the test sound while it records, and waits for that too.
        FreezeCase{"capture", AlsaPcmCall::Read, 12, "microphone", true, 3.4},
        // One stream's open waits out the limit; every later one fails at once.
        FreezeCase{"formats", AlsaPcmCall::Open, 2, "formats", true, 1.5},
        FreezeCase{"close", AlsaPcmCall::Close, 1, "duplex", false, 3.4}),
    [](const ::testing::TestParamInfo<FreezeCase>& param) { return std::string(param.param.name); });

// A device named for the run whose server does not answer its open: told
// as not answering, never as a device that does not open or play.
using FrozenServerNamedDevice = tp::loopback::CheckOnServer<::testing::Test>;

TEST_F(FrozenServerNamedDevice, IsToldAsNotAnswering) {
    tp::loopback::FrozenServer server;
    if (!server.Known()) GTEST_SKIP() << "the server's start script wrote down no process id";
    server.FreezeAt(AlsaPcmCall::Open, 1);
    const tp::wave::alsa::DeviceList outputs = tp::wave::alsa::FindDevices("plug:default", false);
    ASSERT_TRUE(server.Frozen());
    EXPECT_TRUE(outputs.devices.empty());
    EXPECT_EQ(outputs.namedMissing, "it did not answer within 2 s (ALSA: Connection timed out)");
    server.Continue();
}

// A server that dies mid-sound (on a server of its own: it is not there for
// any later test). The check fails on the device, not on an underrun: the
// plugin's last word before it went was an xrun.
using KilledServerCheck = tp::loopback::CheckOnServer<::testing::Test>;

TEST_F(KilledServerCheck, FailsOnTheDeviceWithNoUnderrun) {
    tp::loopback::FrozenServer server;
    if (!server.Known()) GTEST_SKIP() << "the server's start script wrote down no process id";
    const audiocheck::CheckResult result = RunCheck("speaker", 1000, [&] { server.KillAt(AlsaPcmCall::Write, 12); });
    ASSERT_TRUE(server.Frozen()) << "the check ended before the call: " << result.message;
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.message.find("underrun"), std::string::npos) << result.message;
    EXPECT_EQ(result.underruns, 0u) << result.message;
}

}  // namespace
