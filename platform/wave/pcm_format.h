// A PCM format from its rate, sample size and channels; the block size and
// byte rate follow from them, as the wave API expects of a caller.
#pragma once

#include "device/types.h"

namespace tp::wave {

inline WAVEFORMATEX PcmWaveFormat(DWORD rate, WORD bits, WORD channels) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

}  // namespace tp::wave
