// The headless front-end as a line protocol: commands come in as lines on
// one file descriptor, what the panel does goes out as lines on another
// (the program: standard input and output, TESTPANEL_UI=headless). The
// README's "Headless line protocol" gives every line.
#pragma once

#include <memory>

#include "window/frontend.h"

namespace tp::window {

// The descriptors stay the caller's: the front-end neither closes them nor
// reads past Stop. Writing to a reader that has gone ignores SIGPIPE.
std::unique_ptr<Frontend> MakeHeadlessFrontend(int inputFd = 0, int outputFd = 1);

}  // namespace tp::window
