// sound_devices.h over the driver in use.
#include "device/sound_devices.h"

#include <mutex>

#include "wave/alsa/alsa_pcm.h"
#include "wave/driver_choice.h"
#include "wave/program_terms.h"

namespace tp::devices {
namespace {

wave::Direction DirectionOf(bool input) { return input ? wave::Direction::Input : wave::Direction::Output; }

std::mutex g_termsMutex;
ProgramTerms g_terms;

}  // namespace

MMRESULT GetDeviceDetails(bool input, UINT device, DeviceDetails* details) {
    // Checked before SharedDriver is called, so a bad call does not cause a driver to be chosen.
    if (details == nullptr) return MMSYSERR_INVALPARAM;
    // The shared pointer lives until the call returns, so an InstallDriver on another thread
    // cannot destroy the driver in the middle of it.
    return wave::SharedDriver()->GetDetails(DirectionOf(input), device, details);
}

MMRESULT ReadMixer(bool input, UINT device, Mixer* mixer) {
    if (mixer == nullptr) return MMSYSERR_INVALPARAM;
    return wave::SharedDriver()->ReadMixer(DirectionOf(input), device, mixer);
}

// Joins the controls for which Silences() holds: a control Master with its switch off and its
// volume at the minimum, then PCM at the minimum only, gives "Master off, at 0 %; PCM at 0 %".
std::string SilencingControls(const Mixer& mixer) {
    std::string text;
    for (const MixerControl& c : mixer.controls) {
        if (!c.Silences()) continue;
        std::string why;
        if (c.hasSwitch && !c.on) why = "off";
        if (c.hasVolume && c.atMinimum) why += std::string(why.empty() ? "" : ", ") + "at 0 %";
        text += (text.empty() ? "" : "; ") + c.name + " " + why;
    }
    return text;
}

std::u16string SilencedPathText(bool input, UINT device) {
    Mixer mixer;
    // A failed read gives the same empty text as a path that nothing silences.
    if (ReadMixer(input, device, &mixer) != MMSYSERR_NOERROR) return {};
    const std::string text = SilencingControls(mixer);
    return wave::alsa::WideFromUtf8(text, text.size());
}

MMRESULT UnmuteMixer(bool input, UINT device, Mixer* after) {
    if (after == nullptr) return MMSYSERR_INVALPARAM;
    return wave::SharedDriver()->UnmuteMixer(DirectionOf(input), device, after);
}

// No driver yet: nothing was unmuted, and none is chosen for nothing.
void RestoreMixers() {
    if (const std::shared_ptr<wave::Driver> driver = wave::DriverInUse()) driver->RestoreMixers();
}

void SetProgramTerms(const ProgramTerms& terms) {
    std::lock_guard lock(g_termsMutex);
    g_terms = terms;
}

std::string NoDeviceNotice() { return wave::SharedDriver()->NoDeviceNotice(); }

}  // namespace tp::devices

namespace tp::wave {

devices::ProgramTerms CurrentProgramTerms() {
    // The copy is made while the lock is held, so a SetProgramTerms at the same time cannot leave
    // it half old and half new.
    std::lock_guard lock(devices::g_termsMutex);
    return devices::g_terms;
}

}  // namespace tp::wave
