// Why a sound device could not be had, said for a person: one line naming
// the device, the likely cause and what to do, the code kept at its end for
// those who read codes. The panel's platform posts these lines as notices
// (standard error, the terminal's bottom line) beside the program's own
// lines; audiocheck puts the same lines in its table and reports.
#pragma once

#include <string>

#include "wave/wave_driver.h"

namespace tp::wave {

// The cause of a failed waveOutOpen or waveInOpen of `device`, named as it
// is listed (`name`): a device another program holds, one that does not
// exist. Empty when the code tells no more than itself (a format refused).
std::string OpenTrouble(Direction direction, UINT device, const std::string& name, MMRESULT result);

// "busy: another program holds it (...)": a device another program holds,
// and how to find that program.
std::string BusyTrouble();

// A named ALSA PCM that does not open: the same line for every use of it.
std::string NoSuchPcmTrouble(const std::string& pcm);

// Why a machine shows no sound card, from the state of `folder` (the
// kernel's sound devices, /dev/snd): none there, or none this user may
// open. Empty when the folder's devices can be opened.
std::string SoundDevicesTrouble(const std::string& folder = "/dev/snd");

// Whether the wave API posts the open troubles as notices (the panel's
// platform does; audiocheck reports them itself).
void PostOpenTroubles(bool post);
// The wave API's notice of a failed open, named by the program that runs.
void PostOpenTrouble(Direction direction, UINT device, const std::string& name, MMRESULT result);

}  // namespace tp::wave
