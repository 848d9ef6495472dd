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

// The forward and backward real transforms of one length, on buffers of
// BufferSize(length) floats: forward in place (a signal becomes its
// spectrum of length / 2 + 1 bins), backward from one buffer's spectrum into
// another's samples. In place, the backward plan would cost far more to make
// for lengths other than powers of two; making plans costs more than running
// them anyway, so they are kept for the lengths last used.
class TransformPair {
public:
    explicit TransformPair(std::size_t length) {
        FftwArray<float> one(fftwf_alloc_real(BufferSize(length)));
        FftwArray<float> other(fftwf_alloc_real(BufferSize(length)));
        if (!one || !other) throw std::bad_alloc();
        std::lock_guard lock(g_plannerMutex);
        const int n = static_cast<int>(length);
        forward_ = fftwf_plan_dft_r2c_1d(n, one.get(), Spectrum(one.get()), FFTW_ESTIMATE);
        backward_ = fftwf_plan_dft_c2r_1d(n, Spectrum(one.get()), other.get(), FFTW_ESTIMATE);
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
    static fftwf_complex* Spectrum(float* buffer) { return reinterpret_cast<fftwf_complex*>(buffer); }

    // Buffers must come from fftwf_alloc_real, as the planner's did. The
    // backward transform overwrites the spectrum it reads.
    void Forward(float* buffer) const { fftwf_execute_dft_r2c(forward_, buffer, Spectrum(buffer)); }
    void Backward(float* spectrum, float* out) const {
        fftwf_execute_dft_c2r(backward_, Spectrum(spectrum), out);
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

// The reference's mix, and the energy of its first i frames at index i.
struct Mono {
    std::vector<float> samples;
    std::vector<double> energy;

    Mono(const SignalView& s, std::size_t from, std::size_t to) : samples(to - from), energy(to - from + 1, 0.0) {
        s.ReadMono(from, to - from, samples.data());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            energy[i + 1] = energy[i] + static_cast<double>(samples[i]) * samples[i];
        }
    }
};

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

// Passes over a long signal go a block of this many frames at a time.
constexpr std::size_t kPassFrames = 4096;

// Calls use(samples, frames) for frames [from, to) of `s`, every channel,
// a block at a time.
template <class Use>
void ForEachBlock(const SignalView& s, std::size_t from, std::size_t to, Use use) {
    std::vector<float> block(std::min(kPassFrames, to - from) * s.Channels());
    for (std::size_t at = from; at < to;) {
        const std::size_t frames = std::min(kPassFrames, to - at);
        s.Read(at, frames, block.data());
        use(block.data(), frames);
        at += frames;
    }
}

double MonoEnergy(const SignalView& s) {
    double energy = 0;
    std::vector<float> block(std::min(kPassFrames, s.Frames()));
    for (std::size_t at = 0; at < s.Frames();) {
        const std::size_t frames = std::min(kPassFrames, s.Frames() - at);
        s.ReadMono(at, frames, block.data());
        for (std::size_t i = 0; i < frames; ++i) energy += static_cast<double>(block[i]) * block[i];
        at += frames;
    }
    return energy;
}

// A transform this many times the reference's length: longer ones give more
// lags per transform, shorter ones stay in the processor's caches.
constexpr std::size_t kBlockReferences = 8;

// The normalised correlation of `reference` with the capture's mix at lags
// 0..lags-1, by overlap-save: the reference is transformed once, the capture
// a block at a time, each block giving the lags whose overlap it holds
// whole. A lag is normalised over the part of the sound the capture holds
// there, so that a sound cut off by the capture's end still scores; below
// `energyFloor` the transform's rounding is all there is, and it scores 0.
std::vector<float> NormalisedCorrelation(const Mono& reference, const SignalView& capture, std::size_t lags,
                                         double energyFloor) {
    const std::size_t soundFrames = reference.samples.size(), captureFrames = capture.Frames();
    const std::size_t length = FastFftLength(std::min(lags - 1 + soundFrames, kBlockReferences * soundFrames));
    const std::size_t lagsPerBlock = length - soundFrames + 1;
    const std::size_t size = TransformPair::BufferSize(length);
    FftwArray<float> spectrum(fftwf_alloc_real(size));
    FftwArray<float> block(fftwf_alloc_real(size));
    FftwArray<float> out(fftwf_alloc_real(size));
    if (!spectrum || !block || !out) throw std::bad_alloc();
    const std::shared_ptr<const TransformPair> transforms = TransformsOf(length);

    std::copy(reference.samples.begin(), reference.samples.end(), spectrum.get());
    std::fill(spectrum.get() + soundFrames, spectrum.get() + size, 0.0f);
    transforms->Forward(spectrum.get());

    std::vector<float> correlation(lags);
    std::vector<double> energy(std::min(lagsPerBlock, lags));
    const float scale = 1.0f / static_cast<float>(length);
    for (std::size_t first = 0; first < lags; first += lagsPerBlock) {
        const std::size_t count = std::min(lagsPerBlock, lags - first);
        const std::size_t held = std::min(length, captureFrames - first);
        capture.ReadMono(first, held, block.get());
        std::fill(block.get() + held, block.get() + size, 0.0f);

        // The energy of each lag's overlap, slid along from the block's first.
        double e = 0;
        for (std::size_t i = 0; i < std::min(soundFrames, captureFrames - first); ++i) {
            e += static_cast<double>(block[i]) * block[i];
        }
        for (std::size_t k = 0; k < count; ++k) {
            energy[k] = e;
            if (k + 1 == count) break;
            e -= static_cast<double>(block[k]) * block[k];
            if (first + k + soundFrames < captureFrames) {
                e += static_cast<double>(block[k + soundFrames]) * block[k + soundFrames];
            }
        }

        transforms->Forward(block.get());
        // conj(R) * C: correlation, not convolution.
        for (std::size_t k = 0; k < size; k += 2) {
            const float a = spectrum[k], b = -spectrum[k + 1], c = block[k], d = block[k + 1];
            block[k] = a * c - b * d;
            block[k + 1] = a * d + b * c;
        }
        transforms->Backward(block.get(), out.get());

        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t overlap = std::min(soundFrames, captureFrames - (first + k));
            correlation[first + k] =
                energy[k] > energyFloor
                    ? static_cast<float>(Normalised(out[k] * scale, reference.energy[overlap], energy[k]))
                    : 0.0f;
        }
    }
    return correlation;
}

struct Levels {
    ChannelLevels all;
    std::vector<ChannelLevels> channels;
};

Levels LevelsOf(const SignalView& s, std::size_t from, std::size_t to) {
    const unsigned count = s.Channels();
    std::vector<double> peak(count, 0.0), energy(count, 0.0);
    Levels levels{{}, std::vector<ChannelLevels>(count)};
    const float clipLevel = s.ClipLevel();
    ForEachBlock(s, from, to, [&](const float* samples, std::size_t frames) {
        for (std::size_t i = 0; i < frames; ++i) {
            for (unsigned c = 0; c < count; ++c) {
                const float v = samples[i * count + c];
                peak[c] = std::max(peak[c], static_cast<double>(std::fabs(v)));
                energy[c] += static_cast<double>(v) * v;
                if (v >= clipLevel || v <= -1.0f) ++levels.channels[c].clippedSamples;
            }
        }
    });
    const auto rms = [&](double e, std::size_t samples) {
        return samples == 0 ? kSilenceDbfs : Dbfs(std::sqrt(e / static_cast<double>(samples)));
    };
    double allPeak = 0, allEnergy = 0;
    for (unsigned c = 0; c < count; ++c) {
        levels.channels[c].peakDbfs = Dbfs(peak[c]);
        levels.channels[c].rmsDbfs = rms(energy[c], to - from);
        allPeak = std::max(allPeak, peak[c]);
        allEnergy += energy[c];
        levels.all.clippedSamples += levels.channels[c].clippedSamples;
    }
    levels.all.peakDbfs = Dbfs(allPeak);
    levels.all.rmsDbfs = rms(allEnergy, (to - from) * count);
    return levels;
}

void MeasureLevels(const SignalView& capture, std::size_t from, std::size_t to, Analysis* result) {
    Levels levels = LevelsOf(capture, from, to);
    result->peakDbfs = levels.all.peakDbfs;
    result->rmsDbfs = levels.all.rmsDbfs;
    result->clippedSamples = levels.all.clippedSamples;
    result->channels = std::move(levels.channels);
    if (capture.Channels() == 2) {
        result->balanceDb = result->channels[0].rmsDbfs - result->channels[1].rmsDbfs;
    }
}

// The capture's quantisation step, as the smallest value it holds other
// than zero (0 when it holds none).
double SmallestStep(const SignalView& s) {
    float step = 0;
    ForEachBlock(s, 0, s.Frames(), [&](const float* samples, std::size_t frames) {
        for (std::size_t i = 0; i < frames * s.Channels(); ++i) {
            const float magnitude = std::fabs(samples[i]);
            if (magnitude > 0 && (step == 0 || magnitude < step)) step = magnitude;
        }
    });
    return step;
}

bool AllZero(const SignalView& s, std::size_t frame) {
    for (unsigned c = 0; c < s.Channels(); ++c) {
        if (s.At(frame, c) != 0.0f) return false;
    }
    return true;
}

// What the dropout search compares: the sound (mono) at the level it came
// back with, and the capture's mix over the sound's stretch (with the slack
// either side, where the capture has it) from frame `captureFrom` on.
struct SoundInCapture {
    const Mono& reference;
    const Mono& capture;
    std::size_t captureFrom;
    std::size_t latency;
    std::size_t frames;
    double gain;
    double polarity;
    double minExpectedRms;  // below this the sound is too quiet to judge

    double ExpectedRms(std::size_t from, std::size_t to) const {
        if (to <= from) return 0;
        double energy = reference.energy[to] - reference.energy[from];
        return std::fabs(gain) * std::sqrt(energy / static_cast<double>(to - from));
    }
};

struct FrameRange {
    std::size_t from, to;
};

std::vector<FrameRange> FindZeroRuns(const SignalView& capture, const SoundInCapture& sound,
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
    const auto heldFrom = static_cast<std::ptrdiff_t>(sound.captureFrom);
    const auto heldTo = heldFrom + static_cast<std::ptrdiff_t>(sound.capture.samples.size());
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
        const double referenceEnergy = sound.reference.energy[k + window] - sound.reference.energy[k];
        const auto scoreAt = [&](std::ptrdiff_t d) {
            const auto at = static_cast<std::ptrdiff_t>(from) + d;
            if (at < heldFrom || at + static_cast<std::ptrdiff_t>(window) > heldTo) return -1.0;
            const auto start = static_cast<std::size_t>(at - heldFrom);
            const double captureEnergy = sound.capture.energy[start + window] - sound.capture.energy[start];
            const double dot = Dot(&sound.reference.samples[k], &sound.capture.samples[start], window);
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

SignalView::SignalView(const Signal& signal)
    : SignalView(Kind::Float, signal.samples.data(), signal.Frames(), signal.rate, signal.channels,
                 signal.clipLevel) {}

SignalView SignalView::Floats(std::span<const float> samples, unsigned rate, unsigned channels) {
    const std::size_t frames = channels == 0 ? 0 : samples.size() / channels;
    return {Kind::Float, samples.data(), frames, rate, channels, 32767.0f / 32768.0f};
}

SignalView SignalView::Pcm(std::span<const std::uint8_t> bytes, unsigned bitsPerSample, unsigned rate,
                           unsigned channels) {
    if (channels == 0 || (bitsPerSample != 8 && bitsPerSample != 16)) {
        return {Kind::Unsigned8, bytes.data(), 0, rate, channels, 32767.0f / 32768.0f};
    }
    const std::size_t frames = bytes.size() / (bitsPerSample / 8 * channels);
    if (bitsPerSample == 8) return {Kind::Unsigned8, bytes.data(), frames, rate, channels, 127.0f / 128.0f};
    return {Kind::Signed16Le, bytes.data(), frames, rate, channels, 32767.0f / 32768.0f};
}

SignalView SignalView::Pcm16(std::span<const std::int16_t> samples, unsigned rate, unsigned channels) {
    const std::size_t frames = channels == 0 ? 0 : samples.size() / channels;
    return {Kind::Int16, samples.data(), frames, rate, channels, 32767.0f / 32768.0f};
}

template <class Use>
void SignalView::Decoding(Use use) const {
    switch (kind_) {
    case Kind::Float:
        use([p = static_cast<const float*>(data_)](std::size_t i) { return p[i]; });
        break;
    case Kind::Int16:
        use([p = static_cast<const std::int16_t*>(data_)](std::size_t i) {
            return static_cast<float>(p[i]) / 32768.0f;
        });
        break;
    case Kind::Unsigned8:
        use([p = static_cast<const std::uint8_t*>(data_)](std::size_t i) {
            return static_cast<float>(static_cast<int>(p[i]) - 128) / 128.0f;
        });
        break;
    case Kind::Signed16Le:
        use([p = static_cast<const std::uint8_t*>(data_)](std::size_t i) {
            const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
            return static_cast<float>(v) / 32768.0f;
        });
        break;
    }
}

float SignalView::SampleAt(std::size_t index) const {
    float value = 0;
    Decoding([&](auto decode) { value = decode(index); });
    return value;
}

void SignalView::Read(std::size_t from, std::size_t count, float* out) const {
    Decoding([&](auto decode) {
        const std::size_t first = from * channels_;
        for (std::size_t i = 0; i < count * channels_; ++i) out[i] = decode(first + i);
    });
}

void SignalView::ReadMono(std::size_t from, std::size_t count, float* out) const {
    const float scale = 1.0f / static_cast<float>(channels_);
    Decoding([&](auto decode) {
        for (std::size_t f = 0; f < count; ++f) {
            const std::size_t first = (from + f) * channels_;
            float sum = 0;
            for (unsigned c = 0; c < channels_; ++c) sum += decode(first + c);
            out[f] = sum * scale;
        }
    });
}

namespace {

Signal SignalOfView(const SignalView& view) {
    Signal signal;
    signal.rate = view.Rate();
    signal.channels = view.Channels();
    signal.clipLevel = view.ClipLevel();
    signal.samples.resize(view.Frames() * view.Channels());
    view.Read(0, view.Frames(), signal.samples.data());
    return signal;
}

}  // namespace

Signal SignalFromPcm(std::span<const std::uint8_t> bytes, unsigned bitsPerSample, unsigned rate,
                     unsigned channels) {
    return SignalOfView(SignalView::Pcm(bytes, bitsPerSample, rate, channels));
}

Signal SignalFromPcm16(std::span<const std::int16_t> samples, unsigned rate, unsigned channels) {
    return SignalOfView(SignalView::Pcm16(samples, rate, channels));
}

namespace {

// Analyse on inputs that were checked.
Analysis Measure(const Signal& reference, const SignalView& capture, const Thresholds& t) {
    Analysis result;
    const std::size_t referenceFrames = reference.Frames(), captureFrames = capture.Frames();
    const unsigned rate = capture.Rate();

    const std::size_t needed =
        std::clamp<std::size_t>(FramesOf(t.minOverlapMs, rate), 1, referenceFrames);
    if (captureFrames < needed) {
        MeasureLevels(capture, 0, captureFrames, &result);
        return result;
    }
    const Mono ref(reference, 0, referenceFrames);
    const std::size_t lags = captureFrames - needed + 1;
    const auto overlapAt = [&](std::size_t lag) {
        return std::min(referenceFrames, captureFrames - lag);
    };

    result.correlation = NormalisedCorrelation(ref, capture, lags, MonoEnergy(capture) * 1e-10);
    std::size_t best = 0;
    for (std::size_t lag = 0; lag < lags; ++lag) {
        if (std::fabs(result.correlation[lag]) > std::fabs(result.correlation[best])) best = lag;
    }

    // The capture's mix over the sound's stretch, with the slack the dropout
    // search looks in either side.
    const std::size_t overlap = overlapAt(best);
    const std::size_t slack = FramesOf(t.windowSlackMs, rate);
    const std::size_t heldFrom = best - std::min(best, slack);
    const Mono held(capture, heldFrom, std::min(captureFrames, best + overlap + slack));
    const std::size_t at = best - heldFrom;
    const double dot = Dot(ref.samples.data(), held.samples.data() + at, overlap);
    result.peakCorrelation = Normalised(dot, ref.energy[overlap], held.energy[at + overlap] - held.energy[at]);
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
    const double gain = dot / ref.energy[overlap];
    result.gainDb = Dbfs(std::fabs(gain));
    MeasureLevels(capture, best, best + overlap, &result);

    const std::size_t guard = FramesOf(t.noiseGuardMs, rate);
    if (best > guard && best - guard >= std::max<std::size_t>(FramesOf(t.minNoiseMs, rate), 1)) {
        result.noiseFloorDbfs = LevelsOf(capture, 0, best - guard).all.rmsDbfs;
    }

    // Where the sound is barely above the noise, or rounds to a step or two
    // of the capture's format, neither zeros nor a poor match are a fault.
    const double margin = std::pow(10.0, t.dropoutMarginDb / 20.0);
    double judged = std::pow(10.0, t.minExpectedDbfs / 20.0);
    if (result.noiseFloorDbfs) {
        judged = std::max(judged, std::pow(10.0, *result.noiseFloorDbfs / 20.0) * margin);
    }
    judged = std::max(judged, SmallestStep(capture) / std::sqrt(12.0) * margin);
    const SoundInCapture sound{ref,  held, heldFrom, best, overlap, gain, gain < 0 ? -1.0 : 1.0, judged};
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

Analysis Analyse(const Signal& reference, SignalView capture, const Thresholds& t) {
    Analysis result;
    if (reference.channels == 0 || capture.Channels() == 0) {
        result.error = "a signal has no channels";
        return result;
    }
    if (reference.rate == 0 || reference.rate != capture.Rate()) {
        result.error = "the reference is at " + std::to_string(reference.rate) +
                       " Hz and the capture at " + std::to_string(capture.Rate()) + " Hz";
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
    // The transforms take an int length, a few times the reference's.
    constexpr std::size_t kMaxFrames = std::numeric_limits<int>::max() / (2 * kBlockReferences);
    if (referenceFrames > kMaxFrames) {
        result.error = "a signal is too long to analyse";
        return result;
    }
    try {
        return Measure(reference, capture, t);
    } catch (const std::bad_alloc&) {
        result.error =
            "not enough memory to analyse a capture of " + std::to_string(captureFrames) + " frames";
        return result;
    }
}

}  // namespace analysis
