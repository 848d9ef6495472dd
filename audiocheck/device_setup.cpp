#include "device_setup.h"

#include <algorithm>
#include <cstdlib>

#include "device/sound_devices.h"
#include "device/wave.h"
#include "kernel/clock.h"
#include "wave/driver_choice.h"

namespace audiocheck {
namespace {

bool Needs(const Options& options, std::initializer_list<const char*> checks) {
    return std::any_of(options.checks.begin(), options.checks.end(), [&](const std::string& c) {
        return std::find(checks.begin(), checks.end(), c) != checks.end();
    });
}

}  // namespace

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
    const bool wantsOutput = Needs(options, {"speaker", "microphone", "duplex"});
    const bool wantsInput = Needs(options, {"microphone", "duplex"});
    // The driver's notice says what is missing and why (a named PCM that
    // does not open is never replaced by another device).
    std::string notice = tp::devices::NoDeviceNotice();
    const std::string prefix = terms.program + ": ";
    if (notice.rfind(prefix, 0) == 0) notice.erase(0, prefix.size());
    if (!notice.empty() && notice.back() == '\n') notice.pop_back();
    if ((outputs == 0 && inputs == 0) || (wantsOutput && outputs == 0) || (wantsInput && inputs == 0)) {
        if (!notice.empty()) {
            *error = notice;
            return false;
        }
    }
    if (outputs == 0 && inputs == 0) {
        *error = "the " + *driverName + " driver has no sound device";
        return false;
    }
    if (wantsOutput && options.output >= outputs) {
        *error = "no such device: output " + std::to_string(options.output) + " (the " + *driverName +
                 " driver has " + std::to_string(outputs) + " output devices)";
        return false;
    }
    if (wantsInput && options.input >= inputs) {
        *error = "no such device: input " + std::to_string(options.input) + " (the " + *driverName +
                 " driver has " + std::to_string(inputs) + " input devices)";
        return false;
    }
    return true;
}

bool CheckClockSetting(std::string* error) {
    double factor = 1;
    return tp::kernel::ReadClockSetting(&factor, error);
}

}  // namespace audiocheck
