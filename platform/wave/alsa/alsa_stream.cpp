#include "wave/alsa/alsa_stream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "kernel/clock.h"
#include "wave/alsa/alsa_faults.h"

namespace tp::wave::alsa {

namespace {
std::atomic<unsigned> g_stallMs{0};

// A stuck PCM must not hold a thread forever: the waits re-check their state
// after this long even when no event came.
constexpr int kWaitSliceMs = 1000;

// How often a suspended PCM is asked whether it woke.
constexpr int kResumeTryMs = 20;

// Some PCMs (the sound server's plugin among them) report their descriptor
// ready while they have nothing to transfer yet. After a round that moved
// nothing, the thread waits a period on its wake-up alone instead of polling
// the PCM again at once: it wakes once per period, not more. Half a period
// on a card that granted a buffer of less than three: there a whole one
// and a late wake-up would overrun it.
int NoProgressPauseMs(const PcmSetup& setup, const PcmFormat& format) {
    const auto periodMs = static_cast<int>(setup.periodFrames * 1000 / std::max(format.rate, 1u));
    const bool shortBuffer = setup.bufferFrames < 3 * setup.periodFrames;
    return std::max(1, shortBuffer ? periodMs / 2 : periodMs);
}
}  // namespace

void StallNextPlaybackRound(unsigned ms) { g_stallMs = ms; }

// ---- shared by both -------------------------------------------------------

template <typename Block>
QueuedStream<Block>::QueuedStream(PcmHandle pcm, const PcmSetup& setup, const PcmFormat& format,
                                  StreamListener* listener)
    : pcm_(std::move(pcm)),
      setup_(setup),
      format_(format),
      listener_(listener),
      native_(format, setup.layout, setup.periodFrames),
      // A millisecond of the device's time; the clock may run faster.
      firstFrameTime_(kernel::ClockSpeed()) {}

template <typename Block>
MMRESULT QueuedStream<Block>::Submit(BYTE* data, DWORD length, void* cookie) {
    std::lock_guard lock(mutex_);
    if (closing_) return MMSYSERR_INVALHANDLE;
    if (removed_) return MMSYSERR_NODRIVER;
    blocks_.push_back(Block{data, length, cookie});
    wake_.Wake();
    return MMSYSERR_NOERROR;
}

template <typename Block>
MMRESULT QueuedStream<Block>::Close() {
    {
        std::lock_guard lock(mutex_);
        if (closing_) return MMSYSERR_NOERROR;
        closing_ = true;
        wake_.Wake();
    }
    thread_.join();
    // The API resets before it closes; blocks left here were never reset.
    std::vector<Done> back;
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        HandBackAll();
        back.swap(handedBack_);
        removed = removed_;
    }
    Report(back);
    pcm_.reset();
    return removed ? MMSYSERR_NODRIVER : MMSYSERR_NOERROR;
}

template <typename Block>
void QueuedStream<Block>::Info(StreamInfo* info) {
    // What the card runs, which the samples are converted to and from.
    const snd_pcm_format_t native =
        setup_.layout.sample != SND_PCM_FORMAT_UNKNOWN ? setup_.layout.sample : format_.sample;
    info->sampleFormat = snd_pcm_format_name(native);
    info->rate = format_.rate;
    info->channels = format_.channels;
    info->periodFrames = static_cast<unsigned>(setup_.periodFrames);
    info->bufferFrames = static_cast<unsigned>(setup_.bufferFrames);
    std::lock_guard lock(mutex_);
    (pcm_->Stream() == SND_PCM_STREAM_CAPTURE ? info->overruns : info->underruns) = xruns_;
    info->firstFrameMs = firstFrameTime_.SettledMs();
    info->firstFrameUnsettled = firstFrameTime_.Unsettled();
    if (!delaysMs_.empty()) {
        std::vector<float> delays = delaysMs_;
        auto middle = delays.begin() + static_cast<std::ptrdiff_t>(delays.size() / 2);
        std::nth_element(delays.begin(), middle, delays.end());
        info->latencyMs = *middle;
    }
}

template <typename Block>
double QueuedStream<Block>::MsFromNow(double frames) const {
    return kernel::PlatformNowMs() + frames * 1000.0 / format_.rate * kernel::ClockSpeed();
}

template <typename Block>
template <typename Served>
MMRESULT QueuedStream<Block>::Ask(bool* request, Served served) {
    std::vector<Done> back;
    {
        std::unique_lock lock(mutex_);
        if (closing_) return MMSYSERR_NOERROR;
        *request = true;
        wake_.Wake();
        acknowledged_.wait(lock, served);
        back.swap(handedBack_);
    }
    Report(back);
    return MMSYSERR_NOERROR;
}

template <typename Block>
void QueuedStream<Block>::HandBackAll() {
    for (const Block& b : blocks_) handedBack_.push_back(Done{b.cookie, b.Moved()});
    blocks_.clear();
}

template <typename Block>
void QueuedStream<Block>::Pause(bool idle, bool moved) {
    if (idle) {
        WaitForPcmOrWake(nullptr, wake_, -1);
    } else if (!moved) {
        WaitForPcmOrWake(nullptr, wake_, NoProgressPauseMs(setup_, format_));
    } else {
        WaitForPcmOrWake(pcm_.get(), wake_, kWaitSliceMs);
    }
}

// A stream opened only to try a format has no listener.
template <typename Block>
void QueuedStream<Block>::Report(const std::vector<Done>& done) const {
    if (!listener_) return;
    for (const Done& d : done) listener_->BlockDone(d.cookie, d.bytes);
}

template <typename Block>
bool QueuedStream<Block>::SeeRemoval(int error, std::vector<Done>* done) {
    if (!pcm_->IsRemoval(error)) return false;
    removed_ = true;
    failed_ = true;
    suspended_ = false;
    for (const Block& b : blocks_) done->push_back(Done{b.cookie, b.Moved()});
    blocks_.clear();
    return true;
}

template <typename Block>
bool QueuedStream<Block>::ResumeStep() {
    const int woke = pcm_->TryResume();
    std::vector<Done> done;
    {
        std::lock_guard lock(mutex_);
        if (woke != -EAGAIN) suspended_ = false;
        if (woke < 0 && woke != -EAGAIN && !SeeRemoval(woke, &done)) failed_ = true;
    }
    Report(done);
    if (woke == -EAGAIN) WaitForPcmOrWake(nullptr, wake_, kResumeTryMs);
    return woke == 0;
}

template class QueuedStream<PlaybackBlock>;
template class QueuedStream<CaptureBlock>;

// ---- playback -------------------------------------------------------------

PlaybackStream::PlaybackStream(PcmHandle pcm, const PcmSetup& setup, const PcmFormat& format,
                               std::shared_ptr<std::atomic<DWORD>> volume,
                               StreamListener* listener, std::uint64_t silenceFrames)
    : QueuedStream(std::move(pcm), setup, format, listener),
      volume_(std::move(volume)),
      scratch_(setup.periodFrames * format.frameBytes),
      framesWritten_(silenceFrames),
      active_(silenceFrames > 0),
      awaitingFirstBlock_(silenceFrames > 0) {
    thread_ = std::thread([this] { Run(); });
}

PlaybackStream::~PlaybackStream() { Close(); }

MMRESULT PlaybackStream::Reset() {
    return Ask(&resetRequested_, [this] { return !resetRequested_; });
}

void PlaybackStream::Run() {
    for (;;) {
        std::vector<Done> done;
        bool idle = false;
        bool moved = false;
        bool suspended = false;
        {
            std::lock_guard lock(mutex_);
            if (resetRequested_ || closing_) {
                if (resetRequested_) HandBackAll();
                StopPcm();
                failed_ = removed_;
                if (resetRequested_) {
                    resetRequested_ = false;
                    acknowledged_.notify_all();
                }
                if (closing_) return;
            }
            if (!blocks_.empty()) awaitingFirstBlock_ = false;
            if (suspended_) {
                suspended = true;
            } else if (blocks_.empty() && awaitingFirstBlock_ && !failed_) {
                done = Feed(&moved);  // silence, so that the server stays awake
            } else if (blocks_.empty()) {
                // Nothing left to play: drop the silence that kept the card
                // running, so the next block starts at once.
                StopPcm();
                idle = true;
            } else if (failed_) {
                idle = true;
            } else {
                done = Feed(&moved);
            }
        }
        if (suspended) {
            if (ResumeStep()) {
                std::lock_guard lock(mutex_);
                Restart();
            }
            continue;
        }
        Report(done);
        if (moved) {
            if (const unsigned stall = g_stallMs.exchange(0)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(stall));
            }
        }
        if (!done.empty()) continue;
        Pause(idle, moved);
    }
}

std::vector<PlaybackStream::Done> PlaybackStream::Feed(bool* moved) {
    std::vector<Done> done;
    BoundedPcm& p = *pcm_;
    const unsigned fb = format_.frameBytes;
    const auto scratchFrames = static_cast<snd_pcm_uframes_t>(setup_.periodFrames);
    snd_pcm_uframes_t soundWritten = 0;  // the caller's frames, this round
    const std::uint64_t writtenBefore = framesWritten_;

    snd_pcm_sframes_t avail = p.AvailUpdate();
    if (avail < 0) {
        Recover(static_cast<int>(avail), &done);
        return done;
    }
    while (avail > 0) {
        auto pending = std::find_if(blocks_.begin(), blocks_.end(),
                                    [](const Block& b) { return !b.allWritten; });
        Block* block = pending == blocks_.end() ? nullptr : &*pending;
        auto chunk = std::min(static_cast<snd_pcm_uframes_t>(avail), scratchFrames);
        if (block) {
            const snd_pcm_uframes_t left = (block->length - block->written) / fb;
            if (left == 0) {
                block->allWritten = true;
                block->endFrame = framesWritten_;
                continue;
            }
            chunk = std::min(chunk, left);
            if (firstFrameTime_.Wanted() && !firstFrame_) firstFrame_ = framesWritten_;
            ApplyVolume(block->data + block->written, scratch_.data(), chunk, format_,
                        volume_->load());
            native_.Encode(scratch_.data(), chunk);
        } else {
            // Every block is queued: silence keeps the card running (and past
            // its start threshold) until the last one has been heard.
            chunk = std::min(chunk, SilenceRoom(setup_, avail));
            if (chunk == 0) break;
            native_.Silence(chunk);
        }
        const snd_pcm_sframes_t wrote = native_.WriteTo(p, chunk);
        if (wrote == -EAGAIN) break;
        if (wrote < 0) {
            Recover(static_cast<int>(wrote), &done);
            return done;
        }
        active_ = true;
        *moved = *moved || wrote > 0;
        framesWritten_ += static_cast<std::uint64_t>(wrote);
        avail -= wrote;
        if (block) {
            soundWritten += static_cast<snd_pcm_uframes_t>(wrote);
            block->written += static_cast<DWORD>(wrote) * fb;
            if (block->length - block->written < fb) {
                block->allWritten = true;
                block->endFrame = framesWritten_;
            }
        }
    }
    if (active_ && p.State() == SND_PCM_STATE_PREPARED) {
        const int err = p.Start();
        if (err < 0) {
            Recover(err, &done);
            return done;
        }
    }
    snd_pcm_sframes_t delay = 0;
    const int err = p.Delay(&delay);
    if (err < 0) {
        Recover(err, &done);
        return done;
    }
    const auto queued = static_cast<std::uint64_t>(std::max<snd_pcm_sframes_t>(delay, 0));
    // The frames just written wait `delay` for the last of them, less for
    // the others: half of them fewer on the average. A delay that does not
    // cover them is one the PCM does not know yet (a server's plugin before
    // its first timing). A stream of many hours keeps the figures of its
    // first hour or so.
    constexpr std::size_t kDelaysKept = 1 << 16;
    if (soundWritten > 0 && delay >= static_cast<snd_pcm_sframes_t>(soundWritten) &&
        delaysMs_.size() < kDelaysKept && p.State() == SND_PCM_STATE_RUNNING) {
        const double waited = static_cast<double>(delay) - static_cast<double>(soundWritten) / 2;
        delaysMs_.push_back(static_cast<float>(waited * 1000.0 / format_.rate * kernel::ClockSpeed()));
    }
    if (firstFrame_ && p.State() == SND_PCM_STATE_RUNNING) {
        // The frame written last meets the device `delay` frames from now;
        // a delay that does not cover this round's writes is not known yet.
        firstFrameTime_.Figure(MsFromNow(static_cast<double>(delay) -
                                         static_cast<double>(framesWritten_ - *firstFrame_)),
                               delay >= static_cast<snd_pcm_sframes_t>(framesWritten_ - writtenBefore));
        if (firstFrameTime_.Settled()) firstFrame_.reset();
    }
    CollectPlayed(framesWritten_ > queued ? framesWritten_ - queued : 0, &done);
    return done;
}

void PlaybackStream::Recover(int error, std::vector<Done>* done) {
    if (SeeRemoval(error, done)) return;
    if (error == -ESTRPIPE) {
        // Woken by the thread outside the lock (ResumeStep).
        suspended_ = true;
        return;
    }
    if (pcm_->Recover(error) < 0) {
        // The PCM is gone (the server went away, the card was removed): an
        // xrun it reported on its way out is no device that ran dry. Its
        // blocks stay queued, so the caller's wait runs out instead of
        // hearing of a sound that was never played; Reset hands them back.
        failed_ = true;
        active_ = false;
        return;
    }
    if (error == -EPIPE) {
        // The card ran dry: whatever was written has been played.
        ++xruns_;
        CountUnderrun();
        CollectPlayed(framesWritten_, done);
    }
    Restart();
}

void PlaybackStream::Restart() {
    framesWritten_ = 0;
    if (firstFrame_) firstFrameTime_.Break();
    firstFrame_.reset();
    for (Block& b : blocks_) b.endFrame = 0;
    active_ = false;
}

void PlaybackStream::CollectPlayed(std::uint64_t playedFrames, std::vector<Done>* done) {
    while (!blocks_.empty() && blocks_.front().allWritten &&
           blocks_.front().endFrame <= playedFrames) {
        done->push_back(Done{blocks_.front().cookie, blocks_.front().length});
        blocks_.pop_front();
    }
}

void PlaybackStream::StopPcm() {
    awaitingFirstBlock_ = false;
    if (active_ || suspended_) {
        pcm_->Drop();
        pcm_->Prepare();
        active_ = false;
        suspended_ = false;
    }
    framesWritten_ = 0;
    if (firstFrame_) firstFrameTime_.Break();
    firstFrame_.reset();
}

// ---- capture --------------------------------------------------------------

CaptureStream::CaptureStream(PcmHandle pcm, const PcmSetup& setup, const PcmFormat& format,
                             StreamListener* listener, bool running)
    : QueuedStream(std::move(pcm), setup, format, listener), running_(running) {
    thread_ = std::thread([this] { Run(); });
}

CaptureStream::~CaptureStream() { Close(); }

MMRESULT CaptureStream::Start() {
    std::lock_guard lock(mutex_);
    if (closing_) return MMSYSERR_INVALHANDLE;
    started_ = true;
    wake_.Wake();
    return MMSYSERR_NOERROR;
}

MMRESULT CaptureStream::Stop() { return Halt(false); }

MMRESULT CaptureStream::Reset() { return Halt(true); }

MMRESULT CaptureStream::Halt(bool reset) {
    return Ask(reset ? &resetRequested_ : &stopRequested_,
               [this] { return !resetRequested_ && !stopRequested_; });
}

void CaptureStream::Run() {
    for (;;) {
        std::vector<Done> done;
        bool idle = false;
        bool moved = false;
        bool suspended = false;
        {
            std::lock_guard lock(mutex_);
            if (resetRequested_ || stopRequested_ || closing_) {
                if (resetRequested_) {
                    HandBackAll();
                } else if (stopRequested_ && !blocks_.empty() && blocks_.front().filled > 0) {
                    // Stop ends the block being filled; later ones wait for Start.
                    handedBack_.push_back(Done{blocks_.front().cookie, blocks_.front().filled});
                    blocks_.pop_front();
                }
                StopPcm();
                started_ = false;
                failed_ = removed_;
                if (resetRequested_ || stopRequested_) {
                    resetRequested_ = false;
                    stopRequested_ = false;
                    acknowledged_.notify_all();
                }
                if (closing_) return;
            }
            if (suspended_) {
                suspended = true;
            } else if (failed_ || (!started_ && !running_)) {
                idle = true;
            } else if (!started_) {
                DropUntilStart(&moved, &done);
            } else {
                done = Fill(&moved);
            }
        }
        if (suspended) {
            if (ResumeStep()) {
                std::lock_guard lock(mutex_);
                running_ = false;  // prepared: the next round starts it again
                if (framesRead_ > 0) firstFrameTime_.Break();
            }
            continue;
        }
        Report(done);
        if (!done.empty()) continue;
        Pause(idle, moved);
    }
}

std::vector<CaptureStream::Done> CaptureStream::Fill(bool* moved) {
    std::vector<Done> done;
    BoundedPcm& p = *pcm_;
    const unsigned fb = format_.frameBytes;
    const auto full = [fb](const Block& b) { return b.length - b.filled < fb; };

    // A block too short for one frame is full as it stands.
    while (!blocks_.empty() && full(blocks_.front())) {
        done.push_back(Done{blocks_.front().cookie, blocks_.front().filled});
        blocks_.pop_front();
    }
    if (!running_) {
        const int err = p.Start();
        if (err < 0) {
            Recover(err, &done);
            return done;
        }
        running_ = true;
    }
    snd_pcm_sframes_t avail = p.AvailUpdate();
    if (avail < 0) {
        Recover(static_cast<int>(avail), &done);
        return done;
    }
    if (firstFrameTime_.Wanted() && avail > 0 && !blocks_.empty()) {
        // The oldest frame not read, framesRead_ after the recording's
        // first, was taken `delay` frames ago. More than a buffer beyond
        // what there is to read counts frames that never came.
        snd_pcm_sframes_t delay = 0;
        if (p.Delay(&delay) >= 0) {
            firstFrameTime_.Figure(MsFromNow(-static_cast<double>(delay) - static_cast<double>(framesRead_)),
                                   delay >= 0 && delay <= avail + static_cast<snd_pcm_sframes_t>(setup_.bufferFrames));
        }
    }
    while (avail > 0) {
        // Started with no block to fill: the sound is lost, as on any card.
        auto chunk = std::min(static_cast<snd_pcm_uframes_t>(avail), setup_.periodFrames);
        if (!blocks_.empty()) {
            const Block& b = blocks_.front();
            chunk = std::min<snd_pcm_uframes_t>(chunk, (b.length - b.filled) / fb);
        }
        const snd_pcm_sframes_t got = native_.ReadFrom(p, chunk);
        if (got == -EAGAIN) break;
        if (got < 0) {
            Recover(static_cast<int>(got), &done);
            break;
        }
        if (got > 0 && (framesRead_ > 0 || !blocks_.empty())) framesRead_ += static_cast<std::uint64_t>(got);
        if (got > 0 && !blocks_.empty()) {
            Block& b = blocks_.front();
            native_.Decode(b.data + b.filled, static_cast<std::size_t>(got));
            b.filled += static_cast<DWORD>(got) * fb;
        }
        if (got == 0) break;
        *moved = true;
        avail -= got;
        if (!blocks_.empty() && full(blocks_.front())) {
            done.push_back(Done{blocks_.front().cookie, blocks_.front().filled});
            blocks_.pop_front();
        }
    }
    return done;
}

void CaptureStream::DropUntilStart(bool* moved, std::vector<Done>* done) {
    // Read and dropped, so that the PCM neither overruns nor stops, and the
    // server stays awake for the recording. What is there now, no more: a
    // PCM that always has sound (the null one) must not keep the thread.
    snd_pcm_sframes_t avail = pcm_->AvailUpdate();
    if (avail < 0) {
        Recover(static_cast<int>(avail), done);
        return;
    }
    while (avail > 0) {
        const auto chunk = std::min(static_cast<snd_pcm_uframes_t>(avail), setup_.periodFrames);
        const snd_pcm_sframes_t got = native_.ReadFrom(*pcm_, chunk);
        if (got == -EAGAIN || got == 0) return;
        if (got < 0) {
            Recover(static_cast<int>(got), done);
            return;
        }
        *moved = true;
        avail -= got;
    }
}

void CaptureStream::Recover(int error, std::vector<Done>* done) {
    if (SeeRemoval(error, done)) return;
    if (error == -ESTRPIPE) {
        suspended_ = true;  // woken by the thread outside the lock (ResumeStep)
        return;
    }
    running_ = false;  // recovery prepares the PCM; the next round starts it again
    if (framesRead_ > 0) firstFrameTime_.Break();
    if (pcm_->Recover(error) < 0) {
        failed_ = true;  // gone, as for playback: no overrun
        return;
    }
    if (error == -EPIPE) {
        ++xruns_;
        CountOverrun();
    }
}

void CaptureStream::StopPcm() {
    if (framesRead_ > 0) firstFrameTime_.Break();
    if (running_ || suspended_) {
        pcm_->Drop();
        pcm_->Prepare();
        running_ = false;
        suspended_ = false;
    }
}

}  // namespace tp::wave::alsa
