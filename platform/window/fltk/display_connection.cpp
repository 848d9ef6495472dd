#include "window/fltk/display_connection.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace tp::window::fltk {

const DisplayConnector& SystemDisplayConnector() {
    static const DisplayConnector connector{
        [](const char* name, int* error) {
            errno = 0;
            Display* display = XOpenDisplay(name);
            *error = display ? 0 : errno;
            return display;
        },
        [] { return std::chrono::steady_clock::now(); },
        [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
    };
    return connector;
}

XDisplay* ConnectDisplay(std::string* problem, const DisplayConnector& connector) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        *problem = "no X display (DISPLAY is not set)";
        return nullptr;
    }
    const auto giveUp = connector.now() + kBusyDisplayPatience;
    for (;;) {
        int error = 0;
        if (XDisplay* display = connector.open(name, &error)) return display;
        // EAGAIN, or no system error at all: the server was reached and
        // closed the connection, as one does while it resets (which of the
        // two Xlib gives depends on how fast the close comes). Anything else
        // (no server, refused) is final at once.
        const bool busy = error == EAGAIN || error == 0;
        if (!busy) {
            *problem = std::string("cannot open the X display \"") + name + "\"";
            return nullptr;
        }
        if (connector.now() + kBusyDisplayRetryEvery > giveUp) {
            *problem = std::string("cannot open the X display \"") + name + "\": " +
                       (error == EAGAIN ? "resource temporarily unavailable" : "the server closed the connection") +
                       " for " + std::to_string(kBusyDisplayPatience.count() / 1000) + " s";
            return nullptr;
        }
        connector.sleep(kBusyDisplayRetryEvery);
    }
}

}  // namespace tp::window::fltk
