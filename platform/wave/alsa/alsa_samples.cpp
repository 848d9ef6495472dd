/*
 * Converts samples and frames between the wave's 8-bit or 16-bit interleaved form and the layout
 * the card takes. Each converted sample passes through one 32-bit left-justified value, so a new
 * format needs only a shape, not a converter for every pair. Playback fills the frame buffer with
 * Encode or Silence and then calls WriteTo; capture calls ReadFrom and then Decode. Both
 * directions share that one buffer, so its content holds only until the next fill or read.
 */
#include "wave/alsa/alsa_samples.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tp::wave::alsa {

namespace {

// A sample on its way between formats: left-justified in 32 bits, so that
// widening is a shift and narrowing keeps the high bits.
using Full = std::int32_t;

// What a sample format looks like in memory.
struct SampleShape {
    unsigned bytes = 0;  // as stored
    unsigned bits = 0;   // significant, in the low bits of what is stored
    bool isSigned = true;
    bool little = true;
    bool isFloat = false;
};

SampleShape ShapeOf(snd_pcm_format_t format) {
    SampleShape s;
    // Stored and significant widths differ: S24_LE has 24 bits in 4 bytes, S24_3LE has 24 bits in
    // 3.
    s.bytes = static_cast<unsigned>(snd_pcm_format_physical_width(format)) / 8;
    s.bits = static_cast<unsigned>(snd_pcm_format_width(format));
    s.isFloat = snd_pcm_format_float(format) == 1;
    // ALSA answers with an error code for float formats, which leaves this false; the float paths
    // return before they look at it.
    s.isSigned = snd_pcm_format_signed(format) == 1;
    // A single byte has no byte order and ALSA reports an error for it, hence the separate test.
    s.little = s.bytes == 1 || snd_pcm_format_little_endian(format) == 1;
    return s;
}

// Built by shifts, so the host's own byte order does not matter: 34 12 read as little-endian gives
// 0x1234.
std::uint64_t LoadBytes(const BYTE* p, unsigned bytes, bool little) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        const unsigned at = little ? i : bytes - 1 - i;
        v |= std::uint64_t{p[at]} << (8 * i);
    }
    return v;
}

void StoreBytes(BYTE* p, std::uint64_t v, unsigned bytes, bool little) {
    for (unsigned i = 0; i < bytes; ++i) {
        const unsigned at = little ? i : bytes - 1 - i;
        p[at] = static_cast<BYTE>(v >> (8 * i));
    }
}

// Float samples run from -1 to 1; beyond that they clip, and what is no
// number at all is silence.
Full FullFromReal(double v) {
    // Must come first: NaN fails both range tests below, and converting it to an integer is
    // undefined.
    if (std::isnan(v)) return 0;
    const double scaled = std::nearbyint(v * 2147483648.0);
    // 1.0 scales to 2147483648, one more than the type holds, so full scale is clipped before the
    // cast.
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return static_cast<Full>(scaled);
}

double RealFromFull(Full v) { return static_cast<double>(v) / 2147483648.0; }

void Encode(Full v, const SampleShape& s, BYTE* out) {
    if (s.isFloat) {
        if (s.bytes == 8) {
            const double d = RealFromFull(v);
            std::uint64_t raw = 0;
            std::memcpy(&raw, &d, sizeof raw);
            StoreBytes(out, raw, 8, s.little);
        } else {
            const auto f = static_cast<float>(RealFromFull(v));
            std::uint32_t raw = 0;
            std::memcpy(&raw, &f, sizeof raw);
            StoreBytes(out, raw, 4, s.little);
        }
        return;
    }
    // Arithmetic shift down to the format's bits; an unsigned format has its
    // middle where a signed one has 0.
    std::int64_t value = static_cast<std::int64_t>(v) >> (32 - s.bits);
    // For U8, silence 0 becomes 128, and the lowest value -128 becomes 0.
    if (!s.isSigned) value += std::int64_t{1} << (s.bits - 1);
    StoreBytes(out, static_cast<std::uint64_t>(value), s.bytes, s.little);
}

Full Decode(const BYTE* in, const SampleShape& s) {
    const std::uint64_t raw = LoadBytes(in, s.bytes, s.little);
    if (s.isFloat) {
        if (s.bytes == 8) {
            double d = 0;
            std::memcpy(&d, &raw, sizeof d);
            return FullFromReal(d);
        }
        float f = 0;
        const auto raw32 = static_cast<std::uint32_t>(raw);
        std::memcpy(&f, &raw32, sizeof f);
        return FullFromReal(f);
    }
    // The significant bits only: the padding byte of a 24-bit sample in four
    // bytes is whatever the card left there.
    const std::uint64_t mask = (std::uint64_t{1} << s.bits) - 1;
    // Float formats have returned by now, so bits is at most 32 for the integer candidates and the
    // mask's shift stays in range.
    std::uint64_t bits = raw & mask;
    // Flipping the top bit turns an unsigned sample into two's complement: U8 0x80 becomes 0, and
    // 0x00 becomes 0x80, which the next step sign-extends to -128.
    if (!s.isSigned) bits ^= std::uint64_t{1} << (s.bits - 1);
    const auto value = static_cast<std::int64_t>(bits << (64 - s.bits)) >> (64 - s.bits);
    return static_cast<Full>(static_cast<std::uint32_t>(value) << (32 - s.bits));
}

// The shapes are built once, so converting does not ask ALSA about the wave's side for every
// sample. Whatever is not U8 is treated as S16_LE.
const SampleShape& WaveShape(snd_pcm_format_t wave) {
    static const SampleShape u8 = ShapeOf(SND_PCM_FORMAT_U8);
    static const SampleShape s16 = ShapeOf(SND_PCM_FORMAT_S16_LE);
    return wave == SND_PCM_FORMAT_U8 ? u8 : s16;
}

}  // namespace

const std::vector<snd_pcm_format_t>& NativeCandidates(snd_pcm_format_t wave) {
    static const std::vector<snd_pcm_format_t> wider = {
        SND_PCM_FORMAT_S32_LE,   SND_PCM_FORMAT_S24_LE,   SND_PCM_FORMAT_S24_3LE,
        SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_S32_BE,   SND_PCM_FORMAT_S24_BE,
        SND_PCM_FORMAT_S24_3BE,  SND_PCM_FORMAT_FLOAT_BE, SND_PCM_FORMAT_FLOAT64_LE,
    };
    // The lambdas read `wider`, so it has to be initialised before both lists.
    static const std::vector<snd_pcm_format_t> for16 = [] {
        std::vector<snd_pcm_format_t> list = {SND_PCM_FORMAT_S16_LE};
        list.insert(list.end(), wider.begin(), wider.end());
        list.push_back(SND_PCM_FORMAT_S16_BE);
        return list;
    }();
    static const std::vector<snd_pcm_format_t> for8 = [] {
        std::vector<snd_pcm_format_t> list = {SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S8,
                                              SND_PCM_FORMAT_S16_LE};
        list.insert(list.end(), wider.begin(), wider.end());
        list.push_back(SND_PCM_FORMAT_S16_BE);
        return list;
    }();
    return wave == SND_PCM_FORMAT_U8 ? for8 : for16;
}

// S16 0x1234 travels as 0x12340000 and arrives in S24 as 0x123400.
void EncodeSample(snd_pcm_format_t waveSample, const BYTE* wave, snd_pcm_format_t nativeSample,
                  BYTE* native) {
    Encode(Decode(wave, WaveShape(waveSample)), ShapeOf(nativeSample), native);
}

void DecodeSample(snd_pcm_format_t nativeSample, const BYTE* native, snd_pcm_format_t waveSample,
                  BYTE* wave) {
    Encode(Decode(native, ShapeOf(nativeSample)), WaveShape(waveSample), wave);
}

// The buffer's size is computed from the members initialised before it, so their declaration order
// in the class matters.
NativeFrames::NativeFrames(const PcmFormat& wave, const NativeLayout& layout, std::size_t capacity)
    : wave_(wave),
      layout_(layout),
      channels_(layout.channels == 0 ? wave.channels : layout.channels),
      capacity_(capacity),
      sampleBytes_(static_cast<unsigned>(snd_pcm_format_physical_width(layout.sample)) / 8),
      identity_(layout.interleaved && wave.sample == layout.sample && channels_ == wave.channels),
      bytes_(capacity * channels_ * sampleBytes_) {
    if (!layout_.interleaved) {
        for (unsigned c = 0; c < channels_; ++c) {
            // Raw addresses into bytes_, which therefore must not be resized while the object
            // lives.
            planes_.push_back(bytes_.data() + c * capacity_ * sampleBytes_);
        }
    }
}

BYTE* NativeFrames::SampleAt(std::size_t frame, unsigned channel) {
    return const_cast<BYTE*>(std::as_const(*this).SampleAt(frame, channel));
}

const BYTE* NativeFrames::SampleAt(std::size_t frame, unsigned channel) const {
    // With 480 frames of capacity, frame 2 of channel 1 is sample 482 in planes; interleaved with
    // two channels it is sample 5. Planes are spaced by the capacity, not by the frames in use.
    const std::size_t index =
        layout_.interleaved ? frame * channels_ + channel : channel * capacity_ + frame;
    return bytes_.data() + index * sampleBytes_;
}

void NativeFrames::Encode(const BYTE* wave, std::size_t frames) {
    if (identity_) {
        std::memcpy(bytes_.data(), wave, frames * wave_.frameBytes);
        return;
    }
    const SampleShape& in = WaveShape(wave_.sample);
    const SampleShape out = ShapeOf(layout_.sample);
    // The loop writes only the wave's channels. The others are silenced first, because Silence
    // covers all channels and would wipe the sound if it ran afterwards.
    if (channels_ > wave_.channels) Silence(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        for (unsigned c = 0; c < wave_.channels; ++c) {
            // The qualified calls below reach the one-sample functions, which the member names
            // hide.
            const BYTE* sample = wave + f * wave_.frameBytes + c * in.bytes;
            alsa::Encode(alsa::Decode(sample, in), out, SampleAt(f, c));
        }
    }
}

// Narrowing cuts the low bits without rounding: 0x12345678 from an S32 card becomes 0x1234 in a
// 16-bit wave.
void NativeFrames::Decode(BYTE* wave, std::size_t frames) const {
    if (identity_) {
        std::memcpy(wave, bytes_.data(), frames * wave_.frameBytes);
        return;
    }
    const SampleShape in = ShapeOf(layout_.sample);
    const SampleShape& out = WaveShape(wave_.sample);
    for (std::size_t f = 0; f < frames; ++f) {
        for (unsigned c = 0; c < wave_.channels; ++c) {
            BYTE* sample = wave + f * wave_.frameBytes + c * out.bytes;
            alsa::Encode(alsa::Decode(SampleAt(f, c), in), out, sample);
        }
    }
}

void NativeFrames::Silence(std::size_t frames) {
    if (layout_.interleaved) {
        // ALSA counts samples here, not frames, so interleaved data needs the channel factor and a
        // single plane does not.
        snd_pcm_format_set_silence(layout_.sample, bytes_.data(),
                                   static_cast<unsigned>(frames * channels_));
        return;
    }
    for (void* plane : planes_) {
        snd_pcm_format_set_silence(layout_.sample, plane, static_cast<unsigned>(frames));
    }
}

// The third layout value is the distance in bytes between planes. After a short write the playback
// stream encodes the remaining frames again from the start of the buffer.
snd_pcm_sframes_t NativeFrames::WriteTo(BoundedPcm& pcm, std::size_t frames) {
    return pcm.Write(bytes_, {layout_.interleaved, channels_, capacity_ * sampleBytes_}, frames);
}

// Decode starts at frame 0, so frames that are wanted must be decoded before the next read.
snd_pcm_sframes_t NativeFrames::ReadFrom(BoundedPcm& pcm, std::size_t frames) {
    return pcm.Read(bytes_, {layout_.interleaved, channels_, capacity_ * sampleBytes_}, frames);
}

}  // namespace tp::wave::alsa
