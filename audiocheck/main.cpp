// audiocheck: the panel's checks without a person, for test rigs, production
// lines and device farms. Exit status 0 all passed, 1 a check failed, 2 the
// run could not be made.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "checks.h"
#include "device_setup.h"
#include "mixer.h"
#include "options.h"
#include "plot.h"
#include "reports.h"

namespace {

constexpr int kPassed = 0;
constexpr int kFailed = 1;
constexpr int kCannotRun = 2;

int Refuse(const std::string& why) {
    std::fprintf(stderr, "audiocheck: %s\n", why.c_str());
    return kCannotRun;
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
    // Before any thread is made, so that a signal always finds the watcher.
    std::optional<audiocheck::MixerSession> mixer;
    if (options.unmute) mixer.emplace();
    std::string driver;
    if (!audiocheck::SetUpDevices(options, &driver, &error)) return Refuse(error);

    audiocheck::Progress progress(!options.quiet && isatty(STDERR_FILENO));
    audiocheck::CheckRun run{options, progress, std::nullopt, {}};
    if (mixer) run.unmuted = mixer->Unmute(audiocheck::CheckDevices(options, true, true));
    audiocheck::RunSummary summary{options, TP_VERSION, driver, {}};
    for (const std::string& check : options.checks) summary.results.push_back(audiocheck::RunCheck(check, run));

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
        write(options.plotPath, audiocheck::RecordingPlot(*run.recording));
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
