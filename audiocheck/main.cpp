// audiocheck: the panel's checks without a person, for test rigs, production
// lines and device farms. Exit status 0 all passed, 1 a check failed, 2 the
// run could not be made.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "checks.h"
#include "device/kernel.h"
#include "device_setup.h"
#include "options.h"
#include "plot.h"
#include "reports.h"
#include "wave_streams.h"

namespace {

constexpr int kPassed = 0;
constexpr int kFailed = 1;
constexpr int kCannotRun = 2;

int Refuse(const std::string& why) {
    std::fprintf(stderr, "audiocheck: %s\n", why.c_str());
    return kCannotRun;
}

// The plot's title: the last verdict of the check it draws, the device and the format.
audiocheck::PlotTitle PlotTitleOf(const audiocheck::RunSummary& summary, const std::string& check) {
    const audiocheck::Options& options = summary.options;
    audiocheck::PlotTitle title;
    for (const audiocheck::CheckResult& r : summary.results) {
        if (r.name != check) continue;
        title.passed = r.passed;
        title.message = r.message;
    }
    title.device = summary.driver + " " + (options.device.empty() ? "default device" : options.device) + ", input " +
                   std::to_string(options.input) + ", output " + std::to_string(options.output);
    title.format = audiocheck::FormatLabel(audiocheck::PcmFormat(options.rate, options.bits, options.channels));
    return title;
}

// The checks in their order, round after round: --repeat rounds, and no new
// one once --for is up; --fail-fast ends the run at the first failure.
void RunRounds(audiocheck::CheckRun& run, std::vector<audiocheck::CheckResult>* results) {
    const audiocheck::Options& options = run.options;
    const DWORD began = GetTickCount();
    std::map<std::string, unsigned> runs;
    for (unsigned round = 0; round < options.repeat; ++round) {
        if (round > 0 && options.forMs > 0 && GetTickCount() - began >= options.forMs) return;
        for (const std::string& check : options.checks) {
            results->push_back(audiocheck::RunCheck(check, run));
            results->back().run = ++runs[check];
            if (options.failFast && !results->back().passed) return;
        }
    }
}

int Run(int argc, char** argv) {
    audiocheck::Options options;
    std::string error;
    switch (audiocheck::ParseCommandLine(argc, argv, &options, &error)) {
    case audiocheck::CommandLine::Help:
        std::fputs(audiocheck::HelpText().c_str(), stdout);
        return kPassed;
    case audiocheck::CommandLine::Version:
        std::printf("audiocheck %s\n", TP_VERSION);
        return kPassed;
    case audiocheck::CommandLine::Invalid:
        return Refuse(error);
    case audiocheck::CommandLine::Run:
        break;
    }
    if (options.jsonPath == "-" && options.junitPath == "-") {
        return Refuse("--json - and --junit - cannot both take standard output");
    }
    const auto& checks = options.checks;
    if (!options.plotPath.empty() && std::find(checks.begin(), checks.end(), "microphone") == checks.end() &&
        std::find(checks.begin(), checks.end(), "duplex") == checks.end()) {
        return Refuse("--plot draws the microphone or duplex recording: run one of those checks");
    }
    for (const std::string* path : {&options.jsonPath, &options.junitPath, &options.plotPath}) {
        if (!path->empty() && !audiocheck::CanWriteReport(*path, &error)) return Refuse(error);
    }
    if (!audiocheck::CheckClockSetting(&error)) return Refuse(error);
    std::string driver;
    if (!audiocheck::SetUpDevices(options, &driver, &error)) return Refuse(error);

    audiocheck::Progress progress(!options.quiet && isatty(STDERR_FILENO));
    audiocheck::CheckRun run{options, progress, std::nullopt};
    audiocheck::RunSummary summary{options, TP_VERSION, driver, {}};
    RunRounds(run, &summary.results);

    // The table shares standard output with no report.
    if (!options.quiet && options.jsonPath != "-" && options.junitPath != "-") {
        std::fputs(audiocheck::ResultTable(summary).c_str(), stdout);
        std::fflush(stdout);
    }
    bool written = true;
    auto write = [&](const std::string& path, const std::string& text) {
        if (path.empty() || !written) return;
        if (!audiocheck::WriteReport(path, text, &error)) written = false;
    };
    write(options.jsonPath, audiocheck::JsonReport(summary));
    write(options.junitPath, audiocheck::JunitReport(summary));
    if (run.recording && !options.plotPath.empty()) {
        write(options.plotPath, audiocheck::RecordingPlot(*run.recording, PlotTitleOf(summary, run.recording->check)));
    }
    if (!written) return Refuse(error);
    return summary.Passed() ? kPassed : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = Run(argc, argv);
    std::fflush(stdout);
    // Worker threads of a check may still wait on a device that never
    // answers; the process ends without them.
    _exit(status);
}
