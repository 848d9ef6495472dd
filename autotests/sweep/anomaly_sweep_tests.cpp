// The anomaly sweep: each of the panel's tests and each audiocheck check run
// once per failure point, the built program failing its 1st, 2nd, 3rd ...
// countable call (TESTPANEL_FAULT_AT: a heap block, an event or a thread, a
// file's open, write, sync or rename, a device's open, start, write or read)
// until a run reaches its end without meeting the failing call. Each run
// must end with its verdict or its failure line, never pass a test that a
// failure hit, never crash or hang, leave no platform heap block behind, and
// leave every file it replaces whole: the earlier one or a complete new one.
//
// The runs are judged on what they wrote, their files and the countdown's
// report, never on how long they took: a run that passes or fails only by
// its timing on a busy machine is judged the same either way. A run's time
// limit is there against a hang alone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_bytes.h"
#include "running_program.h"

#ifndef AUDIOCHECK_PROGRAM
#define AUDIOCHECK_PROGRAM ""
#endif

namespace {

namespace fs = std::filesystem;

// A run that takes longer hangs: the slowest run on a loaded sanitizer
// build takes a few seconds.
constexpr int kRunLimitSeconds = 90;
// No scenario comes near it; reaching it means the countdown never ran out.
constexpr unsigned long kMostFailurePoints = 3000;
const std::string kOldContent = "the earlier file, which a failed run leaves whole\n";

// What TESTPANEL_FAULT_REPORT held at a moment of the run.
struct FaultReport {
    std::string failedLine;  // "failed call N: KIND (SITE)", empty when none failed
    bool ended = false;
    unsigned long calls = 0;
    unsigned long heapBlocksLeft = 0;
};

FaultReport ReadFaultReport(const fs::path& path) {
    FaultReport report;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("failed call ", 0) == 0) report.failedLine = line;
        if (std::sscanf(line.c_str(), "ended after %lu calls with %lu heap blocks left", &report.calls,
                        &report.heapBlocksLeft) == 2) {
            report.ended = true;
        }
    }
    return report;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool SanitizerSpoke(const std::string& err) {
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                             "UndefinedBehaviorSanitizer", "AddressSanitizer:DEADLYSIGNAL"}) {
        if (err.find(mark) != std::string::npos) return true;
    }
    return false;
}

// A complete RIFF WAVE file: its sizes agree with its length and its data
// chunk runs to the file's end.
bool WholeWaveFile(const std::string& bytes) {
    auto u32 = [&](std::size_t at) { return tp::testing::Le32(bytes, at); };
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0 ||
        u32(4) != bytes.size() - 8) {
        return false;
    }
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = u32(at + 4);
        if (bytes.compare(at, 4, "data") == 0) return at + 8 + size == bytes.size();
        at += 8 + size + (size & 1);
    }
    return false;
}

// The environment a run gets: the sanitizer's options as the suite has them.
std::vector<std::string> BaseEnvironment(unsigned long failAt, const fs::path& report) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TESTPANEL_FAULT_AT=" + std::to_string(failAt),
                                    "TESTPANEL_FAULT_REPORT=" + report.string()};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    return env;
}

// One run of a scenario and what was wrong with it.
struct RunVerdict {
    unsigned long failAt = 0;
    FaultReport report;
    std::vector<std::string> problems;
    std::string out, err;
};

// The files of a run's folder are the seeded ones, each the earlier file or
// a new one that `whole` finds complete.
using WholeCheck = bool (*)(const std::string& bytes);

void CheckFolder(const fs::path& folder, const std::vector<std::pair<std::string, WholeCheck>>& files,
                 RunVerdict* verdict) {
    for (const std::string& name : tp::testing::NamesIn(folder)) {
        const bool known = std::any_of(files.begin(), files.end(), [&](const auto& f) { return f.first == name; });
        if (!known) verdict->problems.push_back("left a file behind: " + name);
    }
    for (const auto& [name, whole] : files) {
        const fs::path path = folder / name;
        if (!fs::exists(path)) {
            verdict->problems.push_back(name + " is gone: the earlier file was not left whole");
            continue;
        }
        const std::string bytes = tp::testing::ReadFileBytes(path);
        if (bytes != kOldContent && !whole(bytes)) {
            verdict->problems.push_back(name + " is half-written (" + std::to_string(bytes.size()) + " bytes)");
        }
    }
}

void CheckEnding(const tp::testing::RunningProgram& program, const FaultReport& report, RunVerdict* verdict) {
    if (program.timedOut) {
        verdict->problems.push_back("hung: still running after its time limit");
    } else if (program.endSignal != 0) {
        verdict->problems.push_back("crashed: ended by signal " + std::to_string(program.endSignal));
    }
    if (SanitizerSpoke(program.err)) verdict->problems.push_back("the sanitizer found a fault");
    if (!report.ended) {
        verdict->problems.push_back("did not reach the program's end (no tally in the countdown's report)");
    } else if (report.heapBlocksLeft != 0) {
        verdict->problems.push_back(std::to_string(report.heapBlocksLeft) + " heap blocks left at the end");
    }
    if (!report.failedLine.empty() &&
        report.failedLine.rfind("failed call " + std::to_string(verdict->failAt) + ":", 0) != 0) {
        verdict->problems.push_back("the countdown failed another call: " + report.failedLine);
    }
}

// Runs `one` with N = 1, 2, 3 ... (`runsAtOnce` at a time) until a run meets
// no failing call; every run's problems are test failures.
template <class Scenario>
void Sweep(const std::string& name, unsigned runsAtOnce, Scenario one) {
    const fs::path base = fs::temp_directory_path() / ("anomaly-sweep-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    unsigned long tried = 0;
    std::map<std::string, unsigned> triedByKind;  // "file write (WriteFile wavrec.wav)": runs
    unsigned long cleanCalls = 0;
    bool reachedEnd = false;
    std::vector<RunVerdict> bad;
    for (unsigned long first = 1; !reachedEnd && first <= kMostFailurePoints; first += runsAtOnce) {
        std::vector<RunVerdict> batch(runsAtOnce);
        std::vector<std::thread> runs;
        for (unsigned i = 0; i < runsAtOnce; ++i) {
            batch[i].failAt = first + i;
            const fs::path folder = base / std::to_string(first + i);
            fs::create_directories(folder / "work");
            runs.emplace_back([&one, &batch, i, folder] { one(folder, &batch[i]); });
        }
        for (std::thread& run : runs) run.join();
        for (RunVerdict& run : batch) {
            if (run.report.failedLine.empty()) {
                if (!reachedEnd) cleanCalls = run.report.calls;
                reachedEnd = true;
            } else {
                ++tried;
                const std::string& line = run.report.failedLine;
                const std::size_t colon = line.find(": ");
                ++triedByKind[colon == std::string::npos ? line : line.substr(colon + 2)];
            }
            if (!run.problems.empty()) bad.push_back(std::move(run));
        }
    }
    std::cout << "anomaly sweep, " << name << ": " << tried << " failure points tried, each failed in a run of its "
              << "own; a run without a failure made " << cleanCalls << " countable calls\n";
    for (const auto& [kind, runs] : triedByKind) std::cout << "  " << runs << " x " << kind << "\n";
    ::testing::Test::RecordProperty("failure_points", static_cast<int>(tried));
    EXPECT_TRUE(reachedEnd) << "the countdown still failed a call at " << kMostFailurePoints;
    for (const RunVerdict& run : bad) {
        std::string problems;
        for (const std::string& p : run.problems) problems += "\n  " + p;
        ADD_FAILURE() << name << " with TESTPANEL_FAULT_AT=" << run.failAt << " ("
                      << (run.report.failedLine.empty() ? "no call failed" : run.report.failedLine) << "):" << problems
                      << "\n--- standard output\n" << run.out << "--- standard error\n" << run.err;
    }
    if (!::testing::Test::HasFailure()) fs::remove_all(base);
}

// --- The panel: its start and its three tests, headless on the virtual card.

struct PanelTest {
    const char* name;
    int button;  // 0: the start alone
    std::vector<std::string> verdicts;
    std::string passed;
    // The full-duplex run ends after its verdict: the panel is closed once
    // its buttons are back.
    bool waitsForItsButtons;
};

// CTest lists a case by its name alone.
void PrintTo(const PanelTest& test, std::ostream* out) { *out << test.name; }

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

std::string TextLine(const std::string& text) { return "text 1010 \"" + text + "\""; }

void RunPanel(const PanelTest& test, const fs::path& folder, RunVerdict* verdict) {
    const fs::path work = folder / "work";
    const fs::path reportPath = folder / "faults.txt";
    {
        std::ofstream(work / "wavrec.wav") << kOldContent;
    }
    std::vector<std::string> env = BaseEnvironment(verdict->failAt, reportPath);
    env.insert(env.end(), {"TESTPANEL_UI=headless", "TESTPANEL_AUDIO=virtual", "TESTPANEL_CLOCK_SPEED=20"});
    tp::testing::RunningProgram program(tp::testing::ProgramCommand(), env, work.string());
    if (!program.Started()) {
        verdict->problems.push_back("did not start");
        return;
    }
    enum class Phase { Starting, Testing, Returning, Closing } phase = Phase::Starting;
    bool failedBeforeTest = false;
    bool askedAfterFailure = false;  // a question came after a failure hit the test
    bool asked = false;
    bool failedBeforeVerdict = false;
    std::string verdictSeen;
    std::size_t taken = 0;  // bytes of standard output handled
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(kRunLimitSeconds);
    auto close = [&] {
        program.Send("close IDOK\n");
        phase = Phase::Closing;
    };
    bool open = true;
    while (open && std::chrono::steady_clock::now() < limit) {
        open = program.ReadMore(100);
        for (std::size_t end; (end = program.out.find('\n', taken)) != std::string::npos; taken = end + 1) {
            const std::string line = program.out.substr(taken, end - taken);
            const bool failed = !ReadFaultReport(reportPath).failedLine.empty();
            if (StartsWith(line, "box ")) {
                // A truthful technician: nothing is heard of a test that a
                // failure hit, so its question is answered No.
                if (line.find("\"QUESTION\"") == std::string::npos) {
                    program.Send("answer IDOK\n");
                } else {
                    asked = true;
                    askedAfterFailure = askedAfterFailure || (failed && !failedBeforeTest);
                    program.Send(failed && !failedBeforeTest ? "answer IDNO\n" : "answer IDYES\n");
                }
            } else if (phase == Phase::Starting && StartsWith(line, "window \"Dialog\"")) {
                failedBeforeTest = failed;
                if (test.button == 0) {
                    close();
                } else {
                    program.Send("click " + std::to_string(test.button) + "\n");
                    phase = Phase::Testing;
                }
            } else if (phase == Phase::Testing &&
                       std::any_of(test.verdicts.begin(), test.verdicts.end(),
                                   [&](const std::string& v) { return line == TextLine(v); })) {
                verdictSeen = line;
                // A verdict without a question is the panel's own; the test's
                // steps all ran before it on the thread that shows it.
                failedBeforeVerdict = asked ? askedAfterFailure : failed && !failedBeforeTest;
                if (test.waitsForItsButtons) {
                    phase = Phase::Returning;
                } else {
                    close();
                }
            } else if ((phase == Phase::Returning || phase == Phase::Testing) && test.waitsForItsButtons &&
                       line == "enable 1009 1") {
                // The run is over, with its verdict or without.
                close();
            }
        }
    }
    if (open) program.Signal(SIGKILL);
    program.CloseInput();
    const int exitCode = program.Finish(kRunLimitSeconds);
    if (open) program.timedOut = true;
    verdict->report = ReadFaultReport(reportPath);
    verdict->out = program.out;
    verdict->err = program.err;
    CheckEnding(program, verdict->report, verdict);

    const std::vector<std::string> lines = Lines(program.out);
    const bool ended = !lines.empty() && lines.back() == "end";
    if (phase == Phase::Starting) {
        // A start that a failure stopped says so on standard error.
        if (exitCode != 2 || !StartsWith(program.err, "testpanel: ")) {
            verdict->problems.push_back("the panel neither opened nor said why it could not");
        }
    } else {
        if (!ended || exitCode != 0) verdict->problems.push_back("did not end with \"end\" and exit code 0");
        if (test.button != 0 && verdictSeen.empty()) verdict->problems.push_back("gave no verdict");
        if (phase == Phase::Returning) verdict->problems.push_back("its buttons never came back");
        if (failedBeforeVerdict && verdictSeen == TextLine(test.passed)) {
            verdict->problems.push_back("passed although a failure hit the test: " + verdictSeen);
        }
    }
    CheckFolder(work, {{"wavrec.wav", WholeWaveFile}}, verdict);
}

class PanelSweep : public ::testing::TestWithParam<PanelTest> {
protected:
    void SetUp() override {
        if (!tp::testing::ProgramIsBuilt()) GTEST_SKIP() << "the program testpanel is not part of this build";
    }
};

TEST_P(PanelSweep, EveryFailurePointEndsTruthfully) {
    const PanelTest& test = GetParam();
    // The panel's runs keep the processor busy on their sped-up clock.
    Sweep(test.name, 4, [&test](const fs::path& folder, RunVerdict* verdict) { RunPanel(test, folder, verdict); });
}

INSTANTIATE_TEST_SUITE_P(
    Panel, PanelSweep,
    ::testing::Values(PanelTest{"Start", 0, {}, "", false},
                      PanelTest{"Speaker", 1000, {"Passed: Speaker Test", "FAILED: Speaker Test"},
                                "Passed: Speaker Test", false},
                      PanelTest{"Microphone", 1002, {"Passed: Microphone Test", "Failed: Microphone Test"},
                                "Passed: Microphone Test", false},
                      PanelTest{"FullDuplex", 1009, {"PASSED: Full Duplex Test", "FAILED: Full Duplex Test"},
                                "PASSED: Full Duplex Test", true}),
    [](const ::testing::TestParamInfo<PanelTest>& param) { return std::string(param.param.name); });

// --- audiocheck: each check on the virtual card, with every report.

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool WholeJson(const std::string& bytes) {
    const nlohmann::json parsed = nlohmann::json::parse(bytes, nullptr, false);
    return parsed.is_object() && parsed.contains("checks");
}
bool WholeJunit(const std::string& bytes) { return StartsWith(bytes, "<?xml") && EndsWith(bytes, "</testsuites>\n"); }
bool WholeSvg(const std::string& bytes) { return StartsWith(bytes, "<svg") && EndsWith(bytes, "</svg>\n"); }

struct Check {
    const char* name;
    std::vector<std::string> options;
    bool plots;  // the check makes a recording that --plot draws
    // The virtual card's shape: a check that walks every format walks one,
    // each format's failure points being those of every other.
    std::string card = "";
};

void PrintTo(const Check& check, std::ostream* out) { *out << check.name; }

void RunAudiocheck(const Check& check, const fs::path& folder, RunVerdict* verdict) {
    const fs::path work = folder / "work";
    const fs::path reportPath = folder / "faults.txt";
    std::vector<std::pair<std::string, WholeCheck>> reports = {{"r.json", WholeJson}, {"r.xml", WholeJunit}};
    if (check.plots) reports.emplace_back("r.svg", WholeSvg);
    for (const auto& report : reports) std::ofstream(work / report.first) << kOldContent;
    std::vector<std::string> command = {AUDIOCHECK_PROGRAM, "--driver", "virtual", check.name,
                                        "--json", (work / "r.json").string(), "--junit", (work / "r.xml").string()};
    if (check.plots) command.insert(command.end(), {"--plot", (work / "r.svg").string()});
    command.insert(command.end(), check.options.begin(), check.options.end());
    std::vector<std::string> env = BaseEnvironment(verdict->failAt, reportPath);
    env.emplace_back("TESTPANEL_CLOCK_SPEED=" + std::to_string(AUDIOCHECK_CLOCK_SPEED));
    if (!check.card.empty()) env.emplace_back("TESTPANEL_VIRTUAL=" + check.card);
    tp::testing::RunningProgram program(tp::testing::TargetCommand(command.front(), {command.begin() + 1, command.end()}),
                                        env, work.string());
    if (!program.Started()) {
        verdict->problems.push_back("did not start");
        return;
    }
    program.CloseInput();
    const int exitCode = program.Finish(kRunLimitSeconds);
    verdict->report = ReadFaultReport(reportPath);
    verdict->out = program.out;
    verdict->err = program.err;
    CheckEnding(program, verdict->report, verdict);
    if (program.timedOut || program.endSignal != 0) return;

    const std::vector<std::string> errLines = Lines(program.err);
    const bool hit = !verdict->report.failedLine.empty();
    bool reportsNew = false;
    if (exitCode == 2) {
        if (errLines.empty() || !StartsWith(errLines.back(), "audiocheck: ")) {
            verdict->problems.push_back("exit code 2 without its \"audiocheck: \" line");
        }
    } else if (exitCode == 0 || exitCode == 1) {
        reportsNew = true;
        const std::string tally = exitCode == 0 ? "all 1 checks passed\n" : "1 of 1 checks failed\n";
        if (!EndsWith(program.out, tally)) verdict->problems.push_back("its table does not end with \"" + tally + "\"");
        if (exitCode == 0 && hit) verdict->problems.push_back("passed although a failure hit the run");
    } else {
        verdict->problems.push_back("exit code " + std::to_string(exitCode));
    }
    CheckFolder(work, reports, verdict);
    // The reports are written all or none: a run that ended with its verdict
    // replaced its JSON and JUnit reports, one that could not write them
    // left every earlier one.
    for (const auto& report : reports) {
        const bool old = tp::testing::ReadFileBytes(work / report.first) == kOldContent;
        if (!old && !reportsNew) verdict->problems.push_back(report.first + " was replaced by a run that wrote no report");
        if (old && reportsNew && report.first != "r.svg") {
            verdict->problems.push_back(report.first + " was not replaced by a run that ended with its verdict");
        }
    }
}

class AudiocheckSweep : public ::testing::TestWithParam<Check> {
protected:
    void SetUp() override {
        if (AUDIOCHECK_PROGRAM[0] == '\0') GTEST_SKIP() << "the program audiocheck is not part of this build";
    }
};

TEST_P(AudiocheckSweep, EveryFailurePointEndsTruthfully) {
    const Check& check = GetParam();
    // audiocheck's runs wait on the virtual card's real-time pace mostly.
    Sweep(std::string("audiocheck-") + check.name, 8, [&check](const fs::path& folder, RunVerdict* verdict) { RunAudiocheck(check, folder, verdict); });
}

INSTANTIATE_TEST_SUITE_P(Audiocheck, AudiocheckSweep,
                         // Recordings as short as hold the test sound: each block is a failure point.
                         ::testing::Values(Check{"list", {}, false}, Check{"formats", {}, false, "formats=0x8"},
                                           Check{"speaker", {}, false},
                                           Check{"microphone", {"--duration", "2700"}, true},
                                           Check{"duplex", {"--duration", "2700"}, true},
                                           Check{"channels", {"--duration", "2700"}, false},
                                           Check{"response", {}, false}),
                         [](const ::testing::TestParamInfo<Check>& param) { return std::string(param.param.name); });

}  // namespace
