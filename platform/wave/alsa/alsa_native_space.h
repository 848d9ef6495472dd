// The hardware's own space of a PCM: the sample formats, rates and channel
// counts its hardware parameters allow. The one place that reads their
// ranges; what the driver converts to and from is decided elsewhere.
#pragma once

#include <alsa/asoundlib.h>

#include "device/sound_devices.h"

namespace tp::wave::alsa {

// Reads the space of an open PCM; `known` stays false when it cannot.
devices::NativeSpace ReadNativeSpace(snd_pcm_t* pcm);

}  // namespace tp::wave::alsa
