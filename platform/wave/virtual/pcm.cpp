/*
 * Turns PCM bytes into stereo float frames and back, and scales PCM bytes by a volume word. It
 * keeps no state. IsPlainPcm is the gate: the other functions take any sample size but 8 as 16
 * bits and rely on the block size, so a format has to pass it first. The card applies the volume
 * to an output block, decodes it, mixes the frames into a capture and encodes them there.
 */
#include "wave/virtual/pcm.h"

#include <algorithm>
#include <cmath>

#include "device/wave.h"

namespace tp::wave::pcm {
namespace {

// Unsigned 8-bit samples are centred on 128: 0 gives -1, 128 gives 0 and 255 about 0.992.
float DecodeSample(WORD bits, const BYTE* p) {
    if (bits == 8) {
        return static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f;
    }
    auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    return static_cast<float>(value) / 32768.0f;
}

void EncodeSample(WORD bits, float value, BYTE* p) {
    if (bits == 8) {
        long v = std::lround(static_cast<double>(value) * 128.0) + 128;
        p[0] = static_cast<BYTE>(std::clamp(v, 0L, 255L));
        return;
    }
    // 1.0 scales to 32768, one more than 16 bits hold; without the clamp it would wrap to full
    // negative.
    long v = std::clamp(std::lround(static_cast<double>(value) * 32768.0), -32768L, 32767L);
    auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    p[0] = static_cast<BYTE>(u & 0xFF);
    p[1] = static_cast<BYTE>(u >> 8);
}

}  // namespace

bool IsPlainPcm(const WAVEFORMATEX& f) {
    if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
    if (f.nChannels != 1 && f.nChannels != 2) return false;
    if (f.nSamplesPerSec < 8000 || f.nSamplesPerSec > 48000) return false;
    // 16-bit stereo at 44100 Hz must say 4 bytes a frame and 176400 bytes a second.
    if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
    return f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

std::vector<Frame> Decode(const WAVEFORMATEX& f, const BYTE* bytes, std::size_t size) {
    std::vector<Frame> frames;
    if (f.nBlockAlign == 0) return frames;
    std::size_t count = size / f.nBlockAlign;
    std::size_t sampleBytes = f.wBitsPerSample / 8;
    frames.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const BYTE* p = bytes + i * f.nBlockAlign;
        frames[i].left = DecodeSample(f.wBitsPerSample, p);
        frames[i].right =
            f.nChannels == 2 ? DecodeSample(f.wBitsPerSample, p + sampleBytes) : frames[i].left;
    }
    return frames;
}

void EncodeFrame(const WAVEFORMATEX& f, Frame frame, BYTE* out) {
    if (f.nChannels == 2) {
        EncodeSample(f.wBitsPerSample, frame.left, out);
        EncodeSample(f.wBitsPerSample, frame.right, out + f.wBitsPerSample / 8);
    } else {
        EncodeSample(f.wBitsPerSample, (frame.left + frame.right) / 2.0f, out);
    }
}

void ApplyVolume(const WAVEFORMATEX& f, DWORD volume, BYTE* bytes, std::size_t size) {
    if (volume == 0xFFFFFFFF || f.nBlockAlign == 0) return;
    const double gain[2] = {LOWORD(volume) / 65535.0, HIWORD(volume) / 65535.0};
    std::size_t sampleBytes = f.wBitsPerSample / 8;
    std::size_t count = size / f.nBlockAlign;
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t c = 0; c < f.nChannels; ++c) {
            BYTE* p = bytes + i * f.nBlockAlign + c * sampleBytes;
            double g = gain[f.nChannels == 2 ? c : 0];
            if (f.wBitsPerSample == 8) {
                // Scaled about the midpoint, not about 0: at half gain 228 becomes 100 * 0.5 + 128
                // = 178, and silence stays at 128.
                long v = std::lround((static_cast<int>(p[0]) - 128) * g) + 128;
                p[0] = static_cast<BYTE>(std::clamp(v, 0L, 255L));
            } else {
                auto s = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
                // The gain is at most 1, so the result fits 16 bits without a clamp.
                auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s * g)));
                p[0] = static_cast<BYTE>(u & 0xFF);
                p[1] = static_cast<BYTE>(u >> 8);
            }
        }
    }
}

}  // namespace tp::wave::pcm
