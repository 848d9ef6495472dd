// speaker, microphone and duplex: the test sound played, recorded, and
// looked for in the recording.
#include <cmath>
#include <cstdio>
#include <memory>

#include "checks.h"
#include "device_facts.h"
#include "device/kernel.h"
#include "reports.h"
#include "test_sound.h"
#include "wave_streams.h"

namespace audiocheck {
namespace {

constexpr DWORD kBlockMs = 100;
// What a stream may take beyond its length before it counts as stuck: the
// margin the platform's own playback gives a sound.
constexpr DWORD kStreamMarginMs = 1000;
// Below this RMS level an input hears nothing but its own floor.
constexpr double kSilenceFloorDbfs = -50.0;
// When the silence before the sound could be measured, the sound must stand
// this far above it.
constexpr double kMinAboveNoiseDb = 10.0;
// As the panel's full-duplex test: the play thread waits for the record
// thread's start at most this long, then a little more before it plays.
constexpr DWORD kStartEventWaitMs = 2000;
constexpr DWORD kPlayDelayMs = 100;

// Whole milliseconds; a figure just below zero reads 0, not -0.
std::string Ms(double ms) { return std::to_string(std::lround(ms)) + " ms"; }

std::string Db(double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", db);
    return text;
}

// The format a sound check runs at on its devices, and whether their mixer
// lets the sound through: empty, or why the check cannot run.
// `heard` are the devices whose path the verdict rests on.
std::string Prepare(const CheckRun& run, bool output, bool input, const std::vector<DeviceRef>& heard,
                    FormatChoice* choice) {
    const Options& options = run.options;
    *choice = ChooseFormat(PcmFormat(options.rate, options.bits, options.channels), options.nearestFormat,
                           CheckDevices(options, output, input));
    if (!choice->ok) return choice->refusal;
    return MixerSilence(heard);
}

// The format's part of the details (the one run at), and its note for the
// message.
void PutFormat(const FormatChoice& choice, const Options& options, Json* details) {
    const WAVEFORMATEX& f = choice.format;
    (*details)["format"] = FormatJson(f.nSamplesPerSec, f.wBitsPerSample, f.nChannels);
    (*details)["format_choice"] = options.nearestFormat ? "auto" : "exact";
    if (!choice.note.empty()) (*details)["format_note"] = choice.note;
}

std::string Note(const FormatChoice& choice) { return choice.note.empty() ? "" : "; " + choice.note; }

// Null when there was no problem: the field is always there.
Json PlayError(const std::string& problem) { return problem.empty() ? Json(nullptr) : Json(problem); }

// The figures a device farm keeps of a recording: the round trip when the
// sound was found, and the levels.
void PutMeasurements(const Recording& recording, std::vector<Measurement>* out) {
    const analysis::Analysis& found = recording.found;
    if (found.found) out->push_back({"latency", found.latencyMs - recording.playStartMs, "ms"});
    out->push_back({"level", found.rmsDbfs, "dBFS"});
    out->push_back({"peak", found.peakDbfs, "dBFS"});
    if (found.noiseFloorDbfs) out->push_back({"noise_floor", *found.noiseFloorDbfs, "dBFS"});
}

std::vector<BYTE> TestSoundBytes(const WAVEFORMATEX& format) {
    return EncodePcm(TestSoundAt(format.nSamplesPerSec, format.nChannels), format.wBitsPerSample);
}

analysis::Signal SignalOf(const BYTE* data, std::size_t size, const WAVEFORMATEX& format) {
    return analysis::SignalFromPcm({data, size}, format.wBitsPerSample, format.nSamplesPerSec, format.nChannels);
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

// What a recording with the test sound played along gave.
struct Duplex {
    StreamRun record;
    std::optional<StreamRun> play;  // empty when the play thread did not end
    std::string playProblem;        // why nothing was played
    Recording recording;
    DWORD expectedBytes = 0;
};

// Records `durationMs` from the input while a second thread plays the test
// sound on the output, then looks for the sound in the recording.
Duplex RecordWhilePlaying(CheckRun& run, const std::string& check, const WAVEFORMATEX& format) {
    const Options& options = run.options;
    Duplex result;
    auto job = std::make_unique<PlayJob>();
    job->device = options.output;
    job->format = format;
    job->sound = TestSoundBytes(format);
    job->start = CreateEventW(nullptr, FALSE, FALSE, nullptr);

    result.expectedBytes = BytesOf(format, options.durationMs);
    std::vector<BYTE> buffer(result.expectedBytes);
    HANDLE player = CreateThread(nullptr, 0, PlayThread, job.get(), 0, nullptr);
    if (player == nullptr) result.playProblem = "the play thread could not be started";

    const unsigned expectedMs = options.durationMs;
    run.progress.Begin(check, check == "duplex" ? "recording and playing at once" : "recording as the test sound plays",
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
    if (job) {
        recording.reference = SignalOf(job->sound.data(), job->sound.size(), format);
        // Nothing was handed over when the output did not open.
        if (job->stream.failedCall != "waveOutOpen" && job->stream.failedCall != "CreateEventW") {
            recording.playStartMs =
                static_cast<double>(job->stream.startMs) - static_cast<double>(result.record.startMs);
        }
        if (job->start != nullptr) CloseHandle(job->start);
    } else {
        recording.reference = SignalOf(TestSoundBytes(format).data(), 0, format);
    }
    recording.capture = SignalOf(buffer.data(), result.record.bytesDone, format);
    recording.found = analysis::Analyse(recording.reference, recording.capture);
    return result;
}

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
        finding["latency_ms"] = found.latencyMs - recording.playStartMs;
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

double Latency(const Recording& recording) { return recording.found.latencyMs - recording.playStartMs; }

}  // namespace

CheckResult SpeakerCheck(CheckRun& run) {
    CheckResult result;
    FormatChoice choice;
    if (std::string refusal = Prepare(run, true, false, CheckDevices(run.options, true, false), &choice); !refusal.empty()) {
        result.message = refusal;
        return result;
    }
    const WAVEFORMATEX format = choice.format;
    const std::vector<BYTE> sound = TestSoundBytes(format);
    const double soundMs = MillisecondsOf(format, sound.size());
    run.progress.Begin("speaker", "playing the test sound", static_cast<unsigned>(soundMs));
    const StreamRun stream = PlayBuffer(run.options.output, format, sound.data(), static_cast<DWORD>(sound.size()),
                                        BytesOf(format, kBlockMs), kStreamMarginMs,
                                        [&](DWORD elapsed, DWORD) { run.progress.Update(elapsed); });
    run.progress.End();
    const double latencyMs = static_cast<double>(stream.elapsedMs) - soundMs;
    PutFormat(choice, run.options, &result.details);
    result.details.update({{"sound_ms", soundMs}, {"played", stream.Ok()}, {"elapsed_ms", stream.elapsedMs},
                           {"latency_ms", latencyMs}, {"max_latency_ms", kStreamMarginMs}});
    if (!stream.Ok()) {
        result.message = "the test sound was not played: " + stream.Failure();
    } else if (latencyMs < -0.02 * soundMs) {
        // Done before the sound could have been played: it was not.
        result.message = "the device said done after " + Ms(stream.elapsedMs) + ", before the sound's " +
                         Ms(soundMs) + " could have played";
    } else {
        result.passed = true;
        result.message = "played " + Ms(soundMs) + " in " + Ms(stream.elapsedMs) + ", device latency " +
                         Ms(std::max(latencyMs, 0.0)) + Note(choice);
        result.measurements.push_back({"latency", std::max(latencyMs, 0.0), "ms"});
    }
    return result;
}

CheckResult MicrophoneCheck(CheckRun& run) {
    CheckResult result;
    // The sound is played too, but the verdict is the input's: its path is
    // the one the mixer must let through.
    FormatChoice choice;
    if (std::string refusal = Prepare(run, true, true, CheckDevices(run.options, false, true), &choice); !refusal.empty()) {
        result.message = refusal;
        return result;
    }
    const WAVEFORMATEX format = choice.format;
    Duplex duplex = RecordWhilePlaying(run, "microphone", format);
    const Recording& recording = duplex.recording;
    const analysis::Analysis& found = recording.found;
    PutFormat(choice, run.options, &result.details);
    result.details.update({{"duration_ms", run.options.durationMs},
                           {"frames_expected", duplex.expectedBytes / format.nBlockAlign},
                           {"frames_recorded", duplex.record.bytesDone / format.nBlockAlign},
                           {"silence_floor_dbfs", kSilenceFloorDbfs}, {"min_above_noise_db", kMinAboveNoiseDb},
                           {"play_error", PlayError(duplex.playProblem)}});
    result.details["sound"] = Finding(recording);
    if (duplex.record.Ok()) PutMeasurements(recording, &result.measurements);
    const std::string heard = found.found ? "; test sound found, latency " + Ms(Latency(recording)) : "";
    if (!duplex.record.Ok()) {
        result.message = "the recording failed: " + duplex.record.Failure();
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
    } else {
        result.passed = true;
        result.message = "recorded " + Ms(run.options.durationMs) + ", level " + Db(found.rmsDbfs) + heard + Note(choice);
    }
    // The plot shows the duplex recording when there is one.
    if (!run.recording || run.recording->check != "duplex") run.recording = std::move(duplex.recording);
    return result;
}

CheckResult DuplexCheck(CheckRun& run) {
    CheckResult result;
    FormatChoice choice;
    if (std::string refusal = Prepare(run, true, true, CheckDevices(run.options, true, true), &choice); !refusal.empty()) {
        result.message = refusal;
        return result;
    }
    Duplex duplex = RecordWhilePlaying(run, "duplex", choice.format);
    const Recording& recording = duplex.recording;
    const analysis::Analysis& found = recording.found;
    PutFormat(choice, run.options, &result.details);
    result.details.update({{"duration_ms", run.options.durationMs}, {"max_latency_ms", run.options.maxLatencyMs},
                           {"play_error", PlayError(duplex.playProblem)}});
    result.details["sound"] = Finding(recording);
    if (duplex.record.Ok()) PutMeasurements(recording, &result.measurements);
    const std::size_t soundFrames = recording.reference.Frames();
    if (!duplex.record.Ok()) {
        result.message = "the recording failed: " + duplex.record.Failure();
    } else if (!duplex.playProblem.empty()) {
        result.message = "the test sound was not played: " + duplex.playProblem;
    } else if (!found.found) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the test sound was not found in the recording (correlation %.2f, next best %.2f)",
                      found.peakCorrelation, found.nextBestCorrelation);
        result.message = found.error.empty() ? text : "the recording cannot be analysed: " + found.error;
    } else if (found.soundFrames < soundFrames) {
        result.message = "the recording ended " +
                         Ms(1000.0 * static_cast<double>(soundFrames - found.soundFrames) / recording.capture.rate) +
                         " before the test sound did (latency " + Ms(Latency(recording)) + ")";
    } else if (Latency(recording) > run.options.maxLatencyMs) {
        result.message = "latency " + Ms(Latency(recording)) + " is above the limit of " +
                         Ms(run.options.maxLatencyMs);
    } else if (!found.dropouts.empty()) {
        const analysis::Dropout& first = found.dropouts.front();
        result.message = std::to_string(found.dropouts.size()) + " dropout" +
                         (found.dropouts.size() == 1 ? "" : "s") + ", the first at " + Ms(first.startMs) + " (" +
                         Ms(first.lengthMs) + (first.kind == analysis::Dropout::Kind::Zeros ? " of zeros" : " lost") +
                         ")";
    } else if (found.clippedSamples > 0) {
        result.message = std::to_string(found.clippedSamples) + " clipped samples (peak " + Db(found.peakDbfs) + ")";
    } else {
        result.passed = true;
        result.message = "test sound found, latency " + Ms(Latency(recording)) + ", level " + Db(found.rmsDbfs) +
                         Note(choice);
    }
    run.recording = std::move(duplex.recording);
    return result;
}

CheckResult RunCheck(const std::string& name, CheckRun& run) {
    const DWORD began = GetTickCount();
    CheckResult result = name == "list"       ? ListCheck(run)
                         : name == "mixer"    ? MixerCheck(run)
                         : name == "formats"  ? FormatsCheck(run)
                         : name == "speaker"  ? SpeakerCheck(run)
                         : name == "microphone" ? MicrophoneCheck(run)
                                              : DuplexCheck(run);
    result.name = name;
    result.elapsedMs = GetTickCount() - began;
    return result;
}

}  // namespace audiocheck
