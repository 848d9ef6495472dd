// What the platform knows of a sound device beyond its capabilities record,
// for the programs that report on the hardware itself: the state the device
// was found in, the formats its hardware takes, the card's mixer, and the
// notice of a machine without a device. None of this is part of the wave
// interface; a driver that cannot tell (the virtual card) answers
// MMSYSERR_NOTSUPPORTED.
#pragma once

#include <string>
#include <vector>

#include "device/types.h"

namespace tp::devices {

enum class DeviceState {
    Ready,  // it opened when the devices were last read
    Busy,   // it exists, but another program holds it: its opens answer MMSYSERR_ALLOCATED
};

// The hardware's own space, as the driver's hardware parameters give it
// (through a converting PCM, what the converter takes).
struct NativeSpace {
    bool known = false;                      // false: it could not be opened to read it
    std::vector<std::string> sampleFormats;  // ALSA's names, "S16_LE", "S32_LE"
    unsigned minRate = 0, maxRate = 0;
    std::vector<unsigned> rates;             // the common rates from 8000 to 192000 Hz it takes
    unsigned minChannels = 0, maxChannels = 0;
};

struct DeviceDetails {
    std::string pcmName;  // what the driver opens: "hw:0,0", "default"
    DeviceState state = DeviceState::Ready;
    NativeSpace native;
};

// Details of wave device `device` of one direction, as the devices were last
// read (each count of the devices reads them again).
MMRESULT GetDeviceDetails(bool input, UINT device, DeviceDetails* details);

// One control of a card's mixer in one direction (playback or capture).
struct MixerControl {
    std::string name;        // "Master", "PCM", "Capture"
    bool hasVolume = false;
    int percent = 0;         // its loudest channel, 0 to 100 of its range
    bool atMinimum = false;  // every channel at the bottom of its range
    bool hasSwitch = false;
    bool on = true;          // a channel is switched on
    bool onPath = false;     // the stream's sound passes it
    // A control on the path that lets nothing through.
    bool Silences() const { return onPath && ((hasSwitch && !on) || (hasVolume && atMinimum)); }
};

struct Mixer {
    std::string device;                  // the mixer's own name: "hw:0", "default"
    std::vector<MixerControl> controls;  // of the direction asked for, in the mixer's order
};

// The mixer of the card behind wave device `device`, its controls of that
// direction. MMSYSERR_NOTSUPPORTED: the device has no mixer to be read.
MMRESULT ReadMixer(bool input, UINT device, Mixer* mixer);

// "Master off, PCM at 0 %": the controls that silence the path; empty when
// none does.
std::string SilencingControls(const Mixer& mixer);

// The same, read now, for the program's debug trail; empty when the path
// is not silenced or there is no mixer.
std::u16string SilencedPathText(bool input, UINT device);

// Switches on and raises (to 0 dB, or to the top of a control without
// decibels) the controls that silence the device's path, and gives the
// mixer as it is then. What was changed is remembered for RestoreMixers.
MMRESULT UnmuteMixer(bool input, UINT device, Mixer* after);

// Sets every control UnmuteMixer changed back as it was. A second call has
// nothing left to do.
void RestoreMixers();

// The program whose notices the platform posts, and the words for its
// settings: the panel's by default.
struct ProgramTerms {
    std::string program = "testpanel";
    std::string deviceSetting = "TESTPANEL_ALSA_DEVICE";
    std::string virtualChoice = "TESTPANEL_AUDIO=virtual";
    bool postNotices = true;  // false: the program tells a missing device itself
};
void SetProgramTerms(const ProgramTerms& terms);

// The no-device notice for the devices as they are now: the program's name,
// what is missing (no output, no input) and why, with a line feed; empty
// when both directions have a device.
std::string NoDeviceNotice();

}  // namespace tp::devices
