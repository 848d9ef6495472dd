/*
 * Turns the setup and xrun counts of opened streams into report output. Put writes one stream into
 * the JSON details, text lines, properties and measurements of a CheckResult, and ReportStreams
 * runs it for playback, then capture. Separately, XrunsOf gathers the two counts into one Xruns,
 * which XrunFailure turns into a message worded by XrunText. Both paths pass over a stream that is
 * null or has no info.
 */
#include "stream_report.h"

#include <cstdio>

namespace audiocheck {
namespace {

std::string Plural(unsigned n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// A rate of 0 gives 0.0 instead of a division by zero. Starting from the double 1000.0 keeps the
// fraction: 441 frames at 44100 Hz give 10.0 ms.
double MsOf(unsigned frames, unsigned rate) { return rate == 0 ? 0.0 : 1000.0 * frames / rate; }

// "S16_LE 44100 Hz 2 ch, period 441 frames (10.0 ms), buffer 1764 frames (40.0 ms)"
std::string Setup(const tp::wave::StreamInfo& info) {
    char text[256];
    std::snprintf(text, sizeof text, "%s %u Hz %u ch, period %u frames (%.1f ms), buffer %u frames (%.1f ms)",
                  info.sampleFormat.c_str(), info.rate, info.channels, info.periodFrames,
                  MsOf(info.periodFrames, info.rate), info.bufferFrames, MsOf(info.bufferFrames, info.rate));
    return text;
}

void Put(const char* direction, const StreamRun* stream, CheckResult* result) {
    if (stream == nullptr || !stream->info) return;
    const tp::wave::StreamInfo& info = *stream->info;
    // The first letter alone picks the side: 'c' reports overruns, anything else underruns.
    const bool capture = direction[0] == 'c';
    Json& json = result->details["streams"][direction];
    // This assignment replaces the whole object under the direction, so the xrun count has to be
    // added after it.
    json = StreamSetupJson(info);
    json[capture ? "overruns" : "underruns"] = capture ? info.overruns : info.underruns;
    (capture ? result->overruns : result->underruns) = capture ? info.overruns : info.underruns;
    result->lines.push_back(std::string(direction) + ": " + Setup(info) + ", " +
                            (capture ? Plural(info.overruns, "overrun") : Plural(info.underruns, "underrun")));
    // In JUnit: the setup as one fact, the count as a figure a farm keeps.
    result->properties.emplace_back(direction, Setup(info));
    result->measurements.push_back({std::string(direction) + (capture ? "_overruns" : "_underruns"),
                                    static_cast<double>(capture ? info.overruns : info.underruns), "xruns", 0});
}

}  // namespace

double PeriodMs(const tp::wave::StreamInfo& info) { return MsOf(info.periodFrames, info.rate); }

Json StreamSetupJson(const tp::wave::StreamInfo& info) {
    return {{"sample_format", info.sampleFormat},
            {"rate", info.rate},
            {"channels", info.channels},
            {"period_frames", info.periodFrames},
            {"buffer_frames", info.bufferFrames},
            {"period_ms", MsOf(info.periodFrames, info.rate)},
            {"buffer_ms", MsOf(info.bufferFrames, info.rate)}};
}

Xruns XrunsOf(const StreamRun* playback, const StreamRun* capture) {
    Xruns xruns;
    if (playback != nullptr && playback->info) xruns.underruns = playback->info->underruns;
    if (capture != nullptr && capture->info) xruns.overruns = capture->info->overruns;
    return xruns;
}

std::string XrunText(const Xruns& xruns) {
    if (xruns.underruns > 0 && xruns.overruns > 0) {
        return Plural(xruns.underruns, "underrun") + " and " + Plural(xruns.overruns, "overrun");
    }
    // With both counts at zero this falls through to the second choice and gives "0 underruns".
    return xruns.overruns > 0 ? Plural(xruns.overruns, "overrun") : Plural(xruns.underruns, "underrun");
}

void ReportStreams(const StreamRun* playback, const StreamRun* capture, CheckResult* result) {
    Put("playback", playback, result);
    Put("capture", capture, result);
}

std::string XrunFailure(const Options& options, const Xruns& xruns) {
    if (xruns.Total() == 0 || options.allowXruns) return {};
    // The total is nonzero here, so the last case needs no test: without underruns there must be
    // overruns.
    std::string where = xruns.underruns > 0 && xruns.overruns > 0 ? "playing and recording"
                        : xruns.underruns > 0                     ? "playing (the device ran dry)"
                                                                  : "recording (the device's buffer overflowed)";
    return XrunText(xruns) + " while " + where + "; --allow-xruns lets them pass";
}

}  // namespace audiocheck
