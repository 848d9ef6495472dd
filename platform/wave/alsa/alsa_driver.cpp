#include "wave/alsa/alsa_driver.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <system_error>

#include "kernel/notices.h"
#include "wave/alsa/alsa_mixer.h"
#include "wave/alsa/alsa_native_space.h"
#include "wave/alsa/alsa_pcm.h"
#include "wave/alsa/alsa_stream.h"
#include "wave/program_terms.h"
#include "wave/wave_troubles.h"

namespace tp::wave::alsa {

namespace {
constexpr std::size_t kNameLimit = MAXPNAMELEN - 1;
// How long an open waits for a sleeping sound server to take a new stream's
// first data (idle servers were seen to take up to 1.8 s).
constexpr unsigned kServerWakeLimitMs = 3000;

std::mutex g_noticeMutex;
std::string g_lastNotice;  // guarded by g_noticeMutex

std::mutex g_grantedMutex;
std::array<GrantedStream, 2> g_granted;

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

namespace {
// The control device of the PCM's card ("hw:0"); a PCM on no card (a sound
// server's plugin) has the control of its own name, when there is one.
std::string MixerNameOf(snd_pcm_t* pcm, const std::string& pcmName) {
    snd_pcm_info_t* info = nullptr;
    int card = -1;
    if (snd_pcm_info_malloc(&info) >= 0) {
        if (snd_pcm_info(pcm, info) >= 0) card = snd_pcm_info_get_card(info);
        snd_pcm_info_free(info);
    }
    return card >= 0 ? "hw:" + std::to_string(card) : pcmName;
}

// The card and device of "hw:1,0", "plughw:1,0" or "hw:1"; false for other names.
bool CardAndDeviceOf(const std::string& pcmName, int* card, int* device) {
    const std::size_t colon = pcmName.find(':');
    if (colon == std::string::npos) return false;
    const std::string kind = pcmName.substr(0, colon);
    if (kind != "hw" && kind != "plughw") return false;
    char tail = 0;
    *device = 0;
    const int read = std::sscanf(pcmName.c_str() + colon + 1, "%d,%d%c", card, device, &tail);
    return (read == 1 || read == 2) && *card >= 0 && *device >= 0;
}

// A device another program holds: what its card tells of it without an open.
AlsaDevice BusyDevice(const std::string& pcmName, bool capture) {
    AlsaDevice busy;
    busy.pcmName = pcmName;
    busy.state = devices::DeviceState::Busy;
    std::string text = pcmName;
    int card = -1, device = 0;
    if (CardAndDeviceOf(pcmName, &card, &device)) {
        busy.mixerName = "hw:" + std::to_string(card);
        snd_ctl_t* ctl = nullptr;
        snd_pcm_info_t* info = nullptr;
        if (snd_ctl_open(&ctl, busy.mixerName.c_str(), SND_CTL_NONBLOCK) >= 0) {
            if (snd_pcm_info_malloc(&info) >= 0) {
                snd_pcm_info_set_device(info, static_cast<unsigned>(device));
                snd_pcm_info_set_subdevice(info, 0);
                snd_pcm_info_set_stream(info, StreamOf(capture));
                if (snd_ctl_pcm_info(ctl, info) >= 0) {
                    const char* own = snd_pcm_info_get_name(info);
                    text = CardName(card) + ": " + (own ? own : pcmName);
                }
                snd_pcm_info_free(info);
            }
            snd_ctl_close(ctl);
        }
    }
    busy.name = WideFromUtf8(text, kNameLimit);
    return busy;
}

// What opening a PCM found: a device, or the ALSA error, or the null plugin.
struct Probe {
    std::optional<AlsaDevice> device;
    int error = 0;
    bool nullPlugin = false;
};

Probe ProbePcm(const std::string& name, bool capture) {
    Probe probe;
    PcmHandle pcm = OpenForProbe(name, capture, &probe.error);
    if (!pcm) return probe;
    // What the PCM tells of itself, read on its own thread (a call that does
    // not return in time leaves the PCM to it, with what it owns).
    struct Described {
        bool null = false;
        std::string text;
        devices::NativeSpace native;
        std::string mixerName;
    };
    auto described = std::make_shared<Described>();
    if (pcm->Call([described, name](snd_pcm_t* p) -> long {
            described->null = snd_pcm_type(p) == SND_PCM_TYPE_NULL;
            if (described->null) return 0;
            described->text = DescriptionOf(p, name);
            described->native = ReadNativeSpace(p);
            described->mixerName = MixerNameOf(p, name);
            return 0;
        }) < 0) {
        probe.error = -ETIMEDOUT;  // it stopped answering
        return probe;
    }
    // The null plugin swallows and invents sound: a panel that passed it
    // would pass a machine with no sound at all.
    if (described->null) {
        probe.nullPlugin = true;
        return probe;
    }
    AlsaDevice device;
    device.pcmName = name;
    device.name = WideFromUtf8(described->text, kNameLimit);
    device.formats = ProbeStandardFormats(*pcm, &device.channels);
    device.native = described->native;
    device.mixerName = described->mixerName;
    if (!pcm->Answering()) {
        probe.error = -ETIMEDOUT;
        return probe;
    }
    probe.device = std::move(device);
    return probe;
}

// A card's device of one direction answers an open of the other as a
// missing device would (hw: gives ENOENT): whether it opens, or is held, the
// other way.
bool OpensTheOtherWay(const std::string& name, bool capture) {
    int error = 0;
    const PcmHandle other = OpenForProbe(name, !capture, &error);
    return other != nullptr || error == -EBUSY;
}

}  // namespace

GrantedStream LastGrantedStream(Direction direction) {
    std::lock_guard lock(g_grantedMutex);
    return g_granted[IndexOf(direction)];
}

void ResetNoDeviceNotice() {
    std::lock_guard lock(g_noticeMutex);
    g_lastNotice.clear();
}

std::optional<AlsaDevice> DescribePcm(const std::string& name, bool capture) {
    return ProbePcm(name, capture).device;
}

DeviceList FindDevices(const std::string& defaultPcm, bool capture, const DeviceList* before) {
    DeviceList list;
    // Lists what a probe found; false when it found nothing to list.
    const auto add = [&](const std::string& name, Probe probe) {
        if (probe.device) {
            list.devices.push_back(std::move(*probe.device));
        } else if (probe.error == -EBUSY) {
            list.devices.push_back(BusyDevice(name, capture));
        } else if (probe.error == -ETIMEDOUT && before != nullptr) {
            // A device that stopped answering is still there: it keeps its
            // place, and its open gives the verdict of a dead device.
            for (const AlsaDevice& earlier : before->devices) {
                if (earlier.pcmName != name) continue;
                list.devices.push_back(earlier);
                return true;
            }
            return false;
        } else {
            return false;
        }
        return true;
    };
    // "default" is what programs get; any other name was asked for, and
    // testing another device in its place would be a wrong verdict.
    const bool named = defaultPcm != "default";
    Probe first = ProbePcm(defaultPcm, capture);
    const int firstError = first.error;
    const bool nullPlugin = first.nullPlugin;
    if (!add(defaultPcm, std::move(first)) && named) {
        // Named, it stands for a device: none other is listed in its place.
        // The null plugin is no device at all, and is told as a machine
        // without one.
        if (!nullPlugin) {
            list.namedMissing = NamedPcmTrouble(defaultPcm, capture, firstError, OpensTheOtherWay(defaultPcm, capture));
        }
        return list;
    }

    snd_pcm_info_t* info = nullptr;
    if (snd_pcm_info_malloc(&info) < 0) return list;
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
            add(name, ProbePcm(name, capture));
        }
        snd_ctl_close(ctl);
    }
    snd_pcm_info_free(info);
    return list;
}

std::string NamedPcmTrouble(const std::string& pcm, bool capture, int alsaError, bool opensTheOtherWay) {
    const std::string alsa = std::string(" (ALSA: ") + snd_strerror(alsaError) + ")";
    const std::string oneWay = capture ? "it does not record" : "it does not play";
    switch (-alsaError) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return (opensTheOtherWay ? oneWay : NoSuchPcmTrouble(pcm)) + alsa;
    // The server behind it never answered the open (frozen, or the machine
    // starved): no verdict on the device itself.
    case ETIMEDOUT: return "it did not answer within " + std::to_string(kPcmAnswerLimitMs / 1000) + " s" + alsa;
    case EACCES:
    case EPERM: {
        const std::string cause = SoundDevicesTrouble();
        return (cause.empty() ? "permission denied" : cause) + alsa;
    }
    default: return oneWay + alsa;
    }
}

std::string NoDeviceNoticeFor(const std::string& pcm, const DeviceList& outputs, const DeviceList& inputs) {
    const bool noOutput = outputs.devices.empty();
    const bool noInput = inputs.devices.empty();
    if (!noOutput && !noInput) return {};
    const devices::ProgramTerms terms = CurrentProgramTerms();
    const std::string program = terms.program + ": ";
    // A named PCM is the cause: it is named with why, and no other device
    // stands in for it.
    if (!outputs.namedMissing.empty() || !inputs.namedMissing.empty()) {
        std::string why = !outputs.namedMissing.empty() ? outputs.namedMissing : inputs.namedMissing;
        // Missing both ways for a reason of no direction of its own.
        const std::string playing = "it does not play";
        if (!inputs.namedMissing.empty() && why.rfind(playing, 0) == 0) why.replace(0, playing.size(), "it does not open");
        // An option takes its value after a blank, a setting after "=".
        const char* naming = terms.deviceSetting.rfind("--", 0) == 0 ? " " : "=";
        return program + terms.deviceSetting + naming + pcm + ": " + why + "\n";
    }
    std::string text = program;
    if (noOutput && noInput) {
        // With why the machine shows no card, when its sound devices tell.
        text += "no ALSA sound device found";
        const std::string cause = SoundDevicesTrouble();
        if (!cause.empty()) text += ": " + cause;
    } else if (noOutput) {
        text += "no ALSA output device found (there is an input)";
    } else {
        text += "no ALSA input device found (there is an output)";
    }
    return text + " (" + terms.deviceSetting + " names the PCM); " + terms.virtualChoice +
           " selects the virtual sound card\n";
}

namespace {
// ALSA prints its own complaints to stderr; the panel reports results itself
// and the debug trail holds the program's lines only.
void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

AlsaDriver::AlsaDriver(std::string defaultPcm) : defaultPcm_(std::move(defaultPcm)) {
    snd_lib_error_set_handler(SilentAlsaErrors);
}

const DeviceList& AlsaDriver::ListLocked(Direction direction) {
    if (!devices_[IndexOf(direction)]) ReadLocked(direction);
    return *devices_[IndexOf(direction)];
}

void AlsaDriver::ReadLocked(Direction direction) {
    auto& slot = devices_[IndexOf(direction)];
    DeviceList found = FindDevices(defaultPcm_, IsCapture(direction), slot ? &*slot : nullptr);
    // A device held now (by another program, or by a stream of this one)
    // keeps what was read of it while it was free.
    if (slot) {
        for (AlsaDevice& device : found.devices) {
            if (device.state != devices::DeviceState::Busy) continue;
            for (const AlsaDevice& before : slot->devices) {
                if (before.pcmName != device.pcmName || !before.native.known) continue;
                device.name = before.name;
                device.formats = before.formats;
                device.channels = before.channels;
                device.native = before.native;
            }
        }
    }
    slot = std::move(found);
    if (direction == Direction::Output) {
        for (const AlsaDevice& device : slot->devices) {
            auto& volume = volumes_[device.pcmName];
            if (!volume) volume = std::make_shared<std::atomic<DWORD>>(0xFFFFFFFFu);
        }
    }
    // Told when a direction has none; a notice is also cleared once both
    // have one again, so that a later loss is told anew.
    const std::size_t other = 1 - IndexOf(direction);
    if (!slot->devices.empty() && !devices_[other]) return;
    const std::string notice = NoticeLocked();
    std::lock_guard lock(g_noticeMutex);
    if (notice == g_lastNotice) return;
    g_lastNotice = notice;
    if (!notice.empty() && CurrentProgramTerms().postNotices) tp::kernel::PostNotice(notice);
}

std::string AlsaDriver::NoticeLocked() {
    const DeviceList& outputs = ListLocked(Direction::Output);
    const DeviceList& inputs = ListLocked(Direction::Input);
    return NoDeviceNoticeFor(defaultPcm_, outputs, inputs);
}

std::string AlsaDriver::NoDeviceNotice() {
    std::lock_guard lock(mutex_);
    return NoticeLocked();
}

void AlsaDriver::Refresh(Direction direction) {
    std::lock_guard lock(mutex_);
    ReadLocked(direction);
}

std::vector<AlsaDevice> AlsaDriver::Devices(Direction direction) {
    std::lock_guard lock(mutex_);
    return ListLocked(direction).devices;
}

UINT AlsaDriver::DeviceCount(Direction direction) {
    std::lock_guard lock(mutex_);
    return static_cast<UINT>(ListLocked(direction).devices.size());
}

MMRESULT AlsaDriver::GetDeviceInfo(Direction direction, UINT device, DeviceInfo* info) {
    std::lock_guard lock(mutex_);
    const auto& list = ListLocked(direction).devices;
    if (device >= list.size()) return MMSYSERR_BADDEVICEID;
    info->name = list[device].name;
    info->formats = list[device].formats;
    info->channels = list[device].channels;
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaDriver::GetDetails(Direction direction, UINT device, devices::DeviceDetails* details) {
    std::lock_guard lock(mutex_);
    const auto& list = ListLocked(direction).devices;
    if (device >= list.size()) return MMSYSERR_BADDEVICEID;
    details->pcmName = list[device].pcmName;
    details->state = list[device].state;
    details->native = list[device].native;
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaDriver::GetVolume(UINT outputDevice, DWORD* volume) {
    std::shared_ptr<std::atomic<DWORD>> word;
    std::string pcmName;
    if (MMRESULT mr = Lookup(Direction::Output, outputDevice, &pcmName, &word); mr != MMSYSERR_NOERROR) return mr;
    *volume = word->load();
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaDriver::SetVolume(UINT outputDevice, DWORD volume) {
    std::shared_ptr<std::atomic<DWORD>> word;
    std::string pcmName;
    if (MMRESULT mr = Lookup(Direction::Output, outputDevice, &pcmName, &word); mr != MMSYSERR_NOERROR) return mr;
    word->store(volume);
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaDriver::Lookup(Direction direction, UINT device, std::string* pcmName,
                            std::shared_ptr<std::atomic<DWORD>>* volume) {
    std::lock_guard lock(mutex_);
    const auto& list = ListLocked(direction).devices;
    if (device >= list.size()) return MMSYSERR_BADDEVICEID;
    *pcmName = list[device].pcmName;
    if (volume && direction == Direction::Output) *volume = volumes_[*pcmName];
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaDriver::MixerOf(Direction direction, UINT device, std::string* mixerName) {
    std::lock_guard lock(mutex_);
    const auto& list = ListLocked(direction).devices;
    if (device >= list.size()) return MMSYSERR_BADDEVICEID;
    *mixerName = list[device].mixerName;
    return mixerName->empty() ? MMSYSERR_NOTSUPPORTED : MMSYSERR_NOERROR;
}

MMRESULT AlsaDriver::ReadMixer(Direction direction, UINT device, devices::Mixer* mixer) {
    std::string name;
    if (MMRESULT mr = MixerOf(direction, device, &name); mr != MMSYSERR_NOERROR) return mr;
    return ReadMixerControls(name, IsCapture(direction), mixer) ? MMSYSERR_NOERROR : MMSYSERR_NOTSUPPORTED;
}

MMRESULT AlsaDriver::UnmuteMixer(Direction direction, UINT device, devices::Mixer* after) {
    std::string name;
    if (MMRESULT mr = MixerOf(direction, device, &name); mr != MMSYSERR_NOERROR) return mr;
    return UnmuteMixerPath(name, IsCapture(direction), after) ? MMSYSERR_NOERROR : MMSYSERR_NOTSUPPORTED;
}

void AlsaDriver::RestoreMixers() { RestoreMixerControls(); }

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
