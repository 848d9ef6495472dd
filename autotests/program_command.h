// The command line that starts the built program in a test: the program's
// path with its arguments, behind the emulator that runs target programs in
// a cross-build. Tests that start the program get TESTPANEL_PROGRAM and
// TESTPANEL_PROGRAM_EMULATOR from tp_test_runs_program (cmake/TestPanel.cmake).
#pragma once

#include <sstream>
#include <string>
#include <vector>

#ifndef TESTPANEL_PROGRAM
#define TESTPANEL_PROGRAM ""
#endif
#ifndef TESTPANEL_PROGRAM_EMULATOR
#define TESTPANEL_PROGRAM_EMULATOR ""
#endif

namespace tp::testing {

inline bool ProgramIsBuilt() { return TESTPANEL_PROGRAM[0] != '\0'; }

// Started with posix_spawnp: the emulator is found on PATH.
inline std::vector<std::string> ProgramCommand(const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> command;
    std::istringstream emulator(TESTPANEL_PROGRAM_EMULATOR);
    for (std::string word; emulator >> word;) command.push_back(word);
    command.push_back(TESTPANEL_PROGRAM);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// The argv of `command` for posix_spawnp, valid while `command` lives.
inline std::vector<char*> ArgvOf(std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace tp::testing
