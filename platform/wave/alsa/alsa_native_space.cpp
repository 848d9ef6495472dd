/*
 * Starts from every hardware configuration ALSA allows for an open PCM and reads from it the
 * formats, then the rate and channel limits, then the common rates within them. Nothing is
 * committed to the PCM. A failure returns early, perhaps with some fields already filled, so
 * `known` must be checked first.
 */
#include "wave/alsa/alsa_native_space.h"

#include "wave/alsa/alsa_pcm.h"

namespace tp::wave::alsa {
namespace {
// The rates cards are made for; a device that takes a range takes most.
constexpr unsigned kCommonRates[] = {8000,  11025, 16000, 22050, 32000,  44100,
                                     48000, 64000, 88200, 96000, 176400, 192000};
}  // namespace

devices::NativeSpace ReadNativeSpace(snd_pcm_t* pcm) {
    devices::NativeSpace space;
    snd_pcm_hw_params_t* raw = nullptr;
    if (snd_pcm_hw_params_malloc(&raw) < 0) return space;
    const HwParams params(raw);
    if (snd_pcm_hw_params_any(pcm, params.get()) < 0) return space;

    snd_pcm_format_mask_t* mask = nullptr;
    if (snd_pcm_format_mask_malloc(&mask) < 0) return space;
    snd_pcm_hw_params_get_format_mask(params.get(), mask);
    for (int f = 0; f <= SND_PCM_FORMAT_LAST; ++f) {
        const auto format = static_cast<snd_pcm_format_t>(f);
        if (snd_pcm_format_mask_test(mask, format)) {
            const char* name = snd_pcm_format_name(format);
            if (name != nullptr) space.sampleFormats.emplace_back(name);
        }
    }
    // The mask has no owning handle, so no return may come between its allocation and here.
    snd_pcm_format_mask_free(mask);

    int dir = 0;
    if (snd_pcm_hw_params_get_rate_min(params.get(), &space.minRate, &dir) < 0 ||
        snd_pcm_hw_params_get_rate_max(params.get(), &space.maxRate, &dir) < 0 ||
        snd_pcm_hw_params_get_channels_min(params.get(), &space.minChannels) < 0 ||
        snd_pcm_hw_params_get_channels_max(params.get(), &space.maxChannels) < 0) {
        return space;
    }
    for (unsigned rate : kCommonRates) {
        // A range can have gaps: between limits of 44100 and 96000, 64000 is listed only if the
        // exact-rate test passes. Testing leaves `params` unnarrowed for the next rate.
        if (rate >= space.minRate && rate <= space.maxRate &&
            snd_pcm_hw_params_test_rate(pcm, params.get(), rate, 0) == 0) {
            space.rates.push_back(rate);
        }
    }
    space.known = true;
    return space;
}

}  // namespace tp::wave::alsa
