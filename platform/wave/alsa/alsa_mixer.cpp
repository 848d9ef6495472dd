#include "wave/alsa/alsa_mixer.h"
#include "wave/alsa/bounded_pcm.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <system_error>
#include <thread>
#include <memory>
#include <mutex>
#include <vector>

namespace tp::wave::alsa {
namespace {

struct MixerCloser {
    void operator()(snd_mixer_t* mixer) const { snd_mixer_close(mixer); }
};
using MixerHandle = std::unique_ptr<snd_mixer_t, MixerCloser>;

MixerHandle OpenMixer(const std::string& name) {
    snd_mixer_t* raw = nullptr;
    if (snd_mixer_open(&raw, 0) < 0) return nullptr;
    MixerHandle mixer(raw);
    if (snd_mixer_attach(raw, name.c_str()) < 0 || snd_mixer_selem_register(raw, nullptr, nullptr) < 0 ||
        snd_mixer_load(raw) < 0) {
        return nullptr;
    }
    return mixer;
}

// A sound server's mixer takes a tenth of a second or more to open, and the
// driver check reads it at each test: the mixers stay open, and each use
// takes in the changes made since (by this program or another). One
// mixer's controls are used by one thread at a time.
std::mutex g_mixersMutex;
std::map<std::string, MixerHandle>& OpenMixers() {
    static auto* mixers = new std::map<std::string, MixerHandle>;
    return *mixers;
}

// The open mixer of that name, brought up to date; null when it does not
// open. A mixer whose card has gone is opened afresh. Call with
// g_mixersMutex held.
snd_mixer_t* CurrentMixer(const std::string& name) {
    auto& mixers = OpenMixers();
    auto it = mixers.find(name);
    if (it != mixers.end() && snd_mixer_handle_events(it->second.get()) < 0) {
        mixers.erase(it);
        it = mixers.end();
    }
    if (it == mixers.end()) {
        MixerHandle opened = OpenMixer(name);
        if (!opened) return nullptr;
        it = mixers.emplace(name, std::move(opened)).first;
    }
    return it->second.get();
}

// A card's own mixer ("hw:N") opens at once and is closed after each use;
// only a sound server's stays open. An open one would hold its card once it
// is unplugged: the kernel lets a removed card go only when every handle on
// it is closed, and until then a card plugged back finds its number taken
// (a PCI card is not even let go by the machine). Call with g_mixersMutex
// held.
void CloseCardMixers() {
    std::erase_if(OpenMixers(), [](const auto& mixer) { return mixer.first.rfind("hw:", 0) == 0; });
}

// The simple mixer's calls of one direction, so that the rest is written once.
struct Side {
    bool capture;
    bool HasVolume(snd_mixer_elem_t* e) const {
        return capture ? snd_mixer_selem_has_capture_volume(e) : snd_mixer_selem_has_playback_volume(e);
    }
    bool HasSwitch(snd_mixer_elem_t* e) const {
        return capture ? snd_mixer_selem_has_capture_switch(e) : snd_mixer_selem_has_playback_switch(e);
    }
    bool HasChannel(snd_mixer_elem_t* e, snd_mixer_selem_channel_id_t c) const {
        return capture ? snd_mixer_selem_has_capture_channel(e, c) : snd_mixer_selem_has_playback_channel(e, c);
    }
    int Range(snd_mixer_elem_t* e, long* low, long* high) const {
        return capture ? snd_mixer_selem_get_capture_volume_range(e, low, high)
                       : snd_mixer_selem_get_playback_volume_range(e, low, high);
    }
    int DbRange(snd_mixer_elem_t* e, long* low, long* high) const {
        return capture ? snd_mixer_selem_get_capture_dB_range(e, low, high)
                       : snd_mixer_selem_get_playback_dB_range(e, low, high);
    }
    int Volume(snd_mixer_elem_t* e, snd_mixer_selem_channel_id_t c, long* v) const {
        return capture ? snd_mixer_selem_get_capture_volume(e, c, v) : snd_mixer_selem_get_playback_volume(e, c, v);
    }
    int SetVolume(snd_mixer_elem_t* e, snd_mixer_selem_channel_id_t c, long v) const {
        return capture ? snd_mixer_selem_set_capture_volume(e, c, v) : snd_mixer_selem_set_playback_volume(e, c, v);
    }
    int SetDb(snd_mixer_elem_t* e, long db) const {
        return capture ? snd_mixer_selem_set_capture_dB_all(e, db, 0) : snd_mixer_selem_set_playback_dB_all(e, db, 0);
    }
    int Switch(snd_mixer_elem_t* e, snd_mixer_selem_channel_id_t c, int* on) const {
        return capture ? snd_mixer_selem_get_capture_switch(e, c, on) : snd_mixer_selem_get_playback_switch(e, c, on);
    }
    int SetSwitch(snd_mixer_elem_t* e, snd_mixer_selem_channel_id_t c, int on) const {
        return capture ? snd_mixer_selem_set_capture_switch(e, c, on) : snd_mixer_selem_set_playback_switch(e, c, on);
    }
    bool Has(snd_mixer_elem_t* e) const { return HasVolume(e) || HasSwitch(e); }
};

std::vector<snd_mixer_selem_channel_id_t> ChannelsOf(const Side& side, snd_mixer_elem_t* e) {
    std::vector<snd_mixer_selem_channel_id_t> channels;
    for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
        const auto id = static_cast<snd_mixer_selem_channel_id_t>(c);
        if (side.HasChannel(e, id)) channels.push_back(id);
    }
    return channels;
}

std::string NameOf(snd_mixer_elem_t* e) {
    std::string name = snd_mixer_selem_get_name(e);
    if (const unsigned index = snd_mixer_selem_get_index(e); index > 0) name += " " + std::to_string(index);
    return name;
}

// The controls every stream of a card passes: a silent one silences the card.
// A mixer with none of these (a USB device's own names) has each of its
// controls of that direction on the path but its boosts, whose bottom is
// 0 dB rather than silence.
bool IsPathName(const std::string& name, bool capture) {
    return capture ? name == "Capture" : (name == "Master" || name == "PCM");
}

devices::MixerControl ReadControl(const Side& side, snd_mixer_elem_t* e) {
    devices::MixerControl control;
    control.name = NameOf(e);
    const auto channels = ChannelsOf(side, e);
    long low = 0, high = 0;
    if (side.HasVolume(e) && side.Range(e, &low, &high) >= 0) {
        control.hasVolume = true;
        long loudest = low;
        bool allLow = true;
        for (auto c : channels) {
            long v = low;
            if (side.Volume(e, c, &v) < 0) continue;
            loudest = std::max(loudest, v);
            allLow = allLow && v <= low;
        }
        control.atMinimum = allLow;
        control.percent = high > low ? static_cast<int>(std::lround(100.0 * static_cast<double>(loudest - low) / static_cast<double>(high - low))) : 100;
    }
    if (side.HasSwitch(e)) {
        control.hasSwitch = true;
        bool anyOn = false;
        for (auto c : channels) {
            int on = 0;
            if (side.Switch(e, c, &on) >= 0 && on) anyOn = true;
        }
        control.on = anyOn;
    }
    return control;
}

void ReadAll(snd_mixer_t* mixer, const Side& side, devices::Mixer* out) {
    out->controls.clear();
    bool anyPathName = false;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer); e; e = snd_mixer_elem_next(e)) {
        if (!snd_mixer_selem_is_active(e) || !side.Has(e)) continue;
        out->controls.push_back(ReadControl(side, e));
        anyPathName = anyPathName || IsPathName(out->controls.back().name, side.capture);
    }
    for (devices::MixerControl& c : out->controls) {
        c.onPath = anyPathName ? IsPathName(c.name, side.capture) : c.name.find("Boost") == std::string::npos;
    }
}

// A control as it was before a run changed it.
struct SavedControl {
    std::string mixerName;
    bool capture = false;
    std::string name;
    unsigned index = 0;
    std::vector<std::pair<snd_mixer_selem_channel_id_t, long>> volumes;
    std::vector<std::pair<snd_mixer_selem_channel_id_t, int>> switches;
};

std::mutex g_savedMutex;
std::vector<SavedControl> g_saved;

snd_mixer_elem_t* FindControl(snd_mixer_t* mixer, const std::string& name, unsigned index) {
    snd_mixer_selem_id_t* id = nullptr;
    if (snd_mixer_selem_id_malloc(&id) < 0) return nullptr;
    snd_mixer_selem_id_set_name(id, name.c_str());
    snd_mixer_selem_id_set_index(id, index);
    snd_mixer_elem_t* e = snd_mixer_find_selem(mixer, id);
    snd_mixer_selem_id_free(id);
    return e;
}


// A sound server's control plugin waits for the server, for ever when it
// is frozen: every use of a mixer runs on a thread of its own, waited for as
// long as a PCM's call is. One that does not answer leaves the mixers
// unread from then on (its thread is left to the plugin).
std::atomic<bool> g_mixersAnswering{true};

bool Bounded(std::function<bool(devices::Mixer*)> work, devices::Mixer* out) {
    if (!g_mixersAnswering) return false;
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool answer = false;
        devices::Mixer mixer;
    };
    auto state = std::make_shared<State>();
    try {
        std::thread([state, work = std::move(work)] {
            devices::Mixer mixer;
            const bool answer = work(&mixer);
            std::lock_guard lock(state->mutex);
            state->finished = true;
            state->answer = answer;
            state->mixer = std::move(mixer);
            state->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    std::unique_lock lock(state->mutex);
    if (!state->done.wait_for(lock, std::chrono::milliseconds(kPcmAnswerLimitMs), [&] { return state->finished; })) {
        g_mixersAnswering = false;
        return false;
    }
    if (out != nullptr) *out = state->mixer;
    return state->answer;
}

}  // namespace

bool ReadMixerControls(const std::string& mixerName, bool capture, devices::Mixer* mixer) {
    return Bounded(
        [mixerName, capture](devices::Mixer* out) {
            std::lock_guard lock(g_mixersMutex);
            snd_mixer_t* handle = CurrentMixer(mixerName);
            if (handle == nullptr) return false;
            out->device = mixerName;
            ReadAll(handle, Side{capture}, out);
            CloseCardMixers();
            return true;
        },
        mixer);
}

bool UnmuteMixerPath(const std::string& mixerName, bool capture, devices::Mixer* mixer) {
    return Bounded([mixerName, capture](devices::Mixer* after) {
    std::lock_guard lock(g_mixersMutex);
    snd_mixer_t* handle = CurrentMixer(mixerName);
    if (handle == nullptr) return false;
    const Side side{capture};
    devices::Mixer before;
    ReadAll(handle, side, &before);
    std::size_t i = 0;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(handle); e; e = snd_mixer_elem_next(e)) {
        if (!snd_mixer_selem_is_active(e) || !side.Has(e)) continue;
        const devices::MixerControl& control = before.controls[i++];
        if (!control.Silences()) continue;
        SavedControl saved{mixerName, capture, snd_mixer_selem_get_name(e), snd_mixer_selem_get_index(e), {}, {}};
        for (auto c : ChannelsOf(side, e)) {
            long v = 0;
            int on = 0;
            if (control.hasVolume && side.Volume(e, c, &v) >= 0) saved.volumes.emplace_back(c, v);
            if (control.hasSwitch && side.Switch(e, c, &on) >= 0) saved.switches.emplace_back(c, on);
        }
        {
            std::lock_guard saving(g_savedMutex);
            g_saved.push_back(saved);
        }
        for (const auto& [c, on] : saved.switches) side.SetSwitch(e, c, 1);
        if (control.hasVolume && control.atMinimum) {
            long lowDb = 0, highDb = 0, low = 0, high = 0;
            const bool hasDb = side.DbRange(e, &lowDb, &highDb) >= 0 && lowDb < 0 && highDb >= 0;
            if (!hasDb || side.SetDb(e, 0) < 0) {
                side.Range(e, &low, &high);
                for (const auto& [c, v] : saved.volumes) side.SetVolume(e, c, high);
            }
        }
    }
    after->device = mixerName;
    ReadAll(handle, side, after);
    CloseCardMixers();
    return true;
    }, mixer);
}

void RestoreMixerControls() {
    std::vector<SavedControl> saved;
    {
        std::lock_guard lock(g_savedMutex);
        saved.swap(g_saved);
    }
    Bounded([saved](devices::Mixer*) {
    std::lock_guard lock(g_mixersMutex);
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        snd_mixer_t* handle = CurrentMixer(it->mixerName);
        if (handle == nullptr) continue;
        snd_mixer_elem_t* e = FindControl(handle, it->name, it->index);
        if (e == nullptr) continue;
        const Side side{it->capture};
        for (const auto& [c, v] : it->volumes) side.SetVolume(e, c, v);
        for (const auto& [c, on] : it->switches) side.SetSwitch(e, c, on);
    }
    CloseCardMixers();
    return true;
    }, nullptr);
}

}  // namespace tp::wave::alsa
