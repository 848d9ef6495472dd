// The sound drivers, in the order the start-up walk tries them. The virtual
// card is only chosen by name (TESTPANEL_AUDIO=virtual): a panel that
// invented a sound card would pass a device that has none.
#pragma once

#include "wave/wave_driver.h"

namespace tp::wave {

extern const DriverEntry kAlsaDriverEntry;     // wave/alsa
extern const DriverEntry kVirtualDriverEntry;  // wave/virtual

}  // namespace tp::wave
