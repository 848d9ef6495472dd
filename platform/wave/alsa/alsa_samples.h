// The card's own sample format and layout. The wave API speaks 8-bit unsigned
// and 16-bit signed interleaved samples; many cards take only 32-bit, 24-bit
// or float samples, or only one buffer per channel. The stream converts the
// samples' width and layout on their way through; the rate and the channel
// count stay as the card takes them, except on a card that takes only many
// channels (8, 10, 26), whose first channels carry the wave's.
#pragma once

#include <alsa/asoundlib.h>

#include <cstddef>
#include <vector>

#include "device/wave.h"
#include "wave/alsa/alsa_format.h"
#include "wave/alsa/bounded_pcm.h"

namespace tp::wave::alsa {

// How the card takes its frames.
struct NativeLayout {
    snd_pcm_format_t sample = SND_PCM_FORMAT_UNKNOWN;
    bool interleaved = true;
    unsigned channels = 0;  // the card's; 0: the wave's
};

// The sample formats a PCM is asked for, for a wave whose samples are
// `wave`, best first: the wave's own, then the ones that carry it without
// loss (at least as many bits), little-endian before big-endian. A format
// narrower than the wave's is never used: it would lose what is tested.
const std::vector<snd_pcm_format_t>& NativeCandidates(snd_pcm_format_t wave);

// One period's frames in the card's layout, between the wave's samples and
// the PCM. Not interleaved: one plane per channel, `capacity` frames each.
// The card's channels beyond the wave's are silent on the way out and
// dropped on the way in.
class NativeFrames {
public:
    NativeFrames(const PcmFormat& wave, const NativeLayout& layout, std::size_t capacity);

    // The card takes the wave's samples as they are: no copy is needed.
    bool Identity() const { return identity_; }
    std::size_t Capacity() const { return capacity_; }
    // The frames as the card takes them (planes one after another).
    const std::vector<BYTE>& Bytes() const { return bytes_; }

    // The wave's interleaved samples in, `frames` at most Capacity().
    void Encode(const BYTE* wave, std::size_t frames);
    // The frames last read, out as the wave's samples.
    void Decode(BYTE* wave, std::size_t frames) const;
    void Silence(std::size_t frames);

    // Transfers between these frames and the PCM; ALSA's answer.
    snd_pcm_sframes_t WriteTo(BoundedPcm& pcm, std::size_t frames);
    snd_pcm_sframes_t ReadFrom(BoundedPcm& pcm, std::size_t frames);

private:
    BYTE* SampleAt(std::size_t frame, unsigned channel);
    const BYTE* SampleAt(std::size_t frame, unsigned channel) const;

    PcmFormat wave_;
    NativeLayout layout_;
    unsigned channels_;  // the card's
    std::size_t capacity_;
    unsigned sampleBytes_;
    bool identity_;
    std::vector<BYTE> bytes_;
    std::vector<void*> planes_;
};

// Converts one sample, for the tests of every format: `wave` holds one
// sample of `waveSample` (U8 or S16_LE), `native` one of `nativeSample`.
void EncodeSample(snd_pcm_format_t waveSample, const BYTE* wave, snd_pcm_format_t nativeSample,
                  BYTE* native);
void DecodeSample(snd_pcm_format_t nativeSample, const BYTE* native, snd_pcm_format_t waveSample,
                  BYTE* wave);

}  // namespace tp::wave::alsa
