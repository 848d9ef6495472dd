// The front-end's own thread on a pseudo-terminal: notifications from other
// threads are drawn, keys become input, and the terminal is given back.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "recorder.h"
#include "window/terminal/terminal_frontend.h"

namespace tp::window::terminal {
namespace {

using fixture::Panel;

// Standard input and output become the slave side of a new pseudo-terminal
// while an object lives.
class PseudoTerminal {
public:
    // If openpty fails, nothing has been redirected yet. Ok() and the destructor recognise this by
    // a negative master_, so a test has to ask Ok() before it uses the object.
    PseudoTerminal(int rows, int cols, bool withStderr = false) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(cols);
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
            return;
        }
        // Reads on the master must not block: Output() reads until nothing is left and would
        // otherwise hang at that point.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        // Text still buffered in stdout belongs to the old output, so it has to leave before the
        // descriptor changes.
        fflush(stdout);
        // dup2 closes its target, so these duplicates are what keeps the real input and output
        // open for the destructor.
        savedIn_ = dup(STDIN_FILENO);
        savedOut_ = dup(STDOUT_FILENO);
        dup2(slave_, STDIN_FILENO);
        dup2(slave_, STDOUT_FILENO);
        if (withStderr) {
            fflush(stderr);
            savedErr_ = dup(STDERR_FILENO);
            dup2(slave_, STDERR_FILENO);
        }
        const char* term = std::getenv("TERM");
        // Copied before setenv, which may invalidate the pointer from getenv. A missing TERM is
        // kept as an empty string, which the destructor turns back into an unset variable.
        savedTerm_ = term ? term : "";
        setenv("TERM", "xterm", 1);
    }
    ~PseudoTerminal() {
        if (master_ < 0) {
            return;
        }
        // What is still buffered was printed for the pseudo-terminal and has to go there before
        // standard output is switched back.
        fflush(stdout);
        dup2(savedIn_, STDIN_FILENO);
        dup2(savedOut_, STDOUT_FILENO);
        close(savedIn_);
        close(savedOut_);
        if (savedErr_ >= 0) {
            dup2(savedErr_, STDERR_FILENO);
            close(savedErr_);
        }
        close(slave_);
        close(master_);
        if (savedTerm_.empty()) {
            unsetenv("TERM");
        } else {
            setenv("TERM", savedTerm_.c_str(), 1);
        }
    }
    bool Ok() const { return master_ >= 0; }
    // Bytes written to the master arrive on the slave as if typed at a keyboard.
    void Type(const std::string& keys) { [[maybe_unused]] auto n = write(master_, keys.data(), keys.size()); }
    // Everything drawn so far.
    const std::string& Output() {
        char buffer[4096];
        ssize_t n;
        while ((n = read(master_, buffer, sizeof buffer)) > 0) {
            output_.append(buffer, static_cast<std::size_t>(n));
        }
        return output_;
    }
    // Searches all output since the start, including what has been drawn over, so a text that
    // appeared earlier matches at once; wait for one that is new. Data wakes the poll early, and
    // after 30 seconds the wait gives up.
    bool WaitForOutput(const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (Output().find(text) != std::string::npos) {
                return true;
            }
            pollfd p{master_, POLLIN, 0};
            poll(&p, 1, 50);
        }
        return false;
    }
    // The modes belong to the terminal and not to a descriptor, so slave_ also shows what was set
    // through standard input.
    termios SlaveModes() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }

private:
    int master_ = -1, slave_ = -1, savedIn_ = -1, savedOut_ = -1, savedErr_ = -1;
    std::string savedTerm_;
    std::string output_;
};

// The recorder, safe to read from the test's thread while the front-end's
// thread writes to it.
class SharedRecorder : public fixture::Recorder {
public:
    using Recorder::Recorder;
    // The overrides hold the lock while the base class records, and WaitFor takes the same lock to
    // read. The four wrapped calls are the ones that the tests here wait for.
    bool Click(HWND c) override {
        std::lock_guard<std::mutex> hold(lock);
        return Recorder::Click(c);
    }
    bool Focus(HWND c) override {
        std::lock_guard<std::mutex> hold(lock);
        return Recorder::Focus(c);
    }
    bool AnswerBox(int id, int result) override {
        std::lock_guard<std::mutex> hold(lock);
        return Recorder::AnswerBox(id, result);
    }
    bool CloseDialog(HWND d, int command) override {
        std::lock_guard<std::mutex> hold(lock);
        return Recorder::CloseDialog(d, command);
    }
    // Looks for an exact match anywhere in the recorded calls and removes nothing, so a call made
    // before the wait counts too.
    bool WaitFor(const std::string& call) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            {
                // The inner block frees the lock before the sleep. Held through it, the lock would
                // keep the front-end's thread from recording the awaited call.
                std::lock_guard<std::mutex> hold(lock);
                for (const std::string& c : calls) {
                    if (c == call) {
                        return true;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::mutex lock;
};

// A front-end on `pty` that knows of the panel before its thread runs, as
// the window system may tell of it, started until the panel is drawn.
void StartWithPanel(PseudoTerminal& pty, const Panel& panel, SharedRecorder& sink,
                    std::unique_ptr<Frontend>* frontend) {
    *frontend = MakeTerminalFrontend(sink);
    (*frontend)->DialogOpened(panel.dialog, panel.controls);
    std::string error;
    // A failed ASSERT only returns from this function. That is why the front-end comes back
    // through a pointer and the callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE((*frontend)->Start(&error)) << error;
    ASSERT_TRUE(pty.WaitForOutput("Sample"));
}

TEST(TerminalFrontend, DrawsChangesFromOtherThreadsTakesKeysAndGivesTheTerminalBack) {
    PseudoTerminal pty(24, 80);
    if (!pty.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal can be opened here (openpty failed)";
    }
    const termios before = pty.SlaveModes();
    Panel panel = fixture::TestPanel();
    SharedRecorder sink(panel);
    // Declared after the terminal and the recorder, so it is destroyed before them even when a
    // failed assertion ends the test early.
    std::unique_ptr<Frontend> frontend;
    ASSERT_NO_FATAL_FAILURE(StartWithPanel(pty, panel, sink, &frontend));

    // A worker writes the result line while the test's thread sends keys.
    std::thread worker([&] {
        // The worker changes a copy of the control's state, so the panel itself is not written to
        // from a second thread.
        WindowState result = panel.Control(fixture::kResult);
        result.text = u"PASSED:Full_Duplex_Test";
        frontend->WindowChanged(result, Change::Text);
    });
    worker.join();
    EXPECT_TRUE(pty.WaitForOutput("PASSED:Full_Duplex_Test"));

    // Speaker has the focus from the start, so Enter clicks control 1000.
    pty.Type("\r");
    EXPECT_TRUE(sink.WaitFor("Click 1000"));
    pty.Type("\t");
    EXPECT_TRUE(sink.WaitFor("Focus 1"));

    frontend->BoxOpened(BoxInfo{9, nullptr, u"QUESTION", u"Did_you_hear_two_sounds?", 0x24});
    EXPECT_TRUE(pty.WaitForOutput("Did_you_hear_two_sounds?"));
    pty.Type("n");
    EXPECT_TRUE(sink.WaitFor("Answer 9 7"));
    // The same byte begins the sequences that arrow keys send, so it must count as Escape when
    // nothing follows. Box 9 is already answered, so the key reaches the panel.
    pty.Type("\033");  // Esc, alone
    EXPECT_TRUE(sink.WaitFor("Close 2"));

    frontend->Stop();
    const termios after = pty.SlaveModes();
    // Line input and echo are the modes a shell would miss most, so these two flags are compared
    // with their state before Start.
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO));
    frontend.reset();
}

TEST(TerminalFrontend, DebugOutputToTheSameTerminalWaitsUntilThePanelEnds) {
    PseudoTerminal pty(24, 80, /*withStderr=*/true);
    if (!pty.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal can be opened here (openpty failed)";
    }
    Panel panel = fixture::TestPanel();
    SharedRecorder sink(panel);
    std::unique_ptr<Frontend> frontend;
    ASSERT_NO_FATAL_FAILURE(StartWithPanel(pty, panel, sink, &frontend));
    const std::string line = "Check Audio Driver: WaveInDev=1, WaveOutDev=1\r\n";
    // Written straight to the descriptor, past the buffer of stdio, so holding the line back has
    // to work on the descriptor itself.
    std::thread worker([&] { [[maybe_unused]] auto n = write(STDERR_FILENO, line.data(), line.size()); });
    worker.join();
    WindowState result = panel.Control(fixture::kResult);
    result.text = u"drawn-after-the-line";
    // This change is sent after the line was written. Once it shows, a line that had gone straight
    // to the terminal would have been read as well, so its absence below means something.
    frontend->WindowChanged(result, Change::Text);
    ASSERT_TRUE(pty.WaitForOutput("drawn-after-the-line"));
    EXPECT_EQ(pty.Output().find("WaveInDev"), std::string::npos) << "the line tore the panel";
    // Stopping is what lets the held line out.
    frontend->Stop();
    // (The terminal's own output processing may add a CR of its own.)
    const std::string text = "Check Audio Driver: WaveInDev=1, WaveOutDev=1";
    ASSERT_TRUE(pty.WaitForOutput(text));
    // It comes after the panel has left the screen.
    EXPECT_GT(pty.Output().rfind(text), pty.Output().rfind("drawn-after-the-line"));
    // And standard error is the terminal's again.
    const std::string after = "standard error again\n";
    [[maybe_unused]] auto n = write(STDERR_FILENO, after.data(), after.size());
    EXPECT_TRUE(pty.WaitForOutput("standard error again"));
}

TEST(TerminalFrontend, UsableOnlyOnATerminalOfAtLeastEightyByTwentyFour) {
    struct Case {
        int rows, cols;
        bool usable;
        const char* why;
    };
    // The smallest size is tried exactly, then with one row and one column less. The message puts
    // columns first while the struct puts rows first, so 23 rows of 80 columns read "80 x 23".
    const Case cases[] = {{24, 80, true, ""}, {50, 132, true, ""}, {23, 80, false, "80 x 23"},
                          {24, 79, false, "79 x 24"}};
    for (const Case& c : cases) {
        // Built inside the loop, so the real input and output are back before the next size is
        // tried.
        PseudoTerminal pty(c.rows, c.cols);
        if (!pty.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal can be opened here (openpty failed)";
    }
        std::string why;
        const bool usable = TerminalUsable(&why);
        EXPECT_EQ(usable, c.usable) << c.cols << "x" << c.rows << ": " << why;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // Not a terminal at all.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int savedIn = dup(STDIN_FILENO);
    // The read end of a pipe stands in for standard input, and the real one is put back before the
    // message is checked.
    dup2(fds[0], STDIN_FILENO);
    std::string why;
    EXPECT_FALSE(TerminalUsable(&why));
    dup2(savedIn, STDIN_FILENO);
    close(savedIn);
    close(fds[0]);
    close(fds[1]);
    EXPECT_NE(why.find("not a terminal"), std::string::npos) << why;
}

}  // namespace
}  // namespace tp::window::terminal
