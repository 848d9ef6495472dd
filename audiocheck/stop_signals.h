// SIGTERM, SIGINT and SIGHUP stop a run as it can be stopped cleanly: they
// are held in every thread from the start and taken by a thread of their
// own, so none of them cuts a report short.
#pragma once

#include <functional>
#include <string>

namespace audiocheck {

// Call before any other thread starts. `stop` runs on the watcher's thread
// with the signal's number; when it returns, the signal ends the process
// as it would have without the watcher.
bool WatchStopSignals(std::function<void(int)> stop, std::string* error);

}  // namespace audiocheck
