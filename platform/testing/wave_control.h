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

// Installs a fresh virtual card as the sound driver. Every stream of the
// previous driver must have been closed.
void UseVirtualCard(const VirtualCardConfig& config = {});

// Faults of the current virtual card; they hold until cleared.
void FailCall(const std::string& call, MMRESULT code);
void ClearFaults();
void SetNeverDone(bool input, bool output);

// One stream that output device 0 played, in the stream's own format, after
// the volume was applied. Blocks handed back by a reset count only up to the
// point where they stopped.
struct PlayedStream {
    WAVEFORMATEX format{};
    std::vector<BYTE> bytes;
};
// Every stream of output device 0 since UseVirtualCard, oldest first; the
// current one too if it is still open.
std::vector<PlayedStream> PlayedOnOutput0();
void ClearPlayed();

// Output device 0's device-wide volume word, as the card holds it.
DWORD VirtualVolume();
void SetVirtualVolume(DWORD volume);

// Parses a TESTPANEL_VIRTUAL value. On a malformed pair gives false and the
// one-line reason in *error (it names the pair).
bool ParseVirtualSetting(const std::string& text, VirtualCardConfig* config, std::string* error);

}  // namespace tp::testing
