/*
 * Turns the first SIGTERM, SIGINT or SIGHUP into one call of a given function on an ordinary
 * thread, free of the limits on signal handlers. The handler writes a byte to a pipe, and a
 * detached thread waiting on the other end makes the call. Watching leaves the signals blocked in
 * the calling thread, and threads it starts inherit that, until the release function unblocks them
 * in its own caller.
 */
#include "framework/end_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace tp::framework {
namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_wakeWrite = -1;  // the watcher's pipe; written by the handler alone

sigset_t EndSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kEndSignals) sigaddset(&set, s);
    return set;
}

void OnEndSignal(int) {
    // The interrupted code may be about to read errno, so the write must not change it.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wakeWrite, &byte, 1);  // a full pipe is awake already
    errno = saved;
}

}  // namespace

bool WatchEndSignals(std::function<void()> end, std::string* error) {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        *error = std::string("cannot make the pipe that watches for signals: ") + std::strerror(errno);
        return false;
    }
    ::fcntl(wake[1], F_SETFL, ::fcntl(wake[1], F_GETFL) | O_NONBLOCK);
    const sigset_t held = EndSignalSet();
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
    // Set before the handlers go in, since they write to it.
    g_wakeWrite = wake[1];
    const int readEnd = wake[0];
    try {
        std::thread([readEnd, end = std::move(end)] {
            char byte = 0;
            ssize_t n;
            do {
                n = ::read(readEnd, &byte, 1);
            } while (n < 0 && errno == EINTR);
            if (n == 1) end();
        }).detach();
    } catch (...) {
        *error = "cannot start the thread that watches for signals";
        return false;
    }
    for (int s : kEndSignals) {
        struct sigaction action {};
        action.sa_handler = OnEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(s, &action, nullptr);
    }
    return true;
}

void ReleaseEndSignals() {
    // A signal that arrived while blocked is pending and gets delivered now.
    const sigset_t held = EndSignalSet();
    pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
}

}  // namespace tp::framework
