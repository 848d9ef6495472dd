#include "wave/virtual/virtual_card.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>

#include "device/kernel.h"
#include "kernel/clock.h"
#include "kernel/utf.h"
#include "wave/virtual/pcm.h"
#include "wave/wave_image.h"

namespace tp::wave {

class OutStream;
class InStream;

// What output device 0 is playing, kept as long as a capture may still hear it.
struct Segment {
    std::uint64_t id = 0;
    double startMs = 0;
    DWORD rate = 1;
    std::vector<pcm::Frame> frames;
    std::size_t valid = 0;  // frames that really played (a reset cuts it short)
    double EndMs() const { return startMs + static_cast<double>(valid) * 1000.0 / rate; }
};

struct CardState {
    std::mutex mu;
    std::condition_variable cv;
    VirtualCardConfig config;
    bool keepPlayed = true;
    std::vector<int> openOut, openIn;
    std::vector<DWORD> volumes;
    std::deque<Segment> history;
    std::uint64_t nextSegment = 1;
    std::vector<PlayedStream> played;
    std::vector<OutStream*> liveOut0;
    std::vector<InStream*> liveIn0;
    std::vector<pcm::Frame> sourceFrames;
    DWORD sourceRate = 1;
    // Bumped on every change that may move a stream's next deadline.
    std::uint64_t epoch = 0;

    MMRESULT Fault(const char* call) const {
        for (const VirtualFault& f : config.faults) {
            if (f.call == call) return f.code;
        }
        return MMSYSERR_NOERROR;
    }

    pcm::Frame Source(double t) const {
        switch (config.source.kind) {
        case VirtualSource::Kind::Silence:
            return {};
        case VirtualSource::Kind::Tone: {
            double phase = std::fmod(t * config.source.toneHz / 1000.0, 1.0);
            auto v = static_cast<float>(0.75 * std::sin(2.0 * std::numbers::pi * phase));
            return {v, v};
        }
        case VirtualSource::Kind::File: {
            if (sourceFrames.empty() || t < 0) return {};
            auto index = static_cast<std::uint64_t>(t * sourceRate / 1000.0);
            return sourceFrames[static_cast<std::size_t>(index % sourceFrames.size())];
        }
        }
        return {};
    }

    void PruneHistory(double now);
};

namespace {

struct Done {
    void* cookie;
    DWORD bytes;
};

DWORD FramesOf(const WAVEFORMATEX& f, DWORD length) { return length / f.nBlockAlign; }

double DurationMs(const WAVEFORMATEX& f, DWORD frames) {
    return static_cast<double>(frames) * 1000.0 / f.nSamplesPerSec;
}

// Whole frames played or filled between `start` and `now`, at most `frames`.
DWORD FramesBetween(const WAVEFORMATEX& f, double start, double now, DWORD frames) {
    if (now <= start) return 0;
    double elapsed = (now - start) * f.nSamplesPerSec / 1000.0;
    if (elapsed >= frames) return frames;
    return static_cast<DWORD>(elapsed);
}

// Through the kernel's files, as the program's own recordings: the tap is
// replaced whole or not at all, a name that is no regular file is refused at
// once, and the program's end waits for it like for any file being written.
void WriteTap(const std::string& path, const PlayedStream& stream) {
    std::vector<BYTE> image =
        BuildWaveImage(stream.format, stream.bytes.data(), stream.bytes.size());
    const DWORD callerError = GetLastError();
    bool written = false;
    HANDLE file = image.size() <= 0xFFFFFFFFu
                      ? CreateFileW(tp::kernel::FromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, CREATE_ALWAYS, 0, nullptr)
                      : INVALID_HANDLE_VALUE;
    if (file != INVALID_HANDLE_VALUE) {
        DWORD done = 0;
        const auto size = static_cast<DWORD>(image.size());
        written = WriteFile(file, image.data(), size, &done, nullptr) && done == size;
        written = CloseHandle(file) && written;
    }
    if (!written) {
        std::fprintf(stderr, "TESTPANEL_VIRTUAL: tap=%s: the file cannot be written\n",
                     path.c_str());
    }
    SetLastError(callerError);
}

}  // namespace

// One stream with its pacing thread. Every field is guarded by the card's mutex.
class CardStream : public Stream {
public:
    CardStream(std::shared_ptr<CardState> card, UINT device, const WAVEFORMATEX& format,
               StreamListener* listener)
        : card_(std::move(card)), device_(device), format_(format), listener_(listener) {
        // The card takes the sizes asked for, in whole frames; its pacing
        // does not depend on them, but an xrun loses one period.
        const BufferRequest asked = BufferSizesToAsk(kDefaultPeriodUs);
        const auto frames = [&](unsigned us) {
            return std::max<DWORD>(1, static_cast<DWORD>(
                                          std::llround(us / 1e6 * format_.nSamplesPerSec)));
        };
        periodFrames_ = frames(asked.periodUs);
        bufferFrames_ = std::max(periodFrames_, frames(asked.bufferUs));
    }

    ~CardStream() override { StopWorker(); }

    void StartWorker() { worker_ = std::thread([this] { Run(); }); }

protected:
    // When the stream has work next (kernel::kNever when it has none).
    virtual double DueLocked() const = 0;
    // Does that work; true when a block is done and is to be reported.
    virtual bool TakeDueLocked(double now, Done* done) = 0;

    MMRESULT Faulted(const char* call) {
        std::lock_guard lock(card_->mu);
        return card_->Fault(call);
    }

    void Changed() {
        ++card_->epoch;
        card_->cv.notify_all();
    }

    // A block being reported by the worker must be through before a reset
    // hands back the rest: blocks are reported in order, never after Reset.
    void WaitIdle(std::unique_lock<std::mutex>& lock) {
        card_->cv.wait(lock, [this] { return !inFlight_; });
    }

    void Report(const std::vector<Done>& done) {
        if (listener_ == nullptr) return;
        for (const Done& d : done) listener_->BlockDone(d.cookie, d.bytes);
    }

    // Hands back every block: `handBack(now, &done)` empties the queue under
    // the card's lock. An injected failure is answered after the reset took
    // place, so that no block stays with the card when the caller gives up on it.
    template <class HandBack>
    MMRESULT ResetWith(const char* call, HandBack handBack) {
        std::vector<Done> done;
        MMRESULT result;
        {
            std::unique_lock lock(card_->mu);
            result = card_->Fault(call);
            WaitIdle(lock);
            double now = kernel::PlatformNowMs();
            handBack(now, &done);
            card_->PruneHistory(now);
            Changed();
        }
        Report(done);
        return result;
    }

    void StopWorker() {
        {
            std::lock_guard lock(card_->mu);
            if (stopping_) return;
            stopping_ = true;
            Changed();
        }
        if (worker_.joinable()) worker_.join();
    }

    // The xrun of the setting counts once its moment has come.
    virtual void NoteXrunLocked(double now) = 0;

    void InfoLocked(StreamInfo* info, unsigned* xruns) {
        NoteXrunLocked(kernel::PlatformNowMs());
        info->periodFrames = periodFrames_;
        info->bufferFrames = bufferFrames_;
        info->firstFrameMs = firstFrameMs_;
        *xruns = xruns_;
    }

    double PeriodMs() const { return DurationMs(format_, periodFrames_); }

    std::shared_ptr<CardState> card_;
    const UINT device_;
    const WAVEFORMATEX format_;
    DWORD periodFrames_ = 0;
    DWORD bufferFrames_ = 0;
    double firstFrameMs_ = -1;  // when the first frame was played or heard
    unsigned xruns_ = 0;

private:
    static constexpr unsigned kDefaultPeriodUs = 50000;

    void Run() {
        std::unique_lock lock(card_->mu);
        while (!stopping_) {
            double now = kernel::PlatformNowMs();
            double due = DueLocked();
            if (due <= now) {
                Done done{};
                if (!TakeDueLocked(now, &done)) continue;
                inFlight_ = true;
                lock.unlock();
                if (listener_ != nullptr) listener_->BlockDone(done.cookie, done.bytes);
                lock.lock();
                inFlight_ = false;
                card_->cv.notify_all();
                continue;
            }
            std::uint64_t seen = card_->epoch;
            kernel::WaitUntil(card_->cv, lock, due,
                              [&] { return stopping_ || card_->epoch != seen; });
        }
    }

    StreamListener* const listener_;
    std::thread worker_;
    bool stopping_ = false;
    bool inFlight_ = false;
};

class OutStream final : public CardStream {
public:
    OutStream(std::shared_ptr<CardState> card, UINT device, const WAVEFORMATEX& format,
              StreamListener* listener)
        : CardStream(std::move(card), device, format, listener) {
        record_.format = format;
        if (device_ == 0) card_->liveOut0.push_back(this);
    }

    ~OutStream() override {
        StopWorker();
        std::lock_guard lock(card_->mu);
        Forget();
    }

    const PlayedStream& Record() const { return record_; }

    MMRESULT Prepare(BYTE*, DWORD) override { return Faulted("waveOutPrepareHeader"); }
    MMRESULT Unprepare(BYTE*, DWORD) override { return Faulted("waveOutUnprepareHeader"); }
    MMRESULT Start() override { return MMSYSERR_NOERROR; }

    MMRESULT Submit(BYTE* data, DWORD length, void* cookie) override {
        std::lock_guard lock(card_->mu);
        if (MMRESULT fault = card_->Fault("waveOutWrite")) return fault;
        double now = kernel::PlatformNowMs();
        Block block;
        block.data = data;
        block.length = length;
        block.cookie = cookie;
        block.frames = FramesOf(format_, length);
        block.start = std::max(now, playEnd_);
        block.sound.assign(data, data + length);
        pcm::ApplyVolume(format_, card_->volumes[device_], block.sound.data(), length);
        if (firstFrameMs_ < 0) {
            firstFrameMs_ = block.start;
            if (card_->config.sound.xrunAtMs) xrunAt_ = block.start + *card_->config.sound.xrunAtMs;
        }
        PlaceUnderrun(&block);
        block.end = block.start + DurationMs(format_, block.SoundFrames());
        card_->PruneHistory(now);
        if (device_ == 0) {
            Segment segment;
            segment.id = block.segment = card_->nextSegment++;
            segment.startMs = block.start;
            segment.rate = format_.nSamplesPerSec;
            segment.frames = pcm::Decode(format_, block.sound.data(),
                                         static_cast<DWORD>(block.sound.size()));
            segment.valid = segment.frames.size();
            card_->history.push_back(std::move(segment));
        }
        playEnd_ = block.end;
        queue_.push_back(std::move(block));
        Changed();
        return MMSYSERR_NOERROR;
    }

    MMRESULT Reset() override {
        return ResetWith("waveOutReset", [this](double now, std::vector<Done>* done) {
            NoteXrunLocked(now);
            xrunAt_.reset();
            for (Block& block : queue_) {
                const DWORD played = FramesBetween(format_, block.start, now, block.SoundFrames());
                for (Segment& s : card_->history) {
                    if (s.id == block.segment) s.valid = std::min<std::size_t>(s.valid, played);
                }
                Played(block.sound.data(), played * format_.nBlockAlign);
                // The caller's frames: the silence of an underrun is none of them.
                DWORD own = played;
                if (played > block.gapAt) {
                    own = played - std::min(played - block.gapAt, block.gapFrames);
                }
                done->push_back({block.cookie, own == block.frames ? block.length
                                                                   : own * format_.nBlockAlign});
            }
            queue_.clear();
            playEnd_ = now;
        });
    }

    void Info(StreamInfo* info) override {
        std::lock_guard lock(card_->mu);
        InfoLocked(info, &info->underruns);
    }

    MMRESULT Close() override {
        MMRESULT result = Faulted("waveOutClose");
        StopWorker();
        PlayedStream tap;
        std::string tapPath;
        {
            std::lock_guard lock(card_->mu);
            if (device_ == 0) {
                tapPath = card_->config.tapPath;
                if (!tapPath.empty()) tap = record_;
            }
            Forget();
        }
        if (!tapPath.empty()) WriteTap(tapPath, tap);
        return result;
    }

private:
    struct Block {
        BYTE* data = nullptr;
        DWORD length = 0;
        void* cookie = nullptr;
        DWORD frames = 0;
        double start = 0;
        double end = 0;
        std::vector<BYTE> sound;  // after the volume, with an underrun's silence
        std::uint64_t segment = 0;
        DWORD gapAt = 0xFFFFFFFF;  // frame where the underrun's silence begins
        DWORD gapFrames = 0;
        DWORD SoundFrames() const { return frames + gapFrames; }
    };

    // The underrun of the setting falls in the first block that plays at
    // its moment: a period of silence goes in there, and the rest plays a
    // period later. A stream that plays nothing at that moment has none.
    void PlaceUnderrun(Block* block) {
        if (!xrunAt_ || underrunPlaced_) return;
        // Rounded a little up, so that a moment on a frame is that frame
        // whatever the sum of times lost in its last digits.
        const double frameAt = (*xrunAt_ - block->start) * format_.nSamplesPerSec / 1000.0 + 1e-6;
        if (frameAt >= block->frames) return;  // a later block's
        underrunPlaced_ = true;
        if (frameAt < 0) {
            xrunAt_.reset();  // nothing played then
            return;
        }
        block->gapAt = static_cast<DWORD>(std::floor(frameAt));
        block->gapFrames = periodFrames_;
        const std::size_t at = static_cast<std::size_t>(block->gapAt) * format_.nBlockAlign;
        block->sound.insert(block->sound.begin() + static_cast<std::ptrdiff_t>(at),
                            static_cast<std::size_t>(periodFrames_) * format_.nBlockAlign,
                            format_.wBitsPerSample == 8 ? 0x80 : 0);
        xrunAt_ = block->start + DurationMs(format_, block->gapAt);
    }

    void NoteXrunLocked(double now) override {
        if (!underrunPlaced_ || !xrunAt_ || now < *xrunAt_) return;
        xrunAt_.reset();
        ++xruns_;
        CountUnderrun();
    }

    double DueLocked() const override {
        if (queue_.empty() || card_->config.neverDoneOut) return kernel::kNever;
        return queue_.front().end;
    }

    bool TakeDueLocked(double now, Done* done) override {
        Block block = std::move(queue_.front());
        queue_.pop_front();
        NoteXrunLocked(now);
        Played(block.sound.data(), static_cast<DWORD>(block.sound.size()));
        card_->PruneHistory(now);
        *done = {block.cookie, block.length};
        return true;
    }

    void Played(const BYTE* bytes, DWORD count) {
        if (device_ == 0) record_.bytes.insert(record_.bytes.end(), bytes, bytes + count);
    }

    // Leaves the card: the device is free again and what it played is kept.
    void Forget() {
        if (forgotten_) return;
        forgotten_ = true;
        --card_->openOut[device_];
        if (device_ != 0) return;
        auto& live = card_->liveOut0;
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
        if (card_->keepPlayed) card_->played.push_back(std::move(record_));
    }

    std::deque<Block> queue_;
    double playEnd_ = 0;
    PlayedStream record_;
    std::optional<double> xrunAt_;  // when the underrun's silence begins
    bool underrunPlaced_ = false;
    bool forgotten_ = false;
};

class InStream final : public CardStream {
public:
    InStream(std::shared_ptr<CardState> card, UINT device, const WAVEFORMATEX& format,
             StreamListener* listener)
        : CardStream(std::move(card), device, format, listener) {
        if (device_ == 0) card_->liveIn0.push_back(this);
    }

    ~InStream() override {
        StopWorker();
        std::lock_guard lock(card_->mu);
        Forget();
    }

    // The earliest moment whose output a capture of this stream may still need.
    double NeededFromLocked() const {
        if (!started_ || queue_.empty()) return kernel::kNever;
        return HeadStart();
    }

    MMRESULT Prepare(BYTE*, DWORD) override { return Faulted("waveInPrepareHeader"); }
    MMRESULT Unprepare(BYTE*, DWORD) override { return Faulted("waveInUnprepareHeader"); }

    MMRESULT Submit(BYTE* data, DWORD length, void* cookie) override {
        std::lock_guard lock(card_->mu);
        if (MMRESULT fault = card_->Fault("waveInAddBuffer")) return fault;
        queue_.push_back({data, length, cookie, kernel::PlatformNowMs()});
        Changed();
        return MMSYSERR_NOERROR;
    }

    MMRESULT Start() override {
        std::lock_guard lock(card_->mu);
        if (MMRESULT fault = card_->Fault("waveInStart")) return fault;
        if (!started_) {
            started_ = true;
            cursor_ = captureStart_ = kernel::PlatformNowMs();
            if (firstFrameMs_ < 0) firstFrameMs_ = captureStart_;
            if (card_->config.sound.xrunAtMs) lostFrom_ = captureStart_ + *card_->config.sound.xrunAtMs;
            overrunCounted_ = false;
        }
        Changed();
        return MMSYSERR_NOERROR;
    }

    MMRESULT Stop() override {
        std::vector<Done> done;
        {
            std::unique_lock lock(card_->mu);
            if (MMRESULT fault = card_->Fault("waveInStop")) return fault;
            WaitIdle(lock);
            TakeHeadPartly(kernel::PlatformNowMs(), &done);
            started_ = false;
            lostFrom_.reset();
            Changed();
        }
        Report(done);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Reset() override {
        return ResetWith("waveInReset", [this](double now, std::vector<Done>* done) {
            TakeHeadPartly(now, done);
            for (const Block& block : queue_) done->push_back({block.cookie, 0});
            queue_.clear();
            started_ = false;
            lostFrom_.reset();
        });
    }

    void Info(StreamInfo* info) override {
        std::lock_guard lock(card_->mu);
        InfoLocked(info, &info->overruns);
    }

    MMRESULT Close() override {
        MMRESULT result = Faulted("waveInClose");
        StopWorker();
        std::lock_guard lock(card_->mu);
        Forget();
        return result;
    }

private:
    struct Block {
        BYTE* data;
        DWORD length;
        void* cookie;
        double added;
    };

    // A block fills from when the one before it was full, or from when it was
    // added if the device ran out of blocks in between.
    // What would have been heard during the overrun's period never is.
    double HeadStart() const {
        const double start = std::max(cursor_, queue_.front().added);
        if (lostFrom_ && start >= *lostFrom_ && start < *lostFrom_ + PeriodMs()) {
            return *lostFrom_ + PeriodMs();
        }
        return start;
    }

    // Whether the overrun falls inside a block that starts at `start`.
    bool LosesWithin(double start) const { return lostFrom_ && start < *lostFrom_; }

    // When frame `frames` of a block that starts at `start` is heard: after
    // the overrun, a period later than it would have been.
    double HeardAt(double start, DWORD frames) const {
        const double at = start + DurationMs(format_, frames);
        return LosesWithin(start) && at >= *lostFrom_ ? at + PeriodMs() : at;
    }

    // Frames of such a block (of `frames` in all) heard by `now`.
    DWORD FramesHeardBy(double start, double now, DWORD frames) const {
        if (LosesWithin(start) && now >= *lostFrom_) now = std::max(*lostFrom_, now - PeriodMs());
        return FramesBetween(format_, start, now, frames);
    }

    void NoteXrunLocked(double now) override {
        if (!started_ || !lostFrom_ || overrunCounted_ || now < *lostFrom_) return;
        overrunCounted_ = true;
        ++xruns_;
        CountOverrun();
    }

    // The block being filled is written as time goes by, a slice at a time,
    // so that little work is left when it is due: on a fast clock the work
    // of a whole block at once would make it late. What has been heard is
    // final (output is never scheduled in the past), so this changes nothing
    // in what is captured.
    static constexpr double kSliceMs = 100;

    double DueLocked() const override {
        if (!started_ || queue_.empty()) return kernel::kNever;
        DWORD frames = FramesOf(format_, queue_.front().length);
        double start = HeadStart();
        double end = HeardAt(start, frames);
        double slice = HeardAt(start, filled_) + kSliceMs;
        if (card_->config.neverDoneIn) return filled_ < frames ? slice : kernel::kNever;
        return std::min(end, slice);
    }

    bool TakeDueLocked(double now, Done* done) override {
        const Block& block = queue_.front();
        double start = HeadStart();
        DWORD frames = FramesOf(format_, block.length);
        FillTo(FramesHeardBy(start, now, frames));
        if (filled_ < frames || card_->config.neverDoneIn) return false;
        cursor_ = HeardAt(start, frames);
        NoteXrunLocked(now);
        *done = {block.cookie, frames * format_.nBlockAlign};
        queue_.pop_front();
        filled_ = 0;
        card_->PruneHistory(now);
        return true;
    }

    // Ends the block being filled with what it holds by `now`.
    void TakeHeadPartly(double now, std::vector<Done>* done) {
        if (!started_ || queue_.empty()) return;
        NoteXrunLocked(now);
        const Block& block = queue_.front();
        double start = HeadStart();
        FillTo(FramesHeardBy(start, now, FramesOf(format_, block.length)));
        cursor_ = HeardAt(start, filled_);
        done->push_back({block.cookie, filled_ * format_.nBlockAlign});
        filled_ = 0;
        queue_.pop_front();
    }

    // Fills the head block's frames up to `frames`.
    void FillTo(DWORD frames) {
        if (frames <= filled_) return;
        const double start = HeadStart();
        // Frames from `lost` on are heard a period later.
        DWORD lost = frames;
        if (LosesWithin(start)) {
            const double at = std::ceil((*lostFrom_ - start) * format_.nSamplesPerSec / 1000.0 - 1e-6);
            lost = static_cast<DWORD>(std::clamp(at, double(filled_), double(frames)));
        }
        if (lost > filled_) Fill(queue_.front().data, filled_, lost, start);
        if (frames > lost) Fill(queue_.front().data, lost, frames, start + PeriodMs());
        filled_ = frames;
    }

    // Frame i of the block is heard at startMs + i / rate.
    void Fill(BYTE* data, DWORD from, DWORD to, double startMs) {
        const double rate = format_.nSamplesPerSec;
        const VirtualSoundFaults& faults = card_->config.sound;
        if (Silent(startMs + from * 1000.0 / rate, startMs + to * 1000.0 / rate)) {
            // Nothing to hear: the common case, and the cheap one.
            WriteSilence(data, from, to);
            return;
        }
        std::vector<pcm::Frame> mix(to - from);
        if (card_->config.source.kind != VirtualSource::Kind::Silence) {
            for (DWORD i = from; i < to; ++i) mix[i - from] = card_->Source(startMs + i * 1000.0 / rate);
        }
        double firstMs = startMs + from * 1000.0 / rate;
        if (device_ == 0) {
            const VirtualSoundFaults::Mix loopback = faults.LoopbackMix();
            for (const Segment& s : card_->history) AddSegment(s, firstMs - faults.delayMs, loopback, mix);
        }
        if (faults.Noisy()) AddNoise(firstMs, mix);
        if (faults.overdriveDb != 0) {
            const float overdrive = faults.OverdriveFactor();
            for (pcm::Frame& frame : mix) frame = {frame.left * overdrive, frame.right * overdrive};
        }
        for (DWORD i = from; i < to; ++i) {
            pcm::EncodeFrame(format_, mix[i - from], data + static_cast<std::size_t>(i) * format_.nBlockAlign);
        }
        if (faults.dropoutLengthMs > 0) {
            for (DWORD i = from; i < to; ++i) {
                if (faults.InDropout(startMs + i * 1000.0 / rate - captureStart_)) WriteSilence(data, i, i + 1);
            }
        }
    }

    void WriteSilence(BYTE* data, DWORD from, DWORD to) const {
        std::memset(data + static_cast<std::size_t>(from) * format_.nBlockAlign,
                    format_.wBitsPerSample == 8 ? 0x80 : 0,
                    static_cast<std::size_t>(to - from) * format_.nBlockAlign);
    }

    // Noise and hum of the input stage: a mono capture gets the same on both
    // sides, so that its mean keeps the level asked for.
    void AddNoise(double firstMs, std::vector<pcm::Frame>& mix) const {
        const VirtualSoundFaults& faults = card_->config.sound;
        const double rate = format_.nSamplesPerSec;
        const auto rms = faults.noiseDbfs ? static_cast<float>(std::pow(10.0, *faults.noiseDbfs / 20.0)) : 0.0f;
        const auto firstFrame = static_cast<std::uint64_t>(std::llround(firstMs * rate / 1000.0));
        const unsigned right = format_.nChannels == 2 ? 1 : 0;
        for (std::size_t i = 0; i < mix.size(); ++i) {
            const float hum = faults.HumSample(firstFrame + i, format_.nSamplesPerSec);
            mix[i].left += NoiseSample(firstFrame + i, 0, rms) + hum;
            mix[i].right += NoiseSample(firstFrame + i, right, rms) + hum;
        }
    }

    bool Silent(double fromMs, double toMs) const {
        if (card_->config.source.kind != VirtualSource::Kind::Silence) return false;
        if (card_->config.sound.Noisy()) return false;
        if (device_ != 0) return true;
        const double delay = card_->config.sound.delayMs;
        return std::none_of(card_->history.begin(), card_->history.end(), [&](const Segment& s) {
            return s.valid > 0 && s.startMs + delay < toMs && s.EndMs() + delay > fromMs;
        });
    }

    // Mixes in, through `loopback`, what one segment of output 0 played while
    // the frames filled, resampled by linear interpolation.
    void AddSegment(const Segment& s, double firstMs, const VirtualSoundFaults::Mix& loopback,
                    std::vector<pcm::Frame>& mix) const {
        if (s.valid == 0) return;
        const double rate = format_.nSamplesPerSec;
        const double step = s.rate / rate;                      // output frames per input frame
        double p0 = (firstMs - s.startMs) * s.rate / 1000.0;  // output position of mix[0]
        // At one rate both sides run on one clock, as a card's do: each frame
        // heard is a frame played, not a blend of two neighbours (which would
        // dull the highs by where the playing began between two frames).
        if (s.rate == format_.nSamplesPerSec) p0 = std::round(p0);
        const double last = static_cast<double>(s.valid);
        double firstIndex = p0 >= 0 ? 0.0 : std::ceil(-p0 / step);
        if (firstIndex >= static_cast<double>(mix.size())) return;
        for (auto i = static_cast<std::size_t>(firstIndex); i < mix.size(); ++i) {
            double p = p0 + static_cast<double>(i) * step;
            if (p >= last) break;
            if (p < 0) continue;
            auto k = static_cast<std::size_t>(p);
            auto frac = static_cast<float>(p - static_cast<double>(k));
            const pcm::Frame& a = s.frames[k];
            const pcm::Frame& b = k + 1 < s.valid ? s.frames[k + 1] : a;
            const float left = a.left + (b.left - a.left) * frac, right = a.right + (b.right - a.right) * frac;
            mix[i].left += loopback.leftFromLeft * left + loopback.leftFromRight * right;
            mix[i].right += loopback.rightFromLeft * left + loopback.rightFromRight * right;
        }
    }

    void Forget() {
        if (forgotten_) return;
        forgotten_ = true;
        --card_->openIn[device_];
        auto& live = card_->liveIn0;
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
    }

    std::deque<Block> queue_;
    bool started_ = false;
    double cursor_ = 0;
    double captureStart_ = 0;  // when the capture last started, for the dropout
    std::optional<double> lostFrom_;  // when the overrun's period begins
    bool overrunCounted_ = false;
    DWORD filled_ = 0;  // frames of the head block written so far
    bool forgotten_ = false;
};

void CardState::PruneHistory(double now) {
    double needed = now;
    for (const InStream* in : liveIn0) needed = std::min(needed, in->NeededFromLocked());
    while (!history.empty()) {
        // Segments are kept in the order they play, except with several
        // streams; an older one that is still needed keeps the rest.
        // The loopback is heard late by the delay.
        if (history.front().EndMs() + config.sound.delayMs >= needed) break;
        history.pop_front();
    }
}

namespace {

class VirtualCard final : public Driver {
public:
    explicit VirtualCard(std::shared_ptr<CardState> state) : state_(std::move(state)) {}

    UINT DeviceCount(Direction direction) override {
        std::lock_guard lock(state_->mu);
        return static_cast<UINT>(direction == Direction::Output ? state_->config.outputs
                                                                 : state_->config.inputs);
    }

    MMRESULT GetDeviceInfo(Direction direction, UINT device, DeviceInfo* info) override {
        std::lock_guard lock(state_->mu);
        bool output = direction == Direction::Output;
        if (MMRESULT fault = state_->Fault(output ? "waveOutGetDevCaps" : "waveInGetDevCaps")) {
            return fault;
        }
        const auto& own = output ? state_->config.outputDevices : state_->config.inputDevices;
        const VirtualDevice mine = device < own.size() ? own[device] : VirtualDevice{};
        info->name = mine.name.empty() ? state_->config.name : mine.name;
        info->formats = mine.formats.value_or(state_->config.formats);
        info->channels = 2;
        return MMSYSERR_NOERROR;
    }

    MMRESULT GetVolume(UINT device, DWORD* volume) override {
        std::lock_guard lock(state_->mu);
        if (MMRESULT fault = state_->Fault("waveOutGetVolume")) return fault;
        *volume = state_->volumes[device];
        return MMSYSERR_NOERROR;
    }

    MMRESULT SetVolume(UINT device, DWORD volume) override {
        std::lock_guard lock(state_->mu);
        if (MMRESULT fault = state_->Fault("waveOutSetVolume")) return fault;
        state_->volumes[device] = volume;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Open(Direction direction, UINT device, const WAVEFORMATEX& format,
                  StreamListener* listener, std::unique_ptr<Stream>* stream) override {
        std::unique_ptr<CardStream> made;
        {
            std::lock_guard lock(state_->mu);
            bool output = direction == Direction::Output;
            if (MMRESULT fault = state_->Fault(output ? "waveOutOpen" : "waveInOpen")) return fault;
            if (!pcm::IsPlainPcm(format)) return WAVERR_BADFORMAT;
            int& open = output ? state_->openOut[device] : state_->openIn[device];
            if (open > 0 && !state_->config.shared) return MMSYSERR_ALLOCATED;
            ++open;
            if (output) {
                made = std::make_unique<OutStream>(state_, device, format, listener);
            } else {
                made = std::make_unique<InStream>(state_, device, format, listener);
            }
        }
        made->StartWorker();
        *stream = std::move(made);
        return MMSYSERR_NOERROR;
    }

    MMRESULT QueryFormat(Direction direction, UINT, const WAVEFORMATEX& format) override {
        std::lock_guard lock(state_->mu);
        if (MMRESULT fault =
                state_->Fault(direction == Direction::Output ? "waveOutOpen" : "waveInOpen")) {
            return fault;
        }
        return pcm::IsPlainPcm(format) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
    }

private:
    std::shared_ptr<CardState> state_;
};

// Why the source file did not open, in words, from the platform's error.
std::string OpenFailure(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND: return "no such file";
    case ERROR_PATH_NOT_FOUND: return "no such folder";
    case ERROR_ACCESS_DENIED: return "not a regular file, or access denied";
    default: return "error code " + std::to_string(error);
    }
}

// Reads the whole source file through the platform's files, which open only
// regular files and never block (a folder, a FIFO or a device is refused),
// and only when it holds at most kMaxSourceFileBytes.
bool ReadSourceFile(const std::string& path, std::vector<BYTE>* bytes, std::string* why) {
    const DWORD callerError = GetLastError();
    HANDLE file = CreateFileW(tp::kernel::FromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *why = OpenFailure(GetLastError());
        SetLastError(callerError);
        return false;
    }
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    bool ok = high == 0 && size <= kMaxSourceFileBytes;
    if (!ok) {
        *why = "larger than " + std::to_string(kMaxSourceFileBytes / (1024 * 1024)) + " MiB";
    } else {
        bytes->resize(size);
        DWORD done = 0;
        ok = ReadFile(file, bytes->data(), size, &done, nullptr) && done == size;
        if (!ok) *why = "it could not be read whole";
    }
    CloseHandle(file);
    SetLastError(callerError);
    return ok;
}

bool LoadSource(const std::string& path, CardState* state, std::string* error) {
    std::vector<BYTE> bytes;
    std::string why;
    if (!ReadSourceFile(path, &bytes, &why)) {
        *error = "TESTPANEL_VIRTUAL: source=file:" + path + ": the file cannot be read (" + why + ")";
        return false;
    }
    WaveImage image;
    if (!ParseWaveImage(bytes.data(), bytes.size(), &image) || !pcm::IsPlainPcm(image.format)) {
        *error = "TESTPANEL_VIRTUAL: source=file:" + path +
                 ": not a readable PCM WAVE file (8 or 16 bits, 1 or 2 channels, 8000-48000 Hz)";
        return false;
    }
    state->sourceFrames = pcm::Decode(image.format, image.data, image.dataSize);
    state->sourceRate = image.format.nSamplesPerSec;
    return true;
}

}  // namespace

std::unique_ptr<Driver> MakeVirtualCard(const VirtualCardConfig& config, bool keepPlayed,
                                        std::shared_ptr<VirtualCardControls>* controls,
                                        std::string* error) {
    auto state = std::make_shared<CardState>();
    state->config = config;
    state->config.inputs = std::max(0, config.inputs);
    state->config.outputs = std::max(0, config.outputs);
    state->keepPlayed = keepPlayed;
    state->openOut.assign(static_cast<std::size_t>(state->config.outputs), 0);
    state->openIn.assign(static_cast<std::size_t>(state->config.inputs), 0);
    state->volumes.assign(static_cast<std::size_t>(state->config.outputs), config.volume);
    if (config.source.kind == VirtualSource::Kind::File) {
        std::string reason;
        if (!LoadSource(config.source.filePath, state.get(), &reason)) {
            if (error != nullptr) *error = reason;
            return nullptr;
        }
    }
    if (controls != nullptr) *controls = std::make_shared<VirtualCardControls>(state);
    return std::make_unique<VirtualCard>(state);
}

bool VirtualCardControls::SetFault(const std::string& call, MMRESULT code) {
    if (!IsFaultableCall(call)) return false;
    std::lock_guard lock(state_->mu);
    auto& faults = state_->config.faults;
    faults.erase(std::remove_if(faults.begin(), faults.end(),
                                [&](const VirtualFault& f) { return f.call == call; }),
                 faults.end());
    faults.push_back({call, code});
    return true;
}

void VirtualCardControls::ClearFaults() {
    std::lock_guard lock(state_->mu);
    state_->config.faults.clear();
}

void VirtualCardControls::SetNeverDone(bool input, bool output) {
    std::lock_guard lock(state_->mu);
    state_->config.neverDoneIn = input;
    state_->config.neverDoneOut = output;
    ++state_->epoch;
    state_->cv.notify_all();
}

std::vector<PlayedStream> VirtualCardControls::Played() const {
    std::lock_guard lock(state_->mu);
    std::vector<PlayedStream> all = state_->played;
    for (const OutStream* live : state_->liveOut0) all.push_back(live->Record());
    return all;
}

void VirtualCardControls::ClearPlayed() {
    std::lock_guard lock(state_->mu);
    state_->played.clear();
}

DWORD VirtualCardControls::Volume() const {
    std::lock_guard lock(state_->mu);
    return state_->volumes.empty() ? 0 : state_->volumes[0];
}

void VirtualCardControls::SetVolume(DWORD volume) {
    std::lock_guard lock(state_->mu);
    if (!state_->volumes.empty()) state_->volumes[0] = volume;
}

}  // namespace tp::wave
