// The built-in test sound, as the checks play it and look for it: the image
// of the panel's resource 132, brought to the stream's format.
#pragma once

#include <vector>

#include "analysis/analysis.h"
#include "device/types.h"

namespace audiocheck {

// A signal as PCM bytes of `bits` (8-bit unsigned, 16-bit signed little-endian).
std::vector<BYTE> EncodePcm(const analysis::Signal& signal, unsigned bits);

// The test sound at its own format, read where the built-in image lies.
const analysis::SignalView& TestSoundImage();
// The test sound at `rate` and `channels` (linear interpolation; stereo to
// mono by the mean, mono to stereo by copying).
analysis::Signal TestSoundAt(unsigned rate, unsigned channels);
// The same as PCM bytes of `bits`, as EncodePcm would make of it, without
// the copy in floats.
std::vector<BYTE> TestSoundPcm(unsigned rate, unsigned channels, unsigned bits);

}  // namespace audiocheck
