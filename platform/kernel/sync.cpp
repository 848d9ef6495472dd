// Events, threads and the wait on either. Each waitable object has its own
// mutex and condition variable; waits run on the platform clock.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "device/kernel.h"
#include "kernel/clock.h"
#include "kernel/creation_failures.h"
#include "kernel/fault_countdown.h"
#include "kernel/handle_table.h"
#include "kernel/threads.h"

namespace tp::kernel {
namespace {

// Implements events, threads and the wait that serves both. A handle is looked up to a shared
// object, and the wait runs that object's TakeSignalLocked as its condition, under the object's
// own mutex. Set and Finish change the state under the same mutex and then notify, so a waiter
// cannot miss a change between its test and its sleep. CreateThread registers and counts a thread
// before starting it, and Finish takes it out of the count when its routine returns.
class Waitable : public KernelObject {
public:
    using KernelObject::KernelObject;

    // True when the wait is satisfied; an auto-reset event takes its signal here.
    virtual bool TakeSignalLocked() = 0;

    bool WaitUntilPlatform(double deadlineMs) {
        std::unique_lock lock(mutex_);
        // The condition runs with the lock held, so seeing a signal and taking it are one step,
        // and two waiters cannot both take one auto-reset signal.
        return WaitUntil(cv_, lock, deadlineMs, [this] { return TakeSignalLocked(); });
    }

protected:
    std::mutex mutex_;
    std::condition_variable cv_;
};

class EventObject : public Waitable {
public:
    EventObject(bool manualReset, bool signalled)
        : Waitable(ObjectKind::Event), manualReset_(manualReset), signalled_(signalled) {}

    bool TakeSignalLocked() override {
        if (!signalled_) {
            return false;
        }
        // Only a successful wait clears the signal. A manual-reset event stays set, and lets
        // waiters through, until ResetEvent.
        if (!manualReset_) {
            signalled_ = false;
        }
        return true;
    }

    void Set(bool signalled) {
        std::lock_guard lock(mutex_);
        signalled_ = signalled;
        if (signalled) {
            // Wakes every waiter even for an auto-reset event: the first to get the mutex takes
            // the signal, and the others find it gone and go on waiting.
            cv_.notify_all();
        }
    }

private:
    const bool manualReset_;
    bool signalled_;
};

std::atomic<std::size_t> g_running{0};
std::atomic<DWORD> g_nextThreadId{1};
// Zero means that no id has been given to this thread yet, which works because the counter starts
// at 1.
thread_local DWORD t_threadId = 0;

class ThreadObject : public Waitable {
public:
    explicit ThreadObject(DWORD id) : Waitable(ObjectKind::Thread), id_(id) {}

    bool TakeSignalLocked() override { return ended_; }

    void Finish(DWORD exitCode) {
        std::lock_guard lock(mutex_);
        exitCode_ = exitCode;
        ended_ = true;
        // Lowered before the mutex is released. A waiter needs that mutex to see ended_, so by the
        // time its wait succeeds the count no longer includes this thread.
        g_running.fetch_sub(1);
        cv_.notify_all();
    }

    DWORD ExitCode() {
        std::lock_guard lock(mutex_);
        // Decided by ended_ and not by the stored code, as a start routine may itself return the
        // value of STILL_ACTIVE.
        return ended_ ? exitCode_ : STILL_ACTIVE;
    }

    DWORD Id() const { return id_; }

private:
    const DWORD id_;
    bool ended_ = false;
    DWORD exitCode_ = STILL_ACTIVE;
};

// The object `make` gives, unless the tests refuse objects of this kind;
// null, out of memory, when refused or when it cannot be made.
template <typename Make>
auto NewObject(CreationKind kind, Make make) -> decltype(make()) {
    // Evaluated ahead of the test below, so that both failure controls are consulted on each
    // attempt; inside the || a refusal by the first would skip the countdown.
    const bool countdown = CountdownFails(
        kind == CreationKind::Event ? FaultPoint::EventCreation : FaultPoint::ThreadCreation,
        kind == CreationKind::Event ? "CreateEventW" : "CreateThread");
    if (NextCreationRefused(kind) || countdown) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    try {
        return make();
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL SetEventState(HANDLE event, bool signalled) {
    auto object = LookupAs<EventObject>(event, ObjectKind::Event);
    if (object == nullptr) {
        return FALSE;
    }
    object->Set(signalled);
    return TRUE;
}

}  // namespace

std::size_t RunningThreadCount() {
    return g_running.load();
}

}  // namespace tp::kernel

using tp::kernel::EventObject;
using tp::kernel::ObjectKind;
using tp::kernel::ThreadObject;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name) {
    (void)attributes;
    if (name != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    std::shared_ptr<EventObject> event = tp::kernel::NewObject(tp::kernel::CreationKind::Event, [&] {
        return std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE);
    });
    if (event == nullptr) {
        return nullptr;
    }
    return tp::kernel::InsertObject(event);
}

BOOL SetEvent(HANDLE event) { return tp::kernel::SetEventState(event, true); }

BOOL ResetEvent(HANDLE event) { return tp::kernel::SetEventState(event, false); }

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    // This shared pointer keeps the object, with its mutex and condition variable, alive for the
    // whole wait, even if another thread closes the handle meanwhile.
    std::shared_ptr<tp::kernel::KernelObject> object = tp::kernel::LookupObject(handle);
    if (object == nullptr) {
        return WAIT_FAILED;
    }
    if (object->Kind() != ObjectKind::Event && object->Kind() != ObjectKind::Thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // The deadline is fixed now, so the wait is as long as asked however the
    // clock's speed changes meanwhile.
    double deadline = milliseconds == INFINITE
                          ? tp::kernel::kNever
                          : tp::kernel::PlatformNowMs() + static_cast<double>(milliseconds);
    // The static_cast relies on the kind check above: objects of these two kinds are EventObject
    // and ThreadObject, both derived from Waitable.
    auto& waitable = static_cast<tp::kernel::Waitable&>(*object);
    return waitable.WaitUntilPlatform(deadline) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE startAddress, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId) {
    (void)attributes;
    (void)stackSize;  // the system's default stack is larger than the device's
    if (startAddress == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if ((creationFlags & CREATE_SUSPENDED) != 0) {
        // Nothing could resume it: there is no ResumeThread.
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    std::shared_ptr<ThreadObject> thread = tp::kernel::NewObject(tp::kernel::CreationKind::Thread, [] {
        return std::make_shared<ThreadObject>(tp::kernel::g_nextThreadId.fetch_add(1));
    });
    if (thread == nullptr) {
        return nullptr;
    }
    // The handle is made before the thread starts, so a failure here leaves no running thread that
    // the caller has no handle to.
    HANDLE handle = tp::kernel::InsertObject(thread);
    if (handle == nullptr) {
        return nullptr;
    }
    // Counted before the start, since a short routine may reach Finish before this function goes
    // on; counting afterwards could take the unsigned count below zero.
    tp::kernel::g_running.fetch_add(1);
    try {
        // The copied shared pointer keeps the object alive until the routine has finished, even
        // when the caller closes the handle at once.
        std::thread([thread, startAddress, parameter] {
            // Set before the start routine runs, so that GetCurrentThreadId inside it gives the id
            // CreateThread reports.
            tp::kernel::t_threadId = thread->Id();
            thread->Finish(startAddress(parameter));
        }).detach();
    } catch (...) {
        // No thread started, so Finish will not run: the count and the handle are both undone
        // here.
        tp::kernel::g_running.fetch_sub(1);
        tp::kernel::RemoveObject(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId != nullptr) {
        *threadId = thread->Id();
    }
    return handle;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto object = tp::kernel::LookupAs<ThreadObject>(thread, ObjectKind::Thread);
    if (object == nullptr) {
        return FALSE;
    }
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *exitCode = object->ExitCode();
    return TRUE;
}

DWORD GetCurrentThreadId() {
    if (tp::kernel::t_threadId == 0) {
        // A thread not started by CreateThread, such as the main one, draws its id on its first
        // call, from the same counter, and keeps it.
        tp::kernel::t_threadId = tp::kernel::g_nextThreadId.fetch_add(1);
    }
    return tp::kernel::t_threadId;
}
