// audiocheck: the panel's checks without a person, for test rigs, production
// lines and device farms. Exit status 0 all passed, 1 a check failed, 2 the
// run could not be made.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "checks.h"
#include "device/kernel.h"
#include "device/sound_devices.h"
#include "device/wave_stream_info.h"
#include "device_setup.h"
#include "mixer.h"
#include "options.h"
#include "plot.h"
#include "report_files.h"
#include "reports.h"
#include "wave_streams.h"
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
    // What --unmute set is put back before the signal ends the process.
    tp::devices::RestoreMixers();
    std::fprintf(stderr, "audiocheck: stopped by %s; no report written\n", SignalName(signal));
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string NowUtc() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return text;
}

std::string HostName() {
    char name[256] = "";
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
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
    title.device = summary.driver + " " + (summary.device.empty() ? "card" : summary.device) + ", input " +
                   std::to_string(options.input) + ", output " + std::to_string(options.output);
    title.format = audiocheck::FormatLabel(audiocheck::PcmFormat(options.rate, options.bits, options.channels));
    return title;
}

// The checks in their order, round after round: --repeat rounds, and no new
// one once --for is up; --fail-fast ends the run at the first failure.
// `done` is told each result as it comes.
void RunRounds(audiocheck::CheckRun& run, std::vector<audiocheck::CheckResult>* results,
               const std::function<void(const audiocheck::CheckResult&)>& done) {
    const audiocheck::Options& options = run.options;
    const DWORD began = GetTickCount();
    std::map<std::string, unsigned> runs;
    for (unsigned round = 0; round < options.repeat; ++round) {
        if (round > 0 && options.forMs > 0 && GetTickCount() - began >= options.forMs) return;
        for (const std::string& check : options.checks) {
            results->push_back(audiocheck::RunCheck(check, run));
            results->back().run = ++runs[check];
            done(results->back());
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
    if (!audiocheck::WatchStopSignals(Stop, &error)) return Refuse(error);
    const auto& checks = options.checks;
    if (!options.plotPath.empty() && !EndsWith(options.plotPath, ".svg")) {
        return Refuse("--plot writes an SVG picture: give it a name that ends in .svg, not \"" + options.plotPath +
                      "\"");
    }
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
    tp::wave::RequestBufferSizes({options.periodMs * 1000, options.bufferMs * 1000});
    std::optional<audiocheck::MixerSession> mixer;
    if (options.unmute) mixer.emplace();

    audiocheck::Progress progress(!options.quiet && isatty(STDERR_FILENO));
    audiocheck::CheckRun run{options, progress, std::nullopt, {}, {}};
    if (mixer) run.unmuted = mixer->Unmute(audiocheck::CheckDevices(options, true, true));
    const char* pcm = std::getenv("TESTPANEL_ALSA_DEVICE");
    const std::string device = driver != "alsa" ? "" : pcm != nullptr && *pcm ? pcm : "default";
    audiocheck::RunSummary summary{options, TP_VERSION, driver, device, NowUtc(), HostName(), {}};
    // The table shares standard output with no report. Each check's lines
    // come as it finishes, so a log shows how far a long run got.
    const bool table = !options.quiet && std::none_of(reports.begin(), reports.end(),
                                                      [](const audiocheck::ReportFile& r) { return r.path == "-"; });
    auto print = [&](const std::string& text) {
        if (!table) return;
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    };
    print(audiocheck::TableHead());
    RunRounds(run, &summary.results, [&](const audiocheck::CheckResult& r) { print(audiocheck::TableLines(r)); });
    print(audiocheck::TableSeries(summary.results));
    print(audiocheck::TableTally(summary.results));
    // A plot without a recording to draw is not made.
    if (!run.recording) {
        std::erase_if(reports, [](const audiocheck::ReportFile& r) { return r.option == "--plot"; });
    }
    for (audiocheck::ReportFile& report : reports) {
        report.text = report.option == "--json"    ? audiocheck::JsonReport(summary)
                      : report.option == "--junit" ? audiocheck::JunitReport(summary)
                                                   : audiocheck::RecordingPlot(*run.recording, PlotTitleOf(summary, run.recording->check));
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
    audiocheck::ReportRunEnd();
    std::fflush(stdout);
    // Worker threads of a check may still wait on a device that never
    // answers; the process ends without them.
    _exit(status);
}
