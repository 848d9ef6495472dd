/*
 * Blocks the stop signals in the calling thread, then leaves a detached thread waiting in sigwait
 * for the first one. Threads started later inherit the block, so a signal sent to the process
 * stays pending until the watcher takes it. The watcher runs the callback, then raises the same
 * signal again.
 */
#include "stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <thread>

namespace audiocheck {
namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
    return set;
}

}  // namespace

bool WatchStopSignals(std::function<void(int)> stop, std::string* error) {
    const sigset_t held = StopSignals();
    if (const int err = pthread_sigmask(SIG_BLOCK, &held, nullptr); err != 0) {
        *error = std::string("cannot hold the stop signals: ") + std::strerror(err);
        return false;
    }
    try {
        std::thread([held, stop = std::move(stop)] {
            int signal = 0;
            while (sigwait(&held, &signal) != 0) {
            }
            stop(signal);
            // Its own default action, taken on this thread alone.
            ::signal(signal, SIG_DFL);
            // raise() targets the calling thread, where the signal is still blocked and would
            // merely stay pending.
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, signal);
            pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
            raise(signal);
        }).detach();
    } catch (const std::system_error&) {
        *error = "cannot start the thread that watches for stop signals";
        return false;
    }
    return true;
}

}  // namespace audiocheck
