#include "framework/startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "device/framework.h"
#include "kernel/files.h"
#include "wave/driver_choice.h"
#include "wave/driver_table.h"

namespace tp::framework {

using tp::window::FrontendEntry;
using tp::window::FrontendInit;

bool ChooseFrontend(const char* setting, const FrontendEntry* const* entries, std::size_t count,
                    std::unique_ptr<tp::window::Frontend>* frontend, std::string* error) {
    frontend->reset();
    if (setting != nullptr && *setting != '\0') {
        for (std::size_t i = 0; i < count; ++i) {
            if (std::strcmp(entries[i]->name, setting) != 0) continue;
            std::string why;
            const FrontendInit init = entries[i]->create(frontend, &why);
            if (init == FrontendInit::Available && *frontend) return true;
            frontend->reset();
            *error = std::string("TESTPANEL_UI=") + setting + " cannot be used: " +
                     (why.empty() ? "it did not start" : why);
            return false;
        }
        std::string names;
        for (std::size_t i = 0; i < count; ++i) {
            if (!names.empty()) names += "|";
            names += entries[i]->name;
        }
        *error = std::string("TESTPANEL_UI=\"") + setting + "\" is not understood; use TESTPANEL_UI=" +
                 names;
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
    static const FrontendEntry* const kEntries[] = {
        &tp::window::kWindowFrontendEntry,
        &tp::window::kTerminalFrontendEntry,
        &tp::window::kHeadlessFrontendEntry,
    };
    return ChooseFrontend(setting, kEntries, std::size(kEntries), frontend, error);
}

bool CheckAudioSetting(const char* setting, std::string* error) {
    if (setting == nullptr || *setting == '\0') return true;
    static const tp::wave::DriverEntry* const kDrivers[] = {
        &tp::wave::kAlsaDriverEntry,
        &tp::wave::kVirtualDriverEntry,
    };
    std::string names;
    for (const tp::wave::DriverEntry* entry : kDrivers) {
        if (std::strcmp(entry->name, setting) == 0) return true;
        if (!names.empty()) names += "|";
        names += entry->name;
    }
    *error = std::string("TESTPANEL_AUDIO=\"") + setting + "\" is not understood; use TESTPANEL_AUDIO=" +
             names;
    return false;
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
            "  TESTPANEL_CLOCK_SPEED  the speed of the platform clock (default: 1)\n";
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
    if (!CheckAudioSetting(std::getenv("TESTPANEL_AUDIO"), &error)) {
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
    if (!frontend->Start(&error)) {
        tp::window::SetFrontend(nullptr);
        std::fprintf(stderr, "testpanel: the front-end did not start: %s\n", error.c_str());
        return 2;
    }

    const int exitCode = RunApplication();

    // Workers may still run: without a front-end their boxes no longer wait.
    tp::window::SetFrontend(nullptr);
    frontend->Stop();
    return exitCode;
}

void EndProcess(int exitCode) {
    // A worker may be writing a file (the recording): let it finish, and let
    // no new write start, so that the end cuts no file short.
    tp::kernel::WaitForFileWrites(kFileWritesWaitMs);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(exitCode);
}

}  // namespace tp::framework
