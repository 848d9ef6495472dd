// Controls of the virtual sound card for tests only: its shape, its faults,
// and what output device 0 played.
#pragma once

#include <string>
#include <vector>

#include "device/wave.h"
#include "wave/virtual/virtual_config.h"

namespace tp::testing {

using VirtualSource = tp::wave::VirtualSource;
using VirtualFault = tp::wave::VirtualFault;
using VirtualCardConfig = tp::wave::VirtualCardConfig;

// Installs a fresh virtual card as the sound driver. Streams still open on
// the previous driver keep it alive until they are closed. Gives false (and
// installs nothing) when the source file cannot be read.
bool UseVirtualCard(const VirtualCardConfig& config = {}, std::string* error = nullptr);

// Faults of the current virtual card; they hold until cleared. FailCall gives
// false for a name that is not one of the API's faultable calls.
bool FailCall(const std::string& call, MMRESULT code);
void ClearFaults();
void SetNeverDone(bool input, bool output);

using PlayedStream = tp::wave::PlayedStream;
// Every stream of output device 0 since UseVirtualCard, oldest first; the
// current one too if it is still open.
std::vector<PlayedStream> PlayedOnOutput0();
void ClearPlayed();

// Output device 0's device-wide volume word, as the card holds it.
DWORD VirtualVolume();
void SetVirtualVolume(DWORD volume);

// Parses a TESTPANEL_VIRTUAL value (see the README).
using tp::wave::ParseVirtualSetting;

}  // namespace tp::testing
