/*
 * Picks the sound driver for the process and holds the one in use. The first SharedDriver call
 * reads TESTPANEL_AUDIO, has ChooseDriver walk or search the driver table, and stores the outcome
 * in g_driver, which InstallDriver can replace at any time. A driver without devices stands in
 * when none comes up, so callers get error codes instead of null, except from DriverInUse.
 */
#include "wave/driver_choice.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "wave/driver_table.h"

namespace tp::wave {
namespace {

const DriverEntry* const kDrivers[] = {&kAlsaDriverEntry, &kVirtualDriverEntry};

// What the program sees when no driver could be had: no devices at all.
class NoDevices final : public Driver {
public:
    UINT DeviceCount(Direction) override { return 0; }
    MMRESULT GetDeviceInfo(Direction, UINT, DeviceInfo*) override { return MMSYSERR_BADDEVICEID; }
    MMRESULT GetVolume(UINT, DWORD*) override { return MMSYSERR_BADDEVICEID; }
    MMRESULT SetVolume(UINT, DWORD) override { return MMSYSERR_BADDEVICEID; }
    MMRESULT Open(Direction, UINT, const WAVEFORMATEX&, StreamListener*,
                  std::unique_ptr<Stream>*) override {
        return MMSYSERR_BADDEVICEID;
    }
    MMRESULT QueryFormat(Direction, UINT, const WAVEFORMATEX&) override {
        return MMSYSERR_BADDEVICEID;
    }
};

// Guards g_driver. SharedDriver holds it while a driver's init runs, so an init must not come back
// to SharedDriver, DriverInUse or InstallDriver: the mutex is not recursive.
std::mutex g_mutex;
std::shared_ptr<Driver> g_driver;

}  // namespace

const DriverEntry* DriverNamed(std::string_view name) {
    for (const DriverEntry* entry : kDrivers) {
        if (name == entry->name) return entry;
    }
    return nullptr;
}

std::string DriverNames(std::string_view separator) {
    std::string names;
    for (const DriverEntry* entry : kDrivers) {
        if (!names.empty()) names += separator;
        names += entry->name;
    }
    return names;
}

std::shared_ptr<Driver> ChooseDriver(const char* setting, std::string* error) {
    error->clear();
    if (setting == nullptr || *setting == '\0') {
        std::string unavailable;
        for (const DriverEntry* entry : kDrivers) {
            if (entry->byNameOnly) continue;
            std::unique_ptr<Driver> driver;
            std::string why;
            InitResult result = entry->init(&driver, &why);
            if (result == InitResult::Available && driver) return driver;
            // An unavailable driver lets the walk go on to the next entry, but a failed one ends
            // it, so a later entry cannot hide the failure.
            if (result == InitResult::Failed) {
                *error = std::string("TESTPANEL_AUDIO: the ") + entry->name +
                         " driver failed: " + why;
                return std::make_shared<NoDevices>();
            }
            unavailable += std::string(unavailable.empty() ? "" : "; ") + entry->name + ": " + why;
        }
        *error = "TESTPANEL_AUDIO: no sound driver is available (" + unavailable +
                 "); TESTPANEL_AUDIO=virtual chooses the virtual sound card";
        return std::make_shared<NoDevices>();
    }
    // A named entry is taken even when it is byNameOnly, and nothing else is tried if it does not
    // come up.
    const DriverEntry* entry = DriverNamed(setting);
    if (entry == nullptr) {
        *error = std::string("TESTPANEL_AUDIO=") + setting + ": unknown driver (known: " + DriverNames(", ") + ")";
        return std::make_shared<NoDevices>();
    }
    std::unique_ptr<Driver> driver;
    std::string why;
    InitResult result = entry->init(&driver, &why);
    if (result == InitResult::Available && driver) return driver;
    *error = std::string("TESTPANEL_AUDIO=") + setting + ": the driver " +
             (result == InitResult::Failed ? "failed: " : "is not available: ") + why;
    return std::make_shared<NoDevices>();
}

std::shared_ptr<Driver> SharedDriver() {
    std::lock_guard lock(g_mutex);
    // A NoDevices fallback is stored too, so a failed choice is reported once and not tried again
    // on later calls.
    if (!g_driver) {
        std::string error;
        g_driver = ChooseDriver(std::getenv("TESTPANEL_AUDIO"), &error);
        if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
    }
    return g_driver;
}

std::shared_ptr<Driver> DriverInUse() {
    std::lock_guard lock(g_mutex);
    return g_driver;
}

void InstallDriver(std::unique_ptr<Driver> driver) {
    std::shared_ptr<Driver> installed = std::move(driver);
    if (!installed) installed = std::make_shared<NoDevices>();
    // Declared outside the locked block so that, if this is the last reference to the old driver,
    // its destructor runs after the mutex is free.
    std::shared_ptr<Driver> old;
    {
        std::lock_guard lock(g_mutex);
        old = std::move(g_driver);
        g_driver = std::move(installed);
    }
}

Driver& CurrentDriver() { return *SharedDriver(); }

}  // namespace tp::wave
