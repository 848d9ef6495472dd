// The sound driver and devices that a run uses, chosen from the command line
// as the panel chooses them from its settings.
#pragma once

#include <string>

#include "options.h"

namespace audiocheck {

// Puts the driver of --driver/--device (else of TESTPANEL_AUDIO and
// TESTPANEL_ALSA_DEVICE) in place and checks that the devices the checks
// need are there. False with a one-line reason: the run cannot start.
bool SetUpDevices(const Options& options, std::string* driverName, std::string* error);

// The platform clock takes TESTPANEL_CLOCK_SPEED when the process starts and
// keeps speed 1 when it cannot use it: false with the one-line reason then.
bool CheckClockSetting(std::string* error);

}  // namespace audiocheck
