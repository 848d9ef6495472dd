// What the checks tell of a device beyond its verdict: its label, the state
// it was found in, the formats its hardware takes, the stream format a check
// runs at, and whether the card's mixer holds its path silent.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "device/sound_devices.h"
#include "device/wave.h"
#include "options.h"

namespace audiocheck {

struct DeviceRef {
    bool input;
    UINT index;
};

std::string DeviceLabel(const DeviceRef& device);  // "output 0"

// "48000 Hz, S16_LE, 2 channels"; "unknown" when it could not be read.
std::string NativeText(const tp::devices::NativeSpace& native);
nlohmann::ordered_json NativeJson(const tp::devices::NativeSpace& native);

// What the device takes: its standard formats, or that it takes none, and
// its native space when the driver knows it.
std::string TakesText(const DeviceRef& device);

// The stream format a check runs at.
struct FormatChoice {
    bool ok = false;
    WAVEFORMATEX format{};
    std::string note;     // with --format auto, when another format than asked was taken
    std::string refusal;  // why there is none: busy, or not taken (and what is)
};

// The format asked for when every device takes it; with `nearest`, else the
// nearest one they all take.
FormatChoice ChooseFormat(const WAVEFORMATEX& asked, bool nearest, const std::vector<DeviceRef>& devices);

// The devices a sound check uses, by the options.
std::vector<DeviceRef> CheckDevices(const Options& options, bool output, bool input);

// Why the card's mixer keeps the devices' sound from passing, or empty.
std::string MixerSilence(const std::vector<DeviceRef>& devices);

}  // namespace audiocheck
