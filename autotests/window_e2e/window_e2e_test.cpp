// The technician's session in a window: the real program on the virtual
// sound card, its clock 20 times faster, on a private X server, pressed
// with xdotool: Speaker, Microphone with the question answered Yes by a key,
// EXIT by the keyboard.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

#include "fltk/xvfb_server.h"
#include "window/fltk/layout.h"
#include "file_bytes.h"

namespace {

using namespace std::chrono_literals;
using tp::window::ControlKind;
using tp::window::WindowState;
using tp::window::fltk::BaseUnits;
using tp::window::fltk::MapDialogUnits;
using tp::window::fltk::PanelLayout;
using tp::window::fltk::PixelBox;

#ifdef TP_PROGRAM
constexpr const char* kProgram = TP_PROGRAM;
#else
constexpr const char* kProgram = nullptr;
#endif
#ifdef TP_CAPTURE_DIR
constexpr const char* kCaptureDir = TP_CAPTURE_DIR;
#else
constexpr const char* kCaptureDir = ".";
#endif

constexpr const char* kCaption = "Audio Input, Output and Full Duplex Test";

// Wall-time guard against a hang; never a measure of speed.
template <typename F>
bool Eventually(F condition, std::chrono::seconds patience = 60s) {
    const auto limit = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

struct Geometry {
    long window = 0;
    int x = 0, y = 0, w = 0, h = 0;
};

// The window on the screen whose name is exactly `name`, with its place on
// the screen. The place is asked of the X server: under a window manager that
// adds a frame, xdotool's geometry is off by the frame.
bool FindWindow(const std::string& name, Geometry* g) {
    std::istringstream ids(Shell("xdotool search --name '^" + name + "$'"));
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool found = false;
    for (long id = 0; !found && ids >> id;) {
        XWindowAttributes attributes{};
        ::Window child = 0;
        *g = Geometry{id};
        found = XGetWindowAttributes(display, static_cast<::Window>(id), &attributes) &&
                attributes.map_state == IsViewable && attributes.width > 0 &&
                XTranslateCoordinates(display, static_cast<::Window>(id), DefaultRootWindow(display), 0, 0, &g->x,
                                      &g->y, &child);
        g->w = attributes.width;
        g->h = attributes.height;
    }
    XCloseDisplay(display);
    return found;
}

// The program, run in its own folder; killed at the end whatever happened.
class Program {
public:
    bool Start(const std::string& folder, const std::string& trail) {
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            if (chdir(folder.c_str()) != 0) _exit(126);
            const int fd = open(trail.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) _exit(126);
            dup2(fd, STDERR_FILENO);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            setenv("TESTPANEL_UI", "window", 1);
            setenv("TESTPANEL_AUDIO", "virtual", 1);
            setenv("TESTPANEL_CLOCK_SPEED", "20", 1);
            execl(kProgram, kProgram, static_cast<char*>(nullptr));
            _exit(127);
        }
        started_ = pid_;
        return true;
    }
    bool Signal(int signal) const { return pid_ > 0 && kill(pid_, signal) == 0; }
    pid_t started() const { return started_; }
    // True once the program has ended, with its status.
    bool Ended(int* status) {
        if (pid_ <= 0) return true;
        if (waitpid(pid_, status, WNOHANG) != pid_) return false;
        pid_ = -1;
        return true;
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
    pid_t started_ = -1;
};

// Where the window front-end puts a control of template 102, on the screen.
struct Point {
    int x, y;
};
// Template 102's dialog; under a window manager it draws no caption bar.
PanelLayout Layout(const std::vector<WindowState>& controls, bool framed) {
    WindowState dialog;
    dialog.kind = ControlKind::Dialog;
    dialog.dialogUnits = RECT{0, 0, 276, 198};
    return PanelLayout(dialog, controls, PixelBox{0, 0, 800, 600}, !framed);
}

Point CentreOf(const Geometry& panel, RECT units, bool framed) {
    WindowState control;
    control.kind = ControlKind::PushButton;
    control.dialogUnits = units;
    const PixelBox p = MapDialogUnits(units, BaseUnits{});
    control.pixels = RECT{p.x, p.y, p.x + p.w, p.y + p.h};
    const PixelBox b = Layout({control}, framed).Control(control);
    return Point{panel.x + b.x + b.w / 2, panel.y + b.y + b.h / 2};
}

bool Click(Point p) {
    return std::system(("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) +
                        " click 1 >/dev/null 2>&1")
                           .c_str()) == 0;
}

// The lines appear in the trail in this order (others may come between).
::testing::AssertionResult InOrder(const std::string& trail, const std::vector<std::string>& lines) {
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = trail.find(line, at);
        if (found == std::string::npos) {
            return ::testing::AssertionFailure() << "missing, in order: \"" << line << "\"\nin the trail:\n" << trail;
        }
        at = found + line.size();
    }
    return ::testing::AssertionSuccess();
}

using tp::testing::Le16;
using tp::testing::Le32;

// Speaker, Microphone answered Yes with a key, EXIT with the keyboard.
// The top-level window (a manager's frame, or the window itself) that holds `window`.
::Window TopLevelOf(Display* display, ::Window window) {
    for (;;) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root) return window;
        window = parent;
    }
}

// Whether keys typed now reach `window` (or the manager's frame around it).
bool HoldsKeyboard(long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    const bool holds = focus != None && focus != PointerRoot &&
                       TopLevelOf(display, focus) == TopLevelOf(display, static_cast<::Window>(window));
    XCloseDisplay(display);
    return holds;
}

// Whether `upper` lies above `lower` on the screen.
bool LiesAbove(long upper, long lower) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const ::Window a = TopLevelOf(display, static_cast<::Window>(upper));
    const ::Window b = TopLevelOf(display, static_cast<::Window>(lower));
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    int atA = -1, atB = -1;  // bottom to top
    for (unsigned i = 0; i < count; ++i) {
        if (children[i] == a) atA = static_cast<int>(i);
        if (children[i] == b) atB = static_cast<int>(i);
    }
    if (children) XFree(children);
    XCloseDisplay(display);
    return atA >= 0 && atB >= 0 && atA > atB;
}

// The window `window` is transient for (0: none).
long TransientFor(long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    ::Window owner = 0;
    if (!XGetTransientForHint(display, static_cast<::Window>(window), &owner)) owner = 0;
    XCloseDisplay(display);
    return static_cast<long>(owner);
}

// The caption is drawn once: by the window manager, whose frame holds the
// panel, or else by the panel itself, as tall as its own caption bar.
void ExpectOneCaption(const Geometry& panel, bool framed) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const bool inFrame = TopLevelOf(display, static_cast<::Window>(panel.window)) != static_cast<::Window>(panel.window);
    XCloseDisplay(display);
    EXPECT_EQ(inFrame, framed) << (framed ? "the window manager did not frame the panel" : "a frame without a manager");
    EXPECT_EQ(panel.h, Layout({}, framed).window().h)
        << (framed ? "the panel draws a caption bar under the manager's" : "the panel has no caption bar of its own");
}

// An ownerless box (the full-duplex question) stays above the panel it
// belongs to when the panel is clicked, and is transient for it.
void OwnerlessBoxStaysAbove(bool framed) {
    char folder[] = "/tmp/tp-window-box-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    const std::string trailPath = dir + "/trail.txt";
    Program program;
    ASSERT_TRUE(program.Start(dir, trailPath));
    Geometry panel;
    ASSERT_TRUE(Eventually([&] { return FindWindow(kCaption, &panel); })) << tp::testing::ReadFileBytes(trailPath);
    ExpectOneCaption(panel, framed);
    ASSERT_TRUE(Eventually([&] { return tp::testing::ReadFileBytes(trailPath).find("Max=0xffff\r\n") != std::string::npos; }));
    ASSERT_TRUE(Click(CentreOf(panel, RECT{7, 74, 84, 88}, framed)));  // Full Duplex Test
    Geometry question;
    ASSERT_TRUE(Eventually([&] { return FindWindow("QUESTION", &question); })) << tp::testing::ReadFileBytes(trailPath);
    EXPECT_EQ(TransientFor(question.window), panel.window);
    EXPECT_TRUE(LiesAbove(question.window, panel.window));
    // "Test Result:", at the panel's left edge, clear of the box.
    ASSERT_TRUE(Click(CentreOf(panel, RECT{7, 94, 47, 102}, framed)));
    std::this_thread::sleep_for(300ms);  // lets a wrong restacking happen; checked below either way
    EXPECT_TRUE(Eventually([&] { return LiesAbove(question.window, panel.window); }, 5s))
        << "a click on the panel hid its ownerless box";
    ASSERT_TRUE(program.Signal(SIGTERM));
    int status = 0;
    ASSERT_TRUE(Eventually([&] { return program.Ended(&status); }));
    Shell("rm -rf '" + dir + "'");
}

void RunSession(const tp::testing::XvfbServer* xvfb, bool savePictures, bool framed) {
    char folder[] = "/tmp/tp-window-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    const std::string trailPath = dir + "/trail.txt";
    Program program;
    ASSERT_TRUE(program.Start(dir, trailPath));

    Geometry panel;
    ASSERT_TRUE(Eventually([&] { return FindWindow(kCaption, &panel); })) << tp::testing::ReadFileBytes(trailPath);
    ASSERT_TRUE(Eventually([&] { return tp::testing::ReadFileBytes(trailPath).find("Max=0xffff\r\n") != std::string::npos; }));

    // Speaker; then Microphone, which waits in the panel's queue if the
    // speaker test still plays.
    ExpectOneCaption(panel, framed);
    ASSERT_TRUE(Click(CentreOf(panel, RECT{7, 7, 64, 21}, framed)));
    ASSERT_TRUE(Eventually([&] {
        return tp::testing::ReadFileBytes(trailPath).find("Check Audio Driver: WaveInDev=1, WaveOutDev=1\r\n") != std::string::npos;
    }));
    ASSERT_TRUE(Click(CentreOf(panel, RECT{13, 48, 63, 62}, framed)));

    Geometry question;
    ASSERT_TRUE(Eventually([&] { return FindWindow("QUESTION", &question); })) << tp::testing::ReadFileBytes(trailPath);
    const std::string shots = kCaptureDir;
    if (savePictures) Shell("import -window root " + shots + "/window-question.png");
    // From here on the keyboard alone, with the pointer over no window: the
    // keys reach the box, and then the panel, only because the box takes the
    // keyboard and gives it back.
    ASSERT_TRUE(tp::testing::Xdotool("mousemove 799 599"));
    ASSERT_TRUE(Eventually([&] { return HoldsKeyboard(question.window); })) << "the box never took the keyboard";
    ASSERT_TRUE(tp::testing::Xdotool("key Return"));  // Yes, the box's first button
    ASSERT_TRUE(Eventually([&] { return !FindWindow("QUESTION", &question); })) << "the box took no key";
    ASSERT_TRUE(Eventually([&] { return HoldsKeyboard(panel.window); })) << "the panel never took the keyboard back";
    if (savePictures) {
        std::this_thread::sleep_for(300ms);  // lets the verdict be drawn for the picture; checked nowhere
        Shell("import -window " + std::to_string(panel.window) + " " + shots + "/window-frontend.png");
    }

    // The focus is back on Microphone: Shift-Tab goes to EXIT, Space presses it.
    ASSERT_TRUE(tp::testing::Xdotool("key --delay 50 shift+Tab space"));
    int status = 0;
    ASSERT_TRUE(Eventually([&] { return program.Ended(&status); }, 20s))
        << "Shift-Tab and Space from Microphone did not press EXIT";
    EXPECT_TRUE(WIFEXITED(status)) << "the program ended by signal " << WTERMSIG(status);
    EXPECT_EQ(xvfb->ConnectionsFrom(program.started()), 1) << "the program connects to the display once";

    const std::string trail = tp::testing::ReadFileBytes(trailPath);
    EXPECT_TRUE(InOrder(trail, {
                                   "Get Volume = 0xffffffff\r\n",
                                   "Slider Control Current 16 Bit Position=0xffff; Max=0xffff\r\n",
                                   // Speaker
                                   "\r\nSet Volume = 0xffffffff; %100 of Max Value\r\n",
                                   "Check Audio Driver: WaveInDev=1, WaveOutDev=1\r\n",
                                   // Microphone
                                   "Check Audio Driver: WaveInDev=1, WaveOutDev=1\r\n",
                                   "\r\nSet Volume = 0xffffffff; %100 of Max Value\r\n",
                                   "Capture completed. Writing wavrec.wav\r\n",
                               }));
    EXPECT_EQ(trail.find("failed"), std::string::npos) << trail;

    // The recording in the panel's defaults: 11025 Hz, 16 bit, stereo, 5000 ms.
    const std::string wav = tp::testing::ReadFileBytes(dir + "/wavrec.wav");
    ASSERT_GE(wav.size(), 46u) << "no recording";
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 4), "WAVE");
    EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
    std::size_t at = 12;
    bool sawFormat = false;
    bool sawData = false;
    while (at + 8 <= wav.size()) {
        const std::string id = wav.substr(at, 4);
        const std::uint32_t size = Le32(wav, at + 4);
        if (id == "fmt ") {
            sawFormat = true;
            EXPECT_EQ(Le16(wav, at + 8), 1);        // PCM
            EXPECT_EQ(Le16(wav, at + 10), 2);       // channels
            EXPECT_EQ(Le32(wav, at + 12), 11025u);  // rate
            EXPECT_EQ(Le32(wav, at + 16), 44100u);  // bytes per second
            EXPECT_EQ(Le16(wav, at + 20), 4);       // block
            EXPECT_EQ(Le16(wav, at + 22), 16);      // bits
        } else if (id == "data") {
            sawData = true;
            EXPECT_EQ(size, 220500u);
            EXPECT_EQ(at + 8 + size, wav.size());
        }
        at += 8 + size + (size & 1);
    }
    EXPECT_TRUE(sawFormat);
    EXPECT_TRUE(sawData);
    Shell("rm -rf '" + dir + "'");
}

// A signal ends the program as the close box does: the window goes, and the
// exit code is the close's.
TEST(WindowSession, SigtermClosesTheWindowAndEndsTheProgram) {
    if (!kProgram) GTEST_SKIP() << "the program is not built in this tree";
    std::string why;
    if (!tp::testing::SharedXvfb(&why)) GTEST_SKIP() << "no X server for the window: " << why;
    if (!tp::testing::Xdotool("version")) GTEST_SKIP() << "xdotool is not installed: it finds the window";

    char folder[] = "/tmp/tp-window-signal-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    Program program;
    ASSERT_TRUE(program.Start(dir, dir + "/trail.txt"));
    Geometry panel;
    ASSERT_TRUE(Eventually([&] { return FindWindow(kCaption, &panel); }));
    ASSERT_TRUE(program.Signal(SIGTERM));
    int status = 0;
    ASSERT_TRUE(Eventually([&] { return program.Ended(&status); })) << "SIGTERM did not end the program";
    EXPECT_TRUE(WIFEXITED(status)) << "the program ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_FALSE(FindWindow(kCaption, &panel));
    Shell("rm -rf '" + dir + "'");
}

TEST(WindowSession, OnAScreenWithoutAWindowManager) {
    if (!kProgram) GTEST_SKIP() << "the program is not built in this tree";
    std::string why;
    const tp::testing::XvfbServer* xvfb = tp::testing::SharedXvfb(&why);
    if (!xvfb) GTEST_SKIP() << "no X server for the window: " << why;
    if (!tp::testing::Xdotool("version")) GTEST_SKIP() << "xdotool is not installed: it stands in for the technician";
    RunSession(xvfb, true, false);
    OwnerlessBoxStaysAbove(false);
}

TEST(WindowSession, UnderAWindowManager) {
    if (!kProgram) GTEST_SKIP() << "the program is not built in this tree";
    std::string why;
    tp::testing::XvfbServer xvfb;
    if (!xvfb.Start("800x600x24", &why)) GTEST_SKIP() << "no X server for the window: " << why;
    if (!tp::testing::Xdotool("version")) GTEST_SKIP() << "xdotool is not installed: it stands in for the technician";
    tp::testing::WindowManager manager;
    if (!manager.Start(&why)) GTEST_SKIP() << why;
    RunSession(&xvfb, false, true);
    OwnerlessBoxStaysAbove(true);
}

}  // namespace
