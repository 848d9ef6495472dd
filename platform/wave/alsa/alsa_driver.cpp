#include "wave/alsa/alsa_driver.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

#include "kernel/notices.h"
#include "wave/wave_troubles.h"
#include "wave/alsa/alsa_pcm.h"
#include "wave/alsa/alsa_stream.h"

namespace tp::wave::alsa {

std::string NoDeviceNotice() {
    const std::string cause = SoundDevicesTrouble();
    return std::string(program_invocation_short_name) + ": no ALSA sound device found" +
           (cause.empty() ? "" : ": " + cause) +
           " (TESTPANEL_ALSA_DEVICE names the PCM); TESTPANEL_AUDIO=virtual selects the virtual sound card\n";
}

namespace {
constexpr std::size_t kNameLimit = MAXPNAMELEN - 1;
// How long an open waits for a sleeping sound server to take a new stream's
// first data (idle servers were seen to take up to 1.8 s).
constexpr unsigned kServerWakeLimitMs = 3000;

std::atomic<bool> g_noticePrinted{false};

std::mutex g_grantedMutex;
std::array<GrantedStream, 2> g_granted;

std::atomic<bool> g_namedNoticePrinted{false};

void PrintNoDeviceNoticeOnce() {
    if (!g_noticePrinted.exchange(true)) tp::kernel::PostNotice(NoDeviceNotice());
}

// A PCM named in TESTPANEL_ALSA_DEVICE that is not there is told by its name.
void PrintNamedPcmNoticeOnce(const std::string& pcm) {
    if (!g_namedNoticePrinted.exchange(true)) {
        tp::kernel::PostNotice(std::string(program_invocation_short_name) + ": TESTPANEL_ALSA_DEVICE=" + pcm + ": " +
                               NoSuchPcmTrouble(pcm) + "\n");
    }
}

std::size_t IndexOf(Direction d) { return d == Direction::Output ? 0 : 1; }
bool IsCapture(Direction d) { return d == Direction::Input; }

std::string CardName(int card) {
    char* name = nullptr;
    if (snd_card_get_name(card, &name) < 0 || !name) return {};
    std::string out = name;
    free(name);
    return out;
}

// The first line of the configuration's description of a PCM, without the
// wording common to every server's entry ("Playback/recording through the
// PulseAudio sound server" becomes "PulseAudio sound server").
std::string HintOf(const std::string& pcmName) {
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return {};
    std::string text;
    for (void** h = hints; *h && text.empty(); ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        if (name && pcmName == name) {
            if (char* desc = snd_device_name_get_hint(*h, "DESC")) {
                text = desc;
                free(desc);
            }
        }
        free(name);
    }
    snd_device_name_free_hint(hints);
    text = text.substr(0, text.find('\n'));
    const std::string common = "Playback/recording through the ";
    if (text.rfind(common, 0) == 0) text.erase(0, common.size());
    return text;
}

// "card: device" for a PCM on a card; for a plugin (a sound server) its own
// name or the configuration's description; the PCM's name when nothing says more.
std::string DescriptionOf(snd_pcm_t* pcm, const std::string& pcmName) {
    snd_pcm_info_t* info = nullptr;
    std::string text;
    if (snd_pcm_info_malloc(&info) >= 0) {
        if (snd_pcm_info(pcm, info) >= 0) {
            const char* own = snd_pcm_info_get_name(info);
            const std::string device = own ? own : "";
            const int card = snd_pcm_info_get_card(info);
            const std::string cardName = card >= 0 ? CardName(card) : std::string();
            if (!cardName.empty() && !device.empty() && device != cardName) {
                text = cardName + ": " + device;
            } else if (!cardName.empty()) {
                text = cardName;
            } else if (device != pcmName) {
                text = device;  // a plugin's own name; most just repeat the PCM's
            }
        }
        snd_pcm_info_free(info);
    }
    if (text.empty()) text = HintOf(pcmName);
    return text.empty() ? pcmName : text;
}
}  // namespace

void ResetNoDeviceNotice() {
    g_noticePrinted = false;
    g_namedNoticePrinted = false;
}

GrantedStream LastGrantedStream(Direction direction) {
    std::lock_guard lock(g_grantedMutex);
    return g_granted[IndexOf(direction)];
}

std::optional<AlsaDevice> DescribePcm(const std::string& name, bool capture) {
    int err = 0;
    PcmHandle pcm = OpenForProbe(name, capture, &err);
    if (!pcm) return std::nullopt;
    struct Described {
        bool null = false;
        std::string text;
    };
    auto described = std::make_shared<Described>();
    if (pcm->Call([described, name](snd_pcm_t* p) -> long {
            described->null = snd_pcm_type(p) == SND_PCM_TYPE_NULL;
            described->text = DescriptionOf(p, name);
            return 0;
        }) < 0) {
        return std::nullopt;  // it stopped answering
    }
    // The null plugin swallows and invents sound: a panel that passed it
    // would pass a machine with no sound at all.
    if (described->null) return std::nullopt;
    AlsaDevice device;
    device.pcmName = name;
    device.name = WideFromUtf8(described->text, kNameLimit);
    device.formats = ProbeStandardFormats(*pcm, &device.channels);
    if (!pcm->Answering()) return std::nullopt;
    return device;
}

std::vector<AlsaDevice> FindDevices(const std::string& defaultPcm, bool capture) {
    std::vector<AlsaDevice> found;
    if (auto first = DescribePcm(defaultPcm, capture)) found.push_back(std::move(*first));

    snd_pcm_info_t* info = nullptr;
    if (snd_pcm_info_malloc(&info) < 0) return found;
    int card = -1;
    while (snd_card_next(&card) >= 0 && card >= 0) {
        snd_ctl_t* ctl = nullptr;
        const std::string ctlName = "hw:" + std::to_string(card);
        if (snd_ctl_open(&ctl, ctlName.c_str(), SND_CTL_NONBLOCK) < 0) continue;
        int device = -1;
        while (snd_ctl_pcm_next_device(ctl, &device) >= 0 && device >= 0) {
            snd_pcm_info_set_device(info, static_cast<unsigned>(device));
            snd_pcm_info_set_subdevice(info, 0);
            snd_pcm_info_set_stream(info, StreamOf(capture));
            if (snd_ctl_pcm_info(ctl, info) < 0) continue;  // not in this direction
            const std::string name = "hw:" + std::to_string(card) + "," + std::to_string(device);
            if (name == defaultPcm) continue;
            if (auto d = DescribePcm(name, capture)) {
                found.push_back(std::move(*d));
            } else {
                // Busy with another program: listed, its formats unknown now.
                AlsaDevice busy;
                busy.pcmName = name;
                const char* own = snd_pcm_info_get_name(info);
                busy.name = WideFromUtf8(CardName(card) + ": " + (own ? own : name), kNameLimit);
                found.push_back(std::move(busy));
            }
        }
        snd_ctl_close(ctl);
    }
    snd_pcm_info_free(info);
    return found;
}

namespace {
// ALSA prints its own complaints to stderr; the panel reports results itself
// and the debug trail holds the program's lines only.
void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

AlsaDriver::AlsaDriver(std::string defaultPcm) : defaultPcm_(std::move(defaultPcm)) {
    snd_lib_error_set_handler(SilentAlsaErrors);
}

const std::vector<AlsaDevice>& AlsaDriver::ListLocked(Direction direction) {
    auto& slot = devices_[IndexOf(direction)];
    if (!slot) {
        slot = FindDevices(defaultPcm_, IsCapture(direction));
        const bool namedFound = std::any_of(slot->begin(), slot->end(),
                                            [&](const AlsaDevice& d) { return d.pcmName == defaultPcm_; });
        bool namedMissing = false;
        if (defaultPcm_ != "default" && !namedFound) {
            int error = 0;
            namedMissing = !OpenForProbe(defaultPcm_, IsCapture(direction), &error) &&
                           (error == -ENOENT || error == -ENODEV);
            if (namedMissing) PrintNamedPcmNoticeOnce(defaultPcm_);
        }
        // A missing name is the cause: its line says all.
        if (slot->empty() && !namedMissing) PrintNoDeviceNoticeOnce();
        if (direction == Direction::Output) {
            while (volumes_.size() < slot->size()) {
                volumes_.push_back(std::make_shared<std::atomic<DWORD>>(0xFFFFFFFFu));
            }
        }
    }
    return *slot;
}

std::vector<AlsaDevice> AlsaDriver::Devices(Direction direction) {
    std::lock_guard lock(mutex_);
    return ListLocked(direction);
}

UINT AlsaDriver::DeviceCount(Direction direction) {
    std::lock_guard lock(mutex_);
    return static_cast<UINT>(ListLocked(direction).size());
}

MMRESULT AlsaDriver::GetDeviceInfo(Direction direction, UINT device, DeviceInfo* info) {
    std::lock_guard lock(mutex_);
    const auto& list = ListLocked(direction);
    if (device >= list.size()) return MMSYSERR_BADDEVICEID;
    info->name = list[device].name;
    info->formats = list[device].formats;
    info->channels = list[device].channels;
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaDriver::GetVolume(UINT outputDevice, DWORD* volume) {
    std::lock_guard lock(mutex_);
    ListLocked(Direction::Output);
    if (outputDevice >= volumes_.size()) return MMSYSERR_BADDEVICEID;
    *volume = volumes_[outputDevice]->load();
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaDriver::SetVolume(UINT outputDevice, DWORD volume) {
    std::lock_guard lock(mutex_);
    ListLocked(Direction::Output);
    if (outputDevice >= volumes_.size()) return MMSYSERR_BADDEVICEID;
    volumes_[outputDevice]->store(volume);
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaDriver::Lookup(Direction direction, UINT device, std::string* pcmName,
                            std::shared_ptr<std::atomic<DWORD>>* volume) {
    std::lock_guard lock(mutex_);
    const auto& list = ListLocked(direction);
    if (device >= list.size()) return MMSYSERR_BADDEVICEID;
    *pcmName = list[device].pcmName;
    if (volume && direction == Direction::Output) *volume = volumes_[device];
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaDriver::OpenPcm(Direction direction, UINT device, const WAVEFORMATEX& format,
                             PcmHandle* pcm, PcmSetup* setup, PcmFormat* pcmFormat,
                             std::shared_ptr<std::atomic<DWORD>>* volume) {
    std::string pcmName;
    if (MMRESULT mr = Lookup(direction, device, &pcmName, volume); mr != MMSYSERR_NOERROR) return mr;
    if (MMRESULT mr = MapWaveFormat(format, pcmFormat); mr != MMSYSERR_NOERROR) return mr;
    return OpenStreamPcm(pcmName, IsCapture(direction), *pcmFormat, pcm, setup);
}

// Tested on the opened PCM, not set up: through a sound server's plugin a
// set-up PCM is a new stream on the server.
MMRESULT AlsaDriver::QueryFormat(Direction direction, UINT device, const WAVEFORMATEX& format) {
    std::string pcmName;
    if (MMRESULT mr = Lookup(direction, device, &pcmName, nullptr); mr != MMSYSERR_NOERROR) {
        return mr;
    }
    PcmFormat pcmFormat;
    if (MMRESULT mr = MapWaveFormat(format, &pcmFormat); mr != MMSYSERR_NOERROR) return mr;
    return TestStreamFormat(pcmName, IsCapture(direction), pcmFormat);
}

MMRESULT AlsaDriver::Open(Direction direction, UINT device, const WAVEFORMATEX& format,
                          StreamListener* listener, std::unique_ptr<Stream>* stream) {
    PcmHandle pcm;
    PcmSetup setup;
    PcmFormat pcmFormat;
    std::shared_ptr<std::atomic<DWORD>> volume;
    if (MMRESULT mr = OpenPcm(direction, device, format, &pcm, &setup, &pcmFormat, &volume);
        mr != MMSYSERR_NOERROR) {
        return mr;
    }
    {
        std::lock_guard lock(g_grantedMutex);
        g_granted[IndexOf(direction)] = GrantedStream{true, pcmFormat, setup};
    }
    // The server's wake-up is taken here, before the caller's clock runs:
    // its waits then measure the device, not the server's idle stall.
    std::uint64_t silenceFrames = 0;
    if (MMRESULT mr = StartAndWaitForServer(*pcm, IsCapture(direction), setup, pcmFormat,
                                            kServerWakeLimitMs, &silenceFrames);
        mr != MMSYSERR_NOERROR) {
        return mr;
    }
    try {
        if (IsCapture(direction)) {
            *stream = std::make_unique<CaptureStream>(std::move(pcm), setup, pcmFormat, listener,
                                                      true);
        } else {
            *stream = std::make_unique<PlaybackStream>(std::move(pcm), setup, pcmFormat,
                                                       std::move(volume), listener, silenceFrames);
        }
    } catch (const std::bad_alloc&) {
        return MMSYSERR_NOMEM;
    } catch (const std::system_error&) {
        return MMSYSERR_ERROR;  // no thread for the stream
    }
    return MMSYSERR_NOERROR;
}

}  // namespace tp::wave::alsa
