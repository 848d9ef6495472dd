// The platform's notices to the person at the machine: a line about the
// machine itself (no sound device, say), written to standard error and not
// to the debug output, which holds the program's lines only. A front-end
// that keeps standard error from the person's eyes (the terminal, while the
// panel is on it) watches the notices and shows them itself.
#pragma once

#include <functional>
#include <string>

namespace tp::kernel {

// Writes the line, as it is (a line feed included), to standard error, and
// hands it to the watcher.
void PostNotice(const std::string& line);

// From now on the watcher gets each notice, on the thread that posts it;
// first it gets those posted before. An empty watcher ends the watching:
// once this returns, the one before is not called any more.
using NoticeWatcher = std::function<void(const std::string& line)>;
void WatchNotices(NoticeWatcher watcher);

}  // namespace tp::kernel
