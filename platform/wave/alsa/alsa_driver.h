// The ALSA driver. Device 0 of each direction is the PCM named by
// TESTPANEL_ALSA_DEVICE ("default" when unset), the hardware PCMs of the
// cards follow. A named PCM is never replaced by another device: when it
// does not open in a direction, that direction has no device and the notice
// says why. A PCM that is no device (the "null" plugin) is never listed; a
// device another program holds is listed as busy.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/sound_devices.h"
#include "wave/alsa/alsa_pcm.h"
#include "wave/wave_driver.h"

namespace tp::wave::alsa {

struct AlsaDevice {
    std::string pcmName;  // what snd_pcm_open is given
    std::u16string name;  // szPname, at most 31 characters
    DWORD formats = 0;
    WORD channels = 0;
    devices::DeviceState state = devices::DeviceState::Ready;
    devices::NativeSpace native;
    std::string mixerName;  // its card's control device ("hw:0"), else the PCM's own name
};

// The devices of one direction as found, and, when the named PCM is not
// among them, why.
struct DeviceList {
    std::vector<AlsaDevice> devices;
    std::string namedMissing;  // "the PCM \"hw:5,0\" does not open (No such file or directory)"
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
    void Refresh(Direction direction) override;
    MMRESULT GetDetails(Direction direction, UINT device, devices::DeviceDetails* details) override;
    MMRESULT ReadMixer(Direction direction, UINT device, devices::Mixer* mixer) override;
    MMRESULT UnmuteMixer(Direction direction, UINT device, devices::Mixer* after) override;
    void RestoreMixers() override;
    std::string NoDeviceNotice() override;

    // The devices of one direction, found at the first question about it.
    std::vector<AlsaDevice> Devices(Direction direction);

private:
    const DeviceList& ListLocked(Direction direction);
    void ReadLocked(Direction direction);
    std::string NoticeLocked();
    // The PCM name of a device, and for an output device its volume word
    // (when `volume` is not null).
    MMRESULT Lookup(Direction direction, UINT device, std::string* pcmName,
                    std::shared_ptr<std::atomic<DWORD>>* volume);
    MMRESULT MixerOf(Direction direction, UINT device, std::string* mixerName);
    // Opens the device's PCM in `format`; the name and volume of the device too.
    MMRESULT OpenPcm(Direction direction, UINT device, const WAVEFORMATEX& format,
                     PcmHandle* pcm, PcmSetup* setup, PcmFormat* pcmFormat,
                     std::shared_ptr<std::atomic<DWORD>>* volume);

    std::string defaultPcm_;
    std::mutex mutex_;
    std::array<std::optional<DeviceList>, 2> devices_;
    // One volume word per output PCM, shared with its open streams; kept by
    // name, so that a device keeps its volume when the list is read again.
    std::map<std::string, std::shared_ptr<std::atomic<DWORD>>> volumes_;
};

// Finds the devices of one direction now (no caching): `defaultPcm` first
// when it opens and is a device (or is held by another program), then, unless
// it was named and is missing, every card's hardware PCMs. A device of
// `before` (the list read last) that does not answer now is kept as it was.
DeviceList FindDevices(const std::string& defaultPcm, bool capture, const DeviceList* before = nullptr);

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

// Why the named PCM does not open in a direction, from ALSA's error and
// whether it opens the other way, with that error: one line for the notice
// and for audiocheck's refusal.
std::string NamedPcmTrouble(const std::string& pcm, bool capture, int alsaError, bool opensTheOtherWay);

// The notice for the two lists of device 0's PCM `pcm` as found (empty when
// both have a device).
std::string NoDeviceNoticeFor(const std::string& pcm, const DeviceList& outputs, const DeviceList& inputs);

// A notice is posted when it differs from the one posted last in the
// process, so that reading the devices again does not repeat it. This lets
// the last one be posted again (tests).
void ResetNoDeviceNotice();

}  // namespace tp::wave::alsa
