// audiocheck: the panel's checks without a person, for test rigs, production
// lines and device farms. Exit status 0 all passed, 1 a check failed, 2 the
// run could not be made.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "checks.h"
#include "device_setup.h"
#include "options.h"
#include "plot.h"
#include "report_files.h"
#include "reports.h"
#include "stop_signals.h"

namespace {

constexpr int kPassed = 0;
constexpr int kFailed = 1;
constexpr int kCannotRun = 2;

int Refuse(const std::string& why) {
    std::fputs(audiocheck::RefusalLine(why).c_str(), stderr);
    return kCannotRun;
}

const char* SignalName(int signal) {
    return signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : signal == SIGHUP ? "SIGHUP" : "a signal";
}

// A run stopped by a signal writes no report once its checks are cut short.
// One that is writing its reports finishes them, and ends as a finished run
// does, with its own status.
void Stop(int signal) {
    if (audiocheck::StopReportWrites()) {
        for (;;) pause();
    }
    std::fprintf(stderr, "audiocheck: stopped by %s; no report written\n", SignalName(signal));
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
    if (!audiocheck::WatchStopSignals(Stop, &error)) return Refuse(error);
    const auto& checks = options.checks;
    if (!options.plotPath.empty() && std::find(checks.begin(), checks.end(), "microphone") == checks.end() &&
        std::find(checks.begin(), checks.end(), "duplex") == checks.end()) {
        return Refuse("--plot draws the microphone or duplex recording: run one of those checks");
    }
    std::vector<audiocheck::ReportFile> reports;
    for (const auto& [option, path] : {std::pair{"--json", options.jsonPath}, std::pair{"--junit", options.junitPath},
                                       std::pair{"--plot", options.plotPath}}) {
        if (!path.empty()) reports.push_back({option, path, ""});
    }
    if (!audiocheck::CheckReportFiles(reports, &error)) return Refuse(error);
    if (!audiocheck::CheckSettings(options, &error)) return Refuse(error);
    std::string driver;
    if (!audiocheck::SetUpDevices(options, &driver, &error)) return Refuse(error);

    audiocheck::Progress progress(!options.quiet && isatty(STDERR_FILENO));
    audiocheck::CheckRun run{options, progress, std::nullopt};
    audiocheck::RunSummary summary{options, TP_VERSION, driver, {}};
    for (const std::string& check : options.checks) summary.results.push_back(audiocheck::RunCheck(check, run));

    // The table shares standard output with no report.
    const bool reportOnStandardOutput =
        std::any_of(reports.begin(), reports.end(), [](const audiocheck::ReportFile& r) { return r.path == "-"; });
    if (!options.quiet && !reportOnStandardOutput) {
        std::fputs(audiocheck::ResultTable(summary).c_str(), stdout);
        std::fflush(stdout);
    }
    // A plot without a recording to draw is not made.
    if (!run.recording) {
        std::erase_if(reports, [](const audiocheck::ReportFile& r) { return r.option == "--plot"; });
    }
    for (audiocheck::ReportFile& report : reports) {
        report.text = report.option == "--json"    ? audiocheck::JsonReport(summary)
                      : report.option == "--junit" ? audiocheck::JunitReport(summary)
                                                   : audiocheck::RecordingPlot(*run.recording);
    }
    if (!audiocheck::WriteReportFiles(reports, &error)) {
        if (error.empty()) for (;;) pause();  // a signal ends the run meanwhile
        return Refuse(error);
    }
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
