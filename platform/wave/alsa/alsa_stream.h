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
#include <thread>
#include <vector>

#include "wave/alsa/alsa_format.h"
#include "wave/alsa/alsa_pcm.h"
#include "wave/wave_driver.h"

namespace tp::wave::alsa {

// Underruns and overruns recovered since start (or the last reset of the
// counts), over every stream of the process.
struct XrunCounts {
    unsigned underruns = 0;
    unsigned overruns = 0;
};
XrunCounts CurrentXrunCounts();
void ResetXrunCounts();

// Tests only: the next playback thread to finish a round of feeding then
// sleeps this long, as a starved host would, so that its card runs dry.
void StallNextPlaybackRound(unsigned ms);

class PlaybackStream final : public Stream {
public:
    // `volume` is the device-wide volume word, read for every period played.
    PlaybackStream(PcmHandle pcm, const PcmSetup& setup, const PcmFormat& format,
                   std::shared_ptr<std::atomic<DWORD>> volume, StreamListener* listener);
    ~PlaybackStream() override;

    MMRESULT Submit(BYTE* data, DWORD length, void* cookie) override;
    MMRESULT Start() override { return MMSYSERR_NOERROR; }
    MMRESULT Reset() override;
    MMRESULT Close() override;

private:
    struct Block {
        BYTE* data;
        DWORD length;
        void* cookie;
        DWORD written = 0;          // bytes handed to the PCM
        std::uint64_t endFrame = 0;  // stream position just past its last frame
        bool allWritten = false;
    };
    struct Done {
        void* cookie;
        DWORD bytes;
    };

    void Run();
    // One round of feeding and completion checks; returns the blocks that
    // have now been played to their end, and whether any frame was written.
    // Called with mutex_ held.
    std::vector<Done> Feed(bool* moved);
    void Recover(int error, std::vector<Done>* done);
    void CollectPlayed(std::uint64_t playedFrames, std::vector<Done>* done);
    void StopPcm();

    PcmHandle pcm_;
    PcmSetup setup_;
    PcmFormat format_;
    std::shared_ptr<std::atomic<DWORD>> volume_;
    StreamListener* listener_;
    WakeFd wake_;
    std::vector<BYTE> scratch_;

    std::mutex mutex_;
    std::condition_variable acknowledged_;
    std::deque<Block> blocks_;       // not yet done, in order
    std::vector<Done> handedBack_;   // taken out by Reset, reported by its caller
    std::uint64_t framesWritten_ = 0;
    bool active_ = false;  // the PCM has been fed since the last stop
    bool failed_ = false;  // the PCM could not be recovered
    bool resetRequested_ = false;
    bool closing_ = false;
    std::thread thread_;
};

class CaptureStream final : public Stream {
public:
    CaptureStream(PcmHandle pcm, const PcmSetup& setup, const PcmFormat& format,
                  StreamListener* listener);
    ~CaptureStream() override;

    MMRESULT Submit(BYTE* data, DWORD length, void* cookie) override;
    MMRESULT Start() override;
    MMRESULT Stop() override;
    MMRESULT Reset() override;
    MMRESULT Close() override;

private:
    struct Block {
        BYTE* data;
        DWORD length;
        void* cookie;
        DWORD filled = 0;
    };
    struct Done {
        void* cookie;
        DWORD bytes;
    };

    void Run();
    // Asks the thread to stop (and, for a reset, to give every block back),
    // waits until it has, then reports what it gave back.
    MMRESULT Halt(bool reset);
    std::vector<Done> Fill(bool* moved);  // with mutex_ held
    void Recover(int error);
    void StopPcm();

    PcmHandle pcm_;
    PcmSetup setup_;
    PcmFormat format_;
    StreamListener* listener_;
    WakeFd wake_;
    std::vector<BYTE> scratch_;

    std::mutex mutex_;
    std::condition_variable acknowledged_;
    std::deque<Block> blocks_;
    std::vector<Done> handedBack_;
    bool started_ = false;  // Start was called since the last reset
    bool running_ = false;  // the PCM has been started
    bool failed_ = false;   // the PCM could not be recovered
    bool stopRequested_ = false;
    bool resetRequested_ = false;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace tp::wave::alsa
