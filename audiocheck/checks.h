// The checks: each runs on its own, judges what it saw and says why in one
// line, with its figures for the reports.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/analysis.h"
#include "options.h"
#include "progress.h"
#include "wave_streams.h"

namespace audiocheck {

using Json = nlohmann::ordered_json;

// A figure with a unit that a device farm keeps per run (latency, levels).
struct Measurement {
    std::string name;   // "latency", "level", ...
    double value = 0;
    std::string units;  // "ms", "dBFS", "dB", "frames"
    int decimals = 1;   // 0 for a count
};

struct CheckResult {
    std::string name;
    bool passed = false;
    std::string message;             // one line: what was found, or why it failed
    unsigned elapsedMs = 0;          // platform time the check took
    Json details = Json::object();   // its figures, for the JSON report
    std::vector<std::string> lines;  // rows under the check in the table
    std::vector<Measurement> measurements;
    std::optional<double> latencyMs;  // the round trip (speaker: the device's), when measured
    unsigned run = 1;                 // which run of this check, counted from 1
    unsigned underruns = 0;           // its streams counted
    unsigned overruns = 0;
    // Facts that are no figure (a sample format), as JUnit properties.
    std::vector<std::pair<std::string, std::string>> properties;
};

// A recording with what was looked for in it, kept for the plot.
struct Recording {
    std::string check;
    analysis::Signal reference;  // what was played
    // What came back, as the device gave it, in `format`: kept as PCM and
    // read where it lies, so that a long recording is held once.
    std::vector<BYTE> pcm;
    WAVEFORMATEX format{};
    analysis::Analysis found;
    double playStartMs = 0;  // where the playing began, from the capture's start
    // Why the round trip is not told (an xrun moved the sound in the
    // recording, the devices' positions cannot be trusted); empty when it is.
    std::string latencyUnmeasured;
    bool LatencyTrusted() const { return latencyUnmeasured.empty(); }

    analysis::SignalView Capture() const {
        return analysis::SignalView::Pcm(pcm, format.wBitsPerSample, format.nSamplesPerSec, format.nChannels);
    }
};

// What the checks of one run share.
struct CheckRun {
    const Options& options;
    Progress& progress;
    std::optional<Recording> recording;  // the last microphone or duplex recording
    // The recordings' streams of the check running, so that a check that
    // does not report its streams itself has them reported and judged.
    std::vector<StreamRun> streams;
    std::vector<std::string> unmuted;    // what --unmute set for the run
};

CheckResult ListCheck(CheckRun& run);
CheckResult MixerCheck(CheckRun& run);
CheckResult FormatsCheck(CheckRun& run);
CheckResult SpeakerCheck(CheckRun& run);
CheckResult MicrophoneCheck(CheckRun& run);
CheckResult DuplexCheck(CheckRun& run);
CheckResult ChannelsCheck(CheckRun& run);
CheckResult ResponseCheck(CheckRun& run);

// Runs the check of that name (one of kCheckNames), timing it.
CheckResult RunCheck(const std::string& name, CheckRun& run);

}  // namespace audiocheck
