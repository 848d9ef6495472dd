#include "wave/alsa/alsa_faults.h"

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

namespace tp::wave::alsa {

namespace {
std::atomic<bool> g_suspended{false};
std::atomic<unsigned> g_suspendsMet{0};
// Whether any PCM is marked removed, so that the usual update takes no lock.
std::atomic<bool> g_anyRemoved{false};

std::mutex& OpenMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
// Open PCMs, and whether each one's card was removed.
std::map<snd_pcm_t*, bool>& OpenPcms() {
    static auto* pcms = new std::map<snd_pcm_t*, bool>;
    return *pcms;
}

bool MarkedRemoved(snd_pcm_t* pcm) {
    if (!g_anyRemoved) return false;
    std::lock_guard lock(OpenMutex());
    const auto it = OpenPcms().find(pcm);
    return it != OpenPcms().end() && it->second;
}
}  // namespace

snd_pcm_sframes_t AvailUpdate(snd_pcm_t* pcm) {
    if (MarkedRemoved(pcm)) return -ENODEV;
    if (g_suspended) {
        ++g_suspendsMet;
        return -ESTRPIPE;
    }
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
    // A card's PCM whose position is mapped into the process answers from
    // the map with no error after its card went away; its state tells.
    if (avail >= 0 && snd_pcm_state(pcm) == SND_PCM_STATE_DISCONNECTED) return -ENODEV;
    return avail;
}

int TryResume(snd_pcm_t* pcm) {
    if (MarkedRemoved(pcm)) return -ENODEV;
    if (g_suspended) return -EAGAIN;
    // Woken by the test's resume, not by the card: nothing to do.
    if (snd_pcm_state(pcm) != SND_PCM_STATE_SUSPENDED) return 1;
    const int err = snd_pcm_resume(pcm);
    if (err == 0) return 1;
    if (err == -EAGAIN) return err;
    // The card cannot resume where it was (many cannot): start afresh.
    const int prepared = snd_pcm_prepare(pcm);
    return prepared < 0 ? prepared : 0;
}

bool IsRemoval(snd_pcm_t* pcm, int error) {
    return error == -ENODEV || snd_pcm_state(pcm) == SND_PCM_STATE_DISCONNECTED;
}

void NoteOpened(snd_pcm_t* pcm) {
    std::lock_guard lock(OpenMutex());
    OpenPcms()[pcm] = false;
}

void NoteClosed(snd_pcm_t* pcm) {
    std::lock_guard lock(OpenMutex());
    OpenPcms().erase(pcm);
}

void SuspendCards() { g_suspended = true; }
void ResumeCards() { g_suspended = false; }
unsigned SuspendsMet() { return g_suspendsMet; }

void RemoveOpenCards() {
    std::lock_guard lock(OpenMutex());
    for (auto& [pcm, removed] : OpenPcms()) removed = true;
    g_anyRemoved = true;
}

}  // namespace tp::wave::alsa
