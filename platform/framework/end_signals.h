// The program's end on SIGTERM, SIGINT and SIGHUP. A signal may come while a
// test blocks the panel's thread or a box waits for an answer, so the end is
// not left to the panel's loop: a watcher thread runs it.
#pragma once

#include <functional>
#include <string>

namespace tp::framework {

// From now on the first of those signals runs `end` once, on a thread of its
// own; the handler itself only wakes that thread. The signals are held back
// on the calling thread, and on the threads it starts meanwhile, until
// ReleaseEndSignals, so that a front-end is not stopped while it starts.
// False, with a one-line reason, when the signals cannot be watched.
bool WatchEndSignals(std::function<void()> end, std::string* error);
void ReleaseEndSignals();

}  // namespace tp::framework
