// The card's mixer in a run: the mixer check, and --unmute, which sets the
// controls that hold the devices silent for the run and puts them back
// afterwards, also when the run is ended by a signal.
#pragma once

#include <string>
#include <vector>

#include "device_facts.h"

namespace audiocheck {

class MixerSession {
public:
    // Blocks SIGINT, SIGTERM and SIGHUP in this thread and every thread made
    // after it, and watches them on a thread of its own: on one, the mixer
    // is put back and the process ends by that signal. Made before any
    // other thread, so that no thread takes the signals unwatched.
    MixerSession();
    // Puts the mixer back.
    ~MixerSession();
    MixerSession(const MixerSession&) = delete;
    MixerSession& operator=(const MixerSession&) = delete;

    // Sets the controls that hold the devices silent; one line per control
    // changed ("output 0: Master was off, at 0 %, now on, 100 %").
    std::vector<std::string> Unmute(const std::vector<DeviceRef>& devices);
};

}  // namespace audiocheck
