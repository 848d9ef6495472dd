#include "device_setup.h"

#include <algorithm>
#include <cstdlib>

#include "device/sound_devices.h"
#include "device/wave.h"
#include "kernel/clock.h"
#include "kernel/fault_countdown.h"
#include "wave/alsa/alsa_device_setting.h"
#include "wave/driver_choice.h"
#include "wave/virtual/virtual_card.h"
#include "wave/wave_troubles.h"

namespace audiocheck {
namespace {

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
    // A missing device is told here, in this program's words, when a check
    // needs it; the driver posts no notice of its own.
    tp::devices::ProgramTerms terms;
    terms.program = "audiocheck";
    terms.deviceSetting = "--device";
    terms.virtualChoice = "--driver virtual";
    terms.postNotices = false;
    tp::devices::SetProgramTerms(terms);

    const UINT outputs = waveOutGetNumDevs();
    const UINT inputs = waveInGetNumDevs();
    const bool wantsOutput = Needs(options, kPlayingChecks);
    const bool wantsInput = Needs(options, kRecordingChecks);
    // A named PCM that does not open is never replaced by another device:
    // the driver's notice names it and says why, the same whatever checks
    // were asked for when it opens in neither direction.
    std::string notice = tp::devices::NoDeviceNotice();
    const std::string prefix = terms.program + ": ";
    if (notice.rfind(prefix, 0) == 0) notice.erase(0, prefix.size());
    if (!notice.empty() && notice.back() == '\n') notice.pop_back();
    const bool namedMissing = notice.rfind(terms.deviceSetting + " ", 0) == 0;
    if (namedMissing && ((outputs == 0 && inputs == 0) || (wantsOutput && outputs == 0) || (wantsInput && inputs == 0))) {
        *error = notice;
        return false;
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
    if (wantsOutput && options.output >= outputs) {
        *error = missing("output", options.output, outputs);
        return false;
    }
    if (wantsInput && options.input >= inputs) {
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
