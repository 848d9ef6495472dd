// Whose notices the platform posts: the program's name and the words for its
// settings, set once by a program that is not the panel.
#pragma once

#include "device/sound_devices.h"

namespace tp::wave {

devices::ProgramTerms CurrentProgramTerms();

}  // namespace tp::wave
