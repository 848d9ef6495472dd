/*
 * Turns wave error codes, and the state of the sound device folder, into one-line texts for a
 * person. OpenTrouble picks its text by the code and borrows the busy wording from BusyTrouble;
 * PostOpenTrouble posts the result as a notice unless the process-wide switch is off.
 * SoundDevicesTrouble needs no code: it lists the folder and tries the access rights of what it
 * finds.
 */
#include "wave/wave_troubles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "kernel/notices.h"

namespace tp::wave {
namespace {

// Atomic, since opens may run on other threads while the switch is set. It starts on, so a program
// that does not call PostOpenTroubles gets the notices.
std::atomic<bool> g_postOpenTroubles{true};

// The result is written as eight hex digits: 4 reads mr=00000004. A call name too long for the
// buffer is cut short, not written past its end.
std::string Code(const char* call, MMRESULT result) {
    char text[64];
    std::snprintf(text, sizeof text, "(%s failed. mr=%08x)", call, result);
    return text;
}

}  // namespace

std::string OpenTrouble(Direction direction, UINT device, const std::string& name, MMRESULT result) {
    const bool input = direction == Direction::Input;
    const std::string which = std::string(input ? "input" : "output") + " device " + std::to_string(device) +
                              (name.empty() ? "" : " (" + name + ")");
    const std::string code = Code(input ? "waveInOpen" : "waveOutOpen", result);
    switch (result) {
    case MMSYSERR_ALLOCATED:
        return which + " is " + BusyTrouble() + " " + code;
    case MMSYSERR_BADDEVICEID:
        return "there is no " + std::string(input ? "input" : "output") + " device " + std::to_string(device) +
               " " + code;
    case MMSYSERR_NODRIVER:
        return which + " has gone: its card was removed or its driver unloaded " + code;
    // The empty text is what keeps PostOpenTrouble silent for such codes.
    default:
        return {};
    }
}

std::string BusyTrouble() { return "busy: another program holds it (fuser -v /dev/snd/* shows which)"; }

std::string NoSuchPcmTrouble(const std::string& pcm) {
    return "there is no ALSA device \"" + pcm + "\": aplay -L lists the names there are (hw:0,0 is card 0, "
           "device 0; aplay -l lists the cards)";
}

std::string SoundDevicesTrouble(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        if (errno == EACCES) {
            return "permission denied on " + folder + ": this user may not open the sound devices; ls -ld " + folder +
                   " shows their group (usually audio): sudo usermod -aG audio $USER, then log in again";
        }
        return "there is no " + folder + ": no sound card driver is loaded (lsmod | grep snd), or a container "
               "or virtual machine was started without the sound devices";
    }
    std::vector<std::string> devices;
    while (const dirent* entry = readdir(dir)) {
        const std::string entryName = entry->d_name;
        // Names such as controlC0 and pcmC0D0p count, while timer and seq do not: a folder holding
        // just those two is reported as having no card.
        if (entryName.rfind("control", 0) == 0 || entryName.rfind("pcm", 0) == 0) devices.push_back(entryName);
    }
    closedir(dir);
    if (devices.empty()) return "there is no sound card in " + folder + " (its driver found no card)";
    for (const std::string& device : devices) {
        const std::string path = folder + "/" + device;
        // errno means something only after access has failed, hence the order of the two tests.
        // Other failures, such as a device that vanished since the listing, are passed over; the
        // first device denied decides the answer.
        if (access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
            return "permission denied on " + path + ": this user may not open the sound devices; ls -l " + folder +
                   " shows their group (usually audio): sudo usermod -aG audio $USER, then log in again";
        }
    }
    return {};
}

void PostOpenTroubles(bool post) { g_postOpenTroubles = post; }

void PostOpenTrouble(Direction direction, UINT device, const std::string& name, MMRESULT result) {
    if (!g_postOpenTroubles) return;
    const std::string trouble = OpenTrouble(direction, device, name, result);
    if (!trouble.empty()) tp::kernel::PostNotice(std::string(program_invocation_short_name) + ": " + trouble + "\n");
}

}  // namespace tp::wave
