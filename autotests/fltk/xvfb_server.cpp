#include "xvfb_server.h"

#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <thread>

#include <X11/Xlib.h>

#include <fstream>
#include <memory>
#include <mutex>

namespace tp::testing {

XvfbServer::~XvfbServer() { Stop(); }

bool XvfbServer::Start(const std::string& geometry, std::string* why) {
    // A server that ends as ours starts may take our socket file with it:
    // a display that cannot be opened is started again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!StartOnce(geometry, why)) return false;
        if (Display* d = XOpenDisplay(display_.c_str())) {
            XCloseDisplay(d);
            return true;
        }
        Stop();
    }
    *why = "Xvfb started but its display could not be opened";
    return false;
}

bool XvfbServer::StartOnce(const std::string& geometry, std::string* why) {
    char log[] = "/tmp/tp-xvfb-log-XXXXXX";
    const int logFd = mkstemp(log);
    if (logFd < 0) {
        *why = "cannot make a log file for Xvfb";
        return false;
    }
    close(logFd);
    log_ = log;
    int fds[2];
    if (pipe(fds) != 0) {
        *why = "cannot make a pipe for Xvfb";
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        *why = "cannot fork for Xvfb";
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        // Ends with the test program, whatever way that ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const std::string fd = std::to_string(fds[1]);
        // Its log tells which process connected (audit level 2).
        if (freopen("/dev/null", "w", stdout) == nullptr || freopen(log, "w", stderr) == nullptr) _exit(127);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry.c_str(), "-nolisten", "tcp",
               "-noreset", "-audit", "2", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    pid_ = pid;
    std::string number;
    // Xvfb writes its display number once it accepts connections. The limit
    // guards against a hang, it is not a measure of speed.
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) {
        Stop();
        *why = "Xvfb did not start (is the xvfb package installed?)";
        return false;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
}

void XvfbServer::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    if (!log_.empty()) unlink(log_.c_str());
    log_.clear();
}

int XvfbServer::ConnectionsFrom(pid_t client) const {
    // "AUDIT: <date>: <server pid>: client 3 connected from local host ( uid=0 gid=0 pid=1234 )"
    std::ifstream log(log_);
    const std::string mark = " pid=" + std::to_string(client) + " )";
    int count = 0;
    for (std::string line; std::getline(log, line);) {
        if (line.find(" connected from ") != std::string::npos && line.find(mark) != std::string::npos) ++count;
    }
    return count;
}

const XvfbServer* SharedXvfb(std::string* why) {
    static std::once_flag once;
    static std::unique_ptr<XvfbServer> server;
    static std::string reason;
    std::call_once(once, [] {
        auto started = std::make_unique<XvfbServer>();
        if (started->Start("800x600x24", &reason)) server = std::move(started);
        // Stopped at exit, after the tests' front-ends have ended.
        std::atexit([] { server.reset(); });
    });
    if (!server && why) *why = reason;
    return server.get();
}

bool Xdotool(const std::string& arguments) {
    const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool WindowManager::Start(std::string* why) {
    pid_ = fork();
    if (pid_ < 0) {
        *why = "cannot fork for the window manager";
        return false;
    }
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    // It runs once it frames a window of ours: a probe, mapped until then.
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        *why = "the display cannot be opened";
        return false;
    }
    const ::Window root = DefaultRootWindow(display);
    const ::Window probe = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(display, probe);
    // A guard against a hang, not a measure of speed.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool running = false;
    while (!running && std::chrono::steady_clock::now() < limit) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        ::Window parent = 0, top = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(display, probe, &top, &parent, &children, &count);
        if (children) XFree(children);
        running = parent != root;
        if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XDestroyWindow(display, probe);
    XCloseDisplay(display);
    if (pid_ < 0 || !running) {
        *why = "openbox did not start (is the openbox package installed?)";
        return false;
    }
    return true;
}

WindowManager::~WindowManager() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace tp::testing
