// Sample conversions of the virtual card. Inside the card every sound is a
// run of stereo frames of floats in [-1, 1]; the devices' formats are PCM of
// 8 bits (unsigned) or 16 bits (signed, little-endian), 1 or 2 channels.
#pragma once

#include <cstddef>
#include <vector>

#include "device/types.h"

namespace tp::wave::pcm {

struct Frame {
    float left = 0;
    float right = 0;
};

// Whether the card takes this format: PCM, 8 or 16 bits, 1 or 2 channels,
// 8000 to 48000 Hz, with nBlockAlign and nAvgBytesPerSec that agree.
bool IsPlainPcm(const WAVEFORMATEX& format);

// Decodes whole frames of `bytes` (a partial last frame is ignored). Mono
// becomes the same value on both sides.
std::vector<Frame> Decode(const WAVEFORMATEX& format, const BYTE* bytes, std::size_t size);

// Encodes one frame at `out` (nBlockAlign bytes). Stereo to mono takes the
// mean; values beyond full scale are clipped.
void EncodeFrame(const WAVEFORMATEX& format, Frame frame, BYTE* out);

// Applies a volume word (low word left, high word right) to PCM bytes in
// place. Mono follows the left level.
void ApplyVolume(const WAVEFORMATEX& format, DWORD volume, BYTE* bytes, std::size_t size);

}  // namespace tp::wave::pcm
