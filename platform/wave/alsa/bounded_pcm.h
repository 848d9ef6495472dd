// An ALSA PCM whose calls cannot hold their caller for ever.
//
// Any call into a PCM may block: a sound server's plugin waits for the
// server's answer (opening, preparing, stopping, draining, closing), and a
// server that stops answering (frozen, or hung) keeps the caller in that
// wait for ever. A BoundedPcm runs every call on a thread of its own and
// waits for it at most kPcmAnswerLimitMs. A call that does not return in
// time leaves the PCM not answering: that call and every later one fail at
// once with -ETIMEDOUT, and the thread is left to the plugin; if the call
// ever returns, the thread closes the PCM and ends. Until it returns, a new
// open of the same PCM fails at once, as the server has not answered yet.
//
// Every ALSA call on a PCM goes through here, so that no other code of the
// driver can block on a server. The calls that only read what the PCM
// already knows (its state, its position, its descriptors and their
// events) never wait for a server: they run on the caller's thread, one
// call at a time as the others, which spares a thread hop (two context
// switches) each, several times a period. So do the transfers of a running
// PCM, and its delay once it has told one since it last started: a write
// waits for a server only when it starts the PCM, and the delay only until
// the server's first timing has come; a running stream's transfers only
// queue or take what the plugin holds.
#pragma once

#include <alsa/asoundlib.h>
#include <poll.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tp::wave::alsa {

// How long one call may take. A server that is merely slow (waking up, on
// a busy machine) answers within tens of milliseconds.
inline constexpr unsigned kPcmAnswerLimitMs = 2000;

// Calls of this process that got no answer from their PCM, since the start
// (past the limit, or refused at once as the PCM had not answered before): a
// caller tells "the device stopped answering" from a failure by the count
// going up.
unsigned PcmCallsUnanswered();

// The calls that wait on a sound server, for a test that freezes the server
// at one of them: `watch` is told on the caller's thread just before each
// is made (null: nobody is told).
enum class PcmCall { Open, Write, Read, Drop, Close };
void WatchPcmCalls(std::function<void(PcmCall)> watch);

class BoundedPcm {
public:
    // What a call may do: it gets the PCM, and whatever else it touches it
    // must own (capture by value), since a call that does not return in
    // time goes on after its caller has gone.
    using Work = std::function<long(snd_pcm_t* pcm)>;

    // Opens `name` in non-blocking mode. Null with *alsaError when it does
    // not open (-ETIMEDOUT: the open did not return in time).
    static std::unique_ptr<BoundedPcm> Open(const std::string& name, snd_pcm_stream_t stream,
                                            int* alsaError);
    // Closes the PCM, within the limit; one that does not answer is left.
    ~BoundedPcm();
    BoundedPcm(const BoundedPcm&) = delete;
    BoundedPcm& operator=(const BoundedPcm&) = delete;

    // Runs `work` on the PCM's thread: its answer, or -ETIMEDOUT.
    long Call(Work work);
    bool Answering() const { return answering_; }
    snd_pcm_stream_t Stream() const { return stream_; }  // as opened
    // Counts the PCM as not answering from now (the caller waited for it in
    // its own way): later calls fail at once, its close is left to its thread.
    void GiveUp();

    // The calls of alsa_faults.h, as a test's faults make them.
    snd_pcm_sframes_t AvailUpdate();
    int TryResume();
    bool IsRemoval(int error);  // false when not answering

    snd_pcm_state_t State();  // SND_PCM_STATE_DISCONNECTED when not answering
    int Start();
    int Drop();
    int Prepare();
    int Recover(int error);  // silently
    int Delay(snd_pcm_sframes_t* delay);

    // How frames lie in a transfer's bytes: interleaved, or one plane per
    // channel of `planeBytes` each, one after another.
    struct FrameShape {
        bool interleaved = true;
        unsigned channels = 1;
        std::size_t planeBytes = 0;
    };
    // `count` frames between `bytes` and the PCM. A transfer that may wait
    // (the PCM not running) goes through a buffer of the PCM's own, so that
    // a call left running never touches the caller's memory.
    snd_pcm_sframes_t Write(const std::vector<unsigned char>& bytes, const FrameShape& shape,
                            snd_pcm_uframes_t count);
    snd_pcm_sframes_t Read(std::vector<unsigned char>& bytes, const FrameShape& shape, snd_pcm_uframes_t count);
    // The descriptors to poll for the PCM (none when not answering), and
    // what their events mean for the PCM.
    std::vector<pollfd> PollDescriptors();
    unsigned short PollRevents(const std::vector<pollfd>& fds);

    struct Shared;  // with the PCM's thread

private:
    static bool StillStuck(const std::string& name);
    explicit BoundedPcm(std::shared_ptr<Shared> shared);
    long CallLocked(Work work);  // with callMutex_ held
    // Runs `query` on the caller's thread: one that cannot wait on a server.
    template <class Query>
    long CallHere(Query query);

    bool RunningHere();  // with callMutex_ held and the PCM answering
    // Runs `work`, after which the PCM's delay is told afresh before it is
    // trusted on the caller's thread (a start, a stop, a prepare).
    int CallRestarting(Work work);

    std::shared_ptr<Shared> shared_;
    std::mutex callMutex_;  // one call at a time
    bool delayKnown_ = false;  // a delay answered since the PCM last started (callMutex_)
    std::atomic<bool> answering_{true};
    snd_pcm_stream_t stream_ = SND_PCM_STREAM_PLAYBACK;
    std::thread thread_;
};

}  // namespace tp::wave::alsa
