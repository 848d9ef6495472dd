// A recording made while a second thread plays a sound on the output, as
// the panel's full-duplex test makes it: what microphone, duplex, channels
// and response listen to.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "checks.h"
#include "stream_report.h"
#include "wave_streams.h"

namespace audiocheck {

// Below this RMS level an input hears nothing but its own floor.
inline constexpr double kSilenceFloorDbfs = -50.0;

WAVEFORMATEX StreamFormat(const Options& options);
Json StreamFormatJson(const Options& options);  // as every report gives a format
analysis::Signal SignalOf(const BYTE* data, std::size_t size, const WAVEFORMATEX& format);

// Whole milliseconds ("12 ms"), and a level to a tenth ("-17.5 dBFS").
std::string Ms(double ms);
std::string Db(double db);
// A latency to a tenth of a millisecond ("37.5 ms"); a figure just below zero reads 0.0.
std::string LatencyText(double ms);

struct Duplex {
    StreamRun record;
    std::optional<StreamRun> play;  // empty when the play thread did not end
    std::string playProblem;        // why nothing was played
    Recording recording;            // its reference what was looked for
    DWORD expectedBytes = 0;
    Xruns xruns;                    // of both streams
};

// Why --duration cannot hold `soundMs` of sound played after the play
// thread's start, or empty when it can.
std::string TooShortFor(const Options& options, double soundMs, const std::string& what);

// Why the round trip of `recording` (its sound looked for, its playing's
// start placed) cannot be told, or empty when it can: `xruns` moved the
// sound, a stream's position never settled, or the figure puts the sound's
// return before its playing by more than `precisionMs` (how far the
// streams' positions can be off: their longer period).
std::string LatencyUnmeasured(const Recording& recording, const Xruns& xruns, bool positionsUnsettled,
                              double precisionMs);
// The round trip when the sound was found and it can be trusted, for the
// reports and the soak; one below zero within the precision is told as 0.
std::optional<double> TrustedLatency(const Recording& recording);

// Records --duration ms from the input while a second thread plays `sound`
// (PCM in the stream's format) on the output, then looks for `lookFor` in
// the recording.
Duplex RecordWhilePlaying(CheckRun& run, const std::string& check, std::vector<BYTE> sound,
                          const analysis::Signal& lookFor);

}  // namespace audiocheck
