// What the driver granted a check's streams (period, buffer, format) and the
// underruns and overruns it counted: put in the check's table rows, JSON
// details and JUnit properties the same way for every check, and judged
// against --allow-xruns.
#pragma once

#include <string>

#include "checks.h"
#include "wave_streams.h"

namespace audiocheck {

struct Xruns {
    unsigned underruns = 0;
    unsigned overruns = 0;
    unsigned Total() const { return underruns + overruns; }
};

// The streams' counts together; a stream that did not open counts none.
Xruns XrunsOf(const StreamRun* playback, const StreamRun* capture);

// "1 underrun", "2 overruns", "1 underrun and 1 overrun".
std::string XrunText(const Xruns& xruns);

// The granted period of a stream, in milliseconds of the device.
double PeriodMs(const tp::wave::StreamInfo& info);

// The granted setup of one stream as the JSON reports give it.
Json StreamSetupJson(const tp::wave::StreamInfo& info);

// Adds `details.streams` (playback and capture, each when it opened), a
// table row per stream, and the JUnit properties; either may be null. Called
// last, so that the check's own figures come first.
void ReportStreams(const StreamRun* playback, const StreamRun* capture, CheckResult* result);

// Why the check fails for its xruns ("1 underrun while playing (...)"), or
// empty when there were none or --allow-xruns lets them pass.
std::string XrunFailure(const Options& options, const Xruns& xruns);

}  // namespace audiocheck
