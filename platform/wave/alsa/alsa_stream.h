// The two kinds of stream on an ALSA PCM. Each has one thread that moves the
// samples and reports blocks done; the caller's calls only queue work and
// wake it through an eventfd, so nothing spins.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "wave/alsa/alsa_format.h"
#include "wave/alsa/alsa_pcm.h"
#include "wave/alsa/first_frame_time.h"
#include "wave/wave_driver.h"

namespace tp::wave::alsa {

// Tests only: the next playback thread to finish a round of feeding then
// sleeps this long, as a starved host would, so that its card runs dry.
void StallNextPlaybackRound(unsigned ms);

// A caller's block on its way through a stream. Moved() is how many of its
// bytes have gone through the PCM: what a reset or close reports it done with.
struct PlaybackBlock {
    BYTE* data;
    DWORD length;
    void* cookie;
    DWORD written = 0;           // bytes handed to the PCM
    std::uint64_t endFrame = 0;  // stream position just past its last frame
    bool allWritten = false;
    DWORD Moved() const { return written; }
};

struct CaptureBlock {
    BYTE* data;
    DWORD length;
    void* cookie;
    DWORD filled = 0;
    DWORD Moved() const { return filled; }
};

// What both kinds share: the caller's queue of blocks, the thread that serves
// it, and the handing back of blocks on reset and close. The derived stream
// starts the thread on its own Run and calls Close from its destructor.
template <typename Block>
class QueuedStream : public Stream {
public:
    MMRESULT Submit(BYTE* data, DWORD length, void* cookie) final;
    MMRESULT Close() final;
    void Info(StreamInfo* info) final;

protected:
    struct Done {
        void* cookie;
        DWORD bytes;
    };

    QueuedStream(PcmHandle pcm, const PcmSetup& setup, const PcmFormat& format,
                 StreamListener* listener);

    // Raises `*request` for the thread, waits until `served` holds, then
    // reports what the thread handed back.
    template <typename Served>
    MMRESULT Ask(bool* request, Served served);
    // With mutex_ held: every queued block goes back with what it has moved.
    void HandBackAll();
    // The thread's wait after a round that completed no block.
    void Pause(bool idle, bool moved);
    // Outside every lock of the stream, as the seam asks.
    void Report(const std::vector<Done>& done) const;
    // The platform time `frames` of the device's frames from now.
    double MsFromNow(double frames) const;
    // With mutex_ held, for an ALSA error that no recovery mends: when the
    // card was removed, every block goes back at once with what it moved
    // (its sound will never be played), and later calls answer
    // MMSYSERR_NODRIVER. False for any other error.
    bool SeeRemoval(int error, std::vector<Done>* done);
    // Outside every lock, while suspended_: one try to wake the PCM, then a
    // short wait, so that a reset or close is served between the tries.
    // True when the PCM had to be prepared afresh (its position restarts).
    bool ResumeStep();

    PcmHandle pcm_;
    PcmSetup setup_;
    PcmFormat format_;
    StreamListener* listener_;
    WakeFd wake_;
    NativeFrames native_;  // a period in the card's sample format and layout

    std::mutex mutex_;
    std::condition_variable acknowledged_;
    std::deque<Block> blocks_;      // not yet done, in order
    std::vector<Done> handedBack_;  // taken out by the thread, reported by the caller who asked
    bool failed_ = false;           // the PCM could not be recovered
    unsigned xruns_ = 0;            // underruns (playback) or overruns (capture) recovered
    FirstFrameTime firstFrameTime_;  // when the first caller's frame met the device
    // The device's delay (platform ms) after each write of the caller's
    // frames into a running PCM: how long a frame written then waited.
    std::vector<float> delaysMs_;
    bool removed_ = false;          // its card went away: for good
    bool suspended_ = false;        // the machine suspended the card; the thread wakes it
    bool resetRequested_ = false;
    bool closing_ = false;
    std::thread thread_;
};

extern template class QueuedStream<PlaybackBlock>;
extern template class QueuedStream<CaptureBlock>;

class PlaybackStream final : public QueuedStream<PlaybackBlock> {
public:
    // `volume` is the device-wide volume word, read for every period played.
    // `silenceFrames`: the PCM already runs on that much silence (the server
    // was woken at open); it is kept fed with silence until the first block.
    PlaybackStream(PcmHandle pcm, const PcmSetup& setup, const PcmFormat& format,
                   std::shared_ptr<std::atomic<DWORD>> volume, StreamListener* listener,
                   std::uint64_t silenceFrames = 0);
    ~PlaybackStream() override;

    MMRESULT Start() override { return MMSYSERR_NOERROR; }
    MMRESULT Reset() override;

private:
    using Block = PlaybackBlock;

    void Run();
    // One round of feeding and completion checks; returns the blocks that
    // have now been played to their end, and whether any frame was written.
    // Called with mutex_ held.
    std::vector<Done> Feed(bool* moved);
    void Recover(int error, std::vector<Done>* done);
    // The PCM starts afresh (prepared): nothing written is queued in it.
    void Restart();
    void CollectPlayed(std::uint64_t playedFrames, std::vector<Done>* done);
    void StopPcm();

    std::shared_ptr<std::atomic<DWORD>> volume_;
    std::vector<BYTE> scratch_;  // a period of the caller's samples at the volume
    std::uint64_t framesWritten_ = 0;
    bool active_ = false;  // the PCM has been fed since the last stop
    // Stream position of the first caller's frame, until its time settles.
    std::optional<std::uint64_t> firstFrame_;
    // Running on silence since open, before any block: stopping it would let
    // the sound server fall asleep again.
    bool awaitingFirstBlock_ = false;
};

class CaptureStream final : public QueuedStream<CaptureBlock> {
public:
    // `running`: the PCM was started at open (the server was woken); what
    // it delivers before Start is dropped.
    CaptureStream(PcmHandle pcm, const PcmSetup& setup, const PcmFormat& format,
                  StreamListener* listener, bool running = false);
    ~CaptureStream() override;

    MMRESULT Start() override;
    MMRESULT Stop() override;
    MMRESULT Reset() override;

private:
    using Block = CaptureBlock;

    void Run();
    // Asks the thread to stop (and, for a reset, to give every block back),
    // waits until it has, then reports what it gave back.
    MMRESULT Halt(bool reset);
    std::vector<Done> Fill(bool* moved);  // with mutex_ held
    void DropUntilStart(bool* moved, std::vector<Done>* done);  // with mutex_ held
    void Recover(int error, std::vector<Done>* done);
    void StopPcm();

    bool started_ = false;  // Start was called since the last reset
    bool running_ = false;  // the PCM has been started
    bool stopRequested_ = false;
    std::uint64_t framesRead_ = 0;  // since the first frame recorded
};

}  // namespace tp::wave::alsa
