// The device farm's test definition, its steps run as LAVA runs them (from
// the top of the tree, params in the environment) against a stand-in for
// lava-test-case that writes down each case it is told.
#include <fstream>
#include <regex>
#include <sys/stat.h>

#include "audiocheck_fixture.h"
#include "file_bytes.h"

namespace {

using audiocheck::testing::AudiocheckRun;
using audiocheck::testing::Lines;
using tp::testing::ReadFileBytes;

// The commands under run: steps: of the definition, in order.
std::vector<std::string> Steps(const std::string& definition) {
    std::vector<std::string> steps;
    bool inSteps = false;
    for (const std::string& line : Lines(definition)) {
        if (line.find("steps:") != std::string::npos) {
            inSteps = true;
        } else if (inSteps && line.rfind("    - ", 0) == 0) {
            steps.push_back(line.substr(6));
        } else if (inSteps && !line.empty() && line[0] != ' ') {
            inSteps = false;
        }
    }
    return steps;
}

class LavaDefinition : public AudiocheckRun {
protected:
    // Runs the steps with `args` as the ARGS param; gives the cases reported.
    std::vector<std::string> RunSteps(const std::string& args, const std::string& card) {
        const std::string standIn = Path("lava-test-case");
        std::ofstream(standIn) << "#!/bin/sh\necho \"$*\" >> \"" << Path("cases.txt") << "\"\n";
        chmod(standIn.c_str(), 0755);
        const std::vector<std::string> steps =
            Steps(ReadFileBytes(std::string(TP_SOURCE_DIR) + "/contrib/lava/audiocheck.yaml"));
        EXPECT_FALSE(steps.empty());
        // The steps start the program by name, as a board does; in a
        // cross-build the name is a wrapper that runs it on the emulator.
        std::string program = AUDIOCHECK_PROGRAM;
        if (tp::testing::UnderEmulator()) {
            program = Path("audiocheck");
            std::ofstream(program) << "#!/bin/sh\nexec " TP_TARGET_EMULATOR " " AUDIOCHECK_PROGRAM " \"$@\"\n";
            chmod(program.c_str(), 0755);
        }
        std::string script = "cd '" + std::string(TP_SOURCE_DIR) + "' || exit 9\n";
        for (const std::string& step : steps) script += step + " || exit 8\n";
        const auto run = tp::testing::RunProgram(
            "/bin/sh", {"-c", script},
            {"PATH=" + folder_.string() + ":/usr/bin:/bin", "AUDIOCHECK=" + program, "ARGS=" + args,
             "AUDIOCHECK_JUNIT=" + Path("junit.xml"), "TESTPANEL_AUDIO=virtual",
             "TESTPANEL_CLOCK_SPEED=" + std::to_string(AUDIOCHECK_CLOCK_SPEED),
             "TESTPANEL_VIRTUAL=" + card},
            "");
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        return Lines(ReadFileBytes(Path("cases.txt")));
    }
};

// Measurements vary from run to run: their figure is masked.
std::vector<std::string> Masked(std::vector<std::string> cases) {
    for (std::string& c : cases) c = std::regex_replace(c, std::regex("--measurement -?[0-9.]+ "), "--measurement N ");
    return cases;
}

TEST_F(LavaDefinition, ReportsEachCheckAsACaseWithItsResult) {
    EXPECT_EQ(Masked(RunSteps("list speaker microphone duplex", "fail=waveInStart:1")),
              (std::vector<std::string>{"list --result pass", "speaker --result pass",
                                        "speaker-latency --result pass --measurement N --units ms",
                                        "speaker-playback_underruns --result pass --measurement N --units xruns",
                                        "microphone --result fail",
                                        "microphone-playback_underruns --result fail --measurement N --units xruns",
                                        "microphone-capture_overruns --result fail --measurement N --units xruns",
                                        "duplex --result fail",
                                        "duplex-playback_underruns --result fail --measurement N --units xruns",
                                        "duplex-capture_overruns --result fail --measurement N --units xruns"}));
}

TEST_F(LavaDefinition, TheFiguresWithUnitsAreMeasurementsOfTheirCheck) {
    EXPECT_EQ(Masked(RunSteps("duplex", "")),
              (std::vector<std::string>{"duplex --result pass",
                                        "duplex-latency --result pass --measurement N --units ms",
                                        "duplex-level --result pass --measurement N --units dBFS",
                                        "duplex-peak --result pass --measurement N --units dBFS",
                                        "duplex-noise_floor --result pass --measurement N --units dBFS",
                                        "duplex-playback_underruns --result pass --measurement N --units xruns",
                                        "duplex-capture_overruns --result pass --measurement N --units xruns"}));
}

TEST_F(LavaDefinition, ARunThatCannotBeMadeIsOneFailedCaseAndNoStaleReport) {
    // A report of an earlier, passing run lies where the new one would go.
    std::ofstream(Path("junit.xml")) << "<testcase classname=\"audiocheck\" name=\"list\">\n</testcase>\n";
    EXPECT_EQ(RunSteps("list", "inputs=0;outputs=0"), (std::vector<std::string>{"audiocheck --result fail"}));
}

}  // namespace
