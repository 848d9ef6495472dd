// The full-duplex test. The Full Duplex Test button's handler reads the
// choices into the shared state, starts a record thread and a play thread
// and returns; the record thread records while the play thread plays the
// built-in sound, then plays the recording back and asks for the verdict.
//
// The shared state holds one run: no second run (of this test or of the
// microphone test) begins until the run's last worker has ended. While a run
// goes on, the Microphone and Full Duplex Test buttons are disabled; the
// last worker to end closes the start event and both thread handles and
// enables the buttons again (normally the record thread, after the verdict).
#pragma once

#include "device/kernel.h"
#include "device/types.h"
#include "device/wave.h"

// Written by the handler before the workers start; read by the record thread.
extern DWORD g_recordDurationMs;
extern WAVEFORMATEX g_recordFormat;
// Made by each press; the record thread sets it just before it records, the
// play thread waits for it (at most 2000 ms). Null between runs.
extern HANDLE g_startEvent;

// Thread start routines; the argument is not used (null). Exit code 1.
DWORD FullDuplexRecordThread(LPVOID parameter);
DWORD FullDuplexPlayThread(LPVOID parameter);
