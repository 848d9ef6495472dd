// Small pieces of ALSA shared by the device list and the streams: owning
// handles, opening a PCM in an exact format, and waiting on a PCM together
// with a wake-up descriptor. Every call on a PCM goes through its
// BoundedPcm, so that none of them waits for ever on a sound server.
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "device/wave.h"
#include "wave/alsa/alsa_format.h"
#include "wave/alsa/alsa_samples.h"
#include "wave/alsa/bounded_pcm.h"

namespace tp::wave::alsa {

using PcmHandle = std::unique_ptr<BoundedPcm>;

struct HwParamsFree {
    void operator()(snd_pcm_hw_params_t* p) const { snd_pcm_hw_params_free(p); }
};
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;

inline snd_pcm_stream_t StreamOf(bool capture) {
    return capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

// The result code of a failed snd_pcm_open (or of a PCM that stopped
// answering: MMSYSERR_ERROR).
MMRESULT OpenError(int alsaError);

// Opens `name` without blocking, for probing. Null when it cannot be opened
// (or did not answer in time).
PcmHandle OpenForProbe(const std::string& name, bool capture, int* alsaError);

// Tests only: every open of `name` answers -EBUSY while it is held, as when
// another program has the device.
void HoldPcmForTests(const std::string& name, bool held);

// The WAVE_FORMAT_* bits of the standard formats the PCM takes exactly, and
// the most channels (1 or 2) among them.
DWORD ProbeStandardFormats(BoundedPcm& pcm, WORD* channels);

// What an open stream's PCM was granted.
struct PcmSetup {
    snd_pcm_uframes_t periodFrames = 0;
    snd_pcm_uframes_t bufferFrames = 0;
    NativeLayout layout;
};

// How much silence may go into a playback PCM that has `avail` frames of
// room: silence keeps a card running and a server awake, but all that is
// queued is heard ahead of the next sound, so at most two periods of it.
snd_pcm_uframes_t SilenceRoom(const PcmSetup& setup, snd_pcm_sframes_t avail);

// Opens `name` in non-blocking mode and sets it to `format`'s rate and
// channels exactly (the PCM's own resampling, as its configuration has it,
// may serve that rate), in the sample format and access the card has
// (interleaved when it offers it), the period and buffer nearest to
// BufferSizesToAsk. Busy: MMSYSERR_ALLOCATED; refused
// format: WAVERR_BADFORMAT.
MMRESULT OpenStreamPcm(const std::string& name, bool capture, const PcmFormat& format,
                       PcmHandle* pcm, PcmSetup* setup);

// Would OpenStreamPcm take `format`? Opens the PCM and tests the setup on
// it, but commits nothing, so a sound server makes no stream for it. Busy
// and refused formats answer as OpenStreamPcm does.
MMRESULT TestStreamFormat(const std::string& name, bool capture, const PcmFormat& format);

// Sound servers sleep while nothing plays or records, and take a second or
// two to take the first data of a new stream. Starts the PCM and waits, at
// most `limitMs`, until the server moves data: a playback PCM has played a
// period of the silence it is fed (no more than SilenceRoom allows is
// queued, and stays so), a capture PCM has delivered its first period
// (dropped). The PCM stays running.
// `*silenceFrames` is how much silence went into a playback PCM (0: it was
// left prepared, not running, after an underrun). A server that never
// moves fails with MMSYSERR_ERROR; an ALSA error with its OpenError code.
MMRESULT StartAndWaitForServer(BoundedPcm& pcm, bool capture, const PcmSetup& setup,
                               const PcmFormat& format, unsigned limitMs,
                               std::uint64_t* silenceFrames);

// An eventfd that wakes a stream's thread out of its wait.
class WakeFd {
public:
    WakeFd();
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void Wake();
    void Drain();

private:
    int fd_ = -1;
};

// Waits until the PCM is ready for transfer or `wake` fires, at most
// `timeoutMs`. With a null PCM (or one that stopped answering) only `wake`
// is watched.
void WaitForPcmOrWake(BoundedPcm* pcm, WakeFd& wake, int timeoutMs);

// Converts UTF-8 from ALSA to the API's characters, at most `limit` units.
std::u16string WideFromUtf8(const std::string& text, std::size_t limit);

}  // namespace tp::wave::alsa
