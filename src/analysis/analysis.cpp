#include "analysis/analysis.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <complex>
#include <memory>
#include <mutex>
#include <new>

namespace analysis {
namespace {

// FFTW's planner is not safe to call from two threads at once; running a
// plan on arrays of one's own is.
std::mutex g_plannerMutex;

struct FftwDeleter {
    void operator()(float* p) const { fftwf_free(p); }
    void operator()(fftwf_complex* p) const { fftwf_free(p); }
};
template <class T>
using FftwArray = std::unique_ptr<T[], FftwDeleter>;

// The forward and backward real transforms of one length, in place: a
// buffer of 2 * (length / 2 + 1) floats holds the signal, then its spectrum.
// Planning costs more than a transform, so plans are kept for the lengths
// last used.
class TransformPair {
public:
    explicit TransformPair(std::size_t length) {
        FftwArray<float> buffer(fftwf_alloc_real(BufferSize(length)));
        if (!buffer) throw std::bad_alloc();
        auto* spectrum = reinterpret_cast<fftwf_complex*>(buffer.get());
        std::lock_guard lock(g_plannerMutex);
        const int n = static_cast<int>(length);
        forward_ = fftwf_plan_dft_r2c_1d(n, buffer.get(), spectrum, FFTW_ESTIMATE);
        backward_ = fftwf_plan_dft_c2r_1d(n, spectrum, buffer.get(), FFTW_ESTIMATE);
        if (forward_ == nullptr || backward_ == nullptr) {
            if (forward_ != nullptr) fftwf_destroy_plan(forward_);
            if (backward_ != nullptr) fftwf_destroy_plan(backward_);
            throw std::bad_alloc();
        }
    }
    ~TransformPair() {
        std::lock_guard lock(g_plannerMutex);
        fftwf_destroy_plan(forward_);
        fftwf_destroy_plan(backward_);
    }
    TransformPair(const TransformPair&) = delete;
    TransformPair& operator=(const TransformPair&) = delete;

    static std::size_t BufferSize(std::size_t length) { return 2 * (length / 2 + 1); }
    // The buffer must come from fftwf_alloc_real, as the planner's did.
    void Forward(float* buffer) const {
        fftwf_execute_dft_r2c(forward_, buffer, reinterpret_cast<fftwf_complex*>(buffer));
    }
    void Backward(float* buffer) const {
        fftwf_execute_dft_c2r(backward_, reinterpret_cast<fftwf_complex*>(buffer), buffer);
    }

private:
    fftwf_plan forward_ = nullptr;
    fftwf_plan backward_ = nullptr;
};

std::shared_ptr<const TransformPair> TransformsOf(std::size_t length) {
    constexpr std::size_t kKept = 8;
    static std::mutex cacheMutex;
    static std::vector<std::pair<std::size_t, std::shared_ptr<const TransformPair>>> cache;
    std::lock_guard lock(cacheMutex);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->first == length) {
            std::rotate(cache.begin(), it, it + 1);  // most recent first
            return cache.front().second;
        }
    }
    if (cache.size() == kKept) cache.pop_back();
    cache.insert(cache.begin(), {length, std::make_shared<const TransformPair>(length)});
    return cache.front().second;
}

// The smallest even length of at least n whose only prime factors are 2, 3,
// 5 and 7: the lengths FFTW transforms fastest.
std::size_t FastFftLength(std::size_t n) {
    for (std::size_t m = std::max<std::size_t>(n + (n & 1), 2);; m += 2) {
        std::size_t r = m;
        for (std::size_t p : {2, 3, 5, 7}) {
            while (r % p == 0) r /= p;
        }
        if (r == 1) return m;
    }
}

double Dbfs(double amplitude) {
    if (!(amplitude > 0)) return kSilenceDbfs;
    return std::max(kSilenceDbfs, 20.0 * std::log10(amplitude));
}

std::size_t FramesOf(double ms, unsigned rate) {
    return static_cast<std::size_t>(std::llround(std::max(0.0, ms) * rate / 1000.0));
}

double MsOf(std::size_t frames, unsigned rate) {
    return static_cast<double>(frames) * 1000.0 / rate;
}

std::vector<float> MonoMix(const Signal& s) {
    std::size_t frames = s.Frames();
    std::vector<float> mono(frames);
    const float scale = 1.0f / static_cast<float>(s.channels);
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (unsigned c = 0; c < s.channels; ++c) sum += s.samples[i * s.channels + c];
        mono[i] = sum * scale;
    }
    return mono;
}

// Energy of x[0..i) at index i.
std::vector<double> PrefixEnergy(const std::vector<float>& x) {
    std::vector<double> prefix(x.size() + 1, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i) {
        prefix[i + 1] = prefix[i] + static_cast<double>(x[i]) * x[i];
    }
    return prefix;
}

double Dot(const float* a, const float* b, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(a[i]) * b[i];
    return sum;
}

double Normalised(double dot, double energyA, double energyB) {
    double denominator = std::sqrt(energyA * energyB);
    if (!(denominator > 0)) return 0;
    return std::clamp(dot / denominator, -1.0, 1.0);
}

// Cross-correlation of `reference` with `capture` at lags 0..lags-1, through
// one real transform of each and one back.
std::vector<float> CrossCorrelate(const std::vector<float>& reference,
                                  const std::vector<float>& capture, std::size_t lags) {
    const std::size_t length = FastFftLength(std::max(capture.size(), lags - 1 + reference.size()));
    const std::size_t size = TransformPair::BufferSize(length);
    FftwArray<float> ref(fftwf_alloc_real(size));
    FftwArray<float> cap(fftwf_alloc_real(size));
    if (!ref || !cap) throw std::bad_alloc();
    const std::shared_ptr<const TransformPair> transforms = TransformsOf(length);

    std::copy(reference.begin(), reference.end(), ref.get());
    std::fill(ref.get() + reference.size(), ref.get() + size, 0.0f);
    transforms->Forward(ref.get());
    std::copy(capture.begin(), capture.end(), cap.get());
    std::fill(cap.get() + capture.size(), cap.get() + size, 0.0f);
    transforms->Forward(cap.get());

    // conj(R) * C: correlation, not convolution.
    for (std::size_t k = 0; k < size; k += 2) {
        const float a = ref[k], b = -ref[k + 1], c = cap[k], d = cap[k + 1];
        cap[k] = a * c - b * d;
        cap[k + 1] = a * d + b * c;
    }
    transforms->Backward(cap.get());

    std::vector<float> correlation(cap.get(), cap.get() + lags);
    const float scale = 1.0f / static_cast<float>(length);
    for (float& v : correlation) v *= scale;
    return correlation;
}

ChannelLevels LevelsOf(const Signal& s, std::size_t from, std::size_t to, unsigned channel,
                       unsigned count) {
    ChannelLevels levels;
    double peak = 0, energy = 0;
    for (std::size_t i = from; i < to; ++i) {
        for (unsigned c = channel; c < channel + count; ++c) {
            const float v = s.samples[i * s.channels + c];
            peak = std::max(peak, static_cast<double>(std::fabs(v)));
            energy += static_cast<double>(v) * v;
            if (v >= s.clipLevel || v <= -1.0f) ++levels.clippedSamples;
        }
    }
    const std::size_t samples = (to - from) * count;
    levels.peakDbfs = Dbfs(peak);
    levels.rmsDbfs = samples == 0 ? kSilenceDbfs : Dbfs(std::sqrt(energy / static_cast<double>(samples)));
    return levels;
}

void MeasureLevels(const Signal& capture, std::size_t from, std::size_t to, Analysis* result) {
    ChannelLevels all = LevelsOf(capture, from, to, 0, capture.channels);
    result->peakDbfs = all.peakDbfs;
    result->rmsDbfs = all.rmsDbfs;
    result->clippedSamples = all.clippedSamples;
    for (unsigned c = 0; c < capture.channels; ++c) {
        result->channels.push_back(LevelsOf(capture, from, to, c, 1));
    }
    if (capture.channels == 2) {
        result->balanceDb = result->channels[0].rmsDbfs - result->channels[1].rmsDbfs;
    }
}

bool AllZero(const Signal& s, std::size_t frame) {
    for (unsigned c = 0; c < s.channels; ++c) {
        if (s.samples[frame * s.channels + c] != 0.0f) return false;
    }
    return true;
}

// What the dropout search compares: the sound (mono) at the level it came
// back with, and the capture (mono) from the latency on.
struct SoundInCapture {
    const std::vector<float>& reference;
    const std::vector<double>& referenceEnergy;
    const std::vector<float>& capture;
    const std::vector<double>& captureEnergy;
    std::size_t latency;
    std::size_t frames;
    double gain;
    double polarity;
    double minExpectedRms;  // below this the sound is too quiet to judge

    double ExpectedRms(std::size_t from, std::size_t to) const {
        if (to <= from) return 0;
        double energy = referenceEnergy[to] - referenceEnergy[from];
        return std::fabs(gain) * std::sqrt(energy / static_cast<double>(to - from));
    }
};

struct FrameRange {
    std::size_t from, to;
};

std::vector<FrameRange> FindZeroRuns(const Signal& capture, const SoundInCapture& sound,
                                     std::size_t minRun) {
    std::vector<FrameRange> runs;
    const std::size_t end = sound.latency + sound.frames;
    for (std::size_t i = sound.latency; i < end;) {
        if (!AllZero(capture, i)) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < end && AllZero(capture, j)) ++j;
        if (j - i >= std::max<std::size_t>(minRun, 1) &&
            sound.ExpectedRms(i - sound.latency, j - sound.latency) >= sound.minExpectedRms) {
            runs.push_back({i, j});
        }
        i = j;
    }
    return runs;
}

// Windows of the sound whose best correlation with the capture, within the
// slack, falls below the threshold; neighbouring ones merge.
std::vector<FrameRange> FindCollapses(const SoundInCapture& sound,
                                      const std::vector<FrameRange>& zeros, unsigned rate,
                                      const Thresholds& t) {
    std::vector<FrameRange> collapses;
    const std::size_t window = std::max<std::size_t>(FramesOf(t.windowMs, rate), 2);
    const std::size_t hop = std::max<std::size_t>(window / 2, 1);
    const auto slack = static_cast<std::ptrdiff_t>(FramesOf(t.windowSlackMs, rate));
    const auto captureFrames = static_cast<std::ptrdiff_t>(sound.capture.size());
    std::size_t openFrom = 0, openTo = 0;
    bool open = false;
    auto close = [&] {
        if (open) {
            collapses.push_back({openFrom, openTo});
        }
        open = false;
    };
    for (std::size_t k = 0; k + window <= sound.frames; k += hop) {
        const std::size_t from = sound.latency + k, to = from + window;
        const bool inZeroRun = std::any_of(zeros.begin(), zeros.end(), [&](const FrameRange& z) {
            return z.from < to && z.to > from;
        });
        if (inZeroRun || sound.ExpectedRms(k, k + window) < sound.minExpectedRms) {
            close();
            continue;
        }
        const double referenceEnergy = sound.referenceEnergy[k + window] - sound.referenceEnergy[k];
        const auto scoreAt = [&](std::ptrdiff_t d) {
            const auto at = static_cast<std::ptrdiff_t>(from) + d;
            if (at < 0 || at + static_cast<std::ptrdiff_t>(window) > captureFrames) return -1.0;
            const auto start = static_cast<std::size_t>(at);
            const double captureEnergy = sound.captureEnergy[start + window] - sound.captureEnergy[start];
            const double dot = Dot(&sound.reference[k], &sound.capture[start], window);
            return sound.polarity * Normalised(dot, referenceEnergy, captureEnergy);
        };
        // Most windows match where the whole sound does; the slack is
        // searched only for those that do not.
        bool matches = scoreAt(0) >= t.minWindowCorrelation;
        for (std::ptrdiff_t d = 1; d <= slack && !matches; ++d) {
            matches = scoreAt(-d) >= t.minWindowCorrelation || scoreAt(d) >= t.minWindowCorrelation;
        }
        if (matches) {
            close();
            continue;
        }
        if (open && from <= openTo) {
            openTo = to;
        } else {
            close();
            open = true;
            openFrom = from;
            openTo = to;
        }
    }
    close();
    return collapses;
}

}  // namespace

Signal SignalFromPcm(std::span<const std::uint8_t> bytes, unsigned bitsPerSample, unsigned rate,
                     unsigned channels) {
    Signal signal;
    signal.rate = rate;
    signal.channels = channels;
    if (channels == 0 || (bitsPerSample != 8 && bitsPerSample != 16)) return signal;
    const std::size_t width = bitsPerSample / 8;
    const std::size_t count = bytes.size() / (width * channels) * channels;
    signal.samples.resize(count);
    if (bitsPerSample == 8) {
        for (std::size_t i = 0; i < count; ++i) {
            signal.samples[i] = static_cast<float>(static_cast<int>(bytes[i]) - 128) / 128.0f;
        }
        signal.clipLevel = 127.0f / 128.0f;
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            auto v = static_cast<std::int16_t>(
                static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
            signal.samples[i] = static_cast<float>(v) / 32768.0f;
        }
        signal.clipLevel = 32767.0f / 32768.0f;
    }
    return signal;
}

Signal SignalFromPcm16(std::span<const std::int16_t> samples, unsigned rate, unsigned channels) {
    Signal signal;
    signal.rate = rate;
    signal.channels = channels;
    if (channels == 0) return signal;
    signal.samples.resize(samples.size() / channels * channels);
    for (std::size_t i = 0; i < signal.samples.size(); ++i) {
        signal.samples[i] = static_cast<float>(samples[i]) / 32768.0f;
    }
    signal.clipLevel = 32767.0f / 32768.0f;
    return signal;
}

namespace {

// Analyse on inputs that were checked.
Analysis Measure(const Signal& reference, const Signal& capture, const Thresholds& t) {
    Analysis result;
    const std::size_t referenceFrames = reference.Frames(), captureFrames = capture.Frames();
    const unsigned rate = capture.rate;

    const std::vector<float> ref = MonoMix(reference), cap = MonoMix(capture);
    const std::vector<double> refEnergy = PrefixEnergy(ref), capEnergy = PrefixEnergy(cap);
    const std::size_t needed =
        std::clamp<std::size_t>(FramesOf(t.minOverlapMs, rate), 1, referenceFrames);
    if (captureFrames < needed) {
        MeasureLevels(capture, 0, captureFrames, &result);
        return result;
    }
    const std::size_t lags = captureFrames - needed + 1;
    const auto overlapAt = [&](std::size_t lag) {
        return std::min(referenceFrames, captureFrames - lag);
    };

    // Normalised at each lag over the part of the sound the capture holds
    // there, so that a sound cut off by the capture's end still scores.
    // Below a trace of the capture's energy the transform's rounding is all
    // there is: such lags score 0.
    result.correlation = CrossCorrelate(ref, cap, lags);
    const double energyFloor = capEnergy.back() * 1e-10;
    std::size_t best = 0;
    for (std::size_t lag = 0; lag < lags; ++lag) {
        const std::size_t overlap = overlapAt(lag);
        const double captureEnergy = capEnergy[lag + overlap] - capEnergy[lag];
        const double value = captureEnergy > energyFloor
                                 ? Normalised(result.correlation[lag], refEnergy[overlap], captureEnergy)
                                 : 0.0;
        result.correlation[lag] = static_cast<float>(value);
        if (std::fabs(value) > std::fabs(result.correlation[best])) best = lag;
    }

    const std::size_t overlap = overlapAt(best);
    const double dot = Dot(ref.data(), cap.data() + best, overlap);
    result.peakCorrelation =
        Normalised(dot, refEnergy[overlap], capEnergy[best + overlap] - capEnergy[best]);
    const std::size_t neighbourhood = FramesOf(t.peakNeighbourhoodMs, rate);
    for (std::size_t lag = 0; lag < lags; ++lag) {
        const std::size_t distance = lag > best ? lag - best : best - lag;
        if (distance > neighbourhood) {
            result.nextBestCorrelation =
                std::max(result.nextBestCorrelation, static_cast<double>(std::fabs(result.correlation[lag])));
        }
    }
    // The next best counts as at least 0.001, so the ratio stays finite.
    result.peakRatio = std::fabs(result.peakCorrelation) / std::max(result.nextBestCorrelation, 1e-3);
    result.found = std::fabs(result.peakCorrelation) >= t.minCorrelation &&
                   result.peakRatio >= t.minPeakRatio;
    if (!result.found) {
        MeasureLevels(capture, 0, captureFrames, &result);
        return result;
    }

    result.latencyFrames = static_cast<std::int64_t>(best);
    result.latencyMs = MsOf(best, rate);
    result.soundFrames = overlap;
    const double gain = dot / refEnergy[overlap];
    result.gainDb = Dbfs(std::fabs(gain));
    MeasureLevels(capture, best, best + overlap, &result);

    const std::size_t guard = FramesOf(t.noiseGuardMs, rate);
    if (best > guard && best - guard >= std::max<std::size_t>(FramesOf(t.minNoiseMs, rate), 1)) {
        result.noiseFloorDbfs = LevelsOf(capture, 0, best - guard, 0, capture.channels).rmsDbfs;
    }

    double judged = std::pow(10.0, t.minExpectedDbfs / 20.0);
    if (result.noiseFloorDbfs) {
        judged = std::max(judged, std::pow(10.0, (*result.noiseFloorDbfs + t.dropoutMarginDb) / 20.0));
    }
    const SoundInCapture sound{ref,  refEnergy, cap,  capEnergy, best, overlap,
                               gain, gain < 0 ? -1.0 : 1.0, judged};
    const std::vector<FrameRange> zeros = FindZeroRuns(capture, sound, FramesOf(t.minZeroRunMs, rate));
    const auto add = [&](const std::vector<FrameRange>& ranges, Dropout::Kind kind) {
        for (const FrameRange& r : ranges) {
            result.dropouts.push_back({kind, MsOf(r.from, rate), MsOf(r.to - r.from, rate)});
        }
    };
    add(zeros, Dropout::Kind::Zeros);
    add(FindCollapses(sound, zeros, rate, t), Dropout::Kind::Collapse);
    std::sort(result.dropouts.begin(), result.dropouts.end(),
              [](const Dropout& a, const Dropout& b) { return a.startMs < b.startMs; });
    return result;
}


}  // namespace

Analysis Analyse(const Signal& reference, const Signal& capture, const Thresholds& t) {
    Analysis result;
    if (reference.channels == 0 || capture.channels == 0) {
        result.error = "a signal has no channels";
        return result;
    }
    if (reference.rate == 0 || reference.rate != capture.rate) {
        result.error = "the reference is at " + std::to_string(reference.rate) +
                       " Hz and the capture at " + std::to_string(capture.rate) + " Hz";
        return result;
    }
    const std::size_t referenceFrames = reference.Frames(), captureFrames = capture.Frames();
    if (referenceFrames == 0) {
        result.error = "the reference holds no frames";
        return result;
    }
    if (captureFrames == 0) {
        result.error = "the capture holds no frames";
        return result;
    }
    // The transforms take an int length.
    constexpr std::size_t kMaxFrames = std::numeric_limits<int>::max() / 4;
    if (captureFrames > kMaxFrames || referenceFrames > kMaxFrames) {
        result.error = "a signal is too long to analyse";
        return result;
    }
    try {
        return Measure(reference, capture, t);
    } catch (const std::bad_alloc&) {
        result.error = "not enough memory to analyse a capture of " + std::to_string(captureFrames) + " frames";
        return result;
    }
}

}  // namespace analysis
