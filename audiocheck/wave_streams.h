// Streams over the wave interface, as the checks use them: a buffer played or
// recorded in blocks, with the platform time at which each block came back.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/types.h"
#include "device/wave.h"
#include "device/wave_stream_info.h"

namespace audiocheck {

WAVEFORMATEX PcmFormat(unsigned rate, unsigned bits, unsigned channels);
std::string FormatLabel(const WAVEFORMATEX& format);  // "44100 Hz 16-bit stereo"

// One of the twelve standard formats of dwFormats.
struct StandardFormat {
    DWORD bit;
    unsigned rate, bits, channels;
    const char* name;  // "4S16"
};
extern const StandardFormat kStandardFormats[12];

// How one stream went.
struct StreamRun {
    MMRESULT result = MMSYSERR_NOERROR;  // the first refusal
    std::string failedCall;              // its call's name, empty when none failed
    bool timedOut = false;               // blocks were still out when the wait ran out
    bool removed = false;                // the device went away while it was open
    bool stoppedAnswering = false;       // a call into the device did not return in time
    DWORD bytesDone = 0;                 // played, or recorded
    DWORD startMs = 0;                   // platform time of the first write, or of the start
    std::vector<DWORD> blockDoneMs;      // platform time each block was seen done
    std::vector<DWORD> blockDoneBytes;   // bytes done up to and with that block
    DWORD elapsedMs = 0;                 // from start to the last block done
    bool capture = false;                // a recording, not a playing
    std::string trouble;                 // why the open failed, said for a person, with its code
    // What the driver granted and counted, read just before the close;
    // empty when the device did not open.
    std::optional<tp::wave::StreamInfo> info;

    bool Ok() const { return failedCall.empty() && !timedOut; }
    // "waveOutOpen failed. mr=00000001" and the like, or the open's trouble.
    std::string Failure() const;
};

// Told while a stream runs (about every 100 ms): elapsed platform ms and the
// bytes done so far.
using StreamProgress = std::function<void(DWORD elapsedMs, DWORD bytesDone)>;

// Plays `size` bytes on output `device` in blocks of `blockBytes`, all queued
// at once, and waits for the last one (at most length + `marginMs`).
StreamRun PlayBuffer(UINT device, const WAVEFORMATEX& format, const BYTE* data, DWORD size,
                     DWORD blockBytes, DWORD marginMs, const StreamProgress& progress = {});

// Records `size` bytes from input `device` the same way. `started`, when set,
// is called right after waveInStart succeeded.
StreamRun RecordBuffer(UINT device, const WAVEFORMATEX& format, BYTE* data, DWORD size,
                       DWORD blockBytes, DWORD marginMs, const StreamProgress& progress = {},
                       const std::function<void()>& started = {});

// Bytes of `ms` milliseconds in `format`, whole frames.
DWORD BytesOf(const WAVEFORMATEX& format, unsigned long long ms);
double MillisecondsOf(const WAVEFORMATEX& format, unsigned long long bytes);

}  // namespace audiocheck
