// The command line that starts a built program in a test: the program's
// path with its arguments, behind the emulator that runs target programs in
// a cross-build (TP_TARGET_EMULATOR, from tp_test_suite). Tests that start
// the panel get TESTPANEL_PROGRAM from tp_test_runs_program
// (cmake/TestPanel.cmake).
#pragma once

#include <sstream>
#include <string>
#include <vector>

#ifndef TESTPANEL_PROGRAM
#define TESTPANEL_PROGRAM ""
#endif
#ifndef TP_TARGET_EMULATOR
#define TP_TARGET_EMULATOR ""
#endif

namespace tp::testing {

inline bool ProgramIsBuilt() { return TESTPANEL_PROGRAM[0] != '\0'; }

inline bool UnderEmulator() { return TP_TARGET_EMULATOR[0] != '\0'; }

// Started with posix_spawnp: the emulator is found on PATH.
inline std::vector<std::string> TargetCommand(const std::string& program,
                                              const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> command;
    std::istringstream emulator(TP_TARGET_EMULATOR);
    for (std::string word; emulator >> word;) command.push_back(word);
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

inline std::vector<std::string> ProgramCommand(const std::vector<std::string>& arguments = {}) {
    return TargetCommand(TESTPANEL_PROGRAM, arguments);
}

// The argv of `command` for posix_spawnp, valid while `command` lives.
inline std::vector<char*> ArgvOf(std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace tp::testing
