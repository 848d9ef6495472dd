/*
 * Shows the panel on a real terminal through ncurses and turns keys and mouse events into calls on
 * the Controller. Start launches one thread that opens the terminal and then loops: draw if
 * something changed, sleep in poll, apply posted changes, read keys; Stop ends the thread, which
 * closes the terminal. Notifications are queued as functions under a lock and run on that thread,
 * and a byte in a pipe wakes it. Signal handlers reach only globals, which Open prepares in
 * advance.
 */
#include "window/terminal/terminal_frontend.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <curses.h>
#include <term.h>

#include "kernel/notices.h"
#include "window/terminal/screen.h"

// term.h defines macros named after terminal capabilities; a few of them
// would clash with names below.
#undef lines
#undef columns

namespace tp::window::terminal {
namespace {

// ---- putting the terminal back, from anywhere ----------------------------------
// Kept in plain globals: a signal handler reads them and must not allocate
// or lock. Only one terminal front-end runs at a time.

// SIGINT, SIGTERM and SIGHUP are not among them: the program's end takes
// them (framework/end_signals.h) and stops this front-end as a close does.
constexpr int kFatalSignals[] = {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Size of the tables below, which are indexed by signal number, so 64 is the highest they hold.
constexpr std::size_t kMaxSignal = 65;

// Gate for RestoreTerminalNow. Open raises it last, when the restore text, the saved modes and the
// held standard error are all in place; Close lowers it after endwin, so that a later exit does
// not restore twice.
std::atomic<bool> g_cursesActive{false};
// Escape sequences that undo the panel's modes, collected by Open because a signal handler cannot
// look them up in terminfo. The length is kept apart; the text has no terminating zero.
char g_restoreText[512];
std::size_t g_restoreLength = 0;
struct termios g_savedTermios;
bool g_haveTermios = false;
// While the panel is shown, standard error goes to an unnamed file; the
// terminal's own standard error waits in g_savedStderr. Both are atomic: the
// hand-back runs once, from Stop or from a signal handler.
std::atomic<int> g_savedStderr{-1};
std::atomic<int> g_heldFile{-1};
// Write end of the wake-up pipe for the handlers, -1 when there is none. It is set before the
// handlers are installed and cleared after they are removed.
int g_wakeWrite = -1;
// Raised by the handlers and taken down with exchange in Run, which does the ncurses work that a
// handler must not do.
std::atomic<bool> g_resized{false};
std::atomic<bool> g_resumed{false};
// What each signal did before; an entry means something only while g_installed is true for it.
struct sigaction g_previous[kMaxSignal];
bool g_installed[kMaxSignal] = {};

// The pipe is non-blocking, so a full one cannot hang the handler, and its unread bytes wake the
// thread anyway.
void WakeFromSignal() {
    if (g_wakeWrite >= 0) {
        const char byte = 's';
        [[maybe_unused]] const ssize_t n = write(g_wakeWrite, &byte, 1);
    }
}

// Standard error back to the terminal, and what was held back written to
// it, in order. Only calls that a signal handler may make.
void HandBackDebugOutput() {
    // Exchange takes each descriptor out exactly once, so a second call, from a handler or at
    // exit, finds -1 and does nothing.
    const int saved = g_savedStderr.exchange(-1);
    const int held = g_heldFile.exchange(-1);
    if (saved < 0) {
        return;
    }
    dup2(saved, STDERR_FILENO);
    close(saved);
    if (held < 0) {
        return;
    }
    char buffer[4096];
    off_t at = 0;
    for (;;) {
        // Reads at an offset of its own: the file's shared offset stands at the end after the
        // writes made through standard error.
        const ssize_t n = pread(held, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        at += n;
        // A write may take only part of the buffer: if 1000 of 4096 bytes go out, the next try
        // starts at byte 1000. An error gives up the rest of this buffer.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(STDERR_FILENO, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                break;
            }
            done += w;
        }
    }
    close(held);
}

// The order matters: the escape text leaves the panel's screen first, then the line modes return,
// and only then is the held output written, so that it lands on the normal screen.
void RestoreTerminalNow() {
    if (!g_cursesActive.load()) {
        return;
    }
    if (g_restoreLength > 0) {
        [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, g_restoreText, g_restoreLength);
    }
    if (g_haveTermios) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTermios);
    }
    HandBackDebugOutput();
}

// Restores the terminal, then lets the signal take its former course. The signal is blocked while
// its handler runs, so the one raised here is delivered on return, with the previous action back
// in place.
void OnFatalSignal(int signal) {
    const int saved = errno;
    RestoreTerminalNow();
    g_cursesActive = false;
    if (signal >= 0 && static_cast<std::size_t>(signal) < kMaxSignal && g_installed[signal]) {
        sigaction(signal, &g_previous[signal], nullptr);
    } else {
        ::signal(signal, SIG_DFL);
    }
    errno = saved;
    raise(signal);
}

// Only notes the change, since ncurses must not be called from a handler. The value of errno is
// kept for the code that was interrupted.
void OnResize(int) {
    const int saved = errno;
    g_resized = true;
    WakeFromSignal();
    errno = saved;
}

// Suspends the program as the shell expects, with the terminal in its original modes meanwhile.
// Execution goes on after raise once the program is continued.
void OnStop(int) {
    const int saved = errno;
    const bool active = g_cursesActive.load();
    struct termios program;
    // The panel's own modes are read before they are replaced, so that they can be put back after
    // the stop.
    const bool haveProgram = active && tcgetattr(STDIN_FILENO, &program) == 0;
    if (active && g_restoreLength > 0) {
        [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, g_restoreText, g_restoreLength);
    }
    if (active && g_haveTermios) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTermios);
    }
    struct sigaction mine;
    // Keeps this handler's registration, because the default action has to be in force for the
    // signal to stop the process.
    sigaction(SIGTSTP, nullptr, &mine);
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGTSTP);
    // The signal is blocked inside its own handler; without this, the raised one would stay
    // pending and the process would not stop here.
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(SIGTSTP);
    // Continued: back to the panel's modes; the thread redraws everything.
    sigaction(SIGTSTP, &mine, nullptr);
    if (haveProgram) {
        tcsetattr(STDIN_FILENO, TCSANOW, &program);
    }
    // The shell may have written over the screen, so Run enters the panel's modes again and
    // repaints everything.
    g_resumed = true;
    WakeFromSignal();
    errno = saved;
}

// SA_RESTART resumes interrupted reads and writes in the rest of the program. The signal is marked
// as installed only on success, so that RemoveHandlers puts back only what was really replaced.
void Install(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(signal, &action, &g_previous[signal]) == 0) {
        g_installed[signal] = true;
    }
}

void InstallHandlers() {
    for (int s : kFatalSignals) {
        Install(s, OnFatalSignal);
    }
    Install(SIGWINCH, OnResize);
    Install(SIGTSTP, OnStop);
}

// Goes by the table instead of the list of signals, so a signal added to InstallHandlers needs no
// change here.
void RemoveHandlers() {
    for (std::size_t s = 0; s < kMaxSignal; ++s) {
        if (g_installed[s]) {
            sigaction(static_cast<int>(s), &g_previous[s], nullptr);
            g_installed[s] = false;
        }
    }
}

// A text that does not fit is left out whole, since half an escape sequence would garble the
// terminal.
void AppendText(const char* text) {
    const std::size_t n = std::strlen(text);
    if (g_restoreLength + n < sizeof g_restoreText) {
        std::memcpy(g_restoreText + g_restoreLength, text, n);
        g_restoreLength += n;
    }
}

// Needs the terminal that newterm has set up. tigetstr gives null for a capability the terminal
// lacks and -1 for a name that is no string capability; both add nothing.
void AppendCapability(const char* name) {
    char* text = tigetstr(const_cast<char*>(name));
    if (text == nullptr || text == reinterpret_cast<char*>(-1)) {
        return;
    }
    AppendText(text);
}

// Covers a program that exits without Stop; after Close it does nothing.
void AtExit() { RestoreTerminalNow(); }

// Compares device numbers, so two descriptors opened separately still match. Standard error sent
// to a file is no terminal and gives false.
bool SameTerminal(int a, int b) {
    struct stat sa, sb;
    return isatty(a) && isatty(b) && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// A reported size of zero counts as unknown, and then the outputs are left as they were.
bool TerminalSize(int* rows, int* cols) {
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
        return false;
    }
    *rows = size.ws_row;
    *cols = size.ws_col;
    return true;
}

// Each bit is translated on its own, so kReverse | kBold becomes A_REVERSE | A_BOLD.
attr_t CursesAttr(std::uint8_t attr) {
    attr_t out = A_NORMAL;
    if (attr & kReverse) out |= A_REVERSE;
    if (attr & kDim) out |= A_DIM;
    if (attr & kBold) out |= A_BOLD;
    if (attr & kUnderline) out |= A_UNDERLINE;
    return out;
}

// ---- the front-end ------------------------------------------------------------

class TerminalFrontend final : public Frontend {
public:
    explicit TerminalFrontend(InputLink& sink) : controller_(sink) {}
    // Stop joins the thread; destroying a std::thread that is still joinable would end the
    // program.
    ~TerminalFrontend() override { Stop(); }

    bool Start(std::string* error) override;
    void Stop() override;

    void DialogOpened(const WindowState& dialog, const std::vector<WindowState>& controls) override {
        // Captured by value, as the function runs later on another thread, when the caller's
        // objects may be gone. The other notifications do the same.
        Post([dialog, controls](Controller& c) { c.DialogOpened(dialog, controls); });
    }
    void DialogClosed(HWND dialog) override {
        Post([dialog](Controller& c) { c.DialogClosed(dialog); });
    }
    void WindowChanged(const WindowState& window, Change what) override {
        Post([window, what](Controller& c) { c.WindowChanged(window, what); });
    }
    void BoxOpened(const BoxInfo& box) override {
        Post([box](Controller& c) { c.BoxOpened(box); });
    }
    void BoxClosed(int boxId, int) override {
        Post([boxId](Controller& c) { c.BoxClosed(boxId); });
    }

private:
    void Post(std::function<void(Controller&)> change);
    void Wake();
    void Run(std::promise<std::string>* started);
    bool Open(std::string* error);
    void Close();
    void Draw();
    void ReadKeys();
    void Resize();

    Controller controller_;  // the thread's alone once it runs
    std::mutex lock_;
    // Guarded by lock_ and run in the order of posting.
    std::vector<std::function<void(Controller&)>> pending_;
    int wake_[2] = {-1, -1};
    std::atomic<int> wakeWrite_{-1};  // wake_[1] once the thread runs; notifications come from any thread
    std::atomic<bool> stop_{false};
    std::thread thread_;
    bool started_ = false;

    // The thread's.
    SCREEN* screen_ = nullptr;
    bool utf8_ = false;
    bool stdinOpen_ = true;
    // Where the panel's top left cell lies in the terminal: Draw adds it and ReadKeys subtracts it
    // from mouse positions.
    int originRow_ = 0, originCol_ = 0;
    bool fits_ = true;
    bool watchingNotices_ = false;
};

// The change is queued before the wake-up, so a woken thread finds it. The lock is released first,
// so that the thread need not wait for it.
void TerminalFrontend::Post(std::function<void(Controller&)> change) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        pending_.push_back(std::move(change));
    }
    Wake();
}

void TerminalFrontend::Wake() {
    const int fd = wakeWrite_.load();
    if (fd >= 0) {
        const char byte = 'w';
        [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);  // a full pipe is already awake
    }
}

// Returns only when the thread has opened the terminal or failed to, so that the error reaches the
// caller. A second call while running changes nothing.
bool TerminalFrontend::Start(std::string* error) {
    if (started_) {
        return true;
    }
    if (pipe(wake_) != 0) {
        *error = std::string("cannot make the front-end's wake-up pipe: ") + std::strerror(errno);
        return false;
    }
    for (int fd : wake_) {
        // Non-blocking at both ends: the thread can drain the pipe until it is empty, and a writer
        // never waits on a full one.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    std::promise<std::string> started;
    std::future<std::string> result = started.get_future();
    thread_ = std::thread([this, &started] { Run(&started); });
    const std::string why = result.get();
    if (!why.empty()) {
        // After a failed Open the thread returns by itself, and the pipe is closed only once it
        // has gone.
        thread_.join();
        close(wake_[0]);
        close(wake_[1]);
        wake_[0] = wake_[1] = -1;
        *error = why;
        return false;
    }
    started_ = true;
    wakeWrite_ = wake_[1];
    Wake();  // notifications that came before the thread
    return true;
}

// The flag goes up before the wake-up, so the woken loop sees it. The pipe is closed only after
// the join, since the thread polls it and Close still has to detach the handlers from it.
void TerminalFrontend::Stop() {
    if (!started_) {
        return;
    }
    stop_ = true;
    Wake();
    thread_.join();
    started_ = false;
    wakeWrite_ = -1;
    close(wake_[0]);
    close(wake_[1]);
    wake_[0] = wake_[1] = -1;
}

bool TerminalFrontend::Open(std::string* error) {
    // Must come before newterm: ncurses and nl_langinfo both take the character encoding from the
    // locale.
    std::setlocale(LC_CTYPE, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // Saved before newterm changes the modes; these are what the handlers put back.
    g_haveTermios = tcgetattr(STDIN_FILENO, &g_savedTermios) == 0;
    g_wakeWrite = wake_[1];
    // Ours first, so that ncurses leaves these signals to us.
    InstallHandlers();
    // Unlike initscr, which ends the program on an unknown terminal type, newterm returns null, so
    // the failure can be reported.
    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) {
        RemoveHandlers();
        g_wakeWrite = -1;
        const char* term = std::getenv("TERM");
        *error = std::string("the terminal type \"") + (term ? term : "") + "\" is not known here";
        return false;
    }
    set_term(screen_);
    cbreak();
    noecho();
    // Keeps Enter as a carriage return, distinct from a line feed.
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    // Makes wget_wch return ERR when no input waits, which is how ReadKeys ends.
    nodelay(stdscr, TRUE);
    // Milliseconds to wait after Esc for the rest of a key sequence; a long wait would make the
    // Esc key itself feel slow.
    set_escdelay(25);
    const bool mouse = mousemask(BUTTON1_PRESSED | BUTTON1_CLICKED | BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr) != 0;
    // No waiting to combine press and release into a click, so a press is reported at once.
    mouseinterval(0);

    g_restoreLength = 0;
    if (mouse) {
        // Switches off mouse reporting, which would otherwise fill the shell's input with
        // sequences.
        AppendText("\033[?1000l\033[?1002l\033[?1006l");
    }
    AppendCapability("sgr0");
    AppendCapability("cnorm");
    AppendCapability("rmkx");
    // Leaves the alternate screen, so it stands last: the earlier sequences still act on the
    // panel's screen.
    AppendCapability("rmcup");
    // An exit function cannot be unregistered, so a later Open in the same process must not add it
    // again.
    static bool atExitRegistered = false;
    if (!atExitRegistered) {
        std::atexit(AtExit);
        atExitRegistered = true;
    }

    // Debug output to this same terminal would tear the panel: hold it back.
    if (SameTerminal(STDOUT_FILENO, STDERR_FILENO)) {
        const int held = memfd_create("testpanel-debug-output", MFD_CLOEXEC);
        const int saved = held >= 0 ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1;
        if (saved >= 0) {
            // Text still buffered belongs to the terminal and has to go out before the descriptor
            // changes its target.
            std::fflush(stderr);
            dup2(held, STDERR_FILENO);
            g_heldFile = held;
            // Set after g_heldFile: HandBackDebugOutput acts only when it finds this one, and then
            // it needs the file as well.
            g_savedStderr = saved;
            // The platform's notices would wait there unseen: the bottom line shows them.
            tp::kernel::WatchNotices([this](const std::string& line) {
                Post([line](Controller& c) { c.NoticePosted(line); });
            });
            watchingNotices_ = true;
        } else if (held >= 0) {
            close(held);
        }
    }
    g_cursesActive = true;
    Resize();
    return true;
}

// Undoes Open in an order that matters: endwin comes before the held output returns, so that the
// output appears on the normal screen. With no screen open it does nothing.
void TerminalFrontend::Close() {
    if (screen_ == nullptr) {
        return;
    }
    if (watchingNotices_) {
        // The watcher captures this object, so it is removed before anything else is taken down.
        tp::kernel::WatchNotices(nullptr);
        watchingNotices_ = false;
    }
    endwin();
    g_cursesActive = false;
    delscreen(screen_);
    screen_ = nullptr;
    RemoveHandlers();
    g_wakeWrite = -1;
    // Flushed while standard error still leads to the held file, so that buffered text keeps its
    // place in the order.
    std::fflush(stderr);
    HandBackDebugOutput();
}

// OnResize has taken the place of ncurses' own handler, so the size is asked of the system and
// passed on here. If it is not known, the old size stays; the full repaint happens either way.
void TerminalFrontend::Resize() {
    int rows = 0, cols = 0;
    if (TerminalSize(&rows, &cols)) {
        resize_term(rows, cols);
    }
    clearok(curscr, TRUE);
}

// Builds the whole picture anew and lets refresh send only the differences. Runs on the thread
// alone, like all ncurses calls here outside the handlers' globals.
void TerminalFrontend::Draw() {
    const int rows = LINES, cols = COLS;
    fits_ = rows >= kPanelRows && cols >= kPanelCols;
    const Screen screen = fits_ ? RenderPanel(controller_) : RenderTooSmall(rows, cols);
    // Centres the panel: a terminal of 30 x 100 gives origin row 3 and column 10. The notice for a
    // small terminal starts at the corner.
    originRow_ = fits_ ? (rows - kPanelRows) / 2 : 0;
    originCol_ = fits_ ? (cols - kPanelCols) / 2 : 0;
    erase();
    for (int r = 0; r < screen.Rows(); ++r) {
        for (int c = 0; c < screen.Cols(); ++c) {
            const ScreenCell& cell = screen.At(r, c);
            // A terminal without UTF-8 gets '?' in each cell of a character
            // it cannot show, so that the layout holds; in UTF-8 a wide
            // character fills its second cell itself.
            wchar_t text[CCHARW_MAX + 1] = {static_cast<wchar_t>(cell.ch), 0};
            if (!utf8_ && (cell.ch >= 0x80 || cell.ch == kWideRest)) {
                text[0] = L'?';
            } else if (cell.ch == kWideRest) {
                continue;
            } else {
                // The bound keeps a zero after the last mark, which setcchar needs as the end of
                // the text; further marks are dropped.
                for (std::size_t m = 0; m < cell.marks.size() && m + 1 < CCHARW_MAX; ++m) {
                    text[m + 1] = static_cast<wchar_t>(cell.marks[m]);
                }
            }
            cchar_t out;
            setcchar(&out, text, CursesAttr(cell.attr), 0, nullptr);
            mvadd_wch(originRow_ + r, originCol_ + c, &out);
        }
    }
    if (screen.cursorVisible) {
        curs_set(1);
        move(originRow_ + screen.cursorRow, originCol_ + screen.cursorCol);
    } else {
        curs_set(0);
        // Where the terminal cannot hide its cursor, it rests at the bottom left.
        move(rows - 1, 0);
    }
    refresh();
}

// Reads until nothing waits, so that a burst of keys costs one redraw.
void TerminalFrontend::ReadKeys() {
    for (;;) {
        wint_t value = 0;
        const int kind = wget_wch(stdscr, &value);
        if (kind == ERR) {
            return;
        }
        const bool isKeyCode = kind == KEY_CODE_YES;
        if (isKeyCode && value == KEY_MOUSE) {
            MEVENT event;
            // getmouse comes first in the test because it takes the event off the queue, which
            // must happen even when the panel does not fit.
            if (getmouse(&event) == OK && fits_) {
                MouseAction action = MouseAction::Press;
                if (event.bstate & BUTTON4_PRESSED) {
                    action = MouseAction::WheelUp;
                } else if (event.bstate & BUTTON5_PRESSED) {
                    // Events that are neither wheel nor left button, such as a release, are passed
                    // over.
                    action = MouseAction::WheelDown;
                } else if (!(event.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED))) {
                    continue;
                }
                // In panel cells: with origin row 3, a click on terminal row 5 is panel row 2.
                // Clicks beside the panel give values outside it.
                controller_.OnMouse(event.y - originRow_, event.x - originCol_, action);
            }
            continue;
        }
        const Key key = KeyFromCurses(static_cast<int>(value), isKeyCode);
        // Resize and redraw are handled even when the panel does not fit, since a resize is what
        // can make it fit again.
        if (key.code == KeyCode::Resize) {
            Resize();
        } else if (key.code == KeyCode::Redraw) {
            clearok(curscr, TRUE);
        } else if (fits_) {
            controller_.OnKey(key);  // a panel that cannot be seen takes no keys
        }
    }
}

void TerminalFrontend::Run(std::promise<std::string>* started) {
    std::string error;
    if (!Open(&error)) {
        // Open has undone its own steps on failure, so Close is not needed. The promise must be
        // set on both paths, or Start would wait without end.
        started->set_value(error);
        return;
    }
    started->set_value(std::string());

    bool dirty = true;
    while (!stop_) {
        if (dirty) {
            Draw();
            dirty = false;
        }
        // poll ignores a negative descriptor. Once the terminal has gone, this keeps the hang-up
        // from waking the loop over and over.
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {stdinOpen_ ? STDIN_FILENO : -1, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno != EINTR) {
                break;
            }
            // A signal interrupts poll in spite of SA_RESTART; the byte its handler wrote is still
            // in the pipe and ends the next poll.
            continue;
        }
        if (fds[0].revents & POLLIN) {
            char drain[64];
            // Drained before the flags and the queue are looked at: whatever arrives later writes
            // a byte of its own, so no change is left waiting.
            while (read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        if (g_resized.exchange(false)) {
            Resize();
            dirty = true;
        }
        if (g_resumed.exchange(false)) {
            endwin();  // leaves nothing: a refresh after it enters the panel's modes again
            clearok(curscr, TRUE);
            dirty = true;
        }
        std::vector<std::function<void(Controller&)>> changes;
        {
            std::lock_guard<std::mutex> hold(lock_);
            // Taking the whole queue keeps the lock short, and a change that itself posts another
            // cannot deadlock; the new one runs in the next round.
            changes.swap(pending_);
        }
        for (auto& change : changes) {
            change(controller_);
            dirty = true;
        }
        if (fds[1].revents & POLLIN) {
            ReadKeys();
            dirty = true;
        } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            stdinOpen_ = false;  // the terminal went; the panel goes on drawing for nobody
        }
    }
    Close();
}

}  // namespace

// Checks the conditions at the time of choosing a front-end and sets why only when the answer is
// false. A terminal made smaller later is dealt with by Draw, which shows the notice instead.
bool TerminalUsable(std::string* why) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        *why = "standard input and output are not a terminal";
        return false;
    }
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
        *why = "the terminal cannot place text (TERM is unset or dumb)";
        return false;
    }
    int rows = 0, cols = 0;
    if (!TerminalSize(&rows, &cols)) {
        *why = "the size of the terminal is not known";
        return false;
    }
    if (rows < kPanelRows || cols < kPanelCols) {
        *why = "the terminal has " + std::to_string(cols) + " x " + std::to_string(rows) +
               " characters, fewer than the panel's 80 x 24";
        return false;
    }
    return true;
}

std::unique_ptr<Frontend> MakeTerminalFrontend(InputLink& sink) {
    return std::make_unique<TerminalFrontend>(sink);
}

}  // namespace tp::window::terminal
