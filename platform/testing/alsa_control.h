// Controls of the ALSA driver for tests only.
#pragma once

#include <string>
#include <vector>

namespace tp::testing {

// The next ALSA playback thread to feed its PCM then sleeps `ms`, as on a
// starved host, so that the card underruns.
void StallNextAlsaPlaybackRound(unsigned ms);

// Lets the "no ALSA sound device" line on standard error be printed again.
void ResetAlsaNoDeviceNotice();

// The text of that line, with its line end.
std::string AlsaNoDeviceNotice();

}  // namespace tp::testing
