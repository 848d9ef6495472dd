/*
 * Decides whether a test can run at all and plays the built-in sound. PlayTestSound repeats the
 * device check itself, so a full-duplex run passes it twice: on the panel's thread at the start
 * and again on the play thread. Failures of the check or of the resource lookup show a box that
 * blocks the calling thread until it is answered.
 */
#include "procedures/driver_check.h"

#include "device/framework.h"
#include "device/kernel.h"
#include "device/sound_devices.h"
#include "device/wave.h"
#include "device/window.h"
#include "res/resource.h"

int CheckAudioDriver() {
    const UINT inputs = waveInGetNumDevs();
    const UINT outputs = waveOutGetNumDevs();
    NKDbgPrintfW(u"Check Audio Driver: WaveInDev=%d, WaveOutDev=%d\r\n", static_cast<int>(inputs),
                 static_cast<int>(outputs));
    if (inputs == 0) {
        MessageBoxW(nullptr,
                    u"totalWaveInDev = 0\r\nLoad Other Image which Support Audio Driver\r\nTest Exit!!!",
                    u"ERROR", MB_ICONERROR);
        return 0;
    }
    if (outputs == 0) {
        MessageBoxW(nullptr,
                    u"totalWaveOutDev = 0\r\nLoad Other Image which Support Audio Driver\r\nTest Exit!!!",
                    u"ERROR", MB_ICONERROR);
        return 0;
    }
    // A card's mixer can hold a path silent while every call succeeds.
    for (const bool input : {false, true}) {
        // A silenced path is only written to the debug trail; the check still returns 1, so the
        // test goes on.
        const std::u16string silenced = tp::devices::SilencedPathText(input, 0);
        if (!silenced.empty()) {
            NKDbgPrintfW(u"Mixer: wave %s 0 is silenced: %s\r\n", input ? u"input" : u"output", silenced.c_str());
        }
    }
    return 1;
}

int PlayTestSound() {
    if (CheckAudioDriver() != 1) {
        return 0;
    }
    const HINSTANCE instance = AfxGetInstanceHandle();
    const HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(IDR_TESTSOUND), u"WAVE");
    if (found == nullptr) {
        MessageBoxW(nullptr, u"Find Sound Resource Failed!!!\r\n", u"ERROR", MB_OK);
        return 0;
    }
    const HGLOBAL loaded = LoadResource(instance, found);
    if (loaded == nullptr) {
        MessageBoxW(nullptr, u"Load Sound Resource Failed!!!\r\n", u"ERROR", MB_OK);
        return 0;
    }
    // The image is played where it lies; the call returns when it has ended.
    const auto* image = static_cast<LPCWSTR>(LockResource(loaded));
    // SND_NODEFAULT keeps the system's default sound from standing in for the test sound, which
    // the technician could mistake for it. GetLastError must be read straight after a refusal,
    // before another call can overwrite the code.
    if (sndPlaySoundW(image, SND_RESOURCE | SND_NODEFAULT)) return 1;
    // The device's refusal (busy: 4, format: 0x20) is the technician's clue.
    if (const DWORD code = GetLastError(); code != ERROR_SUCCESS) {
        NKDbgPrintfW(u"sndPlaySoundW failed. mr=%08x\r\n", code);
    }
    return 0;
}
