// The card's mixer in a run: the mixer check, and --unmute, which sets the
// controls that hold the devices silent for the run and puts them back
// afterwards, also when the run is ended by a stop signal.
#pragma once

#include <string>
#include <vector>

#include "device_facts.h"

namespace audiocheck {

// The mixer as --unmute changes it for a run. A run ended by a stop signal
// puts it back on the signal's watcher (main.cpp).
class MixerSession {
public:
    MixerSession() = default;
    // Puts the mixer back.
    ~MixerSession();
    MixerSession(const MixerSession&) = delete;
    MixerSession& operator=(const MixerSession&) = delete;

    // Sets the controls that hold the devices silent; one line per control
    // changed ("output 0: Master was off, at 0 %, now on, 100 %").
    std::vector<std::string> Unmute(const std::vector<DeviceRef>& devices);
};

}  // namespace audiocheck
