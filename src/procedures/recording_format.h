// The recording choices on the panel and the one rule that turns them into
// the recording's format, for the microphone and the full-duplex tests, and
// the start both runs share.
#pragma once

#include "device/types.h"
#include "device/wave.h"

class CTestPanelDlg;

struct RecordingChoices {
    DWORD durationMs = 0;     // the record length's 32 bits taken as unsigned
    DWORD samplesPerSec = 0;  // the rate's 32 bits taken as unsigned
    WORD bitsPerSample = 0;   // the low 16 bits of the bits
    WORD channels = 1;        // 2 when the Mode text begins with a capital S
};

// Reads the record length, the rate and the bits, in that order (text that
// is no number gives 0), then the Mode text, of which only the first
// character counts.
RecordingChoices ReadRecordingChoices(CTestPanelDlg& panel);

// PCM in the chosen shape: the block is (channels x bits) / 8 bytes, the
// byte rate the sample rate times the block, both cut to their field widths
// as the device's arithmetic does. Nothing is checked here: a shape the
// device cannot record is refused by the device.
WAVEFORMATEX BuildRecordingFormat(const RecordingChoices& choices);

struct RecordingSetup {
    RecordingChoices choices;
    WAVEFORMATEX format = {};
};

// The start of a recording test's press: begins the run (false when another
// is going), runs the driver check (false, the run given back, when it
// fails), then reads the choices, sets the slider's volume and builds the
// format, in that order.
bool BeginRecordingTest(CTestPanelDlg& panel, RecordingSetup* setup);
