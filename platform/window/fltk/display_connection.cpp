#include "window/fltk/display_connection.h"

#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

namespace tp::window::fltk {

namespace {

// Whether an X server takes connections on the local socket of `name`
// (":N", ":N.S", "unix:N"), in the abstract namespace or in the file system,
// as Xlib looks for it.
bool LocalServerListens(const char* name) {
    std::string_view text(name);
    if (text.starts_with("unix:")) text.remove_prefix(4);
    if (!text.starts_with(':')) return false;
    text.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits > 9 || (digits < text.size() && text[digits] != '.')) return false;
    const std::string path = "/tmp/.X11-unix/X" + std::string(text.substr(0, digits));
    for (const bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t start = abstract ? 1 : 0;  // an abstract name begins with a zero byte
        std::memcpy(address.sun_path + start, path.data(), path.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + start + path.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
        ::close(fd);
        if (connected) return true;
    }
    return false;
}

}  // namespace

const DisplayConnector& SystemDisplayConnector() {
    static const DisplayConnector connector{
        [](const char* name, int* error) {
            errno = 0;
            Display* display = XOpenDisplay(name);
            *error = display ? 0 : errno;
            return display;
        },
        LocalServerListens,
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
        // closed the connection, as one does while it resets. What errno
        // says then depends on how fast the close came (it may be left over
        // from Xlib's own file lookups), so a server found listening counts
        // as reached too. Anything else (no server, refused) is final at once.
        const bool busy = error == EAGAIN || error == 0 || connector.listens(name);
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
