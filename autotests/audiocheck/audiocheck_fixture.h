// Runs the built audiocheck on the virtual card in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "program_run.h"

namespace audiocheck::testing {

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

class AudiocheckRun : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("audiocheck-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                   "-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        if (!HasFailure()) std::filesystem::remove_all(folder_);
    }

    // The formats check times its streams against the clock: a clock sped up
    // far would make the machine's own scheduling look like a wrong rate.
    static constexpr double kTimingSpeed = AUDIOCHECK_CLOCK_SPEED < 2 ? AUDIOCHECK_CLOCK_SPEED : 2;

    // The virtual card described by `card`, its clock `speed` times faster.
    tp::testing::ProgramOutcome Run(const std::vector<std::string>& args, const std::string& card = "",
                                    double speed = AUDIOCHECK_CLOCK_SPEED,
                                    tp::testing::Interruption interruption = {},
                                    const std::vector<std::string>& settings = {}) const {
        std::vector<std::string> env = {"TESTPANEL_CLOCK_SPEED=" + std::to_string(speed)};
        if (!card.empty()) env.push_back("TESTPANEL_VIRTUAL=" + card);
        env.insert(env.end(), settings.begin(), settings.end());
        return RunWith({"--driver", "virtual"}, args, env, interruption);
    }

    // The ALSA driver with the ALSA configuration `config` added to the
    // system's (the test PCMs), on the clock's own speed: a card keeps time.
    tp::testing::ProgramOutcome RunOnAlsa(const std::vector<std::string>& args, const std::string& config) const {
        return RunWith({"--driver", "alsa"}, args, {"ALSA_CONFIG_PATH=" + config});
    }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    std::filesystem::path folder_;

private:
    tp::testing::ProgramOutcome RunWith(std::vector<std::string> all, const std::vector<std::string>& args,
                                        std::vector<std::string> env,
                                        tp::testing::Interruption interruption = {}) const {
        env.push_back("PATH=/usr/bin:/bin");
        // A sanitizer build's program stops on a finding as the suite does.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
        }
        all.insert(all.end(), args.begin(), args.end());
        return tp::testing::RunTargetProgram(AUDIOCHECK_PROGRAM, all, env, "", 120, interruption);
    }
};

}  // namespace audiocheck::testing
