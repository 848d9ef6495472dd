// speaker, microphone and duplex: the test sound played, recorded, and
// looked for in the recording.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "analysis/channel_route.h"
#include "device_facts.h"
#include "device/kernel.h"
#include "played_recording.h"
#include "reports.h"
#include "stream_report.h"
#include "test_sound.h"

namespace audiocheck {
namespace {

constexpr DWORD kBlockMs = 100;
// What a stream may take beyond its length before it counts as stuck: the
// margin the platform's own playback gives a sound.
constexpr DWORD kStreamMarginMs = 1000;
// When the silence before the sound could be measured, the sound must stand
// this far above it.
constexpr double kMinAboveNoiseDb = 10.0;
// As the panel's full-duplex test: the play thread waits for the record
// thread's start at most this long, then a little more before it plays.
constexpr DWORD kStartEventWaitMs = 2000;
constexpr DWORD kPlayDelayMs = 100;
// The least precision of a round trip from the devices' positions.
constexpr double kRoundTripPrecisionMs = 1.0;

// The round trip: where the sound was found, less where its playing began.
double RawRoundTrip(const Recording& recording) { return recording.found.latencyMs - recording.playStartMs; }
// As told: a trusted figure below zero is one within the positions'
// precision of none.
double Latency(const Recording& recording) { return std::max(0.0, RawRoundTrip(recording)); }

// ALSA keeps a stream's position to its period at the least (some drivers
// move it at each period, a loopback card at its timer's ticks).
double PositionPrecisionMs(const std::optional<tp::wave::StreamInfo>& info) { return info ? PeriodMs(*info) : 0.0; }

// Null when there was no problem: the field is always there.
Json PlayError(const std::string& problem) { return problem.empty() ? Json(nullptr) : Json(problem); }

// The figures a device farm keeps of a recording: the round trip when the
// sound was found, and the levels.
void PutMeasurements(const Recording& recording, std::vector<Measurement>* out) {
    const analysis::Analysis& found = recording.found;
    if (found.found && recording.LatencyTrusted()) {
        out->push_back({"latency", Latency(recording), "ms"});
    }
    out->push_back({"level", found.rmsDbfs, "dBFS"});
    out->push_back({"peak", found.peakDbfs, "dBFS"});
    if (found.noiseFloorDbfs) out->push_back({"noise_floor", *found.noiseFloorDbfs, "dBFS"});
}

std::vector<BYTE> TestSoundBytes(const WAVEFORMATEX& format) {
    return TestSoundPcm(format.nSamplesPerSec, format.nChannels, format.wBitsPerSample);
}

// RMS level of the last block before `end`, for the progress line.
double RecentLevel(const BYTE* data, DWORD end, const WAVEFORMATEX& format) {
    const DWORD span = std::min(end, BytesOf(format, kBlockMs));
    const analysis::Signal recent = SignalOf(data + end - span, span, format);
    double sum = 0;
    for (float v : recent.samples) sum += static_cast<double>(v) * v;
    const double rms = recent.samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(recent.samples.size()));
    return rms > 0 ? std::max(20 * std::log10(rms), analysis::kSilenceDbfs) : analysis::kSilenceDbfs;
}

// The play thread's part, as the panel's full-duplex test has it.
struct PlayJob {
    UINT device = 0;
    WAVEFORMATEX format{};
    std::vector<BYTE> sound;
    HANDLE start = nullptr;
    StreamRun stream;  // its startMs: when the sound was handed to the device
};

DWORD PlayThread(LPVOID parameter) {
    auto* job = static_cast<PlayJob*>(parameter);
    // Signalled, timed out or failed: the sound is played all the same.
    WaitForSingleObject(job->start, kStartEventWaitMs);
    Sleep(kPlayDelayMs);
    job->stream = PlayBuffer(job->device, job->format, job->sound.data(), static_cast<DWORD>(job->sound.size()),
                             BytesOf(job->format, kBlockMs), kStreamMarginMs);
    return 1;
}

}  // namespace

// Whole milliseconds; a figure just below zero reads 0, not -0.
std::string Ms(double ms) { return std::to_string(std::lround(ms)) + " ms"; }

// A latency, to a tenth of a millisecond: it is measured to the frame.
std::string LatencyText(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", std::abs(ms) < 0.05 ? 0.0 : ms);
    return text;
}

std::string Db(double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", db);
    return text;
}

WAVEFORMATEX StreamFormat(const Options& options) {
    return PcmFormat(options.rate, options.bits, options.channels);
}

Json StreamFormatJson(const Options& options) { return FormatJson(options.rate, options.bits, options.channels); }

analysis::Signal SignalOf(const BYTE* data, std::size_t size, const WAVEFORMATEX& format) {
    return analysis::SignalFromPcm({data, size}, format.wBitsPerSample, format.nSamplesPerSec, format.nChannels);
}

std::string TooShortFor(const Options& options, double soundMs, const std::string& what) {
    if (options.durationMs >= soundMs + kPlayDelayMs) return "";
    return "a recording of " + Ms(options.durationMs) + " cannot hold " + what + " (" + Ms(soundMs) +
           ", played " + Ms(kPlayDelayMs) + " after it starts): make --duration longer";
}

std::string LatencyUnmeasured(const Recording& recording, const Xruns& xruns, bool positionsUnsettled,
                              double precisionMs) {
    // A stream that ran dry or overflowed moved the sound in the recording.
    if (xruns.Total() > 0) return XrunText(xruns);
    if (positionsUnsettled) return "the devices' positions never settled";
    // A sound cannot come back before it was played, by more than the
    // positions can be off.
    if (recording.found.found && RawRoundTrip(recording) < -std::max(precisionMs, kRoundTripPrecisionMs)) {
        return "by the devices' positions the sound came back " + LatencyText(-RawRoundTrip(recording)) +
               " before it was played";
    }
    return "";
}

std::optional<double> TrustedLatency(const Recording& recording) {
    if (!recording.found.found || !recording.LatencyTrusted()) return std::nullopt;
    return Latency(recording);
}

Duplex RecordWhilePlaying(CheckRun& run, const std::string& check, std::vector<BYTE> sound,
                          const analysis::Signal& lookFor) {
    const Options& options = run.options;
    const WAVEFORMATEX format = StreamFormat(options);
    Duplex result;
    auto job = std::make_unique<PlayJob>();
    job->device = options.output;
    job->format = format;
    job->sound = std::move(sound);
    job->start = CreateEventW(nullptr, FALSE, FALSE, nullptr);

    result.expectedBytes = BytesOf(format, options.durationMs);
    std::vector<BYTE> buffer(result.expectedBytes);
    // Without its start event the sound would not wait for the capture, and
    // no latency could be trusted: the check does not play it.
    HANDLE player = nullptr;
    if (job->start == nullptr) {
        result.playProblem = "the play thread's start event could not be made";
    } else {
        player = CreateThread(nullptr, 0, PlayThread, job.get(), 0, nullptr);
        if (player == nullptr) result.playProblem = "the play thread could not be started";
    }

    const unsigned expectedMs = options.durationMs;
    run.progress.Begin(check, check == "duplex" ? "recording and playing at once" : "recording the test sound",
                       expectedMs);
    auto progress = [&](DWORD elapsed, DWORD bytes) {
        run.progress.Update(elapsed, bytes > 0 ? std::optional(RecentLevel(buffer.data(), bytes, format)) : std::nullopt);
    };
    // The playing begins once the capture is running.
    result.record = RecordBuffer(options.input, format, buffer.data(), result.expectedBytes,
                                 BytesOf(format, kBlockMs), kStreamMarginMs, progress,
                                 [&] { if (job->start != nullptr) SetEvent(job->start); });
    run.progress.End();
    if (!result.record.Ok() && job->start != nullptr) SetEvent(job->start);

    if (player != nullptr) {
        const DWORD soundMs = static_cast<DWORD>(MillisecondsOf(format, job->sound.size()));
        if (WaitForSingleObject(player, kStartEventWaitMs + kPlayDelayMs + soundMs + 2 * kStreamMarginMs) ==
            WAIT_OBJECT_0) {
            result.play = job->stream;
            if (!job->stream.Ok()) result.playProblem = job->stream.Failure();
        } else {
            result.playProblem = "the play thread did not end";
            // It still uses its job: leave the job to it.
            job.release();
        }
        CloseHandle(player);
    }

    Recording& recording = result.recording;
    recording.check = check;
    bool unsettled = false;  // a stream's position never settled
    double precisionMs = 0;  // how far the positions can be off
    if (job) {
        recording.reference = lookFor;
        const auto& played = job->stream.info;
        const auto& recorded = result.record.info;
        unsettled = (played && played->firstFrameUnsettled) || (recorded && recorded->firstFrameUnsettled);
        precisionMs = std::max(PositionPrecisionMs(played), PositionPrecisionMs(recorded));
        if (played && recorded && played->firstFrameMs >= 0 && recorded->firstFrameMs >= 0) {
            // From the devices' positions: where the first frame played
            // fell in the recording, to the frame.
            recording.playStartMs = played->firstFrameMs - recorded->firstFrameMs;
        } else if (job->stream.failedCall != "waveOutOpen" && job->stream.failedCall != "CreateEventW") {
            // Nothing was handed over when the output did not open;
            // otherwise the calls' times, to the millisecond.
            recording.playStartMs =
                static_cast<double>(job->stream.startMs) - static_cast<double>(result.record.startMs);
        }
        if (job->start != nullptr) CloseHandle(job->start);
    } else {
        recording.reference = SignalOf(nullptr, 0, format);
    }
    buffer.resize(result.record.bytesDone);
    recording.pcm = std::move(buffer);
    recording.format = format;
    // A device that went away ends the check at once: what it recorded
    // before is no verdict, and a long recording takes a slow board seconds
    // to analyse.
    if (result.record.removed || (result.play && result.play->removed)) {
        recording.found.error = "not analysed: the device was removed";
    } else {
        recording.found = analysis::Analyse(recording.reference, recording.Capture());
    }
    result.xruns = XrunsOf(result.play ? &*result.play : nullptr, &result.record);
    if (result.play) run.streams.push_back(*result.play);
    run.streams.push_back(result.record);
    recording.latencyUnmeasured = LatencyUnmeasured(recording, result.xruns, unsettled, precisionMs);
    return result;
}

namespace {

void PutLevels(const analysis::Analysis& found, Json* details) {
    (*details)["peak_dbfs"] = found.peakDbfs;
    (*details)["rms_dbfs"] = found.rmsDbfs;
    (*details)["clipped_samples"] = found.clippedSamples;
    if (found.balanceDb) (*details)["balance_db"] = *found.balanceDb;
    if (found.noiseFloorDbfs) (*details)["noise_floor_dbfs"] = *found.noiseFloorDbfs;
}

// The sound's part of the details: where it was found and how it came back.
Json Finding(const Recording& recording) {
    const analysis::Analysis& found = recording.found;
    Json finding = {{"found", found.found}};
    if (!found.error.empty()) finding["error"] = found.error;
    if (found.found) {
        finding["offset_ms"] = found.latencyMs;
        finding["play_start_ms"] = recording.playStartMs;
        finding["latency_ms"] = recording.LatencyTrusted() ? Json(Latency(recording)) : Json();
        finding["gain_db"] = found.gainDb;
    }
    finding["peak_correlation"] = found.peakCorrelation;
    finding["next_best_correlation"] = found.nextBestCorrelation;
    Json dropouts = Json::array();
    for (const analysis::Dropout& d : found.dropouts) {
        dropouts.push_back({{"kind", d.kind == analysis::Dropout::Kind::Zeros ? "zeros" : "collapse"},
                            {"start_ms", d.startMs}, {"length_ms", d.lengthMs}});
    }
    finding["dropouts"] = dropouts;
    PutLevels(found, &finding);
    return finding;
}

// "latency 37.5 ms", or why there is none to tell.
std::string LatencyOf(const Recording& recording) {
    if (!recording.LatencyTrusted()) return "latency not measured (" + recording.latencyUnmeasured + ")";
    return "latency " + LatencyText(Latency(recording));
}

// A stream that ran out of time after an xrun lost that time to it (a card
// that ran dry or overflowed is stopped until it is started again): the xrun
// is its failure, unless --allow-xruns. Otherwise `what` failed, and why.
std::string StreamFailure(const StreamRun& stream, const std::string& xrunFailure, const std::string& what) {
    if (stream.timedOut && stream.failedCall.empty() && !xrunFailure.empty()) return xrunFailure;
    return what + ": " + stream.Failure();
}

// ", 1 underrun allowed" when --allow-xruns let them pass.
std::string Allowed(const Xruns& xruns) { return xruns.Total() == 0 ? "" : ", " + XrunText(xruns) + " allowed"; }

std::size_t ZeroRuns(const analysis::Analysis& found) {
    return static_cast<std::size_t>(std::count_if(found.dropouts.begin(), found.dropouts.end(), [](const analysis::Dropout& d) {
        return d.kind == analysis::Dropout::Kind::Zeros;
    }));
}

std::string DropoutText(const analysis::Analysis& found) {
    const analysis::Dropout& first = found.dropouts.front();
    return std::to_string(found.dropouts.size()) + " dropout" + (found.dropouts.size() == 1 ? "" : "s") +
           ", the first at " + Ms(first.startMs) + " (" + Ms(first.lengthMs) +
           (first.kind == analysis::Dropout::Kind::Zeros ? " of zeros" : " lost") + ")";
}

// The test sound played and looked for, as it was encoded for the device.
Duplex RecordTestSound(CheckRun& run, const std::string& check) {
    const WAVEFORMATEX format = StreamFormat(run.options);
    std::vector<BYTE> sound = TestSoundBytes(format);
    const analysis::Signal reference = SignalOf(sound.data(), sound.size(), format);
    return RecordWhilePlaying(run, check, std::move(sound), reference);
}

// Left against right of a stereo recording, judged on --max-imbalance; a
// mono one has no balance to judge. What the sound itself holds of a
// difference is no fault of the loop. Empty when it is in balance.
std::string Imbalance(const Recording& recording, const Options& options, Json* details) {
    const analysis::Analysis& found = recording.found;
    (*details)["max_imbalance_db"] = options.maxImbalanceDb;
    if (!found.balanceDb || found.channels.size() != 2) {
        (*details)["balance"] = "mono";
        return "";
    }
    double imbalance = *found.balanceDb;
    if (found.found) {
        if (const auto own = analysis::BalanceDb(recording.reference, 0, found.soundFrames)) imbalance -= *own;
    }
    (*details)["imbalance_db"] = imbalance;
    if (!(std::fabs(imbalance) > options.maxImbalanceDb)) return "";
    char text[200];
    std::snprintf(text, sizeof text, "left and right differ by %.1f dB (left %.1f dBFS, right %.1f dBFS), above %.1f dB",
                  std::fabs(imbalance), found.channels[0].rmsDbfs, found.channels[1].rmsDbfs, options.maxImbalanceDb);
    return text;
}

}  // namespace

CheckResult SpeakerCheck(CheckRun& run) {
    CheckResult result;
    const WAVEFORMATEX format = StreamFormat(run.options);
    const std::vector<BYTE> sound = TestSoundBytes(format);
    const double soundMs = MillisecondsOf(format, sound.size());
    run.progress.Begin("speaker", "playing the test sound", static_cast<unsigned>(soundMs));
    const StreamRun stream = PlayBuffer(run.options.output, format, sound.data(), static_cast<DWORD>(sound.size()),
                                        BytesOf(format, kBlockMs), kStreamMarginMs,
                                        [&](DWORD elapsed, DWORD) { run.progress.Update(elapsed); });
    run.progress.End();
    const double beyondSoundMs = static_cast<double>(stream.elapsedMs) - soundMs;
    const Xruns xruns = XrunsOf(&stream, nullptr);
    // The device's latency is how long a frame written waited to be played,
    // as its delay told while the sound played; from a driver that does not
    // tell it, where the first frame played. The time the whole sound took
    // beyond its length also holds every stall, which is no latency.
    std::optional<double> latencyMs;
    if (stream.info && stream.info->latencyMs >= 0) {
        latencyMs = stream.info->latencyMs;
    } else if (stream.info && stream.info->firstFrameMs >= 0) {
        latencyMs = std::max(0.0, stream.info->firstFrameMs - static_cast<double>(stream.startMs));
    } else if (xruns.Total() == 0) {
        latencyMs = std::max(beyondSoundMs, 0.0);
    }
    // How much the device gave back as played tells a stream that never ran
    // from one that ran too slow for its time.
    result.details = {{"format", StreamFormatJson(run.options)}, {"sound_ms", soundMs}, {"played", stream.Ok()},
                      {"played_ms", MillisecondsOf(format, stream.bytesDone)},
                      {"elapsed_ms", stream.elapsedMs}, {"latency_ms", latencyMs ? Json(*latencyMs) : Json()},
                      {"max_latency_ms", kStreamMarginMs}};
    const std::string xrunFailure = XrunFailure(run.options, xruns);
    if (!stream.Ok()) {
        result.message = StreamFailure(stream, xrunFailure, "the test sound was not played");
    } else if (beyondSoundMs < -0.02 * soundMs) {
        // Done before the sound could have been played: it was not.
        result.message = "the device said done after " + Ms(stream.elapsedMs) + ", before the sound's " +
                         Ms(soundMs) + " could have played";
    } else if (!xrunFailure.empty()) {
        result.message = xrunFailure;
    } else {
        result.passed = true;
        result.latencyMs = latencyMs;
        result.message = "played " + Ms(soundMs) + " in " + Ms(stream.elapsedMs) +
                         (latencyMs ? ", device latency " + Ms(*latencyMs) : "") + Allowed(xruns);
        if (latencyMs) result.measurements.push_back({"latency", *latencyMs, "ms"});
    }
    ReportStreams(&stream, nullptr, &result);
    return result;
}

CheckResult MicrophoneCheck(CheckRun& run) {
    CheckResult result;
    Duplex duplex = RecordTestSound(run, "microphone");
    const Recording& recording = duplex.recording;
    const analysis::Analysis& found = recording.found;
    const WAVEFORMATEX format = StreamFormat(run.options);
    result.details = {{"format", StreamFormatJson(run.options)}, {"duration_ms", run.options.durationMs},
                      {"frames_expected", duplex.expectedBytes / format.nBlockAlign},
                      {"frames_recorded", duplex.record.bytesDone / format.nBlockAlign},
                      {"silence_floor_dbfs", kSilenceFloorDbfs}, {"min_above_noise_db", kMinAboveNoiseDb},
                      {"play_error", PlayError(duplex.playProblem)}};
    result.details["sound"] = Finding(recording);
    result.latencyMs = TrustedLatency(recording);
    if (duplex.record.Ok()) PutMeasurements(recording, &result.measurements);
    const std::string heard = found.found ? "; test sound found, " + LatencyOf(recording) : "";
    const std::string imbalance = Imbalance(recording, run.options, &result.details);
    const std::string xrunFailure = XrunFailure(run.options, duplex.xruns);
    if (!duplex.record.Ok()) {
        result.message = StreamFailure(duplex.record, xrunFailure, "the recording failed");
    } else if (duplex.record.bytesDone != duplex.expectedBytes) {
        result.message = "recorded " + std::to_string(duplex.record.bytesDone / format.nBlockAlign) + " frames, not " +
                         std::to_string(duplex.expectedBytes / format.nBlockAlign);
    } else if (found.rmsDbfs <= kSilenceFloorDbfs) {
        const std::string level = found.rmsDbfs <= analysis::kSilenceDbfs ? "the input is silent (only zeros), which"
                                                                            : "input level " + Db(found.rmsDbfs);
        result.message = level + " is not above the floor of silence (" +
                         Db(kSilenceFloorDbfs) + ")" +
                         (duplex.playProblem.empty() ? "" : "; the test sound was not played: " + duplex.playProblem);
    } else if (found.noiseFloorDbfs && found.rmsDbfs - *found.noiseFloorDbfs < kMinAboveNoiseDb) {
        char text[160];
        std::snprintf(text, sizeof text, "input level %.1f dBFS is only %.1f dB above the noise floor (%.1f dBFS)",
                      found.rmsDbfs, found.rmsDbfs - *found.noiseFloorDbfs, *found.noiseFloorDbfs);
        result.message = text;
    } else if (!xrunFailure.empty()) {
        result.message = xrunFailure;
    } else if (found.found && ZeroRuns(found) > 0 && !run.options.allowXruns) {
        // Only runs of exact zeros: a sound heard through the air may stop
        // resembling the one played without any sample being lost.
        result.message = DropoutText(found) + "; --allow-xruns lets them pass";
    } else if (!imbalance.empty()) {
        result.message = imbalance;
    } else {
        result.passed = true;
        result.message = "recorded " + Ms(run.options.durationMs) + ", level " + Db(found.rmsDbfs) + heard +
                         Allowed(duplex.xruns);
    }
    ReportStreams(duplex.play ? &*duplex.play : nullptr, &duplex.record, &result);
    // The plot shows the duplex recording when there is one.
    if (!run.recording || run.recording->check != "duplex") run.recording = std::move(duplex.recording);
    return result;
}

CheckResult DuplexCheck(CheckRun& run) {
    CheckResult result;
    Duplex duplex = RecordTestSound(run, "duplex");
    const Recording& recording = duplex.recording;
    const analysis::Analysis& found = recording.found;
    result.details = {{"format", StreamFormatJson(run.options)}, {"duration_ms", run.options.durationMs},
                      {"max_latency_ms", run.options.maxLatencyMs}, {"play_error", PlayError(duplex.playProblem)}};
    result.details["sound"] = Finding(recording);
    result.latencyMs = TrustedLatency(recording);
    if (duplex.record.Ok()) PutMeasurements(recording, &result.measurements);
    const std::size_t soundFrames = recording.reference.Frames();
    const std::string imbalance = Imbalance(recording, run.options, &result.details);
    const std::string xrunFailure = XrunFailure(run.options, duplex.xruns);
    if (!duplex.record.Ok()) {
        result.message = StreamFailure(duplex.record, xrunFailure, "the recording failed");
    } else if (!duplex.playProblem.empty()) {
        result.message = "the test sound was not played: " + duplex.playProblem;
    } else if (!xrunFailure.empty()) {
        // A stream that ran dry or overflowed lost sound: whatever the
        // recording then holds, the xrun is the cause.
        result.message = xrunFailure;
    } else if (!found.found) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the test sound was not found in the recording (correlation %.2f, next best %.2f)",
                      found.peakCorrelation, found.nextBestCorrelation);
        result.message = found.error.empty() ? text : "the recording cannot be analysed: " + found.error;
    } else if (found.soundFrames < soundFrames) {
        result.message = "the recording ended " +
                         Ms(1000.0 * static_cast<double>(soundFrames - found.soundFrames) / recording.format.nSamplesPerSec) +
                         " before the test sound did (" + LatencyOf(recording) + ")";
    } else if (recording.LatencyTrusted() && Latency(recording) > run.options.maxLatencyMs) {
        result.message = "latency " + LatencyText(Latency(recording)) + " is above the limit of " +
                         Ms(run.options.maxLatencyMs);
    } else if (!found.dropouts.empty() && !run.options.allowXruns) {
        result.message = DropoutText(found);
    } else if (found.clippedSamples > 0) {
        result.message = std::to_string(found.clippedSamples) + " clipped samples (peak " + Db(found.peakDbfs) + ")";
    } else if (!imbalance.empty()) {
        result.message = imbalance;
    } else {
        result.passed = true;
        result.message = "test sound found, " + LatencyOf(recording) + ", level " + Db(found.rmsDbfs) +
                         Allowed(duplex.xruns);
    }
    ReportStreams(duplex.play ? &*duplex.play : nullptr, &duplex.record, &result);
    run.recording = std::move(duplex.recording);
    return result;
}

namespace {

// The devices a sound check plays and records on, and those whose path its
// verdict rests on (the mixer must let them through).
struct SoundCheckDevices {
    bool output, input;
    bool heardOutput, heardInput;
};

std::optional<SoundCheckDevices> SoundCheckOf(const std::string& name) {
    if (name == "speaker") return SoundCheckDevices{true, false, true, false};
    // The sound is played too, but the verdict is the input's.
    if (name == "microphone") return SoundCheckDevices{true, true, false, true};
    if (name == "duplex" || name == "channels" || name == "response") return SoundCheckDevices{true, true, true, true};
    return std::nullopt;
}

// A sound check at the format its devices take (--format auto: the nearest
// one when they do not take the one asked for) and only when the card's
// mixer lets its sound through; the format's choice goes into its report.
CheckResult RunSoundCheck(const SoundCheckDevices& uses, CheckRun& run, CheckResult (*check)(CheckRun&)) {
    const Options& asked = run.options;
    const FormatChoice choice = ChooseFormat(PcmFormat(asked.rate, asked.bits, asked.channels),
                                             asked.nearestFormat, CheckDevices(asked, uses.output, uses.input));
    CheckResult result;
    std::string refusal = choice.ok ? "" : choice.refusal;
    if (refusal.empty()) refusal = MixerSilence(CheckDevices(asked, uses.heardOutput, uses.heardInput));
    if (!refusal.empty()) {
        result.message = refusal;
        return result;
    }
    Options chosen = asked;
    chosen.rate = choice.format.nSamplesPerSec;
    chosen.bits = choice.format.wBitsPerSample;
    chosen.channels = choice.format.nChannels;
    CheckRun atChosen{chosen, run.progress, std::move(run.recording), std::move(run.streams), run.unmuted};
    result = check(atChosen);
    run.recording = std::move(atChosen.recording);
    run.streams = std::move(atChosen.streams);
    result.details["format_choice"] = asked.nearestFormat ? "auto" : "exact";
    if (!choice.note.empty()) {
        result.details["format_note"] = choice.note;
        result.message += "; " + choice.note;
    }
    return result;
}

// For a check that did not report its recordings' streams: the last of each
// direction, and every stream's xruns, which fail it unless allowed.
void ReportStreamsOf(CheckRun& run, CheckResult* result) {
    if (result->details.contains("streams") || run.streams.empty()) return;
    const StreamRun* playback = nullptr;
    const StreamRun* capture = nullptr;
    Xruns xruns;
    for (const StreamRun& s : run.streams) {
        (s.capture ? capture : playback) = &s;
        const Xruns one = XrunsOf(s.capture ? nullptr : &s, s.capture ? &s : nullptr);
        xruns.underruns += one.underruns;
        xruns.overruns += one.overruns;
    }
    ReportStreams(playback, capture, result);
    result->underruns = xruns.underruns;
    result->overruns = xruns.overruns;
    const std::string failure = XrunFailure(run.options, xruns);
    if (result->passed && !failure.empty()) {
        result->passed = false;
        result->message = failure;
    }
}

}  // namespace

CheckResult RunCheck(const std::string& name, CheckRun& run) {
    const DWORD began = GetTickCount();
    run.streams.clear();
    CheckResult (*check)(CheckRun&) = name == "list"         ? ListCheck
                                      : name == "mixer"      ? MixerCheck
                                      : name == "formats"    ? FormatsCheck
                                      : name == "speaker"    ? SpeakerCheck
                                      : name == "microphone" ? MicrophoneCheck
                                      : name == "channels"   ? ChannelsCheck
                                      : name == "response"   ? ResponseCheck
                                                             : DuplexCheck;
    const std::optional<SoundCheckDevices> uses = SoundCheckOf(name);
    CheckResult result = uses ? RunSoundCheck(*uses, run, check) : check(run);
    ReportStreamsOf(run, &result);
    result.name = name;
    result.elapsedMs = GetTickCount() - began;
    return result;
}

}  // namespace audiocheck
