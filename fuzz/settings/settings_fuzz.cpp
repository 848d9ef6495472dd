// Any value of a setting: each parser takes it within the setting's range or
// refuses it with one line naming the setting, and a refusal changes nothing.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "kernel/clock.h"
#include "wave/alsa/alsa_device_setting.h"
#include "wave/virtual/virtual_config.h"

namespace {

void Require(bool holds) {
    if (!holds) std::abort();
}

// Searching backwards from position 0 can only match at the very front, so this is a prefix test.
bool OneLineNaming(const std::string& error, const std::string& setting) {
    return error.rfind(setting, 0) == 0 && error.find('\n') == std::string::npos;
}

// The second, untouched config gives the values that a refusal must leave in place.
void CheckVirtual(const std::string& value) {
    const tp::wave::VirtualCardConfig defaults;
    tp::wave::VirtualCardConfig config;
    std::string error;
    if (!tp::wave::ParseVirtualSetting(value, &config, &error)) {
        Require(OneLineNaming(error, "TESTPANEL_VIRTUAL: "));
        Require(config.inputs == defaults.inputs && config.outputs == defaults.outputs &&
                config.name == defaults.name && config.faults.empty() && config.tapPath.empty());
        return;
    }
    Require(config.inputs >= 0 && config.inputs <= 64 && config.outputs >= 0 && config.outputs <= 64);
    Require(config.outputDevices.size() <= 64 && config.inputDevices.size() <= 64);
    Require(!config.name.empty());
    // The frequency is bounded only when the source is a tone; for another kind toneHz goes
    // unchecked.
    if (config.source.kind == tp::wave::VirtualSource::Kind::Tone) {
        Require(config.source.toneHz >= 1 && config.source.toneHz <= 24000);
    }
    std::set<std::string> calls;
    for (const tp::wave::VirtualFault& fault : config.faults) {
        // insert reports false for a call already in the set, so two faults on the same call
        // abort, as does a fault with code 0.
        Require(fault.code != 0 && tp::wave::IsFaultableCall(fault.call) && calls.insert(fault.call).second);
    }
}

void CheckClockSpeed(const std::string& value) {
    double factor = -1;
    std::string error;
    if (!tp::kernel::ParseClockSpeed(value, &factor, &error)) {
        Require(OneLineNaming(error, "TESTPANEL_CLOCK_SPEED "));
        return;
    }
    // A NaN factor fails both comparisons, so it aborts here too.
    Require(factor >= tp::kernel::kMinClockSpeed && factor <= tp::kernel::kMaxClockSpeed);
}

// The C string cuts the value short: bytes "hw", NUL, "x" are read as "hw", and a leading NUL
// gives the reader an empty setting.
void CheckAlsaDevice(const std::string& value) {
    std::string pcm;
    std::string error;
    // An environment value ends at its first NUL.
    if (!tp::wave::alsa::ReadAlsaDeviceSetting(value.c_str(), &pcm, &error)) {
        Require(OneLineNaming(error, "TESTPANEL_ALSA_DEVICE "));
        return;
    }
    Require(!pcm.empty() && pcm.size() <= tp::wave::alsa::kMaxDeviceNameBytes);
}

}  // namespace

// The same bytes go to all three parsers in full, so no byte of the input serves as a selector and
// a saved input can be replayed as a plain setting value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string value(reinterpret_cast<const char*>(data), size);
    CheckVirtual(value);
    CheckClockSpeed(value);
    CheckAlsaDevice(value);
    return 0;
}
