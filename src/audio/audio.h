// Playback of a wave file on output device 0, and capture of a span of
// milliseconds from an input device into a wave file.
#pragma once

#include "device/types.h"
#include "device/wave.h"

// Plays the whole file as one block on wave output device 0 and returns when
// the device is done with it, or duration + 1000 ms later. The result is the
// close's (0 when the device closed), or 7 when no completion event could be
// made, 1 when the file could not be read, or the open's refusal.
MMRESULT PlayWaveFile(LPCWSTR fileName);

// Records `durationMs` milliseconds from `deviceId` in `format` into one
// buffer and writes it to `fileName`. 7 when the buffer cannot be had;
// otherwise the capture's failure or WriteWaveFile's result. 0 means a new
// file was written, also when the capture timed out and the file holds what
// came before the time-out; any other result means no new file.
MMRESULT RecordWaveFile(LPCWSTR fileName, UINT deviceId, const WAVEFORMATEX* format,
                        DWORD durationMs);

// Fills `header` (lpData and dwBufferLength set, all else zero) from
// `deviceId`; on success dwBytesRecorded holds the bytes captured. The wait
// is bounded by durationMs + 1000 ms, after which the capture is cut short.
MMRESULT RecordWaveBuffer(WAVEHDR* header, UINT deviceId, const WAVEFORMATEX* format,
                          DWORD durationMs);
