// The conversion between the wave's samples and a card's own sample formats
// and layouts, byte for byte, without a card.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "wave/alsa/alsa_samples.h"

namespace {

using tp::wave::alsa::DecodeSample;
using tp::wave::alsa::EncodeSample;
using tp::wave::alsa::NativeFrames;
using tp::wave::alsa::NativeLayout;
using tp::wave::alsa::PcmFormat;

using Bytes = std::vector<BYTE>;

// Checks the sample conversions against byte patterns written out by hand. NativeOf and WaveOf
// wrap EncodeSample and DecodeSample for one sample, and Le16 and FloatLe build the bytes they
// take and return. The first test goes from wave to native and back, the second only from native
// to wave, where precision is lost, and the third runs whole frames through NativeFrames in
// several layouts. The cases are tables whose text labels a failure, so a new format or layout
// needs one more row.
Bytes Le16(int sample) {
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(sample));
    return {static_cast<BYTE>(u & 0xFF), static_cast<BYTE>(u >> 8)};
}

// The buffer is sized by physical width, so S24_LE gets 32 / 8 = 4 bytes and S24_3LE gets 3. The
// 0xEE fill makes a byte that EncodeSample leaves unwritten show up in the comparison, unless 0xEE
// is the value expected there.
Bytes NativeOf(snd_pcm_format_t wave, const Bytes& in, snd_pcm_format_t native) {
    Bytes out(static_cast<std::size_t>(snd_pcm_format_physical_width(native)) / 8, 0xEE);
    EncodeSample(wave, in.data(), native, out.data());
    return out;
}

// Any wave format other than U8 is taken as two bytes wide, so a wider one would need a change
// here first.
Bytes WaveOf(snd_pcm_format_t native, const Bytes& in, snd_pcm_format_t wave) {
    Bytes out(wave == SND_PCM_FORMAT_U8 ? 1 : 2, 0xEE);
    DecodeSample(native, in.data(), wave, out.data());
    return out;
}

// Copying the bits with memcpy avoids type punning through pointers, and the shifts put the low
// byte first whatever the host's byte order: 0.5f is 0x3F000000 and gives 00 00 00 3F.
Bytes FloatLe(float f) {
    std::uint32_t raw = 0;
    std::memcpy(&raw, &f, sizeof raw);
    return {static_cast<BYTE>(raw), static_cast<BYTE>(raw >> 8), static_cast<BYTE>(raw >> 16),
            static_cast<BYTE>(raw >> 24)};
}

// Widening puts the sample in the top bits and zeros below, which is why the way back is exact:
// 0x1234 becomes 0x12340000 in S32 and 0x123400 in 24 bits. U8 is centred on 0x80, so 0xFF is
// first 0x7F above the middle and then lands in the top byte.
TEST(AlsaSamples, WaveSamplesBecomeEachNativeFormatAndComeBackExactly) {
    struct Case {
        const char* what;
        snd_pcm_format_t wave;
        Bytes in;
        snd_pcm_format_t native;
        // Serves twice: as the result expected from encoding, then as the input for decoding.
        Bytes stored;
    };
    const Case cases[] = {
        {"S16 as S32_LE", SND_PCM_FORMAT_S16_LE, Le16(0x1234), SND_PCM_FORMAT_S32_LE, {0x00, 0x00, 0x34, 0x12}},
        {"S16 as S32_BE", SND_PCM_FORMAT_S16_LE, Le16(0x1234), SND_PCM_FORMAT_S32_BE, {0x12, 0x34, 0x00, 0x00}},
        {"S16 as S24_LE: low three bytes, sign above", SND_PCM_FORMAT_S16_LE, Le16(-2),
         SND_PCM_FORMAT_S24_LE, {0x00, 0xFE, 0xFF, 0xFF}},
        {"S16 as S24_3LE", SND_PCM_FORMAT_S16_LE, Le16(0x1234), SND_PCM_FORMAT_S24_3LE, {0x00, 0x34, 0x12}},
        {"S16 as S24_3BE", SND_PCM_FORMAT_S16_LE, Le16(0x1234), SND_PCM_FORMAT_S24_3BE, {0x12, 0x34, 0x00}},
        {"S16 as S16_BE", SND_PCM_FORMAT_S16_LE, Le16(0x1234), SND_PCM_FORMAT_S16_BE, {0x12, 0x34}},
        {"S16 as S16_LE is itself", SND_PCM_FORMAT_S16_LE, Le16(-32768), SND_PCM_FORMAT_S16_LE, {0x00, 0x80}},
        {"S16 half scale as FLOAT_LE", SND_PCM_FORMAT_S16_LE, Le16(16384), SND_PCM_FORMAT_FLOAT_LE, FloatLe(0.5f)},
        {"S16 lowest as FLOAT_LE", SND_PCM_FORMAT_S16_LE, Le16(-32768), SND_PCM_FORMAT_FLOAT_LE, FloatLe(-1.0f)},
        {"S16 highest as FLOAT_LE", SND_PCM_FORMAT_S16_LE, Le16(32767), SND_PCM_FORMAT_FLOAT_LE,
         FloatLe(32767.0f / 32768.0f)},
        {"U8 middle is zero in S32", SND_PCM_FORMAT_U8, {0x80}, SND_PCM_FORMAT_S32_LE, {0, 0, 0, 0}},
        {"U8 top in S32", SND_PCM_FORMAT_U8, {0xFF}, SND_PCM_FORMAT_S32_LE, {0x00, 0x00, 0x00, 0x7F}},
        {"U8 bottom in S16", SND_PCM_FORMAT_U8, {0x00}, SND_PCM_FORMAT_S16_LE, {0x00, 0x80}},
        {"U8 as S8", SND_PCM_FORMAT_U8, {0x81}, SND_PCM_FORMAT_S8, {0x01}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NativeOf(c.wave, c.in, c.native), c.stored) << c.what;
        EXPECT_EQ(WaveOf(c.native, c.stored, c.wave), c.in) << c.what << ", back";
    }
    // Every 16-bit value survives every native format there and back.
    for (const snd_pcm_format_t native : tp::wave::alsa::NativeCandidates(SND_PCM_FORMAT_S16_LE)) {
        // A stride of 7 tries 9363 values per format, from -32768 to 32766. As 7 shares no factor
        // with 256, the low byte still takes all its values.
        for (int v = -32768; v <= 32767; v += 7) {
            EXPECT_EQ(WaveOf(native, NativeOf(SND_PCM_FORMAT_S16_LE, Le16(v), native), SND_PCM_FORMAT_S16_LE),
                      Le16(v))
                << snd_pcm_format_name(native) << " " << v;
        }
    }
}

// These run one way, since the dropped bits can't be restored. Narrowing rounds down, not towards
// zero: 0xFFFFFFFF is -1 in S32 and must stay -1 in S16. In S24_LE the sign comes from bit 23, so
// 00 00 80 00 is the lowest sample although its top byte is zero. A float of 1.0 scales to 32768,
// one more than S16 holds, and clips to 32767.
TEST(AlsaSamples, NativeSamplesNarrowClipAndIgnoreTheirPadding) {
    struct Case {
        const char* what;
        snd_pcm_format_t native;
        Bytes stored;
        snd_pcm_format_t wave;
        Bytes out;
    };
    const Case cases[] = {
        {"S32 keeps its high bits", SND_PCM_FORMAT_S32_LE, {0x78, 0x56, 0x34, 0x12}, SND_PCM_FORMAT_S16_LE, Le16(0x1234)},
        {"S32 just below zero", SND_PCM_FORMAT_S32_LE, {0xFF, 0xFF, 0xFF, 0xFF}, SND_PCM_FORMAT_S16_LE, Le16(-1)},
        {"S32 big-endian", SND_PCM_FORMAT_S32_BE, {0x12, 0x34, 0x56, 0x78}, SND_PCM_FORMAT_S16_LE, Le16(0x1234)},
        {"S24_LE padding byte is not sound", SND_PCM_FORMAT_S24_LE, {0x00, 0x34, 0x12, 0xAB}, SND_PCM_FORMAT_S16_LE, Le16(0x1234)},
        {"S24_LE negative, zero padding", SND_PCM_FORMAT_S24_LE, {0x00, 0x00, 0x80, 0x00}, SND_PCM_FORMAT_S16_LE, Le16(-32768)},
        {"S24_3LE negative", SND_PCM_FORMAT_S24_3LE, {0xFF, 0xFF, 0xFF}, SND_PCM_FORMAT_S16_LE, Le16(-1)},
        {"S32 top to U8", SND_PCM_FORMAT_S32_LE, {0xFF, 0xFF, 0xFF, 0x7F}, SND_PCM_FORMAT_U8, {0xFF}},
        {"S32 bottom to U8", SND_PCM_FORMAT_S32_LE, {0x00, 0x00, 0x00, 0x80}, SND_PCM_FORMAT_U8, {0x00}},
        {"float above full scale clips", SND_PCM_FORMAT_FLOAT_LE, FloatLe(1.5f), SND_PCM_FORMAT_S16_LE, Le16(32767)},
        {"float of exactly 1 clips", SND_PCM_FORMAT_FLOAT_LE, FloatLe(1.0f), SND_PCM_FORMAT_S16_LE, Le16(32767)},
        {"float below full scale clips", SND_PCM_FORMAT_FLOAT_LE, FloatLe(-2.0f), SND_PCM_FORMAT_S16_LE, Le16(-32768)},
        {"float that is no number is silence", SND_PCM_FORMAT_FLOAT_LE, FloatLe(std::nanf("")), SND_PCM_FORMAT_S16_LE, Le16(0)},
        {"float to U8", SND_PCM_FORMAT_FLOAT_LE, FloatLe(-1.0f), SND_PCM_FORMAT_U8, {0x00}},
    };
    for (const Case& c : cases) EXPECT_EQ(WaveOf(c.native, c.stored, c.wave), c.out) << c.what;
}

TEST(AlsaSamples, FramesTakeTheCardsLayout) {
    PcmFormat stereo16;
    stereo16.sample = SND_PCM_FORMAT_S16_LE;
    stereo16.channels = 2;
    stereo16.rate = 44100;
    stereo16.frameBytes = 4;
    Bytes wave;
    // Both bytes of each sample are equal, so a mismatch in the S16 rows points to a misplaced
    // sample, not to byte order.
    for (int s : {0x0101, 0x0202, 0x0303, 0x0404}) {  // L0 R0 L1 R1
        const Bytes b = Le16(s);
        wave.insert(wave.end(), b.begin(), b.end());
    }
    struct Case {
        const char* what;
        NativeLayout layout;
        std::size_t capacity;
        Bytes bytes;
    };
    // A layout without a channel count takes the wave's two channels. Planes are spaced by
    // capacity, not by the frames encoded: with capacity 3, the right channel starts at byte 3 * 2
    // = 6, after one silent frame of the left.
    const Case cases[] = {
        {"interleaved as it is", {SND_PCM_FORMAT_S16_LE, true}, 2, wave},
        {"interleaved S32", {SND_PCM_FORMAT_S32_LE, true}, 2,
         {0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 3, 3, 0, 0, 4, 4}},
        {"a plane per channel", {SND_PCM_FORMAT_S16_LE, false}, 2, {1, 1, 3, 3, 2, 2, 4, 4}},
        {"planes of a longer period", {SND_PCM_FORMAT_S16_LE, false}, 3,
         {1, 1, 3, 3, 0, 0, 2, 2, 4, 4, 0, 0}},
        {"the first two of a card's four channels", {SND_PCM_FORMAT_S16_LE, true, 4}, 2,
         {1, 1, 2, 2, 0, 0, 0, 0, 3, 3, 4, 4, 0, 0, 0, 0}},
        {"the first two of three planes", {SND_PCM_FORMAT_S16_LE, false, 3}, 2,
         {1, 1, 3, 3, 2, 2, 4, 4, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        NativeFrames frames(stereo16, c.layout, c.capacity);
        // Silence has to come before Encode, as it covers the whole capacity and would wipe the
        // two encoded frames. Spare frames and the card's extra channels are expected to stay
        // zero.
        frames.Silence(c.capacity);
        frames.Encode(wave.data(), 2);
        EXPECT_EQ(frames.Bytes(), c.bytes) << c.what;
        // Identity is expected only when sample format, interleaving and channel count all leave
        // the wave's bytes as they are, which is the first row alone.
        EXPECT_EQ(frames.Identity(), c.layout.interleaved && c.layout.sample == SND_PCM_FORMAT_S16_LE &&
                                         c.layout.channels == 0)
            << c.what;
        // Decoding must pick the wave's two channels out of the card's layout and leave out the
        // spare ones, so the result equals the input in length and content.
        Bytes back(wave.size(), 0xEE);
        frames.Decode(back.data(), 2);
        EXPECT_EQ(back, wave) << c.what;
    }
}

}  // namespace
