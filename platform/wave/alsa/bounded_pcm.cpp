/*
 * Carries each ALSA call from a BoundedPcm method to its PCM by one of two routes. A call that may
 * wait is posted as work in Shared, run by the PCM's thread in Serve, and answered through a
 * counter the caller waits on with a time limit; a call that cannot wait runs directly on the
 * caller's thread. Both routes hold callMutex_ and first check answering_, which keeps the handle
 * with one thread at a time. Once answering_ turns false it stays so, and the handle belongs to
 * the PCM's thread, which closes it when the owner has gone.
 */
#include "wave/alsa/bounded_pcm.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <system_error>

#include "wave/alsa/alsa_faults.h"

namespace tp::wave::alsa {

namespace {
std::atomic<unsigned> g_unanswered{0};

std::atomic<bool> g_watched{false};
std::mutex& WatchMutex() {
    // Allocated once and never freed, so it stays usable while static objects are destroyed at
    // exit; the same goes for the other function-local pointers here.
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::function<void(PcmCall)>& Watcher() {
    static auto* watch = new std::function<void(PcmCall)>;
    return *watch;
}

// The watcher is copied under the lock but called outside it, so it may block for long or call
// WatchPcmCalls itself without a deadlock.
void Tell(PcmCall call) {
    if (!g_watched) return;
    std::function<void(PcmCall)> watch;
    {
        std::lock_guard lock(WatchMutex());
        watch = Watcher();
    }
    if (watch) watch(call);
}
}  // namespace

unsigned PcmCallsUnanswered() { return g_unanswered.load(); }

namespace {
// The PCMs whose thread still waits in a call that went past its limit. A
// new open of the same PCM fails at once while one does: its server has not
// answered yet, and each open would wait the whole limit again.
std::mutex& StuckMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
// Weak pointers, so an entry does not keep a Shared alive: it expires once the PCM's thread has
// ended and the owner is gone.
std::vector<std::weak_ptr<BoundedPcm::Shared>>& Stuck() {
    static auto* stuck = new std::vector<std::weak_ptr<BoundedPcm::Shared>>;
    return *stuck;
}
}  // namespace

void WatchPcmCalls(std::function<void(PcmCall)> watch) {
    std::lock_guard lock(WatchMutex());
    // Set before the move on the next line, which would leave `watch` in no state to be tested.
    g_watched = static_cast<bool>(watch);
    Watcher() = std::move(watch);
}

// What the caller and the PCM's thread share. The thread keeps it alive for
// as long as it runs, so a call left running still has what it uses.
struct BoundedPcm::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    // Empty means nothing is pending; Serve empties it again as it takes a call.
    Work work;                  // the call waiting for the thread
    std::uint64_t posted = 0;   // calls handed to the thread
    std::uint64_t finished = 0; // calls it has returned from
    long result = 0;
    bool leaving = false;       // the owner has gone
    std::string name;           // the PCM's
    // Atomic because StillStuck reads it without holding `mutex`.
    std::atomic<bool> stuck{false};  // a call went past its limit and has not returned

    // The thread's alone, or the caller's once a call has returned in time.
    snd_pcm_t* pcm = nullptr;
    std::vector<unsigned char> frames;
    snd_pcm_sframes_t delay = 0;

    // Pending work is taken before `leaving` is looked at, so a call already posted still runs
    // when the owner goes. The loop ends only with no work left.
    void Serve() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return work || leaving; });
            if (!work) break;
            Work call = std::move(work);
            work = nullptr;
            // Unlocked during the call: the caller's timed wait must get the mutex back to return,
            // so holding it here would defeat the limit.
            lock.unlock();
            const long answer = call(pcm);
            lock.lock();
            stuck = false;
            result = answer;
            ++finished;
            changed.notify_all();
        }
        lock.unlock();
        // Still set only when the destructor did not run its own close, as after a late answer or
        // GiveUp; that close clears the handle first, so it is not closed twice.
        if (pcm != nullptr) {
            NoteClosed(pcm);
            snd_pcm_close(pcm);
        }
    }

};

namespace {
// Plane pointers into `bytes`, for a transfer of that shape.
std::vector<void*> Planes(unsigned char* bytes, const BoundedPcm::FrameShape& shape) {
    // With 2 channels and planeBytes 512 the pointers are bytes + 0 and bytes + 512.
    std::vector<void*> planes;
    for (unsigned c = 0; c < shape.channels; ++c) planes.push_back(bytes + c * shape.planeBytes);
    return planes;
}

long WriteFrames(snd_pcm_t* p, const unsigned char* bytes, const BoundedPcm::FrameShape& shape,
                 snd_pcm_uframes_t count) {
    if (shape.interleaved) return snd_pcm_writei(p, bytes, count);
    std::vector<void*> planes = Planes(const_cast<unsigned char*>(bytes), shape);
    return snd_pcm_writen(p, planes.data(), count);
}

long ReadFrames(snd_pcm_t* p, unsigned char* bytes, const BoundedPcm::FrameShape& shape, snd_pcm_uframes_t count) {
    if (shape.interleaved) return snd_pcm_readi(p, bytes, count);
    std::vector<void*> planes = Planes(bytes, shape);
    return snd_pcm_readn(p, planes.data(), count);
}
}  // namespace

// The lambda copies the member shared_, as the parameter has been moved from. That works because
// shared_ is declared before thread_ and so is initialised first.
BoundedPcm::BoundedPcm(std::shared_ptr<Shared> shared)
    : shared_(std::move(shared)), thread_([s = shared_] { s->Serve(); }) {}

bool BoundedPcm::StillStuck(const std::string& name) {
    std::lock_guard lock(StuckMutex());
    auto& stuck = Stuck();
    // Drops the entries whose call has since returned or whose Shared is gone. What remains is
    // matched by name alone, so a stuck playback PCM also refuses a capture open of that name.
    std::erase_if(stuck, [](const std::weak_ptr<Shared>& w) {
        const auto s = w.lock();
        return !s || !s->stuck;
    });
    return std::any_of(stuck.begin(), stuck.end(), [&](const std::weak_ptr<Shared>& w) {
        const auto s = w.lock();
        return s && s->name == name;
    });
}

std::unique_ptr<BoundedPcm> BoundedPcm::Open(const std::string& name, snd_pcm_stream_t stream, int* alsaError) {
    if (StillStuck(name)) {
        ++g_unanswered;
        *alsaError = -ETIMEDOUT;
        return nullptr;
    }
    auto shared = std::make_shared<Shared>();
    shared->name = name;
    std::unique_ptr<BoundedPcm> pcm;
    try {
        pcm.reset(new BoundedPcm(shared));
    } catch (const std::system_error&) {
        *alsaError = -ENOMEM;  // no thread for it
        return nullptr;
    } catch (const std::bad_alloc&) {
        *alsaError = -ENOMEM;
        return nullptr;
    }
    pcm->stream_ = stream;
    Tell(PcmCall::Open);
    // The handle goes into Shared, not to the caller, so an open that succeeds too late is still
    // closed by Serve. The raw pointer holds because the thread owns a reference of its own.
    const long err = pcm->Call([s = shared.get(), name, stream](snd_pcm_t*) -> long {
        snd_pcm_t* opened = nullptr;
        const int e = snd_pcm_open(&opened, name.c_str(), stream, SND_PCM_NONBLOCK);
        if (e >= 0) {
            s->pcm = opened;
            NoteOpened(opened);
        }
        return e;
    });
    *alsaError = static_cast<int>(err);
    // Destroying `pcm` here ends its thread: joined after a plain failure, where the close finds a
    // null handle and returns 0, or detached after a timeout.
    if (err < 0) return nullptr;
    return pcm;
}

BoundedPcm::~BoundedPcm() {
    if (answering_) {
        Tell(PcmCall::Close);
        Call([s = shared_.get()](snd_pcm_t* p) -> long {
            s->pcm = nullptr;
            if (p == nullptr) return 0;
            NoteClosed(p);
            return snd_pcm_close(p);
        });
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->leaving = true;
    }
    shared_->changed.notify_all();
    // Tested again because the close above may itself have timed out and cleared answering_; a
    // join would then wait without limit.
    if (answering_) {
        thread_.join();
    } else {
        thread_.detach();  // still in the plugin's wait
    }
}

long BoundedPcm::Call(Work work) {
    std::lock_guard calling(callMutex_);
    return CallLocked(std::move(work));
}

long BoundedPcm::CallLocked(Work work) {
    if (!answering_) {
        ++g_unanswered;
        return -ETIMEDOUT;
    }
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.work = std::move(work);
    // The third call gets ticket 3 and waits until `finished` is 3. A timeout stops further
    // posting, so the two counters never differ by more than one.
    const std::uint64_t ticket = ++s.posted;
    s.changed.notify_all();
    if (!s.changed.wait_for(lock, std::chrono::milliseconds(kPcmAnswerLimitMs),
                            [&] { return s.finished == ticket; })) {
        answering_ = false;
        ++g_unanswered;
        // Set under the mutex Serve needs to record a return, so a late answer can only clear it
        // afterwards. StuckMutex is taken inside that mutex; StillStuck must therefore not lock a
        // Shared's mutex, or the two could deadlock.
        s.stuck = true;
        std::lock_guard stuckLock(StuckMutex());
        Stuck().push_back(shared_);
        return -ETIMEDOUT;
    }
    return s.result;
}

template <class Query>
long BoundedPcm::CallHere(Query query) {
    // With this lock held and answering_ true, the PCM's thread is idle in its wait, so using the
    // handle here does not race with it.
    std::lock_guard calling(callMutex_);
    if (!answering_) {
        ++g_unanswered;
        return -ETIMEDOUT;
    }
    return query(shared_->pcm);
}

void BoundedPcm::GiveUp() {
    std::lock_guard calling(callMutex_);
    answering_ = false;
}

snd_pcm_sframes_t BoundedPcm::AvailUpdate() {
    return CallHere([](snd_pcm_t* p) -> long { return alsa::AvailUpdate(p); });
}

bool BoundedPcm::RunningHere() { return snd_pcm_state(shared_->pcm) == SND_PCM_STATE_RUNNING; }

int BoundedPcm::CallRestarting(Work work) {
    std::lock_guard calling(callMutex_);
    // Cleared under the same lock as the call, so no Delay can slip in between and trust the old
    // timing.
    delayKnown_ = false;
    return static_cast<int>(CallLocked(std::move(work)));
}

int BoundedPcm::TryResume() {
    return CallRestarting([](snd_pcm_t* p) -> long { return alsa::TryResume(p); });
}

bool BoundedPcm::IsRemoval(int error) {
    return Call([error](snd_pcm_t* p) -> long { return alsa::IsRemoval(p, error) ? 1 : 0; }) == 1;
}

snd_pcm_state_t BoundedPcm::State() {
    const long state = CallHere([](snd_pcm_t* p) -> long { return snd_pcm_state(p); });
    // ALSA's states are not negative, so a negative value can only be the refusal from CallHere.
    return state < 0 ? SND_PCM_STATE_DISCONNECTED : static_cast<snd_pcm_state_t>(state);
}

int BoundedPcm::Start() { return CallRestarting([](snd_pcm_t* p) -> long { return snd_pcm_start(p); }); }

int BoundedPcm::Drop() {
    Tell(PcmCall::Drop);
    return CallRestarting([](snd_pcm_t* p) -> long { return snd_pcm_drop(p); });
}

int BoundedPcm::Prepare() { return CallRestarting([](snd_pcm_t* p) -> long { return snd_pcm_prepare(p); }); }

int BoundedPcm::Recover(int error) {
    return CallRestarting([error](snd_pcm_t* p) -> long { return snd_pcm_recover(p, error, 1); });
}

int BoundedPcm::Delay(snd_pcm_sframes_t* delay) {
    Shared* s = shared_.get();
    std::lock_guard calling(callMutex_);
    if (!answering_) {
        ++g_unanswered;
        return -ETIMEDOUT;
    }
    if (delayKnown_ && RunningHere()) return snd_pcm_delay(s->pcm, delay);
    // The answer lands in Shared, since a call returning late would otherwise write through a
    // pointer whose owner may have gone.
    const long err = CallLocked([s](snd_pcm_t* p) -> long { return snd_pcm_delay(p, &s->delay); });
    if (err >= 0) {
        *delay = s->delay;
        // A delay told while the PCM is not running does not count: the next one goes through the
        // thread again.
        delayKnown_ = RunningHere();
    }
    return static_cast<int>(err);
}

snd_pcm_sframes_t BoundedPcm::Write(const std::vector<unsigned char>& bytes, const FrameShape& shape,
                                    snd_pcm_uframes_t count) {
    Tell(PcmCall::Write);
    Shared* s = shared_.get();
    std::lock_guard calling(callMutex_);
    if (!answering_) return -ETIMEDOUT;
    if (RunningHere()) return WriteFrames(s->pcm, bytes.data(), shape, count);
    // The buffer may be touched here only because an answering PCM's thread has no call in
    // progress.
    s->frames = bytes;
    return CallLocked(
        [s, shape, count](snd_pcm_t* p) -> long { return WriteFrames(p, s->frames.data(), shape, count); });
}

snd_pcm_sframes_t BoundedPcm::Read(std::vector<unsigned char>& bytes, const FrameShape& shape,
                                   snd_pcm_uframes_t count) {
    Tell(PcmCall::Read);
    Shared* s = shared_.get();
    std::lock_guard calling(callMutex_);
    if (!answering_) return -ETIMEDOUT;
    if (RunningHere()) return ReadFrames(s->pcm, bytes.data(), shape, count);
    s->frames.resize(bytes.size());
    const long got = CallLocked(
        [s, shape, count](snd_pcm_t* p) -> long { return ReadFrames(p, s->frames.data(), shape, count); });
    // The whole buffer replaces the caller's, so only the first `got` frames carry new samples. On
    // zero or an error the caller's bytes stay as they were.
    if (got > 0) bytes = s->frames;
    return got;
}

std::vector<pollfd> BoundedPcm::PollDescriptors() {
    std::vector<pollfd> fds;
    const long count = CallHere([&fds](snd_pcm_t* p) -> long {
        const int n = snd_pcm_poll_descriptors_count(p);
        if (n <= 0) return 0;
        fds.assign(static_cast<std::size_t>(n), pollfd{});
        return snd_pcm_poll_descriptors(p, fds.data(), static_cast<unsigned>(n));
    });
    if (count <= 0) return {};
    // Cut to the number ALSA filled in, which may be less than the count it announced.
    fds.resize(static_cast<std::size_t>(count));
    return fds;
}

unsigned short BoundedPcm::PollRevents(const std::vector<pollfd>& fds) {
    std::vector<pollfd> copy = fds;  // the call may change what it is given
    const long revents = CallHere([&copy](snd_pcm_t* p) -> long {
        unsigned short events = 0;
        // Zero thus stands alike for no event, a failed query and a PCM that is not answering.
        if (snd_pcm_poll_descriptors_revents(p, copy.data(), static_cast<unsigned>(copy.size()), &events) < 0) return 0;
        return events;
    });
    return revents < 0 ? 0 : static_cast<unsigned short>(revents);
}

}  // namespace tp::wave::alsa
