// Runs a built program as a script or a test rig runs it: its arguments, an
// exact environment, text on its standard input; gives back what it wrote on
// standard output and error and its exit code.
#pragma once

#include <string>
#include <vector>

#include "program_command.h"
#include "running_program.h"

namespace tp::testing {

struct ProgramOutcome {
    std::string out;
    std::string err;
    int exitCode = -1;  // -1 when it did not start or was killed
    int signal = 0;     // the signal that ended it, 0 when it exited
    bool timedOut = false;
};

// A signal sent to the program while it runs, `afterMs` wall time after its start.
struct Interruption {
    int signal = 0;
    int afterMs = 0;
};

// A wall-time guard of `limitSeconds` against a hang kills the program.
inline ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::string>& env, const std::string& input,
                                 int limitSeconds = 120, Interruption interruption = {}) {
    ProgramOutcome outcome;
    std::vector<std::string> command = {program};
    command.insert(command.end(), args.begin(), args.end());
    RunningProgram running(command, env);
    if (!running.Started()) return outcome;
    running.Send(input, limitSeconds, true);
    running.CloseInput();
    if (interruption.signal != 0) {
        running.ReadUntilMs(interruption.afterMs);
        running.Signal(interruption.signal);
    }
    outcome.exitCode = running.Finish(limitSeconds);
    outcome.signal = running.endSignal;
    outcome.timedOut = running.timedOut;
    outcome.out = std::move(running.out);
    outcome.err = std::move(running.err);
    return outcome;
}

// A program of this build, behind the cross-build's emulator if there is one.
inline ProgramOutcome RunTargetProgram(const std::string& program, const std::vector<std::string>& args,
                                       const std::vector<std::string>& env, const std::string& input,
                                       int limitSeconds = 120, Interruption interruption = {}) {
    std::vector<std::string> command = TargetCommand(program, args);
    const std::string first = command.front();
    command.erase(command.begin());
    return RunProgram(first, command, env, input, limitSeconds, interruption);
}

}  // namespace tp::testing
