// How the wave API comes by its driver.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "wave/wave_driver.h"

namespace tp::wave {

// The driver for a TESTPANEL_AUDIO value. Null or empty: the first available
// entry that is not chosen by name only. When no driver can be had, gives a
// driver without devices and a one-line reason naming the setting.
std::shared_ptr<Driver> ChooseDriver(const char* setting, std::string* error);

// The driver in use, shared so that open streams keep theirs alive. Chosen
// from TESTPANEL_AUDIO at first use (a failure is told on standard error).
std::shared_ptr<Driver> SharedDriver();
// The driver in use if one was chosen or installed yet, else null: for work
// that only undoes what a driver did, such as a stop signal's clean-up, and
// must not read the settings while the program may still be writing them.
std::shared_ptr<Driver> DriverInUse();

// The entry of the driver table whose name is `name`; null when there is none.
const DriverEntry* DriverNamed(std::string_view name);
// The drivers' names in the table's order, joined by `separator`.
std::string DriverNames(std::string_view separator);

}  // namespace tp::wave
