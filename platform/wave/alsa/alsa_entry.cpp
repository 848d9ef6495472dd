// The ALSA driver's entry in the driver table.
#include <cstdlib>
#include <new>

#include "wave/alsa/alsa_device_setting.h"
#include "wave/alsa/alsa_driver.h"
#include "wave/driver_table.h"

namespace tp::wave {
namespace {

InitResult Init(std::unique_ptr<Driver>* driver, std::string* error) {
    std::string pcm;
    // The program's start refused a bad name already; a test may not have.
    if (!alsa::ReadAlsaDeviceSetting(std::getenv("TESTPANEL_ALSA_DEVICE"), &pcm, error)) return InitResult::Failed;
    // Devices are looked for at the first question, so that a machine with
    // none still has this driver and the panel says so itself.
    auto made = std::unique_ptr<alsa::AlsaDriver>(new (std::nothrow) alsa::AlsaDriver(std::move(pcm)));
    if (!made) {
        *error = "out of memory for the ALSA driver";
        return InitResult::Failed;
    }
    *driver = std::move(made);
    return InitResult::Available;
}

}  // namespace

const DriverEntry kAlsaDriverEntry = {"alsa", "real sound cards through ALSA", false, Init};

}  // namespace tp::wave
