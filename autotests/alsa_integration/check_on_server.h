// audiocheck's checks run in this process on the private sound server of the
// test, in real time (the sound sets the pace), as `audiocheck --driver alsa`
// runs them.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "checks.h"
#include "device_setup.h"
#include "loopback.h"
#include "testing/kernel_control.h"

namespace tp::loopback {

// TestBase: ::testing::Test, or ::testing::TestWithParam of a case.
template <typename TestBase>
class CheckOnServer : public TestBase {
protected:
    void SetUp() override {
        const std::string state = ServerState();
        if (state != "ready") GTEST_SKIP() << "no private sound server: " << state;
        tp::testing::ResetKernelControls();
        UseTestServer();
    }

    // The check named, with a recording of `durationMs`; `started` is told
    // once the devices are set up, just before the check runs.
    template <typename Started>
    audiocheck::CheckResult RunCheck(const std::string& check, unsigned durationMs, Started started) {
        audiocheck::Options options;
        options.driver = "alsa";
        options.durationMs = durationMs;
        options.checks = {check};
        std::string driver, error;
        if (!audiocheck::SetUpDevices(options, &driver, &error)) {
            ADD_FAILURE() << error;
            return {};
        }
        audiocheck::Progress progress(false);
        audiocheck::CheckRun run{options, progress, std::nullopt, {}, {}};
        started();
        return audiocheck::RunCheck(check, run);
    }
};

}  // namespace tp::loopback
