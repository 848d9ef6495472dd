// Threads of the kernel. A thread started by CreateThread runs as a detached
// std::thread: like the device's threads it never keeps the process from
// ending, and nothing joins it. Its object lives until both the thread has
// ended and its handle is closed.
#pragma once

#include <cstddef>

namespace tp::kernel {

// Threads started by CreateThread whose start routine has not returned yet.
// A wait on a thread's handle returns only after the thread has left this count.
std::size_t RunningThreadCount();

}  // namespace tp::kernel
