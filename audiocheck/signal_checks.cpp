// channels and response: where each channel of the test sound comes back,
// and how clean the loop is (level per frequency, THD+N, signal to noise).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/channel_route.h"
#include "analysis/stepped_tones.h"
#include "played_recording.h"
#include "test_sound.h"

namespace audiocheck {
namespace {

// The tones' peak: -6 dBFS, clear of clipping with room for a loop that
// gains a little, and loud enough for an 8-bit stream's THD+N to pass.
constexpr double kToneAmplitude = 0.5;
// The band over which the response is judged, against 1 kHz.
constexpr double kBandLowHz = 200;
// A share of the sample rate, so the band stays below half the rate: 48000 Hz gives 19200 Hz, and
// 8000 Hz gives 3200 Hz.
constexpr double kBandHighOfRate = 0.4;

// Takes an index from zero but counts from one in the text: index 2 of 6 is "channel 3". The names
// also go into the JSON details and the measurement names.
std::string ChannelName(unsigned channel, unsigned count) {
    if (count == 1) return "mono";
    if (count == 2) return channel == 0 ? "left" : "right";
    return "channel " + std::to_string(channel + 1);
}

// The format must take exactly one double. It serves frequencies and correlations as well as
// decibels, and text beyond 159 characters is cut.
std::string Decibels(const char* format, double value) {
    char text[160];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// What one output channel played alone gave.
struct OutputHeard {
    // While this is false the route below is unfilled and must not be read.
    bool found = false;
    analysis::ChannelRoute route;
    // Means something only with two channels or more; with one it stays 0, the channel itself.
    unsigned nextLoudest = 0;  // the input channel that hears it second best
    double peakCorrelation = 0;
};

}  // namespace

// Makes one recording for each output channel, with the sound on that channel and zeros on the
// others, and only then judges them together, since a swap shows only once both sides are known. A
// stream that fails ends the measuring at once, but an output that is merely not heard does not,
// so the report still tells about the rest.
CheckResult ChannelsCheck(CheckRun& run) {
    CheckResult result;
    // RunSoundCheck has already put the format the devices take into these options, so rate, bits
    // and channels are those really used.
    const Options& options = run.options;
    const WAVEFORMATEX format = StreamFormat(options);
    const unsigned count = options.channels;
    const analysis::Signal mono = TestSoundAt(options.rate, 1);
    result.details = {{"format", StreamFormatJson(options)}, {"duration_ms", options.durationMs},
                      {"min_isolation_db", options.minIsolationDb}};
    auto name = [&](unsigned c) { return ChannelName(c, count); };
    // Each recording must hold the whole sound and the 100 ms delay before it: a sound of 2000 ms
    // needs a duration of at least 2100 ms. Otherwise nothing is played.
    result.message = TooShortFor(options, 1000.0 * static_cast<double>(mono.Frames()) / options.rate, "the test sound");
    if (!result.message.empty()) return result;

    std::vector<OutputHeard> heard(count);
    Json outputs = Json::array();
    std::string failure;
    for (unsigned k = 0; k < count && failure.empty(); ++k) {
        analysis::Signal alone{std::vector<float>(mono.Frames() * count, 0.0f), options.rate, count};
        // Samples are interleaved by frame: in stereo, channel 1 gets samples 1, 3, 5 and so on.
        for (std::size_t f = 0; f < mono.Frames(); ++f) alone.samples[f * count + k] = mono.samples[f];
        std::vector<BYTE> sound = EncodePcm(alone, options.bits);
        // The reference is decoded from the encoded bytes, so it has the same rounding to the
        // stream's bits as what is played. It has to be made before the next statement moves the
        // bytes away.
        const analysis::Signal reference = SignalOf(sound.data(), sound.size(), format);
        Duplex duplex = RecordWhilePlaying(run, "channels", std::move(sound), reference);
        const analysis::Analysis& found = duplex.recording.found;
        // Built before the failures are looked at, so even an output that failed leaves its
        // correlation in the details.
        Json entry = {{"channel", name(k)}, {"found", found.found}, {"peak_correlation", found.peakCorrelation}};
        if (!duplex.record.Ok()) {
            failure = "the recording failed: " + duplex.record.Failure();
        } else if (!duplex.playProblem.empty()) {
            failure = "the test sound was not played on output " + name(k) + ": " + duplex.playProblem;
        } else if (!found.found && !found.error.empty()) {
            failure = "the recording cannot be analysed: " + found.error;
        }
        OutputHeard& out = heard[k];
        out.found = found.found;
        out.peakCorrelation = found.peakCorrelation;
        // With a failure the loop's condition ends the measuring after this entry; without one the
        // next output is tried. Neither case has a position from which to measure a route.
        if (!failure.empty() || !found.found) {
            if (failure.empty()) {
                result.lines.push_back("output " + name(k) + ": not heard" +
                                       Decibels(" (correlation %.2f)", found.peakCorrelation));
            }
            outputs.push_back(entry);
            continue;
        }
        // The route is measured against the mono sound from the frame where it was found in the
        // recording. That place is valid even when the latency is not trusted.
        out.route = analysis::MeasureChannelRoute(mono, duplex.recording.Capture(),
                                                  static_cast<std::size_t>(found.latencyFrames));
        const analysis::ChannelRoute& route = out.route;
        // Starts from a channel that is not the loudest, so that the loop has a fair one to
        // compare with. With gains of -40, -1 and -35 dB the loudest is 1, the start is 0, and
        // channel 2 then takes over.
        out.nextLoudest = route.loudest == 0 && count > 1 ? 1 : 0;
        for (unsigned c = 0; c < count; ++c) {
            if (c != route.loudest && route.inputs[c].gainDb > route.inputs[out.nextLoudest].gainDb) out.nextLoudest = c;
        }
        const double levelDbfs = found.channels[route.loudest].rmsDbfs;
        entry["heard_on"] = name(route.loudest);
        entry["gain_db"] = route.inputs[route.loudest].gainDb;
        entry["level_dbfs"] = levelDbfs;
        entry["isolation_db"] = route.isolationDb ? Json(*route.isolationDb) : Json(nullptr);
        entry["inverted"] = route.inverted;
        // None when an xrun or unsettled positions spoiled the timing; the entry then holds null,
        // and the verdict does not depend on it.
        const std::optional<double> latencyMs = TrustedLatency(duplex.recording);
        entry["latency_ms"] = latencyMs ? Json(*latencyMs) : Json();
        Json inputs = Json::array();
        for (unsigned c = 0; c < count; ++c) inputs.push_back({{"channel", name(c)}, {"gain_db", route.inputs[c].gainDb}});
        entry["inputs"] = inputs;
        outputs.push_back(entry);
        // The check reports one latency, from the first output that has a trusted one. Later ones
        // are found only in their own entries.
        if (!result.latencyMs && latencyMs) {
            result.latencyMs = latencyMs;
            result.measurements.push_back({"latency", *latencyMs, "ms"});
        }
        if (route.isolationDb) result.measurements.push_back({name(k) + "_isolation", *route.isolationDb, "dB"});
        std::string line = "output " + name(k) + ": heard on input " + name(route.loudest) +
                           Decibels(", gain %.1f dB", route.inputs[route.loudest].gainDb) + ", level " + Db(levelDbfs);
        if (route.isolationDb) line += Decibels(", isolation %.1f dB", *route.isolationDb);
        if (route.inverted) line += ", inverted";
        result.lines.push_back(line);
    }
    // Stored before the failure is returned, so the outputs measured until then are kept in the
    // report.
    result.details["outputs"] = outputs;
    if (!failure.empty()) {
        result.message = failure;
        return result;
    }

    // The worst first: a channel not heard, then one heard in the wrong
    // place, turned over, or not kept apart from the others.
    for (unsigned k = 0; k < count; ++k) {
        if (!heard[k].found) {
            result.message = "output " + name(k) + " is not heard on any input channel" +
                             Decibels(" (correlation %.2f)", heard[k].peakCorrelation);
            return result;
        }
    }
    // Has to come before the general test below, which would name only the left channel and hide
    // that the two are exchanged. Both on the same input is no swap and is left to that test.
    if (count == 2 && heard[0].route.loudest == 1 && heard[1].route.loudest == 0) {
        result.message = "left and right are swapped: output left is heard on input right, output right on input left";
        return result;
    }
    for (unsigned k = 0; k < count; ++k) {
        if (heard[k].route.loudest != k) {
            result.message = "output " + name(k) + " is heard on input " + name(heard[k].route.loudest) +
                             ", not on input " + name(k);
            return result;
        }
    }
    for (unsigned k = 0; k < count; ++k) {
        // The loop before has made sure that each output is loudest on its own input, so the
        // polarity is that of the right pair.
        if (heard[k].route.inverted) {
            result.message = "output " + name(k) + " comes back inverted on input " + name(k) + " (polarity turned over)";
            return result;
        }
    }
    for (unsigned k = 0; k < count; ++k) {
        const std::optional<double>& isolation = heard[k].route.isolationDb;
        // A channel without an isolation figure is passed over, and one exactly at the limit
        // passes.
        if (isolation && *isolation < options.minIsolationDb) {
            result.message = "output " + name(k) + " leaks into input " + name(heard[k].nextLoudest) +
                             Decibels(": isolation %.1f dB", *isolation) +
                             Decibels(", below %.1f dB", options.minIsolationDb);
            return result;
        }
    }
    result.passed = true;
    // One channel has no other to be kept apart from, so its gain is told instead.
    if (count == 1) {
        result.message = "the output channel is heard on the input" +
                         Decibels(", gain %.1f dB", heard[0].route.inputs[0].gainDb);
    } else {
        result.message = "each output channel is heard on its own input channel, isolation";
        for (unsigned k = 0; k < count; ++k) {
            result.message += (k == 0 ? " " : ", ") + name(k) + Decibels(" %.1f dB", *heard[k].route.isolationDb);
        }
    }
    return result;
}

// Plays the stepped tones on all channels in a single recording, finds them by their marker, and
// has MeasureResponse take the levels, distortion and noise from there. Every channel is measured
// and listed before the verdict, which names one problem only.
CheckResult ResponseCheck(CheckRun& run) {
    CheckResult result;
    const Options& options = run.options;
    const analysis::SteppedTones tones = analysis::MakeSteppedTones(options.rate, options.channels, kToneAmplitude);
    const double bandHighHz = kBandHighOfRate * options.rate;
    // The peak is given in dBFS: an amplitude of 0.5 is about -6.02.
    result.details = {{"format", StreamFormatJson(options)}, {"duration_ms", options.durationMs},
                      {"tone_peak_dbfs", 20 * std::log10(kToneAmplitude)},
                      {"band_hz", {kBandLowHz, bandHighHz}}, {"max_deviation_db", options.maxDeviationDb},
                      {"max_thdn_db", options.maxThdnDb}, {"min_snr_db", options.minSnrDb}};
    result.message = TooShortFor(options, 1000.0 * static_cast<double>(tones.sound.Frames()) / options.rate, "the tones");
    if (!result.message.empty()) return result;
    // The marker is what is looked for, not the tones; its place tells where the tones lie.
    Duplex duplex = RecordWhilePlaying(run, "response", EncodePcm(tones.sound, options.bits), tones.marker);
    const analysis::Analysis& found = duplex.recording.found;
    // The causes are tested in the order they follow from each other: without a recording or a
    // played sound, not finding the tones would say nothing new.
    if (!duplex.record.Ok()) {
        result.message = "the recording failed: " + duplex.record.Failure();
        return result;
    }
    if (!duplex.playProblem.empty()) {
        result.message = "the tones were not played: " + duplex.playProblem;
        return result;
    }
    if (!found.found) {
        result.message = found.error.empty()
                             ? Decibels("the tones were not found in the recording (correlation %.2f)", found.peakCorrelation)
                             : "the recording cannot be analysed: " + found.error;
        return result;
    }
    result.latencyMs = TrustedLatency(duplex.recording);
    result.details["latency_ms"] = result.latencyMs ? Json(*result.latencyMs) : Json();
    // Uses the place in the recording and not the round trip, so the response can be judged even
    // when no latency could be trusted.
    const analysis::Response response =
        analysis::MeasureResponse(tones, duplex.recording.Capture(), static_cast<std::size_t>(found.latencyFrames));
    if (!response.error.empty()) {
        result.message = "the recording ended before the tones did (they start " + Ms(found.latencyMs) +
                         " into it): make --duration longer";
        return result;
    }

    // The worst of every channel, each against its limit.
    const unsigned count = options.channels;
    // Each text stays empty while its limit is kept, and the verdict below rests on that.
    std::string unheard, deviation, thdn, snr;
    // THD+N and SNR start far on the good side, so that the first channel's ordinary figures
    // replace them; a deviation cannot be smaller than 0.
    double worstDeviation = 0, worstThdn = -200, worstSnr = 200;
    Json channels = Json::array();
    for (unsigned c = 0; c < count; ++c) {
        const analysis::ChannelResponse& channel = response.channels[c];
        const std::string which = count == 1 ? "" : " on the " + ChannelName(c, count) + " channel";
        Json levels = Json::array();
        std::string line = ChannelName(c, count) + ":";
        for (const analysis::ToneLevel& t : channel.tones) {
            levels.push_back({{"frequency_hz", t.frequencyHz}, {"level_dbfs", t.levelDbfs}, {"relative_db", t.relativeDb}});
            line += Decibels(" %.0f Hz", t.frequencyHz) + Decibels(" %+.1f,", t.relativeDb);
            // Tones outside the band are still listed, but do not count. Both ends belong to the
            // band.
            const bool judged = t.frequencyHz >= kBandLowHz && t.frequencyHz <= bandHighHz;
            // Compared by size but kept with its sign: after -1.5, a +1.2 changes nothing and a
            // +2.0 takes its place. As only a larger deviation gets here, the text always
            // describes the worst one once the limit is passed.
            if (judged && std::fabs(t.relativeDb) > std::fabs(worstDeviation)) {
                worstDeviation = t.relativeDb;
                if (std::fabs(t.relativeDb) > options.maxDeviationDb) {
                    deviation = Decibels("at %.0f Hz the level is ", t.frequencyHz) +
                                Decibels("%+.1f dB against 1 kHz", t.relativeDb) + which +
                                Decibels(", beyond +-%.1f dB", options.maxDeviationDb);
                }
            }
        }
        const auto at1k = std::find_if(channel.tones.begin(), channel.tones.end(),
                                       [](const analysis::ToneLevel& t) { return t.frequencyHz == 1000; });
        // The other levels are relative to this tone, so they mean little if it is lost in
        // silence. The first channel where that happens is the one named.
        if (unheard.empty() && at1k != channel.tones.end() && at1k->levelDbfs <= kSilenceFloorDbfs) {
            unheard = "the 1 kHz tone comes back at " + Db(at1k->levelDbfs) + which + ", not above the floor of silence (" +
                      Db(kSilenceFloorDbfs) + ")";
        }
        // Each tone ended in a comma, and the last one becomes the semicolon before the next
        // figures: "left: 200 Hz -0.1, 1000 Hz +0.0;".
        line.back() = ';';
        line += Decibels(" THD+N %.1f dB;", channel.thdnDb) + " noise " + Db(channel.noiseDbfs) +
                Decibels("; SNR %.1f dB", channel.snrDb);
        result.lines.push_back(line);
        channels.push_back({{"channel", ChannelName(c, count)}, {"tones", levels}, {"thdn_db", channel.thdnDb},
                            {"noise_dbfs", channel.noiseDbfs}, {"snr_db", channel.snrDb}});
        // Higher is worse here: -60 dB replaces -72 dB. For the signal to noise below, lower is
        // worse.
        if (channel.thdnDb > worstThdn) {
            worstThdn = channel.thdnDb;
            if (channel.thdnDb > options.maxThdnDb) {
                thdn = Decibels("THD+N at 1 kHz is %.1f dB", channel.thdnDb) + which +
                       Decibels(", above %.1f dB", options.maxThdnDb);
            }
        }
        if (channel.snrDb < worstSnr) {
            worstSnr = channel.snrDb;
            if (channel.snrDb < options.minSnrDb) {
                snr = Decibels("signal to noise is %.1f dB", channel.snrDb) + which +
                      Decibels(", below %.1f dB", options.minSnrDb) + " (noise " + Db(channel.noiseDbfs) + ")";
            }
        }
    }
    result.details["channels"] = channels;
    // Added before the verdict, so a check that fails on a limit still delivers its figures.
    if (result.latencyMs) result.measurements.push_back({"latency", *result.latencyMs, "ms"});
    result.measurements.push_back({"deviation", worstDeviation, "dB"});
    result.measurements.push_back({"thdn", worstThdn, "dB"});
    result.measurements.push_back({"snr", worstSnr, "dB"});
    // The missing reference tone goes first, since it upsets the deviations; then level,
    // distortion and noise.
    if (!unheard.empty()) {
        result.message = unheard;
    } else if (!deviation.empty()) {
        result.message = deviation;
    } else if (!thdn.empty()) {
        result.message = thdn;
    } else if (!snr.empty()) {
        result.message = snr;
    } else {
        result.passed = true;
        // The sign is dropped because the text gives a distance. The lower end of the band is
        // written out here, so a change to kBandLowHz needs one in this text too.
        result.message = Decibels("within %.1f dB", std::fabs(worstDeviation)) +
                         Decibels(" of 1 kHz from 200 to %.0f Hz", bandHighHz) +
                         Decibels(", THD+N %.1f dB", worstThdn) + Decibels(", SNR %.1f dB", worstSnr);
    }
    return result;
}

}  // namespace audiocheck
