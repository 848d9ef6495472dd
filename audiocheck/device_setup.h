// The sound driver and devices that a run uses, chosen from the command line
// as the panel chooses them from its settings.
#pragma once

#include <optional>
#include <string>

#include "options.h"

namespace audiocheck {

// Puts the driver of --driver/--device (else of TESTPANEL_AUDIO and
// TESTPANEL_ALSA_DEVICE) in place and checks that the devices the checks
// need are there. False with a one-line reason: the run cannot start.
bool SetUpDevices(const Options& options, std::string* driverName, std::string* error);

// The devices of each direction that SetUpDevices counted, so that a count
// that changed since (a sound server that went away) is told.
struct DeviceCounts {
    unsigned outputs = 0;
    unsigned inputs = 0;
};
std::optional<DeviceCounts> CountedAtSetUp();  // none before SetUpDevices

// The platform's settings the run reads: false with the one-line reason
// naming the setting when one cannot be used (the platform clock keeps speed
// 1 on a bad TESTPANEL_CLOCK_SPEED, the virtual card would not be made).
bool CheckSettings(const Options& options, std::string* error);

// The run's end as the platform sees it: the fault countdown's tally, when
// that test setting is on.
void ReportRunEnd();

}  // namespace audiocheck
