// A private X server for the window front-end's tests: Xvfb on a display
// number it picks itself, stopped when the test program ends.
#pragma once

#include <string>

#include <sys/types.h>

namespace tp::testing {

class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts Xvfb with one screen of `geometry` (for example "800x600x24")
    // and points DISPLAY at it. False, with the reason, when it cannot run.
    bool Start(const std::string& geometry, std::string* why);
    void Stop();
    const std::string& display() const { return display_; }
    // How many connections the process `client` has opened to this server so far.
    int ConnectionsFrom(pid_t client) const;

private:
    bool StartOnce(const std::string& geometry, std::string* why);

    pid_t pid_ = -1;
    std::string display_;
    std::string log_;  // the server's own output, its connections included
};

// The one server of this test program, started on first use; empty
// display and the reason when none could be started.
const XvfbServer* SharedXvfb(std::string* why);

// Runs xdotool with these arguments on DISPLAY; false when it fails.
bool Xdotool(const std::string& arguments);

// A small window manager (openbox) on the display DISPLAY names, ended with
// the test.
class WindowManager {
public:
    WindowManager() = default;
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // False, with the reason, when it cannot run here.
    bool Start(std::string* why);

private:
    pid_t pid_ = -1;
};

}  // namespace tp::testing
