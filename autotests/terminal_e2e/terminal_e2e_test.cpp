// The technician's session on a terminal of 80 x 24: the real program on the
// virtual sound card, its clock 20 times faster, driven by keys.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <vector>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include "file_bytes.h"
#include "testing/alsa_control.h"

namespace {

#ifdef TP_PROGRAM
constexpr const char* kProgram = TP_PROGRAM;
#else
constexpr const char* kProgram = nullptr;
#endif

// Wall-time guard against a hang; never a measure of speed.
constexpr auto kPatience = std::chrono::seconds(60);

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        out.append(buffer.data(), n);
    }
    const int rc = pclose(pipe);
    if (status != nullptr) {
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    return out;
}

// One private tmux server with one 80 x 24 window; killed whatever happens.
class Terminal {
public:
    Terminal() {
        char dir[] = "/tmp/tp-terminal-e2e-XXXXXX";
        if (mkdtemp(dir) != nullptr) {
            dir_ = dir;
        }
        socket_ = dir_ + "/tmux.socket";  // goes with the folder
    }
    ~Terminal() {
        Tmux("kill-server");
        if (!dir_.empty()) {
            Shell("rm -rf " + Quote(dir_));
        }
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    const std::string& Dir() const { return dir_; }

    // Runs the program in the window; afterwards the shell writes its exit
    // status and the terminal's modes, and waits to be killed.
    // Standard error goes to trail.txt unless it is to stay on the terminal.
    // `settings`: the sound driver's, as words for env.
    bool Start(bool trailToFile = true, const std::string& settings = "TESTPANEL_AUDIO=virtual") {
        const std::string command = "env LC_ALL=C.UTF-8 TESTPANEL_UI=terminal TESTPANEL_CLOCK_SPEED=20 " + settings + " " +
                                    Quote(kProgram) + (trailToFile ? " 2>trail.txt" : "") +
                                    "; echo $? >status.txt; stty -a >stty.txt; echo PROGRAM-ENDED; exec sleep 600";
        int status = 0;
        const std::string out = Shell("tmux -S " + Quote(socket_) + " -f /dev/null new-session -d -x 80 -y 24 -c " +
                                        Quote(dir_) + " " + Quote(command),
                                    &status);
        if (status != 0) {
            ADD_FAILURE() << "tmux did not start: " << out;
            return false;
        }
        return true;
    }

    // A press and release of the left button on a cell (0-based), as a
    // terminal in X10 mouse mode reports it.
    void Click(int row, int col) {
        char at[16];
        std::snprintf(at, sizeof at, "%x %x", 33 + col, 33 + row);
        Tmux(std::string("send-keys -t 0 -H 1b 5b 4d 20 ") + at);
        Tmux(std::string("send-keys -t 0 -H 1b 5b 4d 23 ") + at);
    }

    std::string Tmux(const std::string& args) { return Shell("tmux -S " + Quote(socket_) + " " + args); }
    void Keys(const std::string& keys) { Tmux("send-keys -t 0 " + keys); }
    std::string Screen() { return Tmux("capture-pane -p -t 0"); }

    // The screen once it shows `text`; empty after the guard ran out.
    std::string WaitFor(const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + kPatience;
        std::string screen;
        while (std::chrono::steady_clock::now() < end) {
            screen = Screen();
            if (screen.find(text) != std::string::npos) {
                return screen;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "\"" << text << "\" never appeared; the screen:\n" << screen;
        return {};
    }

    std::string ProgramPid() {
        // The pane's shell runs the program as its child.
        const std::string shell = Tmux("display-message -p -t 0 '#{pane_pid}'");
        return Shell("pgrep -P " + std::to_string(std::atoi(shell.c_str())) + " -f testpanel | head -1");
    }

private:
    std::string dir_;
    std::string socket_;
};

bool Has(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

// One cell of a screen read with its attributes (capture-pane -e).
struct Cell {
    std::string ch = " ";
    bool bold = false, dim = false, underline = false, reverse = false;
};

std::vector<std::vector<Cell>> ParseAttributes(const std::string& escaped) {
    std::vector<std::vector<Cell>> rows(1);
    Cell pen;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c == '\033' && i + 1 < escaped.size() && escaped[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < escaped.size() && !std::isalpha(static_cast<unsigned char>(escaped[end]))) {
                ++end;
            }
            if (end < escaped.size() && escaped[end] == 'm') {
                std::stringstream params(escaped.substr(i + 2, end - i - 2));
                std::string p;
                bool any = false;
                while (std::getline(params, p, ';')) {
                    any = true;
                    const int n = p.empty() ? 0 : std::atoi(p.c_str());
                    if (n == 0) pen = Cell{};
                    if (n == 1) pen.bold = true;
                    if (n == 2) pen.dim = true;
                    if (n == 4) pen.underline = true;
                    if (n == 7) pen.reverse = true;
                    if (n == 22) pen.bold = pen.dim = false;
                    if (n == 24) pen.underline = false;
                    if (n == 27) pen.reverse = false;
                }
                if (!any) pen = Cell{};
            }
            i = end;
        } else if (c == '\n') {
            rows.emplace_back();
        } else {
            Cell cell = pen;
            cell.ch = std::string(1, c);
            // A character of several bytes stays one cell.
            while (i + 1 < escaped.size() && (static_cast<unsigned char>(escaped[i + 1]) & 0xC0) == 0x80) {
                cell.ch += escaped[++i];
            }
            rows.back().push_back(cell);
        }
    }
    return rows;
}

// The screen drawn as a terminal shows it, attributes included, into a PNG
// (ImageMagick's MVG, the one input its policy here reads).
void SavePicture(const std::string& escaped, const std::string& png) {
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    if (system("command -v convert >/dev/null 2>&1") != 0 || access(font.c_str(), R_OK) != 0) {
        return;
    }
    const auto rows = ParseAttributes(escaped);
    constexpr double kW = 9.6, kH = 19.0, kMargin = 12.0;
    const int width = static_cast<int>(80 * kW + 2 * kMargin), height = static_cast<int>(24 * kH + 2 * kMargin);
    std::ostringstream mvg;
    mvg << "viewbox 0 0 " << width << " " << height << "\n";
    mvg << "fill \"#101010\" rectangle 0,0 " << width << "," << height << "\n";
    mvg << "font \"" << font << "\" font-size 16\n";
    for (std::size_t r = 0; r < rows.size() && r < 24; ++r) {
        for (std::size_t c = 0; c < rows[r].size() && c < 80; ++c) {
            const Cell& cell = rows[r][c];
            const double x = kMargin + static_cast<double>(c) * kW, y = kMargin + static_cast<double>(r) * kH;
            std::string fg = cell.bold ? "#ffffff" : cell.dim ? "#7a7a7a" : "#d0d0d0";
            if (cell.reverse) {
                mvg << "fill \"" << fg << "\" rectangle " << x << "," << y << " " << x + kW << "," << y + kH << "\n";
                fg = "#101010";
            }
            if (cell.underline) {
                mvg << "fill \"" << fg << "\" rectangle " << x << "," << y + kH - 2 << " " << x + kW << ","
                    << y + kH - 1 << "\n";
            }
            if (cell.ch != " ") {
                std::string text = cell.ch;
                if (text == "\"" || text == "\\") text = "\\" + text;
                if (text == "%") text = "%%";
                mvg << "fill \"" << fg << "\" text " << x << "," << y + kH - 5 << " \"" << text << "\"\n";
            }
        }
    }
    const std::string file = png + ".mvg";
    std::ofstream(file, std::ios::binary) << mvg.str();
    Shell("convert mvg:" + Quote(file) + " " + Quote(png));
    std::remove(file.c_str());
}

void SaveCapture(Terminal& t, const std::string& name) {
    const std::string base = std::string(TP_CAPTURE_DIR) + "/" + name;
    std::ofstream(base + ".txt", std::ios::binary) << t.Screen();
    SavePicture(t.Tmux("capture-pane -p -e -t 0"), base + ".png");
}

class TerminalEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        if (kProgram == nullptr) {
            GTEST_SKIP() << "the program is not part of this build";
        }
        if (system("command -v tmux >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
        }
    }
};

TEST_F(TerminalEndToEnd, TechnicianPassesTheThreeTestsWithKeys) {
    Terminal t;
    ASSERT_TRUE(t.Start());
    std::string s = t.WaitFor("Supported audio formats:");
    ASSERT_FALSE(s.empty());
    EXPECT_TRUE(Has(s, "Audio Input, Output and Full Duplex Test"));
    EXPECT_TRUE(Has(s, "[11025      v]")) << s;

    // Speaker has the focus at start.
    t.Keys("Enter");
    s = t.WaitFor("Passed: Speaker Test");
    ASSERT_FALSE(s.empty());

    // Microphone: record, play back, and the question answered with Y.
    t.Keys("Tab Tab Enter");
    s = t.WaitFor("Did you hear sound?");
    ASSERT_FALSE(s.empty());
    EXPECT_TRUE(Has(s, "[ Yes ]  [ No ]")) << s;
    SaveCapture(t, "terminal-question");
    t.Keys("y");
    s = t.WaitFor("Passed: Microphone Test");
    ASSERT_FALSE(s.empty());
    EXPECT_FALSE(Has(s, "Did you hear sound?")) << "the box is gone";

    // Full duplex: from Microphone six stops on; its question has no owner.
    t.Keys("Tab Tab Tab Tab Tab Tab Enter");
    s = t.WaitFor("Did you hear two sounds?");
    ASSERT_FALSE(s.empty());
    // The panel stays usable beside it: F6 goes there and back.
    t.Keys("F6");
    s = t.WaitFor("F6: answer QUESTION box (1 waiting)");
    EXPECT_FALSE(Has(s, "Did you hear two sounds?")) << s;
    t.Keys("F6");
    ASSERT_FALSE(t.WaitFor("Did you hear two sounds?").empty());
    t.Keys("y");
    s = t.WaitFor("PASSED: Full Duplex Test");
    ASSERT_FALSE(s.empty());
    SaveCapture(t, "terminal-frontend");

    // Esc ends the panel; the terminal is the shell's again.
    t.Keys("Escape");
    s = t.WaitFor("PROGRAM-ENDED");
    ASSERT_FALSE(s.empty());
    EXPECT_FALSE(Has(s, "Audio Input, Output and Full Duplex Test")) << s;
    EXPECT_EQ(tp::testing::ReadFileBytes(t.Dir() + "/status.txt"), "0\n");
    const std::string stty = tp::testing::ReadFileBytes(t.Dir() + "/stty.txt");
    EXPECT_TRUE(Has(stty, " icanon") && Has(stty, " echo ")) << stty;
    const std::string trail = tp::testing::ReadFileBytes(t.Dir() + "/trail.txt");
    EXPECT_TRUE(Has(trail, "Check Audio Driver: WaveInDev=1, WaveOutDev=1\r\n")) << trail;
    EXPECT_NE(tp::testing::ReadFileBytes(t.Dir() + "/wavrec.wav").substr(0, 4), "");
}

TEST_F(TerminalEndToEnd, MouseClicksPressButtonsAndTheCloseBox) {
    Terminal t;
    ASSERT_TRUE(t.Start());
    const std::string s = t.WaitFor("Supported audio formats:");
    ASSERT_FALSE(s.empty());
    // TEST, found on the screen, only writes the volume to the debug trail.
    std::istringstream lines(s);
    std::string line;
    int row = 0, col = -1;
    for (; std::getline(lines, line); ++row) {
        if ((col = static_cast<int>(line.find("[    TEST    ]"))) >= 0) {
            break;
        }
    }
    ASSERT_GE(col, 0) << s;
    t.Click(row, col + 5);
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!Has(tp::testing::ReadFileBytes(t.Dir() + "/trail.txt"), "\r\nVolume = 0x") && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(Has(tp::testing::ReadFileBytes(t.Dir() + "/trail.txt"), "\r\nVolume = 0x")) << tp::testing::ReadFileBytes(t.Dir() + "/trail.txt");
    // The caption's [X] closes the panel.
    t.Click(0, 77);
    ASSERT_FALSE(t.WaitFor("PROGRAM-ENDED").empty());
    EXPECT_EQ(tp::testing::ReadFileBytes(t.Dir() + "/status.txt"), "0\n");
}

TEST_F(TerminalEndToEnd, TooSmallATerminalGetsANoticeUntilItGrows) {
    Terminal t;
    ASSERT_TRUE(t.Start());
    ASSERT_FALSE(t.WaitFor("Supported audio formats:").empty());
    t.Tmux("resize-window -t 0 -x 70 -y 20");
    std::string s = t.WaitFor("70x20");
    EXPECT_TRUE(Has(s, "at least 80x24")) << s;
    // Keys while the panel cannot be seen do nothing.
    t.Keys("Enter");
    t.Tmux("resize-window -t 0 -x 80 -y 24");
    s = t.WaitFor("Supported audio formats:");
    EXPECT_FALSE(Has(s, "Playing Wave File")) << s;
    EXPECT_FALSE(Has(s, "Speaker Test")) << s;
}

TEST_F(TerminalEndToEnd, AFatalSignalPutsTheTerminalBack) {
    Terminal t;
    ASSERT_TRUE(t.Start());
    ASSERT_FALSE(t.WaitFor("Supported audio formats:").empty());
    const std::string pid = t.ProgramPid();
    ASSERT_FALSE(pid.empty());
    Shell("kill -TERM " + pid);
    const std::string s = t.WaitFor("PROGRAM-ENDED");
    ASSERT_FALSE(s.empty());
    EXPECT_FALSE(Has(s, "Audio Input, Output and Full Duplex Test")) << "still on the panel's screen:\n" << s;
    EXPECT_EQ(tp::testing::ReadFileBytes(t.Dir() + "/status.txt"), "0\n");  // SIGTERM ends the program as closing the panel does
    const std::string stty = tp::testing::ReadFileBytes(t.Dir() + "/stty.txt");
    EXPECT_TRUE(Has(stty, " icanon") && Has(stty, " echo ")) << stty;
}

TEST_F(TerminalEndToEnd, DebugOutputOnTheSameTerminalComesAfterThePanelEvenWhenKilled) {
    Terminal t;
    ASSERT_TRUE(t.Start(/*trailToFile=*/false));
    std::string s = t.WaitFor("Supported audio formats:");
    ASSERT_FALSE(s.empty());
    // The panel's start wrote debug lines; none tears the panel.
    EXPECT_FALSE(Has(s, "Get Volume")) << s;
    const std::string pid = t.ProgramPid();
    ASSERT_FALSE(pid.empty());
    Shell("kill -TERM " + pid);
    s = t.WaitFor("PROGRAM-ENDED");
    ASSERT_FALSE(s.empty());
    EXPECT_TRUE(Has(s, "Get Volume = 0x")) << s;
    EXPECT_TRUE(Has(s, "Slider Control Current 16 Bit Position=0x")) << s;
    EXPECT_LT(s.find("Get Volume"), s.find("PROGRAM-ENDED")) << s;
}

// The lines of a screen capture.
std::vector<std::string> Lines(const std::string& screen) {
    std::vector<std::string> lines;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST_F(TerminalEndToEnd, ADeviceNameWithWideAndCombiningCharactersKeepsThePanelsFrame) {
    // Chinese, a combining accent and an emoji in the card's name.
    const std::string name = "\xE5\xA3\xB0\xE5\x8D\xA1 Re\xCC\x81" "altek \xF0\x9F\x94\x8A";
    Terminal t;
    ASSERT_TRUE(t.Start(true, "TESTPANEL_AUDIO=virtual " + Quote("TESTPANEL_VIRTUAL=name=" + name)));
    const std::string s = t.WaitFor("Supported audio formats:");
    ASSERT_FALSE(s.empty());
    EXPECT_TRUE(Has(s, "Product: " + name)) << s;
    const std::vector<std::string> lines = Lines(s);
    ASSERT_GE(lines.size(), 23u) << s;
    for (std::size_t row = 1; row < 23; ++row) {
        // The right frame stays in the last column: nothing after it, nothing cut.
        EXPECT_EQ(lines[row].empty() ? ' ' : lines[row].back(), '|') << "row " << row << ":\n" << s;
    }
    t.Keys("Escape");
    ASSERT_FALSE(t.WaitFor("PROGRAM-ENDED").empty());
}

TEST_F(TerminalEndToEnd, TheNoDeviceNoticeStandsOnTheBottomLineWhileStandardErrorIsHeld) {
    // The null PCM is no device; on a machine with a sound card ALSA would
    // find that card.
    const std::string cards = tp::testing::ReadFileBytes("/proc/asound/cards");
    if (!cards.empty() && !Has(cards, "no soundcards")) {
        GTEST_SKIP() << "this machine has a sound card, so ALSA finds a device:\n" << cards;
    }
    Terminal t;
    ASSERT_TRUE(t.Start(/*trailToFile=*/false, "TESTPANEL_AUDIO=alsa TESTPANEL_ALSA_DEVICE=null"));
    std::string s = t.WaitFor("no ALSA sound device found");
    ASSERT_FALSE(s.empty());
    const std::vector<std::string> lines = Lines(s);
    ASSERT_EQ(lines.size(), 24u) << s;
    EXPECT_TRUE(Has(lines[23], "testpanel: no ALSA sound device found")) << "not on the bottom line:\n" << s;
    EXPECT_EQ(lines[23].back(), '+') << "cut to the line:\n" << s;
    // The whole line comes after the panel, with the held debug output.
    t.Keys("Escape");
    s = t.WaitFor("PROGRAM-ENDED");
    ASSERT_FALSE(s.empty());
    std::string notice = tp::testing::AlsaNoDeviceNotice("null");
    notice.pop_back();  // its line feed
    const std::string joined = t.Tmux("capture-pane -p -J -t 0");  // the line as one, not wrapped at 80
    EXPECT_TRUE(Has(joined, notice)) << joined;

    // Standard error sent elsewhere is read there: the bottom line keeps its keys.
    Terminal redirected;
    ASSERT_TRUE(redirected.Start(/*trailToFile=*/true, "TESTPANEL_AUDIO=alsa TESTPANEL_ALSA_DEVICE=null"));
    s = redirected.WaitFor("Error to get wave output device capabilities!!!");
    ASSERT_FALSE(s.empty());
    EXPECT_TRUE(Has(Lines(s).back(), "Tab: next")) << s;
    EXPECT_TRUE(Has(tp::testing::ReadFileBytes(redirected.Dir() + "/trail.txt"), notice));
    redirected.Keys("Escape");
    ASSERT_FALSE(redirected.WaitFor("PROGRAM-ENDED").empty());
}

}  // namespace
