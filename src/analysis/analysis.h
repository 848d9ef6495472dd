// The machine's ear: finds a played sound in a capture and measures what
// came back (latency, level, clipping, noise, dropouts, balance), so that a
// check can stand behind a verdict without asking a person.
//
// Plain C++ with no device types: a caller decodes its PCM with
// SignalFromPcm (or fills a Signal itself) and calls Analyse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace analysis {

// Interleaved samples of one stream, full scale at -1 and +1.
struct Signal {
    std::vector<float> samples;  // frame after frame, `channels` values each
    unsigned rate = 44100;       // frames per second
    unsigned channels = 2;
    // A sample at or above clipLevel, or at or below -1, counts as clipped:
    // the extremes of the source format. Integer PCM reaches -1 but not +1,
    // so this is its largest positive value (16 bits: 32767/32768, which
    // SignalFromPcm sets for each width).
    float clipLevel = 32767.0f / 32768.0f;

    std::size_t Frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

// A signal read where it lies, a block of frames at a time: a Signal, or PCM
// as it came from the device, so that a long capture is analysed without a
// copy of it in floats. Holds no samples: what it views must outlive it.
class SignalView {
public:
    SignalView(const Signal& signal);  // implicit: wherever a view is taken, a Signal will do
    // WAVE-style PCM, decoded as SignalFromPcm decodes it (any other width
    // views no frames).
    static SignalView Pcm(std::span<const std::uint8_t> bytes, unsigned bitsPerSample, unsigned rate,
                          unsigned channels);
    static SignalView Pcm16(std::span<const std::int16_t> samples, unsigned rate, unsigned channels);
    // Samples already in floats, full scale at -1 and +1.
    static SignalView Floats(std::span<const float> samples, unsigned rate, unsigned channels);

    std::size_t Frames() const { return frames_; }
    unsigned Rate() const { return rate_; }
    unsigned Channels() const { return channels_; }
    float ClipLevel() const { return clipLevel_; }
    float At(std::size_t frame, unsigned channel) const { return SampleAt(frame * channels_ + channel); }
    // Frames [from, from + count), every channel, frame after frame.
    void Read(std::size_t from, std::size_t count, float* out) const;
    // The same mixed to one channel, as the mean of the channels.
    void ReadMono(std::size_t from, std::size_t count, float* out) const;

private:
    enum class Kind { Float, Int16, Unsigned8, Signed16Le };
    SignalView(Kind kind, const void* data, std::size_t frames, unsigned rate, unsigned channels, float clipLevel)
        : kind_(kind), data_(data), frames_(frames), rate_(rate), channels_(channels), clipLevel_(clipLevel) {}
    float SampleAt(std::size_t index) const;
    // Calls `use` with a function that decodes the sample at an index.
    template <class Use>
    void Decoding(Use use) const;

    Kind kind_;
    const void* data_;
    std::size_t frames_;
    unsigned rate_;
    unsigned channels_;
    float clipLevel_;
};

// Decodes WAVE-style PCM: 8 bits unsigned or 16 bits signed little-endian.
// A partial last frame is left out. Any other width gives an empty signal.
Signal SignalFromPcm(std::span<const std::uint8_t> bytes, unsigned bitsPerSample, unsigned rate,
                     unsigned channels);
// The same from samples already in memory as 16-bit integers.
Signal SignalFromPcm16(std::span<const std::int16_t> samples, unsigned rate, unsigned channels);

// Every threshold of the analysis, with its default. Times in milliseconds,
// levels in dBFS (0 dBFS: a full-scale square wave; a full-scale sine
// reads -3.01 dBFS).
struct Thresholds {
    // The sound counts as found when the normalised correlation at the best
    // lag reaches this (in magnitude; a negative peak is a sound played with
    // its polarity turned over)...
    double minCorrelation = 0.5;
    // ...and stands out from the best lag outside its neighbourhood by this
    // factor, so that a sound that could be in two places is not "found".
    // A tonal sound resembles itself a few periods away: a perfect capture
    // of the test sound scores about 1.9 (its second best is near 0.52).
    double minPeakRatio = 1.5;
    // Half-width of the main peak's neighbourhood, left out when looking
    // for the next best lag.
    double peakNeighbourhoodMs = 10.0;
    // When the capture ends before the sound does: the least of the sound
    // that a lag must leave in the capture to be considered.
    double minOverlapMs = 500.0;

    // Dropouts are only looked for where the sound, at the level it came
    // back with, is louder than this, than the noise floor plus
    // `dropoutMarginDb`, and than the capture's rounding noise (its smallest
    // step / sqrt(12)) plus the same margin: in its quiet tail, or below a
    // step of an 8-bit capture, zeros and a poor match are no fault.
    double minExpectedDbfs = -60.0;
    double dropoutMarginDb = 10.0;
    // A run of frames of exact zeros (every channel) at least this long.
    double minZeroRunMs = 1.0;
    // Windows in which the capture is compared with the sound, each searched
    // within +-`windowSlackMs` of the latency (a little clock drift is no
    // dropout); a window below `minWindowCorrelation` has collapsed.
    double windowMs = 20.0;
    double windowSlackMs = 1.0;
    double minWindowCorrelation = 0.5;

    // The noise floor is measured from the capture's start up to this long
    // before the sound, when at least `minNoiseMs` of capture is there.
    double noiseGuardMs = 5.0;
    double minNoiseMs = 10.0;
};

// The level given for digital silence, so that every figure stays finite.
constexpr double kSilenceDbfs = -200.0;

struct ChannelLevels {
    double peakDbfs = kSilenceDbfs;
    double rmsDbfs = kSilenceDbfs;
    std::size_t clippedSamples = 0;
};

struct Dropout {
    enum class Kind {
        Zeros,     // a run of exact zeros
        Collapse,  // the capture stopped resembling the sound
    };
    Kind kind = Kind::Zeros;
    double startMs = 0;   // from the start of the capture
    double lengthMs = 0;
};

struct Analysis {
    // Not empty when the inputs cannot be compared (no frames, no channels,
    // rates that differ, a signal too long for the transforms, too little
    // memory); every other figure is then left at its default.
    std::string error;

    bool found = false;
    // Where the sound starts in the capture (frames and ms from its start).
    // Meaningful when found.
    std::int64_t latencyFrames = 0;
    double latencyMs = 0;
    // Normalised correlation (-1..1) at the latency, the best magnitude
    // outside the peak's neighbourhood (0 when there is no other lag), and
    // the first against the second in magnitude, the second counted as at
    // least 0.001 so that the ratio stays finite.
    double peakCorrelation = 0;
    double nextBestCorrelation = 0;
    double peakRatio = 0;
    // Frames of the sound that the capture holds from the latency on.
    std::size_t soundFrames = 0;
    // How loud the sound came back against the reference: the least-squares
    // gain of the capture's channel mix on the reference's, in dB.
    double gainDb = kSilenceDbfs;

    // Levels over the sound's stretch of the capture when found, otherwise
    // over the whole capture; every channel together, then each one.
    double peakDbfs = kSilenceDbfs;
    double rmsDbfs = kSilenceDbfs;
    std::size_t clippedSamples = 0;
    std::vector<ChannelLevels> channels;
    // Left minus right RMS in dB over the same stretch; stereo captures only.
    std::optional<double> balanceDb;
    // RMS of the capture before the sound; empty when not found or when
    // too little capture comes before it.
    std::optional<double> noiseFloorDbfs;

    std::vector<Dropout> dropouts;  // in capture order

    // The normalised correlation at every lag from 0 (frames), for a plot.
    std::vector<float> correlation;
};

// Looks for `reference` (what was played) in `capture` (what was recorded)
// at lags from 0 on: the sound starts at or after the capture's start. Both
// must have the same rate; channel counts may differ (the sound is found in
// the mix of the channels). The capture is read in blocks: beyond the
// correlation it returns, the memory taken is bounded by the reference's
// length, however long the capture.
Analysis Analyse(const Signal& reference, SignalView capture, const Thresholds& thresholds = {});

}  // namespace analysis
