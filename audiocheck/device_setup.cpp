#include "device_setup.h"

#include <algorithm>
#include <cstdlib>

#include "device/wave.h"
#include "kernel/clock.h"
#include "wave/alsa/alsa_device_setting.h"
#include "wave/alsa/alsa_driver.h"
#include "wave/driver_choice.h"
#include "wave/virtual/virtual_card.h"

namespace audiocheck {
namespace {

bool Needs(const Options& options, std::initializer_list<const char*> checks) {
    return std::any_of(options.checks.begin(), options.checks.end(), [&](const std::string& c) {
        return std::find(checks.begin(), checks.end(), c) != checks.end();
    });
}

std::optional<DeviceCounts> g_counted;

}  // namespace

std::optional<DeviceCounts> CountedAtSetUp() { return g_counted; }

bool SetUpDevices(const Options& options, std::string* driverName, std::string* error) {
    const char* setting = std::getenv("TESTPANEL_AUDIO");
    *driverName = !options.driver.empty() ? options.driver : (setting != nullptr && *setting) ? setting : "alsa";
    if (!options.device.empty()) setenv("TESTPANEL_ALSA_DEVICE", options.device.c_str(), 1);

    // The same choice as the panel's, but a driver that cannot be had stops
    // the run here instead of leaving a card without devices.
    std::string why;
    tp::wave::ChooseDriver(driverName->c_str(), &why);
    if (!why.empty()) {
        *error = why;
        return false;
    }
    setenv("TESTPANEL_AUDIO", driverName->c_str(), 1);

    // The ALSA driver lists the named PCM only when it opens, and would go on
    // with the cards' own devices: a check of another device than the one
    // asked for would pass the wrong thing.
    if (!options.device.empty() && *driverName == "alsa" && options.input == 0 && options.output == 0) {
        const bool wantsOutput = Needs(options, {"speaker", "microphone", "duplex"});
        const bool wantsInput = Needs(options, {"microphone", "duplex"});
        if (wantsOutput && !tp::wave::alsa::DescribePcm(options.device, false)) {
            *error = "--device " + options.device + ": no such ALSA playback device (it does not open)";
            return false;
        }
        if (wantsInput && !tp::wave::alsa::DescribePcm(options.device, true)) {
            *error = "--device " + options.device + ": no such ALSA capture device (it does not open)";
            return false;
        }
    }

    // ALSA's devices are counted the driver's own way before the driver is
    // asked, so that a machine without any is told in this one line rather
    // than after the driver's notice for the panel.
    UINT outputs = 0, inputs = 0;
    if (*driverName == "alsa") {
        const char* named = std::getenv("TESTPANEL_ALSA_DEVICE");
        const std::string pcm = named != nullptr && *named ? named : "default";
        outputs = static_cast<UINT>(tp::wave::alsa::FindDevices(pcm, false).size());
        inputs = static_cast<UINT>(tp::wave::alsa::FindDevices(pcm, true).size());
    } else {
        outputs = waveOutGetNumDevs();
        inputs = waveInGetNumDevs();
    }
    g_counted = DeviceCounts{outputs, inputs};
    if (outputs == 0 && inputs == 0) {
        *error = "the " + *driverName + " driver has no sound device" +
                 (*driverName == "alsa" ? " (--driver virtual chooses the virtual sound card)" : "");
        return false;
    }
    if (Needs(options, {"speaker", "microphone", "duplex"}) && options.output >= outputs) {
        *error = "no such device: output " + std::to_string(options.output) + " (the " + *driverName +
                 " driver has " + std::to_string(outputs) + " output devices)";
        return false;
    }
    if (Needs(options, {"microphone", "duplex"}) && options.input >= inputs) {
        *error = "no such device: input " + std::to_string(options.input) + " (the " + *driverName +
                 " driver has " + std::to_string(inputs) + " input devices)";
        return false;
    }
    return true;
}

bool CheckSettings(const Options& options, std::string* error) {
    double factor = 1;
    if (!tp::kernel::ReadClockSetting(&factor, error)) return false;
    std::string pcm;
    if (options.device.empty() &&
        !tp::wave::alsa::ReadAlsaDeviceSetting(std::getenv("TESTPANEL_ALSA_DEVICE"), &pcm, error)) {
        return false;
    }
    // The card's own check would end the process with its reason alone.
    return tp::wave::CheckVirtualSetting(std::getenv("TESTPANEL_VIRTUAL"), error);
}

}  // namespace audiocheck
