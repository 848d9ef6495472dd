// The private sound server of a test, frozen with SIGSTOP just before a
// chosen ALSA call of this process and continued with SIGCONT after: a server
// that stops answering at that moment, as a hung one does. Or killed there
// (SIGKILL), as one that crashes.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "loopback.h"
#include "testing/alsa_control.h"

namespace tp::loopback {

class FrozenServer {
public:
    // The server's processes as its start script wrote them down (PipeWire's
    // three, PulseAudio's one).
    FrozenServer() {
        for (const char* file : {"pid", "pulse-pid", "session-pid"}) {
            std::ifstream in(ServerDir() + "/" + file);
            pid_t pid = 0;
            if (in >> pid && pid > 0) pids_.push_back(pid);
        }
    }
    ~FrozenServer() {
        tp::testing::WatchAlsaPcmCalls(nullptr);
        Continue();
    }
    FrozenServer(const FrozenServer&) = delete;
    FrozenServer& operator=(const FrozenServer&) = delete;

    bool Known() const { return !pids_.empty(); }

    // Freezes the server just before the `nth` call of that kind from now.
    void FreezeAt(tp::testing::AlsaPcmCall call, int nth) { StopAt(call, nth, SIGSTOP); }
    // Kills it there instead: the server is gone for the rest of the test.
    void KillAt(tp::testing::AlsaPcmCall call, int nth) { StopAt(call, nth, SIGKILL); }

    // Frozen, or killed, since the call came.
    bool Frozen() const { return frozen_; }
    // Wall time since the freeze.
    double SecondsFrozen() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - frozenAt_.load()).count();
    }

    void Continue() {
        if (!frozen_.exchange(false)) return;
        for (pid_t pid : pids_) kill(pid, SIGCONT);
    }

private:
    void StopAt(tp::testing::AlsaPcmCall call, int nth, int signal) {
        left_ = nth;
        tp::testing::WatchAlsaPcmCalls([this, call, signal](tp::testing::AlsaPcmCall made) {
            if (made == call && left_.fetch_sub(1) == 1) Stop(signal);
        });
    }

    void Stop(int signal) {
        frozenAt_ = std::chrono::steady_clock::now();
        for (pid_t pid : pids_) kill(pid, signal);
        frozen_ = true;
    }

    std::vector<pid_t> pids_;
    std::atomic<int> left_{0};
    std::atomic<bool> frozen_{false};
    std::atomic<std::chrono::steady_clock::time_point> frozenAt_{};
};

}  // namespace tp::loopback
