// The program's start: the front-end chosen from TESTPANEL_UI, the sound
// driver's setting checked, the application run, the front-end stopped.
#pragma once

#include <memory>
#include <string>

#include "window/frontend_table.h"

namespace tp::framework {

// The setting that names the front-end, as errors spell it.
inline constexpr const char* kFrontendSettingHelp = "TESTPANEL_UI=window|terminal|headless";

// Chooses a front-end from `setting` (the value of TESTPANEL_UI, null or empty
// when unset) among `entries`: by name when set, else the first entry that is
// not by-name-only and is available. False with a one-line reason, which
// names the setting, when none can run or the setting is not understood.
bool ChooseFrontend(const char* setting, const tp::window::FrontendEntry* const* entries, std::size_t count,
                    std::unique_ptr<tp::window::Frontend>* frontend, std::string* error);

// The same over the program's own table (window, terminal, headless).
bool ChooseFrontend(const char* setting, std::unique_ptr<tp::window::Frontend>* frontend,
                    std::string* error);

// Checks TESTPANEL_AUDIO against the sound drivers' names (unset or empty:
// the drivers' own walk). False with a one-line reason.
bool CheckAudioSetting(const char* setting, std::string* error);

// Checks every setting of the platform (TESTPANEL_UI, TESTPANEL_AUDIO,
// TESTPANEL_CLOCK_SPEED, TESTPANEL_ALSA_DEVICE, TESTPANEL_VIRTUAL with its
// source file) against its documented range. False with a one-line reason
// naming the first one that cannot be used.
bool CheckSettings(std::string* error);

// The exit code of a program stopped by an exception.
inline constexpr int kUnexpectedErrorExitCode = 70;


// What the command line asks for. The panel takes no arguments; --help and
// --version are answered on standard output without opening anything, and
// any other argument is refused with one line for standard error.
struct CommandLineAnswer {
    bool runPanel = false;
    int exitCode = 0;
    std::string out;
    std::string err;
};
CommandLineAnswer AnswerCommandLine(int argc, const char* const* argv);

// Everything the program's main does before the process ends: gives the exit
// code (2 for an argument or a setting that cannot be used, with one line on
// stderr).
int ProgramMain(int argc, const char* const* argv);
// ProgramMain as the entry point calls it: no exception leaves it; one that
// would is told in one line on stderr and gives kUnexpectedErrorExitCode.
int ProgramMainCatching(int argc, const char* const* argv);

// How long the end waits for files still being written (wall time).
inline constexpr unsigned kFileWritesWaitMs = 2000;

// Ends the process at once, even while worker threads run, as the device
// ends a process with its threads: files being written are finished first
// (at most kFileWritesWaitMs) and no new one is begun; standard output and
// error are flushed.
[[noreturn]] void EndProcess(int exitCode);

}  // namespace tp::framework
