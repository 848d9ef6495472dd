// The connection to the X display. The program opens it once, when the
// start-up walk asks whether a window can be had, and FLTK takes that same
// connection. A server that is busy taking other clients answers "resource
// temporarily unavailable" for a moment, and one that resets closes the
// connection: both are asked again for a while. Any other failure is final at
// once, so that a machine without a display moves on to the terminal without
// waiting.
#pragma once

#include <chrono>
#include <functional>
#include <string>

struct _XDisplay;

namespace tp::window::fltk {

using XDisplay = _XDisplay;

// How long a busy server is asked again, and how often.
constexpr std::chrono::milliseconds kBusyDisplayPatience{2000};
constexpr std::chrono::milliseconds kBusyDisplayRetryEvery{50};

// The ways of the system that connecting uses; tests put their own in.
struct DisplayConnector {
    // Opens the display `name`; on failure null, with errno's value in `error`.
    std::function<XDisplay*(const char* name, int* error)> open;
    // Whether a server listens where the display name leads (a local
    // display's socket); false when that cannot be told.
    std::function<bool(const char* name)> listens;
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Xlib, the steady clock and a real sleep.
const DisplayConnector& SystemDisplayConnector();

// Opens the display that DISPLAY names. Null, and the reason on one line in
// `problem`, when there is none to be had.
XDisplay* ConnectDisplay(std::string* problem, const DisplayConnector& connector = SystemDisplayConnector());

}  // namespace tp::window::fltk
