// RIFF WAVE images in memory: reading the sound that sndPlaySoundW is given
// and the virtual card's background file, writing the virtual card's tap.
#pragma once

#include <cstddef>
#include <vector>

#include "device/types.h"

namespace tp::wave {

struct WaveImage {
    WAVEFORMATEX format{};  // the first 16 bytes of "fmt "; cbSize is 0
    const BYTE* data = nullptr;
    DWORD dataSize = 0;
};

// Reads an image of `size` bytes: "RIFF", its size, "WAVE", then chunks, of
// which "fmt " (16 bytes or more) and, behind it, "data" are taken; a chunk of
// odd size is followed by a pad byte. The RIFF size may not claim more than
// `size`; no chunk may reach beyond it. Nothing outside the image is read.
bool ParseWaveImage(const BYTE* image, std::size_t size, WaveImage* out);

// The RIFF size of an image, for callers that are handed only its address:
// the image then extends over 8 + that many bytes.
DWORD RiffSizeOf(const BYTE* image);

// A whole file image: 18-byte "fmt " (cbSize 0) and one "data" chunk; empty
// when the data is too long for a RIFF size.
std::vector<BYTE> BuildWaveImage(const WAVEFORMATEX& format, const BYTE* data, std::size_t size);

}  // namespace tp::wave
