// The test sound as the checks play it: the bytes made straight from the
// built-in image are the floats the analysis looks for, encoded.
#include <gtest/gtest.h>

#include "res/test_sound.h"
#include "test_sound.h"
#include "wave/wave_image.h"

namespace {

TEST(TestSound, ItsBytesAreItsSamplesEncodedAtEveryFormat) {
    struct Format {
        unsigned rate, channels, bits;
    };
    for (const Format f : {Format{44100, 2, 16}, Format{48000, 2, 16}, Format{11025, 1, 8}, Format{22050, 2, 8},
                           Format{8000, 1, 16}, Format{96000, 4, 16}}) {
        SCOPED_TRACE(std::to_string(f.rate) + " Hz, " + std::to_string(f.channels) + " channels, " +
                     std::to_string(f.bits) + " bits");
        const analysis::Signal samples = audiocheck::TestSoundAt(f.rate, f.channels);
        ASSERT_GT(samples.Frames(), f.rate);  // longer than a second
        EXPECT_EQ(audiocheck::EncodePcm(samples, f.bits), audiocheck::TestSoundPcm(f.rate, f.channels, f.bits));
    }
}

TEST(TestSound, AtItsOwnFormatItIsTheImageByteForByte) {
    tp::wave::WaveImage image;
    ASSERT_TRUE(tp::wave::ParseWaveImage(kTestSoundImage, kTestSoundImageSize, &image));
    const std::vector<BYTE> own(image.data, image.data + image.dataSize);
    EXPECT_EQ(own, audiocheck::TestSoundPcm(image.format.nSamplesPerSec, image.format.nChannels,
                                            image.format.wBitsPerSample));
}

}  // namespace
