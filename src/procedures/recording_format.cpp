/*
 * Turns the panel's fields into a wave format and opens a recording run. BeginRecordingTest claims
 * the run before anything else, so a refused press changes neither the volume nor the caller's
 * setup. After it returns true, the run stays claimed until EndRecordingRun is called.
 */
#include "procedures/recording_format.h"

#include "panel/TestPanelDlg.h"
#include "res/resource.h"
#include "procedures/driver_check.h"
#include "procedures/run_guard.h"

namespace {

constexpr int kModeTextCapacity = 64;

}  // namespace

RecordingChoices ReadRecordingChoices(CTestPanelDlg& panel) {
    RecordingChoices choices;
    choices.durationMs = static_cast<DWORD>(panel.ReadComboNumber(IDC_REC_DURATION));
    choices.samplesPerSec = static_cast<DWORD>(panel.ReadComboNumber(IDC_SAMPLE_RATE));
    choices.bitsPerSample = static_cast<WORD>(panel.ReadComboNumber(IDC_SAMPLE_BITS));
    WCHAR mode[kModeTextCapacity] = {};
    panel.ReadComboText(IDC_MODE, mode, kModeTextCapacity);
    // Case counts: the list's "Stereo" gives two channels, a typed "stereo" one.
    choices.channels = mode[0] == u'S' ? 2 : 1;
    return choices;
}

WAVEFORMATEX BuildRecordingFormat(const RecordingChoices& choices) {
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = choices.channels;
    format.nSamplesPerSec = choices.samplesPerSec;
    format.wBitsPerSample = choices.bitsPerSample;
    // Stereo at 16 bits gives 2 x 16 / 8 = 4 bytes a block, and at 11025 Hz 44100 bytes a second.
    // The division drops remainders: mono at 12 bits gives 1.
    format.nBlockAlign = static_cast<WORD>((choices.channels * choices.bitsPerSample) / 8);
    format.nAvgBytesPerSec = choices.samplesPerSec * format.nBlockAlign;
    format.cbSize = 0;
    return format;
}

bool BeginRecordingTest(CTestPanelDlg& panel, RecordingSetup* setup) {
    if (!BeginRecordingRun()) {
        return false;
    }
    if (CheckAudioDriver() != 1) {
        // Without this release, every later press would be refused.
        EndRecordingRun();
        return false;
    }
    setup->choices = ReadRecordingChoices(panel);
    panel.ApplySliderVolume();
    setup->format = BuildRecordingFormat(setup->choices);
    return true;
}
