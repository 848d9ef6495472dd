// How wave formats meet ALSA's sample formats, and the device-wide volume
// applied to the samples on their way out.
#pragma once

#include <alsa/asoundlib.h>

#include <cstddef>

#include "device/wave.h"

namespace tp::wave::alsa {

// A PCM format as ALSA wants it.
struct PcmFormat {
    snd_pcm_format_t sample = SND_PCM_FORMAT_UNKNOWN;
    unsigned channels = 0;
    unsigned rate = 0;
    unsigned frameBytes = 0;  // bytes of one sample in every channel
};

// Maps a wave format to ALSA's terms. Only PCM with 8-bit (unsigned) or
// 16-bit (signed little-endian) samples, one or two channels, a nonzero rate
// and a block align that matches them is taken; anything else is
// WAVERR_BADFORMAT.
MMRESULT MapWaveFormat(const WAVEFORMATEX& format, PcmFormat* pcm);

// One of the twelve standard formats of dwFormats.
struct StandardFormat {
    DWORD bit;
    unsigned rate;
    unsigned channels;
    unsigned bits;
};
inline constexpr StandardFormat kStandardFormats[12] = {
    {WAVE_FORMAT_1M08, 11025, 1, 8},  {WAVE_FORMAT_1S08, 11025, 2, 8},
    {WAVE_FORMAT_1M16, 11025, 1, 16}, {WAVE_FORMAT_1S16, 11025, 2, 16},
    {WAVE_FORMAT_2M08, 22050, 1, 8},  {WAVE_FORMAT_2S08, 22050, 2, 8},
    {WAVE_FORMAT_2M16, 22050, 1, 16}, {WAVE_FORMAT_2S16, 22050, 2, 16},
    {WAVE_FORMAT_4M08, 44100, 1, 8},  {WAVE_FORMAT_4S08, 44100, 2, 8},
    {WAVE_FORMAT_4M16, 44100, 1, 16}, {WAVE_FORMAT_4S16, 44100, 2, 16},
};

// Copies `frames` frames from `in` to `out`, scaling each sample by the
// level of its channel in the volume word (low word left, high word right;
// 0xFFFF leaves a sample as it is). Mono takes the left level; with more
// than two channels, even channels are left and odd ones right.
void ApplyVolume(const BYTE* in, BYTE* out, std::size_t frames, const PcmFormat& format,
                 DWORD volume);

}  // namespace tp::wave::alsa
