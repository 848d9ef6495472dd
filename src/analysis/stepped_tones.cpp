/*
 * Builds a test sound of a noise burst, a silence and a row of sine tones, and measures how a
 * capture of it came back. The builder notes which frames of the sound are to be judged, and the
 * measurement shifts those stretches by the latency into the capture. Each tone is judged by a
 * least-squares sine fit whose frequency is refined first; what the fit leaves over counts as
 * distortion and noise. The silence gives the noise that the 1 kHz level is set against.
 */
#include "analysis/stepped_tones.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace analysis {
namespace {

constexpr double kMarkerMs = 200;
constexpr double kGapMs = 400;
// The gap's noise is measured clear of the marker's tail and of the first tone.
constexpr double kSilenceFromMs = 150, kSilenceToMs = 350;
constexpr double kToneMs = 250;
constexpr double kFadeMs = 5;
// Each tone is judged clear of its fades and of the slack of the alignment.
constexpr double kToneLeadMs = 50, kToneTailMs = 30;

std::size_t FramesOf(double ms, unsigned rate) { return static_cast<std::size_t>(std::llround(ms * rate / 1000.0)); }

double Dbfs(double rms) { return rms > 0 ? std::max(kSilenceDbfs, 20.0 * std::log10(rms)) : kSilenceDbfs; }

double Mean(std::span<const float> x) {
    double sum = 0;
    for (float v : x) sum += v;
    return x.empty() ? 0.0 : sum / static_cast<double>(x.size());
}

// Least-squares a cos(wn) + b sin(wn) + dc over x[from, to), n counted from
// the start of x: the offset is fitted with the sine, since a stretch of
// other than whole periods has a mean of its own.
struct Fit {
    double a = 0, b = 0, dc = 0;
};
Fit FitAt(std::span<const float> x, double w, std::size_t from, std::size_t to) {
    // The normal equations of the three columns cos, sin and 1.
    double m[3][4] = {};
    for (std::size_t n = from; n < to; ++n) {
        const double column[3] = {std::cos(w * static_cast<double>(n)), std::sin(w * static_cast<double>(n)), 1.0};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m[i][j] += column[i] * column[j];
            m[i][3] += column[i] * x[n];
        }
    }
    // Gaussian elimination with partial pivoting.
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 3; ++r) {
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
        }
        // Negated so that a NaN pivot is refused as well as a zero one; the all-zero fit then ends
        // FitTone's refinement.
        if (!(std::fabs(m[pivot][col]) > 0)) return {};
        std::swap(m[col], m[pivot]);
        // Clears the column above the pivot as well as below, so the matrix ends diagonal and each
        // unknown is one division.
        for (int r = 0; r < 3; ++r) {
            if (r == col) continue;
            const double k = m[r][col] / m[col][col];
            for (int j = col; j < 4; ++j) m[r][j] -= k * m[col][j];
        }
    }
    return {m[0][3] / m[0][0], m[1][3] / m[1][1], m[2][3] / m[2][2]};
}

double Wrapped(double phase) { return std::remainder(phase, 2 * std::numbers::pi); }

// RMS around the mean of one channel's stretch.
double NoiseRms(std::span<const float> x) {
    // Taking the mean off keeps a DC offset from counting as noise, just as FitTone's residual
    // leaves it out.
    const double mean = Mean(x);
    double energy = 0;
    for (float v : x) energy += (v - mean) * (v - mean);
    return x.empty() ? 0.0 : std::sqrt(energy / static_cast<double>(x.size()));
}

std::vector<float> ChannelOf(const SignalView& s, unsigned channel, std::size_t from, std::size_t to) {
    std::vector<float> out;
    out.reserve(to - from);
    for (std::size_t f = from; f < to; ++f) out.push_back(s.At(f, channel));
    return out;
}

// Deterministic white noise, uniform in [-1, 1].
float NoiseAt(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits over 2^23 run from 0 to just under 2, then move down by 1.
    return static_cast<float>(static_cast<double>(state >> 8) / static_cast<double>(1u << 23) - 1.0);
}

}  // namespace

std::vector<double> ResponseFrequencies(unsigned rate) {
    std::vector<double> frequencies;
    // At 44100 Hz the limit is 19845 Hz, so doubling stops at 12800 after eight tones. It steps
    // from 800 to 1600, which is why 1000 is added by itself and sorted in.
    for (double f = 100; f < 0.45 * rate; f *= 2) frequencies.push_back(f);
    if (1000 < 0.45 * rate) frequencies.push_back(1000);
    std::sort(frequencies.begin(), frequencies.end());
    return frequencies;
}

ToneFit FitTone(std::span<const float> x, unsigned rate, double frequencyHz) {
    ToneFit fit;
    fit.frequencyHz = frequencyHz;
    const std::size_t n = x.size();
    if (n < 4 || rate == 0) return fit;
    double w = 2 * std::numbers::pi * frequencyHz / rate;
    // The phase of each half's fit moves by the frequency's error times the
    // distance between the halves; twice is enough for a clock a little off.
    for (int round = 0; round < 2; ++round) {
        const Fit first = FitAt(x, w, 0, n / 2), second = FitAt(x, w, n / 2, n);
        if (std::hypot(first.a, first.b) == 0 || std::hypot(second.a, second.b) == 0) break;
        // A fit equals R cos(wn - p) with p = atan2(b, a). A tone faster than w by d lowers p by d
        // per frame, so first minus second is d times n / 2, and w goes up by d. This holds while
        // the turn stays under half a cycle: for the 7497 frames judged at 44100 Hz, n / 2 is
        // 3748, so an error up to about 5.9 Hz can be recovered.
        const double turn = Wrapped(std::atan2(first.b, first.a) - std::atan2(second.b, second.a));
        w += turn / static_cast<double>(n / 2);
    }
    // Levels come from one fit over the whole stretch at the refined w; at a slightly wrong
    // frequency, part of the tone would stay in the residual and read as distortion.
    const Fit all = FitAt(x, w, 0, n);
    double residual = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double wave = all.a * std::cos(w * static_cast<double>(i)) + all.b * std::sin(w * static_cast<double>(i));
        const double r = x[i] - all.dc - wave;
        residual += r * r;
    }
    fit.frequencyHz = w * rate / (2 * std::numbers::pi);
    fit.rmsDbfs = Dbfs(std::hypot(all.a, all.b) / std::numbers::sqrt2);
    fit.residualDbfs = Dbfs(std::sqrt(residual / static_cast<double>(n)));
    return fit;
}

SteppedTones MakeSteppedTones(unsigned rate, unsigned channels, double amplitude) {
    SteppedTones tones;
    const std::size_t marker = FramesOf(kMarkerMs, rate), gap = FramesOf(kGapMs, rate);
    const std::size_t tone = FramesOf(kToneMs, rate), fade = FramesOf(kFadeMs, rate);
    const std::vector<double> frequencies = ResponseFrequencies(rate);
    const std::size_t frames = marker + gap + tone * frequencies.size();
    Signal& sound = tones.sound;
    sound.rate = rate;
    sound.channels = channels;
    sound.samples.assign(frames * channels, 0.0f);
    std::uint32_t state = 0x5EED;
    for (std::size_t f = 0; f < marker; ++f) {
        const auto v = static_cast<float>(amplitude * NoiseAt(state));
        for (unsigned c = 0; c < channels; ++c) sound.samples[f * channels + c] = v;
    }
    tones.silence = {marker + FramesOf(kSilenceFromMs, rate), marker + FramesOf(kSilenceToMs, rate)};
    for (std::size_t k = 0; k < frequencies.size(); ++k) {
        const std::size_t start = marker + gap + k * tone;
        const double w = 2 * std::numbers::pi * frequencies[k] / rate;
        for (std::size_t i = 0; i < tone; ++i) {
            // Distance to the nearer end of the tone: the envelope is 0 on its first and last
            // frame, so neighbouring tones join without a jump.
            const std::size_t edge = std::min(i, tone - 1 - i);
            const double envelope =
                edge < fade ? 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(edge) / static_cast<double>(fade))
                            : 1.0;
            const auto v = static_cast<float>(amplitude * envelope * std::sin(w * static_cast<double>(i)));
            for (unsigned c = 0; c < channels; ++c) sound.samples[(start + i) * channels + c] = v;
        }
        // At 44100 Hz the first tone starts at frame 26460 and lasts 11025, so frames 28665 up to
        // 36162 are judged.
        tones.steps.push_back({frequencies[k], {start + FramesOf(kToneLeadMs, rate),
                                                start + tone - FramesOf(kToneTailMs, rate)}});
    }
    tones.marker = sound;
    tones.marker.samples.resize(marker * channels);
    return tones;
}

Response MeasureResponse(const SteppedTones& played, SignalView capture, std::size_t latencyFrames) {
    Response response;
    const std::size_t frames = played.sound.Frames();
    // ChannelOf reads its frames without a bounds check, so a capture that ends before the last
    // tone does is refused here as a whole.
    if (capture.Channels() == 0 || capture.Rate() != played.sound.rate || latencyFrames + frames > capture.Frames()) {
        response.error = "the recording does not hold the whole of the tones";
        return response;
    }
    for (unsigned c = 0; c < capture.Channels(); ++c) {
        ChannelResponse channel;
        const auto stretch = [&](const SteppedTones::Stretch& s) {
            return ChannelOf(capture, c, latencyFrames + s.from, latencyFrames + s.to);
        };
        double reference1k = kSilenceDbfs;
        for (const SteppedTones::Step& step : played.steps) {
            const ToneFit fit = FitTone(stretch(step.judged), capture.Rate(), step.frequencyHz);
            channel.tones.push_back({step.frequencyHz, fit.rmsDbfs, 0});
            // An exact comparison works because ResponseFrequencies stores 1000 itself, not a
            // computed value.
            if (step.frequencyHz == 1000) {
                reference1k = fit.rmsDbfs;
                channel.thdnDb = fit.ThdnDb();
            }
        }
        // Needs a second pass: the tones below 1 kHz are measured before the reference level is
        // known.
        for (ToneLevel& t : channel.tones) t.relativeDb = t.levelDbfs - reference1k;
        channel.noiseDbfs = Dbfs(NoiseRms(stretch(played.silence)));
        channel.snrDb = reference1k - channel.noiseDbfs;
        response.channels.push_back(std::move(channel));
    }
    return response;
}

}  // namespace analysis
