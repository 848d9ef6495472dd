// A picture of a recording for a person who would rather look than read:
// every recorded channel in a lane of its own and what was played, on one
// time axis lined up at the measured latency, with an amplitude axis in
// dBFS and the clipped samples marked; the correlation over every lag; the
// verdict, the device and the format in the title.
#pragma once

#include <string>

#include "checks.h"

namespace audiocheck {

struct PlotTitle {
    bool passed = false;
    std::string message;  // the check's line
    std::string device;   // "virtual", "alsa default", ...
    std::string format;   // "44100 Hz 16-bit stereo"
};

std::string RecordingPlot(const Recording& recording, const PlotTitle& title);

}  // namespace audiocheck
