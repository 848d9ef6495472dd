#include "test_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "res/test_sound.h"

namespace audiocheck {

std::vector<BYTE> EncodePcm(const analysis::Signal& signal, unsigned bits) {
    std::vector<BYTE> bytes;
    bytes.reserve(signal.samples.size() * (bits / 8));
    for (float v : signal.samples) {
        const float clamped = std::clamp(v, -1.0f, 1.0f);
        if (bits == 8) {
            bytes.push_back(static_cast<BYTE>(std::clamp(std::lround(clamped * 128.0f) + 128, 0L, 255L)));
        } else {
            const long s = std::clamp(std::lround(clamped * 32768.0f), -32768L, 32767L);
            bytes.push_back(static_cast<BYTE>(s & 0xFF));
            bytes.push_back(static_cast<BYTE>((s >> 8) & 0xFF));
        }
    }
    return bytes;
}

namespace {

DWORD Word32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }

// The image is made at build time by our own tool: "fmt " then "data".
analysis::Signal ReadImage() {
    WAVEFORMATEX format{};
    const BYTE* data = nullptr;
    DWORD dataSize = 0;
    DWORD at = 12;
    while (at + 8 <= kTestSoundImageSize) {
        const DWORD id = Word32(kTestSoundImage + at);
        const DWORD size = Word32(kTestSoundImage + at + 4);
        const DWORD body = at + 8;
        if (size > kTestSoundImageSize - body) break;
        if (id == 0x20746D66 && size >= 16) std::memcpy(&format, kTestSoundImage + body, 16);
        if (id == 0x61746164) {
            data = kTestSoundImage + body;
            dataSize = size;
        }
        at = body + size + (size & 1);
    }
    if (data == nullptr) return {};
    return analysis::SignalFromPcm({data, dataSize}, format.wBitsPerSample, format.nSamplesPerSec,
                                   format.nChannels);
}

}  // namespace

const analysis::Signal& TestSound() {
    static const analysis::Signal sound = ReadImage();
    return sound;
}

analysis::Signal TestSoundAt(unsigned rate, unsigned channels) {
    const analysis::Signal& source = TestSound();
    analysis::Signal out;
    out.rate = rate;
    out.channels = channels;
    const std::size_t inFrames = source.Frames();
    if (inFrames == 0 || rate == 0 || channels == 0) return out;
    const std::size_t frames = inFrames * rate / source.rate;
    out.samples.resize(frames * channels);
    auto sourceAt = [&](std::size_t frame, unsigned channel) {
        const unsigned c = source.channels == 1 ? 0 : std::min(channel, source.channels - 1);
        return source.samples[frame * source.channels + c];
    };
    for (std::size_t f = 0; f < frames; ++f) {
        const double position = static_cast<double>(f) * source.rate / rate;
        const auto base = static_cast<std::size_t>(position);
        const std::size_t next = std::min(base + 1, inFrames - 1);
        const auto weight = static_cast<float>(position - static_cast<double>(base));
        for (unsigned c = 0; c < channels; ++c) {
            float value = 0;
            if (channels == 1 && source.channels == 2) {
                const float a = (sourceAt(base, 0) + sourceAt(base, 1)) / 2;
                const float b = (sourceAt(next, 0) + sourceAt(next, 1)) / 2;
                value = a + (b - a) * weight;
            } else {
                value = sourceAt(base, c) + (sourceAt(next, c) - sourceAt(base, c)) * weight;
            }
            out.samples[f * channels + c] = value;
        }
    }
    return out;
}

}  // namespace audiocheck
