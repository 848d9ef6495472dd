// The shape and the faults of a virtual sound card.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device/wave.h"
#include "wave/virtual/sound_faults.h"

namespace tp::wave {

// What input devices hear besides the loopback of output device 0.
struct VirtualSource {
    enum class Kind { Silence, Tone, File };
    Kind kind = Kind::Silence;
    unsigned toneHz = 1000;  // Tone: a sine at three quarters of full scale
    std::string filePath;    // File: a PCM WAVE file, played in a loop
};

// One injected failure: every call of that API name answers `code`.
struct VirtualFault {
    std::string call;  // e.g. "waveInOpen", "waveOutPrepareHeader", "waveOutGetVolume"
    MMRESULT code = MMSYSERR_ERROR;
};

// What one device reports in its capability record.
struct VirtualDevice {
    std::u16string name;            // empty: the card's name
    std::optional<DWORD> formats;   // unset: the card's formats
};

struct VirtualCardConfig {
    int inputs = 1;
    int outputs = 1;
    std::u16string name = u"Virtual Sound Card";
    DWORD formats = 0xFFF;       // dwFormats reported by every device
    // Devices that report otherwise: entry i stands for device i of that
    // direction; devices beyond the list report `name` and `formats`.
    std::vector<VirtualDevice> outputDevices;
    std::vector<VirtualDevice> inputDevices;
    DWORD volume = 0xFFFFFFFF;   // output device 0's volume word at start
    VirtualSource source;
    std::string tapPath;         // when set: a WAVE file of what output device 0 played
    std::vector<VirtualFault> faults;
    bool neverDoneIn = false;    // input blocks are never reported filled (only Reset returns them)
    bool neverDoneOut = false;   // output blocks are never reported played
    bool shared = false;         // allow several opens per device and direction
    VirtualSoundFaults sound;    // delay, gain, noise, clipping, dropout of what inputs hear
};

// One stream that output device 0 played, in the stream's own format, after
// the volume was applied. Blocks handed back by a reset count only up to the
// point where they stopped.
struct PlayedStream {
    WAVEFORMATEX format{};
    std::vector<BYTE> bytes;
};

// Parses a TESTPANEL_VIRTUAL value over the defaults in *config. On a
// malformed pair gives false and a one-line reason naming the pair.
bool ParseVirtualSetting(const std::string& text, VirtualCardConfig* config, std::string* error);

// The API names that faults may be injected on.
bool IsFaultableCall(const std::string& call);

}  // namespace tp::wave
