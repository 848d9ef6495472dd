// A card's mixer through ALSA's simple mixer: the controls of one direction,
// which of them the stream's sound passes, and switching on for a run what
// silences it, with every change undone afterwards.
#pragma once

#include <string>

#include "device/sound_devices.h"

namespace tp::wave::alsa {

// Reads the playback (or capture) controls of the mixer `mixerName` ("hw:0",
// "default"). False when it has no mixer that opens.
bool ReadMixerControls(const std::string& mixerName, bool capture, devices::Mixer* mixer);

// Switches on and raises the controls that silence the path, remembering
// what they were; `after` is the mixer as it is then.
bool UnmuteMixerPath(const std::string& mixerName, bool capture, devices::Mixer* after);

// Puts back every control UnmuteMixerPath changed, in the reverse order.
void RestoreMixerControls();

}  // namespace tp::wave::alsa
