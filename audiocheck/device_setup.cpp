#include "device_setup.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "device/wave.h"
#include "kernel/clock.h"
#include "kernel/fault_countdown.h"
#include "wave/alsa/alsa_device_setting.h"
#include "wave/alsa/alsa_driver.h"
#include "wave/alsa/alsa_pcm.h"
#include "wave/wave_troubles.h"
#include "wave/driver_choice.h"
#include "wave/virtual/virtual_card.h"

namespace audiocheck {
namespace {

// Why a named PCM did not open, from ALSA's error.
std::string PcmTrouble(const std::string& pcm, int alsaError) {
    switch (-alsaError) {
    case EBUSY: return tp::wave::OpenTrouble(tp::wave::Direction::Output, 0, pcm, MMSYSERR_ALLOCATED);
    case EACCES:
    case EPERM: {
        const std::string cause = tp::wave::SoundDevicesTrouble();
        return cause.empty() ? "permission denied" : cause;
    }
    default: return tp::wave::NoSuchPcmTrouble(pcm);
    }
}

// The checks that play on the output, and those that record from the input.
const std::initializer_list<const char*> kPlayingChecks = {"speaker", "microphone", "duplex", "channels", "response"};
const std::initializer_list<const char*> kRecordingChecks = {"microphone", "duplex", "channels", "response"};

bool Needs(const Options& options, std::initializer_list<const char*> checks) {
    return std::any_of(options.checks.begin(), options.checks.end(), [&](const std::string& c) {
        return std::find(checks.begin(), checks.end(), c) != checks.end();
    });
}

std::optional<DeviceCounts> g_counted;

}  // namespace

std::optional<DeviceCounts> CountedAtSetUp() { return g_counted; }

bool SetUpDevices(const Options& options, std::string* driverName, std::string* error) {
    // A failed open is told in the check's line, not as a notice beside it.
    tp::wave::PostOpenTroubles(false);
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
    // A name that opens in neither direction is told in one line, the same
    // whatever checks were asked for.
    if (!options.device.empty() && *driverName == "alsa" && options.input == 0 && options.output == 0) {
        const bool wantsOutput = Needs(options, kPlayingChecks);
        const bool wantsInput = Needs(options, kRecordingChecks);
        int outputError = 0, inputError = 0;
        const bool outputOpens = tp::wave::alsa::OpenForProbe(options.device, false, &outputError) != nullptr;
        const bool inputOpens = tp::wave::alsa::OpenForProbe(options.device, true, &inputError) != nullptr;
        if (!outputOpens && !inputOpens) {
            *error = "--device " + options.device + ": " + PcmTrouble(options.device, outputError);
            return false;
        }
        if (wantsOutput && !outputOpens) {
            *error = "--device " + options.device + ": it does not play (" + PcmTrouble(options.device, outputError) + ")";
            return false;
        }
        if (wantsInput && !inputOpens) {
            *error = "--device " + options.device + ": it does not record (" + PcmTrouble(options.device, inputError) + ")";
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
    // Why ALSA shows no card, when the kernel's devices tell.
    const std::string cause = *driverName == "alsa" ? tp::wave::SoundDevicesTrouble() : "";
    if (outputs == 0 && inputs == 0) {
        *error = "the " + *driverName + " driver has no sound device" + (cause.empty() ? "" : ": " + cause);
        return false;
    }
    auto missing = [&](const std::string& direction, UINT index, UINT count) {
        std::string line = "there is no " + direction + " device " + std::to_string(index) + ": the " + *driverName +
                           " driver has ";
        if (count == 0) return line + "no " + direction + " device" + (cause.empty() ? "" : "; " + cause);
        if (count == 1) return line + "only " + direction + " device 0";
        return line + direction + " devices 0 to " + std::to_string(count - 1);
    };
    if (Needs(options, kPlayingChecks) && options.output >= outputs) {
        *error = missing("output", options.output, outputs);
        return false;
    }
    if (Needs(options, kRecordingChecks) && options.input >= inputs) {
        *error = missing("input", options.input, inputs);
        return false;
    }
    return true;
}

bool CheckSettings(const Options& options, std::string* error) {
    double factor = 1;
    if (!tp::kernel::ReadClockSetting(&factor, error)) return false;
    if (!tp::kernel::ReadFaultSetting(error)) return false;
    std::string pcm;
    if (options.device.empty() &&
        !tp::wave::alsa::ReadAlsaDeviceSetting(std::getenv("TESTPANEL_ALSA_DEVICE"), &pcm, error)) {
        return false;
    }
    // The card's own check would end the process with its reason alone.
    return tp::wave::CheckVirtualSetting(std::getenv("TESTPANEL_VIRTUAL"), error);
}

void ReportRunEnd() { tp::kernel::ReportFaultCountdown(); }

}  // namespace audiocheck
