/*
 * Supplies the embedded test sound at a requested rate and channel count, as float samples or PCM
 * bytes. TestSoundImage parses the image on first use and keeps one view, which FramesAt and
 * ForEachSampleAt read. ForEachSampleAt interpolates linearly and hands each sample to a callback,
 * so TestSoundAt and TestSoundPcm differ in what they store, not in how they resample.
 */
#include "test_sound.h"

#include <algorithm>
#include <cmath>

#include "res/test_sound.h"
#include "wave/wave_image.h"

namespace audiocheck {

namespace {

void AppendPcm(float v, unsigned bits, std::vector<BYTE>* bytes) {
    const float clamped = std::clamp(v, -1.0f, 1.0f);
    if (bits == 8) {
        // 8-bit PCM is unsigned around 128. 1.0 comes to 128 + 128 = 256 and is held to 255, while
        // -1.0 gives 0.
        bytes->push_back(static_cast<BYTE>(std::clamp(std::lround(clamped * 128.0f) + 128, 0L, 255L)));
    } else {
        // Any width other than 8 is written as 16 bits, low byte first. 1.0 scales to 32768, one
        // past the top, and is held to 32767.
        const long s = std::clamp(std::lround(clamped * 32768.0f), -32768L, 32767L);
        bytes->push_back(static_cast<BYTE>(s & 0xFF));
        bytes->push_back(static_cast<BYTE>((s >> 8) & 0xFF));
    }
}

// The image is made at build time by our own tool.
analysis::SignalView ReadImage() {
    tp::wave::WaveImage image;
    if (!tp::wave::ParseWaveImage(kTestSoundImage, kTestSoundImageSize, &image)) {
        // An image that does not parse gives a view with rate 0, for which FramesAt returns 0, so
        // callers get no samples.
        return analysis::SignalView::Pcm({}, 16, 0, 0);
    }
    return analysis::SignalView::Pcm({image.data, image.dataSize}, image.format.wBitsPerSample,
                                     image.format.nSamplesPerSec, image.format.nChannels);
}

std::size_t FramesAt(unsigned rate) {
    const analysis::SignalView& source = TestSoundImage();
    // Integer division drops a partial last frame: 1000 frames at 48000 Hz become 918 at 44100 Hz,
    // not 918.75.
    return source.Rate() == 0 ? 0 : source.Frames() * rate / source.Rate();
}

// The test sound at `rate` and `channels`, a sample at a time, frame after
// frame, read from the image where it lies: the checks hold the sound once,
// in the form they need.
template <typename Emit>
void ForEachSampleAt(unsigned rate, unsigned channels, Emit emit) {
    const analysis::SignalView& source = TestSoundImage();
    const std::size_t inFrames = source.Frames();
    if (inFrames == 0 || rate == 0 || channels == 0) return;
    const std::size_t frames = FramesAt(rate);
    const unsigned sourceChannels = source.Channels();
    auto sourceAt = [&](std::size_t frame, unsigned channel) {
        // Output channels beyond the source's repeat its last one.
        const unsigned c = sourceChannels == 1 ? 0 : std::min(channel, sourceChannels - 1);
        return source.At(frame, c);
    };
    for (std::size_t f = 0; f < frames; ++f) {
        const double position = static_cast<double>(f) * source.Rate() / rate;
        const auto base = static_cast<std::size_t>(position);
        // The last source frame has no successor, so it is paired with itself to stay in range.
        const std::size_t next = std::min(base + 1, inFrames - 1);
        const auto weight = static_cast<float>(position - static_cast<double>(base));
        for (unsigned c = 0; c < channels; ++c) {
            if (channels == 1 && sourceChannels == 2) {
                const float a = (sourceAt(base, 0) + sourceAt(base, 1)) / 2;
                const float b = (sourceAt(next, 0) + sourceAt(next, 1)) / 2;
                emit(a + (b - a) * weight);
            } else {
                const float a = sourceAt(base, c);
                emit(a + (sourceAt(next, c) - a) * weight);
            }
        }
    }
}

}  // namespace

std::vector<BYTE> EncodePcm(const analysis::Signal& signal, unsigned bits) {
    std::vector<BYTE> bytes;
    bytes.reserve(signal.samples.size() * (bits / 8));
    for (float v : signal.samples) AppendPcm(v, bits, &bytes);
    return bytes;
}

const analysis::SignalView& TestSoundImage() {
    static const analysis::SignalView image = ReadImage();
    return image;
}

analysis::Signal TestSoundAt(unsigned rate, unsigned channels) {
    analysis::Signal out;
    out.rate = rate;
    out.channels = channels;
    out.samples.reserve(FramesAt(rate) * channels);
    ForEachSampleAt(rate, channels, [&](float v) { out.samples.push_back(v); });
    return out;
}

std::vector<BYTE> TestSoundPcm(unsigned rate, unsigned channels, unsigned bits) {
    std::vector<BYTE> bytes;
    bytes.reserve(FramesAt(rate) * channels * (bits / 8));
    ForEachSampleAt(rate, channels, [&](float v) { AppendPcm(v, bits, &bytes); });
    return bytes;
}

}  // namespace audiocheck
