// The built-in test sound as the analysis takes it, for suites and
// benchmarks that compile the generated sound in (TP_TEST_SOUND_SOURCE).
#pragma once

#include <span>

#include "analysis/analysis.h"
#include "res/test_sound.h"
#include "wave/wave_image.h"

namespace tp::testing {

// Empty when the image does not parse (which its own tests would show).
inline analysis::Signal TestSoundSignal() {
    tp::wave::WaveImage image;
    if (!tp::wave::ParseWaveImage(kTestSoundImage, kTestSoundImageSize, &image)) return {};
    return analysis::SignalFromPcm(std::span(image.data, image.dataSize), image.format.wBitsPerSample,
                                   image.format.nSamplesPerSec, image.format.nChannels);
}

}  // namespace tp::testing
