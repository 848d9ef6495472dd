/*
 * Turns a wave format into the sample type, channel count, rate and frame size that ALSA needs,
 * and scales interleaved samples by a volume word. The scaling relies on a format that passed the
 * mapping: it divides by the channel count and treats whatever is not U8 as 16-bit.
 */
#include "wave/alsa/alsa_format.h"

#include <cstdint>
#include <cstring>

namespace tp::wave::alsa {

MMRESULT MapWaveFormat(const WAVEFORMATEX& format, PcmFormat* pcm) {
    if (format.wFormatTag != WAVE_FORMAT_PCM || format.nChannels < 1 || format.nChannels > 2 ||
        format.nSamplesPerSec == 0) {
        return WAVERR_BADFORMAT;
    }
    // Filled locally, so a refused format leaves the caller's struct untouched.
    PcmFormat mapped;
    switch (format.wBitsPerSample) {
    case 8: mapped.sample = SND_PCM_FORMAT_U8; break;
    case 16: mapped.sample = SND_PCM_FORMAT_S16_LE; break;
    default: return WAVERR_BADFORMAT;
    }
    mapped.channels = format.nChannels;
    mapped.rate = format.nSamplesPerSec;
    mapped.frameBytes = format.nChannels * (format.wBitsPerSample / 8u);
    // Blocks are cut in frames of nBlockAlign bytes; a record that disagrees
    // with its own sample size would play garbage.
    if (format.nBlockAlign != mapped.frameBytes) return WAVERR_BADFORMAT;
    *pcm = mapped;
    return MMSYSERR_NOERROR;
}

namespace {
// Level of channel `c`: 0..0xFFFF.
std::uint32_t LevelOf(unsigned c, DWORD volume) {
    return (c % 2 == 0) ? LOWORD(volume) : HIWORD(volume);
}
}  // namespace

void ApplyVolume(const BYTE* in, BYTE* out, std::size_t frames, const PcmFormat& format,
                 DWORD volume) {
    const std::size_t bytes = frames * format.frameBytes;
    // Both channels at full level need no arithmetic. The memcpy requires that the buffers do not
    // overlap.
    if (volume == 0xFFFFFFFFu) {
        std::memcpy(out, in, bytes);
        return;
    }
    const unsigned channels = format.channels;
    if (format.sample == SND_PCM_FORMAT_U8) {
        for (std::size_t i = 0; i < bytes; ++i) {
            // Unsigned 8-bit silence is 128, so scaling works on the distance from it: input 0 at
            // level 0x8000 becomes -128, then -64, and is stored as 64.
            const std::int32_t s = static_cast<std::int32_t>(in[i]) - 128;
            const auto level = static_cast<std::int32_t>(LevelOf(static_cast<unsigned>(i % channels), volume));
            out[i] = static_cast<BYTE>(s * level / 0xFFFF + 128);
        }
        return;
    }
    // S16_LE, assembled byte by byte so that it holds on any host order.
    const std::size_t samples = frames * channels;
    for (std::size_t i = 0; i < samples; ++i) {
        const auto raw = static_cast<std::uint16_t>(in[2 * i] | (in[2 * i + 1] << 8));
        const std::int32_t s = static_cast<std::int16_t>(raw);
        const auto level = static_cast<std::int32_t>(LevelOf(static_cast<unsigned>(i % channels), volume));
        // The product fits 32 bits even at the extreme, -32768 * 65535 = -2147450880. Division
        // truncates toward zero.
        const auto scaled = static_cast<std::uint16_t>(static_cast<std::int16_t>(s * level / 0xFFFF));
        out[2 * i] = static_cast<BYTE>(scaled & 0xFF);
        out[2 * i + 1] = static_cast<BYTE>(scaled >> 8);
    }
}

}  // namespace tp::wave::alsa
