#include "framework/startup.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <system_error>
#include <thread>

#include "device/framework.h"
#include "framework/end_signals.h"
#include "framework/frontend_modules.h"
#include "kernel/clock.h"
#include "kernel/fault_countdown.h"
#include "kernel/files.h"
#include "kernel/setting_value.h"
#include "wave/alsa/alsa_device_setting.h"
#include "wave/virtual/virtual_card.h"
#include "wave/driver_choice.h"

namespace tp::framework {
namespace {

// The end of a run happens once: after the panel closed, on the main thread,
// or after a signal, on the watcher's. True for the first caller.
std::atomic<bool> g_ending{false};

// How long a signal's end waits for the front-end to give the screen back.
constexpr unsigned kFrontendStopWaitMs = 1000;
bool BeginEnd() { return !g_ending.exchange(true); }

// What the program does once the panel is gone: input still queued is
// dropped and nothing more is handled, open boxes give 0, and the front-end
// gives the screen back (headless: prints `end`).
void StopFrontend(tp::window::Frontend* frontend) {
    tp::window::EndInput();
    tp::window::SetFrontend(nullptr);
    frontend->Stop();
}

}  // namespace

using tp::window::FrontendEntry;
using tp::window::FrontendInit;

namespace {

const FrontendEntry* const kFrontends[] = {
    &kWindowModuleEntry,
    &kTerminalModuleEntry,
    &tp::window::kHeadlessFrontendEntry,
};

// Null when `setting` names none of the entries.
const FrontendEntry* FrontendNamed(const char* setting, const FrontendEntry* const* entries, std::size_t count,
                                   std::string* error) {
    std::string names;
    for (std::size_t i = 0; i < count; ++i) {
        if (std::strcmp(entries[i]->name, setting) == 0) return entries[i];
        if (!names.empty()) names += "|";
        names += entries[i]->name;
    }
    *error = "TESTPANEL_UI=" + tp::kernel::QuoteSettingValue(setting) + " is not understood; use TESTPANEL_UI=" + names;
    return nullptr;
}

void PrintUnexpected(const char* what) {
    std::fprintf(stderr, "testpanel: stopped by an unexpected error: %s\n", what);
}

}  // namespace

bool ChooseFrontend(const char* setting, const FrontendEntry* const* entries, std::size_t count,
                    std::unique_ptr<tp::window::Frontend>* frontend, std::string* error) {
    frontend->reset();
    if (setting != nullptr && *setting != '\0') {
        const FrontendEntry* named = FrontendNamed(setting, entries, count, error);
        if (named == nullptr) return false;
        std::string why;
        const FrontendInit init = named->create(frontend, &why);
        if (init == FrontendInit::Available && *frontend) return true;
        frontend->reset();
        *error = std::string("TESTPANEL_UI=") + setting + " cannot be used: " + (why.empty() ? "it did not start" : why);
        return false;
    }

    std::string reasons;
    for (std::size_t i = 0; i < count; ++i) {
        if (entries[i]->byNameOnly) continue;
        std::string why;
        const FrontendInit init = entries[i]->create(frontend, &why);
        if (init == FrontendInit::Available && *frontend) return true;
        frontend->reset();
        if (init == FrontendInit::Failed) {
            *error = std::string(entries[i]->name) + " front-end failed: " + why +
                     "; choose one with " + kFrontendSettingHelp;
            return false;
        }
        if (!reasons.empty()) reasons += ", ";
        reasons += why.empty() ? std::string(entries[i]->name) + " unavailable" : why;
    }
    *error = "no front-end can run here (" + reasons + "); choose one with " +
             kFrontendSettingHelp;
    return false;
}

bool ChooseFrontend(const char* setting, std::unique_ptr<tp::window::Frontend>* frontend,
                    std::string* error) {
    return ChooseFrontend(setting, kFrontends, std::size(kFrontends), frontend, error);
}

bool CheckAudioSetting(const char* setting, std::string* error) {
    if (setting == nullptr || *setting == '\0' || tp::wave::DriverNamed(setting) != nullptr) return true;
    *error = "TESTPANEL_AUDIO=" + tp::kernel::QuoteSettingValue(setting) + " is not understood; use TESTPANEL_AUDIO=" +
             tp::wave::DriverNames("|");
    return false;
}

bool CheckSettings(std::string* error) {
    const char* ui = std::getenv("TESTPANEL_UI");
    if (ui != nullptr && *ui != '\0' && FrontendNamed(ui, kFrontends, std::size(kFrontends), error) == nullptr) {
        return false;
    }
    if (!CheckAudioSetting(std::getenv("TESTPANEL_AUDIO"), error)) return false;
    double factor = 1;
    if (!tp::kernel::ReadClockSetting(&factor, error)) return false;
    if (!tp::kernel::ReadFaultSetting(error)) return false;
    std::string pcm;
    if (!tp::wave::alsa::ReadAlsaDeviceSetting(std::getenv("TESTPANEL_ALSA_DEVICE"), &pcm, error)) return false;
    return tp::wave::CheckVirtualSetting(std::getenv("TESTPANEL_VIRTUAL"), error);
}

CommandLineAnswer AnswerCommandLine(int argc, const char* const* argv) {
    CommandLineAnswer answer;
    if (argc <= 1) {
        answer.runPanel = true;
        return answer;
    }
    const std::string first = argv[1];
    if (argc == 2 && first == "--version") {
        answer.out = "testpanel " TP_VERSION "\n";
        return answer;
    }
    if (argc == 2 && first == "--help") {
        answer.out =
            "Usage: testpanel [--help | --version]\n"
            "Tests an audio driver: speaker, microphone and full duplex on wave device 0.\n"
            "The panel takes no arguments; these settings are read from the environment:\n"
            "  TESTPANEL_UI           window, terminal or headless (default: the window when\n"
            "                         a display is reachable, else the terminal)\n"
            "  TESTPANEL_AUDIO        the sound driver, alsa or virtual (default: alsa)\n"
            "  TESTPANEL_ALSA_DEVICE  the ALSA PCM tested as device 0 (default: default)\n"
            "  TESTPANEL_VIRTUAL      the virtual card's shape and faults, KEY=VALUE;...\n"
            "  TESTPANEL_CLOCK_SPEED  the speed of the platform clock, 0.01 to 1000 (default: 1)\n";
        return answer;
    }
    answer.exitCode = 2;
    const std::string what = argc == 2 ? "argument \"" + first + "\" is not understood"
                                       : std::to_string(argc - 1) + " arguments are too many";
    answer.err = "testpanel: " + what + "; the panel takes none (testpanel --help tells the settings)\n";
    return answer;
}

int ProgramMain(int argc, const char* const* argv) {
    const CommandLineAnswer answer = AnswerCommandLine(argc, argv);
    if (!answer.runPanel) {
        std::fputs(answer.out.c_str(), stdout);
        std::fputs(answer.err.c_str(), stderr);
        return answer.exitCode;
    }
    std::string error;
    if (!CheckSettings(&error)) {
        std::fprintf(stderr, "testpanel: %s\n", error.c_str());
        return 2;
    }
    // The driver is chosen now, so that a driver that cannot be had is told
    // on standard error before a front-end takes the screen. The panel then
    // runs on a driver without devices and reports that itself.
    tp::wave::SharedDriver();

    std::unique_ptr<tp::window::Frontend> frontend;
    if (!ChooseFrontend(std::getenv("TESTPANEL_UI"), &frontend, &error)) {
        std::fprintf(stderr, "testpanel: %s\n", error.c_str());
        return 2;
    }
    tp::window::SetFrontend(frontend.get());
    // Before the front-end starts, so that a terminal library leaves these
    // signals to us. A signal ends the program as closing the panel does,
    // also while a test runs on the panel's thread.
    tp::window::Frontend* shown = frontend.get();
    if (!WatchEndSignals(
            [shown] {
                if (!BeginEnd()) return;
                // A front-end whose output nobody takes cannot give the
                // screen back: it is given a moment, and the end does not
                // wait for it longer.
                try {
                    std::thread([shown] {
                        StopFrontend(shown);
                        EndProcess(0);
                    }).detach();
                } catch (const std::system_error&) {
                    StopFrontend(shown);
                    EndProcess(0);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(kFrontendStopWaitMs));
                EndProcess(0);
            },
            &error)) {
        tp::window::SetFrontend(nullptr);
        std::fprintf(stderr, "testpanel: %s\n", error.c_str());
        return 2;
    }
    const bool started = frontend->Start(&error);
    ReleaseEndSignals();
    if (!started) {
        BeginEnd();  // a signal from now on finds the end under way
        tp::window::SetFrontend(nullptr);
        std::fprintf(stderr, "testpanel: the front-end did not start: %s\n", error.c_str());
        return 2;
    }

    // An exception is no result of the program's: told in one line, after
    // the front-end has given the screen back.
    int exitCode = kUnexpectedErrorExitCode;
    std::string unexpected;
    try {
        exitCode = RunApplication();
    } catch (const std::exception& e) {
        unexpected = e.what();
    } catch (...) {
        unexpected = "an exception of an unknown type";
    }

    if (!BeginEnd()) {
        // A signal's end is under way on the watcher's thread; it ends the process.
        for (;;) pause();
    }
    // Workers may still run: without a front-end their boxes no longer wait.
    StopFrontend(frontend.get());
    if (!unexpected.empty()) PrintUnexpected(unexpected.c_str());
    return exitCode;
}

int ProgramMainCatching(int argc, const char* const* argv) {
    try {
        return ProgramMain(argc, argv);
    } catch (const std::exception& e) {
        PrintUnexpected(e.what());
    } catch (...) {
        PrintUnexpected("an exception of an unknown type");
    }
    return kUnexpectedErrorExitCode;
}

void EndProcess(int exitCode) {
    // A worker may be writing a file (the recording): let it finish, and let
    // no new write start, so that the end cuts no file short.
    tp::kernel::WaitForFileWrites(kFileWritesWaitMs);
    tp::kernel::ReportFaultCountdown();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(exitCode);
}

}  // namespace tp::framework
