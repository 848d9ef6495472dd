// The ALSA driver: device 0 of each direction is the PCM named by
// TESTPANEL_ALSA_DEVICE ("default" when unset), the hardware PCMs of the
// cards follow. A PCM that is no device (the "null" plugin) is never listed.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "wave/alsa/alsa_pcm.h"
#include "wave/wave_driver.h"

namespace tp::wave::alsa {

struct AlsaDevice {
    std::string pcmName;  // what snd_pcm_open is given
    std::u16string name;  // szPname, at most 31 characters
    DWORD formats = 0;
    WORD channels = 0;
};

class AlsaDriver final : public Driver {
public:
    explicit AlsaDriver(std::string defaultPcm);

    UINT DeviceCount(Direction direction) override;
    MMRESULT GetDeviceInfo(Direction direction, UINT device, DeviceInfo* info) override;
    MMRESULT GetVolume(UINT outputDevice, DWORD* volume) override;
    MMRESULT SetVolume(UINT outputDevice, DWORD volume) override;
    MMRESULT Open(Direction direction, UINT device, const WAVEFORMATEX& format,
                  StreamListener* listener, std::unique_ptr<Stream>* stream) override;
    MMRESULT QueryFormat(Direction direction, UINT device, const WAVEFORMATEX& format) override;

    // The devices of one direction, found at the first question about it.
    std::vector<AlsaDevice> Devices(Direction direction);

private:
    const std::vector<AlsaDevice>& ListLocked(Direction direction);
    // The PCM name of a device, and for an output device its volume word
    // (when `volume` is not null).
    MMRESULT Lookup(Direction direction, UINT device, std::string* pcmName,
                    std::shared_ptr<std::atomic<DWORD>>* volume);
    // Opens the device's PCM in `format`; the name and volume of the device too.
    MMRESULT OpenPcm(Direction direction, UINT device, const WAVEFORMATEX& format,
                     PcmHandle* pcm, PcmSetup* setup, PcmFormat* pcmFormat,
                     std::shared_ptr<std::atomic<DWORD>>* volume);

    std::string defaultPcm_;
    std::mutex mutex_;
    std::array<std::optional<std::vector<AlsaDevice>>, 2> devices_;
    // One volume word per output device, shared with its open streams.
    std::vector<std::shared_ptr<std::atomic<DWORD>>> volumes_;
};

// Finds the devices of one direction now (no caching): `defaultPcm` first
// when it opens and is a device, then every card's hardware PCMs.
std::vector<AlsaDevice> FindDevices(const std::string& defaultPcm, bool capture);

// Describes the PCM `name` when it opens in that direction and is a device.
std::optional<AlsaDevice> DescribePcm(const std::string& name, bool capture);

// What the last stream opened in a direction was granted: its period and
// buffer, and the sample format and access of the card beneath the wave's
// format. `opened` is false before the first.
struct GrantedStream {
    bool opened = false;
    PcmFormat format;
    PcmSetup setup;
};
GrantedStream LastGrantedStream(Direction direction);

// The line printed (once per process) when a direction has no device,
// named by the program that runs, with why the machine shows no card when
// its sound devices tell (none in /dev/snd, or none this user may open).
std::string NoDeviceNotice();
void ResetNoDeviceNotice();

}  // namespace tp::wave::alsa
