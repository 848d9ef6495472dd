// What the sound drivers tell beyond the wave interface: the buffer sizes
// asked for new streams, what a driver granted an open stream, the underruns
// and overruns it recovered from, and when the stream's first frame met the
// device.
#pragma once

#include <string>

#include "device/wave.h"

namespace tp::wave {

// Sizes asked of the driver for the streams opened from now on, in
// microseconds; 0 leaves the driver its own choice. The driver grants the
// nearest sizes it has, which GetStreamInfo tells.
struct BufferRequest {
    unsigned periodUs = 0;
    unsigned bufferUs = 0;
};
void RequestBufferSizes(const BufferRequest& request);
BufferRequest RequestedBufferSizes();

struct StreamInfo {
    std::string sampleFormat;   // as the driver runs the device: "S16_LE", "U8"
    unsigned rate = 0;
    unsigned channels = 0;
    unsigned periodFrames = 0;  // 0: the driver did not say
    unsigned bufferFrames = 0;
    unsigned underruns = 0;     // playback: the device ran dry and was started again
    unsigned overruns = 0;      // capture: the device's buffer overflowed and sound was lost
    // Platform time (GetTickCount's clock, with its fraction) at which the
    // stream's first frame was played or captured, worked out from the
    // device's position; negative while it is not known (nothing played
    // yet, a capture not started).
    double firstFrameMs = -1;
    // The driver tells positions, but the stream's never settled while it
    // ran (a sound server's clock still catching up after a stall): there
    // is no first-frame time to trust, and the calls' times are none either.
    bool firstFrameUnsettled = false;
    // Playback: how long a frame written took to be played, in platform
    // milliseconds, from the device's delay just after the writes while the
    // stream played (their median); negative when the driver does not tell.
    double latencyMs = -1;
};

// MMSYSERR_INVALHANDLE for a handle that is not open, MMSYSERR_INVALPARAM
// for a null `info`.
MMRESULT GetStreamInfo(HWAVEOUT waveOut, StreamInfo* info);
MMRESULT GetStreamInfo(HWAVEIN waveIn, StreamInfo* info);

// The underruns and overruns of every stream of the process, since it began.
// A program that cannot reach a stream's handle (sndPlaySoundW) takes the
// difference over its run.
struct XrunCounts {
    unsigned underruns = 0;
    unsigned overruns = 0;
};
XrunCounts ProcessXrunCounts();

}  // namespace tp::wave
