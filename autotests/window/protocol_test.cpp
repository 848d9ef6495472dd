// The headless line protocol: its words, and whole sessions over pipes.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator counts what it holds for the program (GCC ships
// no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_dialog.h"
#include "testing/kernel_control.h"
#include "window/headless/headless_frontend.h"
#include "window/headless/protocol.h"

namespace window_test {
namespace {

namespace protocol = tp::window::protocol;
using protocol::Verb;

// Checks the text protocol that drives a dialog without a screen, first its words and then whole
// sessions. The Protocol tests call the quoting, parsing and line-writing functions directly. The
// ProtocolSession tests put a front-end between two pipes: Session writes commands into one, and
// Output collects lines from the other on a reader thread. A DialogRun supplies the panel, and its
// Join returns once a close command or the test itself ends the dialog. Session::Finish then stops
// the front-end and closes its output, and only after that can the collected lines be read as a
// whole.
TEST(Protocol, QuoteEscapesAllButPrintableAscii) {
    struct Case {
        std::u16string text;
        const char* quoted;
    };
    // Characters beyond printable ASCII are escaped by UTF-16 unit, so U+1F50A becomes two
    // escapes: 0x1F50A - 0x10000 is 0xF50A, whose upper ten bits give d83d and lower ten dd0a. The
    // one-character NUL text is built with a count, since a plain literal would end at the NUL.
    const Case cases[] = {
        {u"", "\"\""},
        {u"Passed: Speaker Test", "\"Passed: Speaker Test\""},
        {u"a\r\nb\tc", "\"a\\r\\nb\\tc\""},
        {u"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
        {std::u16string(u"\x01\x7f", 2), "\"\\x01\\x7f\""},
        {u"caf\u00e9 \u20ac", "\"caf\\u00e9 \\u20ac\""},
        {u"\U0001F50A", "\"\\ud83d\\udd0a\""},
        {std::u16string(1, u'\0'), "\"\\x00\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(protocol::Quote(c.text), c.quoted);
        // Goes in as the index of the opening quote and comes out just past the closing one, here
        // the whole length.
        std::size_t pos = 0;
        std::u16string back;
        std::string why;
        ASSERT_TRUE(protocol::Unquote(c.quoted, &pos, &back, &why)) << c.quoted << ": " << why;
        EXPECT_EQ(back, c.text);
        EXPECT_EQ(pos, std::string(c.quoted).size());
    }
}

TEST(Protocol, UnquoteTakesRawUtf8AndRefusesBadTexts) {
    std::size_t pos = 0;
    std::u16string text;
    std::string why;
    // Takes more than Quote writes: raw UTF-8, upper-case hex digits and \x for a printable
    // character, so \x41 gives A.
    ASSERT_TRUE(protocol::Unquote("\"caf\xC3\xA9 \\u00E9 \\x41\"", &pos, &text, &why));
    EXPECT_EQ(text, u"caf\u00e9 \u00e9 A");
    // The byte cases are a sequence cut short (C3), an encoded surrogate (ED A0 80, which would be
    // U+D800) and an overlong form of the slash (C0 AF). The last line ends right after a
    // backslash, with neither an escape letter nor a closing quote.
    const char* bad[] = {"no quotes", "\"open", "\"bad \\q\"", "\"\\x4\"", "\"\\u12g4\"", "\"\xC3\"",
                         "\"\xED\xA0\x80\"", "\"\xC0\xAF\"", "\"ends in \\"};
    for (const char* line : bad) {
        // The good text above left pos at its end, so without this reset the first bad line would
        // not be read from its start. Clearing why shows that the message comes from this very
        // call.
        pos = 0;
        why.clear();
        EXPECT_FALSE(protocol::Unquote(line, &pos, &text, &why)) << line;
        EXPECT_FALSE(why.empty()) << line;
    }
}

TEST(Protocol, ParseReadsEachCommand) {
    struct Case {
        const char* line;
        Verb verb;
        int id;
        int number;
        std::u16string text;
        // Unset means that no time-out was written, which differs from a written 0.
        std::optional<std::uint32_t> timeoutMs = std::nullopt;
    };
    // The control goes into id and any other value into number, so the button names of answer and
    // close land in number and leave id 0. Blank lines and # lines parse successfully as
    // Verb::None and are no errors. 4294967295 is the largest time-out that fits 32 bits.
    const Case cases[] = {
        {"click 1000", Verb::Click, 1000, 0, u""},
        {"  click\t1000  ", Verb::Click, 1000, 0, u""},
        {"click IDOK", Verb::Click, IDOK, 0, u""},
        {"click 1000\r", Verb::Click, 1000, 0, u""},
        {"type 1004 \"44100\"", Verb::Type, 1004, 0, u"44100"},
        {"type 1007 \"\"", Verb::Type, 1007, 0, u""},
        {"pick 1005 1", Verb::Pick, 1005, 1, u""},
        {"slider 1011 0x5555", Verb::Slider, 1011, 0x5555, u""},
        {"slider 1011 -3", Verb::Slider, 1011, -3, u""},
        {"focus 1000", Verb::Focus, 1000, 0, u""},
        {"answer IDYES", Verb::Answer, 0, IDYES, u""},
        {"answer IDCANCEL", Verb::Answer, 0, IDCANCEL, u""},
        {"wait 1010 \"Passed: Speaker Test\"", Verb::Wait, 1010, 0, u"Passed: Speaker Test"},
        {"wait 1010 \"x\" 5000", Verb::Wait, 1010, 0, u"x", 5000},
        {"wait 1010 \"x\"\t0 ", Verb::Wait, 1010, 0, u"x", 0},
        {"wait 1010 \"x\" 4294967295", Verb::Wait, 1010, 0, u"x", 4294967295u},
        {"close IDCANCEL", Verb::Close, 0, IDCANCEL, u""},
        {"dump", Verb::Dump, 0, 0, u""},
        {"", Verb::None, 0, 0, u""},
        {"   ", Verb::None, 0, 0, u""},
        {"# click 1000", Verb::None, 0, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new Command for each line, so the fields a verb does not use are compared with their
        // defaults and not with leftovers.
        protocol::Command cmd;
        std::string why;
        ASSERT_TRUE(protocol::Parse(c.line, &cmd, &why)) << why;
        EXPECT_EQ(cmd.verb, c.verb);
        EXPECT_EQ(cmd.id, c.id);
        EXPECT_EQ(cmd.number, c.number);
        EXPECT_EQ(cmd.text, c.text);
        EXPECT_EQ(cmd.timeoutMs, c.timeoutMs);
    }
}

TEST(Protocol, ParseRefusesWhatItCannotUnderstand) {
    // Covers the edges of the ranges: control ids run from 1 to 65534, so 0 and 65535 fail, and
    // 4294967296 is one more than a 32-bit time-out holds. Verbs are case-sensitive. A button has
    // to be named, so "answer 6" fails although 6 is the value of IDYES, and close does not take
    // every button that answer does.
    const char* bad[] = {
        "frob 1000",          "CLICK 1000",           "click",
        "click abc",          "click 0",              "click 65535",
        "click 1000 1001",    "type 1004 11025",      "type 1004 \"x\" more",
        "pick 1004",          "pick 1004 -1",         "pick 1004 x",
        "slider 1011",        "slider 1011 99999999999", "answer",
        "answer IDMAYBE",     "answer 6",             "close IDYES",
        "close",              "wait 1010",            "dump now",
        "wait 1010 \"x\" -1",  "wait 1010 \"x\" 4294967296", "wait 1010 \"x\" soon",
        "wait 1010 \"x\" 5 6",
    };
    for (const char* line : bad) {
        protocol::Command cmd;
        // A verb set beforehand shows below whether a failed Parse wrote to the command.
        cmd.verb = Verb::Dump;
        std::string why;
        EXPECT_FALSE(protocol::Parse(line, &cmd, &why)) << line;
        EXPECT_FALSE(why.empty()) << line;
        EXPECT_EQ(cmd.verb, Verb::Dump) << line;  // nothing taken from a bad line
    }
}

TEST(Protocol, ErrorLinesQuoteTheInputAsCharacters) {
    struct Case {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"frob \"x\"", R"x(error "unknown command \"frob\"")x"},
        {"caf\xC3\xA9", R"x(error "unknown command \"caf\u00e9\"")x"},
        {"\xF0\x9F\x94\x8A!", R"x(error "unknown command \"\ud83d\udd0a!\"")x"},
        // A byte that is no UTF-8 is shown as the replacement character.
        {"x\xFF", R"x(error "unknown command \"x\ufffd\"")x"},
        {"click \xC3\xA9", R"x(error "not a control id: \"\u00e9\" (a number from 1 to 65534)")x"},
        {"click 1000 \"a\\b\"", R"x(error "unexpected \"\\\"a\\\\b\\\"\" after the command")x"},
    };
    for (const Case& c : cases) {
        protocol::Command cmd;
        std::string why;
        EXPECT_FALSE(protocol::Parse(c.line, &cmd, &why)) << c.line;
        EXPECT_EQ(protocol::ErrorLine(why), c.error);
    }
    EXPECT_EQ(protocol::TimeoutLine(1010, u"Passed: \u00e9"), R"x(timeout 1010 "Passed: \u00e9")x");
}

TEST(Protocol, OutputLines) {
    tp::window::WindowState w;
    w.id = 1010;
    w.text = u"Playing Wave File";
    w.enabled = false;
    EXPECT_EQ(protocol::TextLine(w), "text 1010 \"Playing Wave File\"");
    EXPECT_EQ(protocol::EnableLine(w), "enable 1010 0");
    // A control may carry the id -1, as the "Name:" label does in the session dump below.
    w.id = -1;
    w.enabled = true;
    EXPECT_EQ(protocol::EnableLine(w), "enable -1 1");
    tp::window::BoxInfo box;
    // No window stands behind this handle. BoxLine only tells a null owner from one that is not
    // null.
    box.owner = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
    box.caption = u"QUESTION";
    box.text = u"Did you hear sound?";
    box.type = 0x24;
    EXPECT_EQ(protocol::BoxLine(box), "box owned \"QUESTION\" \"Did you hear sound?\" 0x24");
    box.owner = nullptr;
    box.type = MB_OK;
    EXPECT_EQ(protocol::BoxLine(box), "box ownerless \"QUESTION\" \"Did you hear sound?\" 0x0");
    box.type = 0x10030;
    // The type is written whole in hex, including bits above the low sixteen; rfind picks out the
    // last word of the line.
    EXPECT_EQ(protocol::BoxLine(box).substr(protocol::BoxLine(box).rfind(' ')), " 0x10030");
    EXPECT_EQ(protocol::AnsweredLine(IDNO), "answered IDNO");
    // 0 names no button, so it is written as a number. MessageBoxW returns it when a box ends
    // unanswered.
    EXPECT_EQ(protocol::AnsweredLine(0), "answered 0");
}

// Collects the front-end's output lines from a pipe (those up to
// `longestKept` bytes; longer ones are read and dropped).
class Output {
public:
    // The default limit, npos, keeps lines of any length.
    explicit Output(int fd, std::size_t longestKept = std::string::npos)
        : fd_(fd), longestKept_(longestKept), reader_([this] { Read(); }) {}
    // Waits for the output to end, so the write end of the pipe has to be closed before an Output
    // is destroyed.
    ~Output() { reader_.join(); }
    // Until a line equal to `line` has come; false when the output ended first.
    bool WaitFor(const std::string& line) {
        std::unique_lock<std::mutex> locked(lock_);
        bool found = false;
        // Looks through the lines from the first one on, so a line that came before the call
        // counts too. After 60 seconds it gives up, and the result is false just as when the
        // output ends.
        changed_.wait_for(locked, std::chrono::seconds(60), [&] {
            for (const auto& l : lines_) found = found || l == line;
            return found || ended_;
        });
        return found;
    }
    std::vector<std::string> Lines() {
        // Returns only once the output has ended; after the join no other thread touches lines_,
        // so no lock is taken.
        reader_.join();
        // Leaves a thread that can be joined, because the destructor joins reader_ again and
        // joining a thread twice throws.
        reader_ = std::thread([] {});
        return lines_;
    }

private:
    void Read() {
        std::string pending;
        char chunk[512];
        for (;;) {
            ssize_t n = read(fd_, chunk, sizeof chunk);
            // 0 means that the write end is closed, a negative value that the read failed; both
            // end the output. Text without a line end is then left out.
            if (n <= 0) break;
            pending.append(chunk, static_cast<std::size_t>(n));
            std::lock_guard<std::mutex> locked(lock_);
            // One read may bring several lines or part of one. From "text 1\nte" the line "text 1"
            // is taken, and "te" stays in pending for the next chunk. The erase sits in the loop
            // header so that a line too long to keep is removed as well.
            for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
                if (nl <= longestKept_) lines_.push_back(pending.substr(0, nl));
            }
            changed_.notify_all();
        }
        std::lock_guard<std::mutex> locked(lock_);
        // Set under the lock, so that a WaitFor about to sleep cannot miss it and wait out its
        // full 60 seconds.
        ended_ = true;
        changed_.notify_all();
    }
    // Borrowed: Session opens and closes it.
    int fd_;
    std::size_t longestKept_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;
    // Declared last, because members are built in this order and the thread uses the others as
    // soon as it starts.
    std::thread reader_;
};

// A front-end on two pipes: the test writes commands and reads lines.
struct Session {
    explicit Session(std::size_t longestKept = std::string::npos) {
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        // pipe() gives the read end first, so the front-end reads commands from in[0] and writes
        // its lines to out[1]. The test keeps in[1] and out[0].
        frontend = tp::window::MakeHeadlessFrontend(in[0], out[1]);
        tp::window::SetFrontend(frontend.get());
        std::string error;
        EXPECT_TRUE(frontend->Start(&error)) << error;
        output = std::make_unique<Output>(out[0], longestKept);
    }
    void Send(const std::string& text) {
        // Blocks while the pipe is full, so a long script goes in only as fast as the front-end
        // reads it.
        ssize_t n = write(in[1], text.data(), text.size());
        EXPECT_EQ(n, static_cast<ssize_t>(text.size()));
    }
    void EndInput() {
        close(in[1]);
        // Marks the end as closed, so that Finish does not close the number again.
        in[1] = -1;
    }
    // As the program ends: the front-end goes, its output ends.
    std::vector<std::string> Finish() {
        tp::window::SetFrontend(nullptr);
        frontend->Stop();
        // Must come after Stop, when the front-end writes no more, and before Lines, which waits
        // for the reader to meet the end of the pipe.
        close(out[1]);
        auto lines = output->Lines();
        output.reset();
        for (int fd : {in[0], in[1], out[0]}) {
            if (fd >= 0) close(fd);
        }
        return lines;
    }
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    std::unique_ptr<tp::window::Frontend> frontend;
    std::unique_ptr<Output> output;
};

Script SessionScript() {
    Script s;
    s.onInit = [](HWND dialog) {
        SetDlgItemTextW(dialog, kResult, u"ready");
        HWND combo = GetDlgItem(dialog, kCombo);
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"two"));
        // Selecting an item changes the combo's text, which gives the line text 204 "one" in the
        // sessions. Adding the two strings gives no line.
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
    };
    s.onCommand = [](HWND dialog, int id, int) {
        if (id != kAsk) return;
        SetDlgItemTextW(dialog, kResult, u"Asking...");
        int answer = MessageBoxW(dialog, u"Did you hear\r\nsound?", u"QUESTION", MB_ICONQUESTION | MB_YESNO);
        SetDlgItemTextW(dialog, kResult, answer == IDYES ? u"Passed: \"Ask\"" : u"Failed");
        // Disables the button for good, so a second click on 201 in the same session is ignored.
        EnableWindow(GetDlgItem(dialog, kAsk), FALSE);
    };
    return s;
}

TEST(ProtocolSession, ScriptDrivesThePanelAndSeesEveryChangeInOrder) {
    Session session;
    // The whole script is written before the dialog exists; the wait on its first line holds the
    // rest back until the panel shows "ready".
    session.Send(
        "wait 206 \"ready\"\n"
        "# a person starts here\n"
        "bogus line\n"
        "type 204 \"caf\xC3\xA9\"\n"
        "click 203\n"
        "click 4242\n"
        "type 206 \"x\"\n"
        "pick 204 2\n"
        "click 201\n"
        "answer IDOK\n"
        "answer IDYES\n"
        "wait 206 \"Passed: \\\"Ask\\\"\"\n"
        "slider 205 0x7FFFFFFF\n"
        "click 201\n"
        "dump\n"
        "close IDOK\n");
    DialogRun run(SessionScript());
    EXPECT_EQ(run.Join(), IDOK);
    auto lines = session.Finish();
    // Compared line by line, so extra or missing output fails too. A wait that is met, a comment
    // and the slider move write nothing. The slider was sent 0x7FFFFFFF and the dump shows it held
    // to its range, pos 100. Typing into the combo leaves no item selected, hence -1. The refused
    // IDOK keeps the box open for the IDYES that follows.
    const std::vector<std::string> expected = {
        "window \"Dialog\" \"Window Test\"",
        "text 206 \"ready\"",
        "text 204 \"one\"",
        "error \"unknown command \\\"bogus\\\"\"",
        "text 204 \"caf\\u00e9\"",
        "ignored \"control 203 is disabled\"",
        "error \"no control 4242 on the panel\"",
        "error \"control 206 is read-only\"",
        "error \"control 204 has 2 items: no item 2\"",
        "text 206 \"Asking...\"",
        "box owned \"QUESTION\" \"Did you hear\\r\\nsound?\" 0x24",
        "error \"the box takes IDYES or IDNO, not IDOK\"",
        "answered IDYES",
        "text 206 \"Passed: \\\"Ask\\\"\"",
        "enable 201 0",
        "ignored \"control 201 is disabled\"",
        "dialog \"Dialog\" \"Window Test\"",
        "control -1 label 1 \"Name:\"",
        "control 203 button 0 \"Grey\"",
        "control 201 button 0 \"Ask\" focus",
        "control 202 button 1 \"Other\"",
        "control 204 combobox 1 \"caf\\u00e9\" items \"one\" \"two\" selected -1",
        "control 205 trackbar 1 \"Slider1\" range 0 100 pos 100",
        "control 206 edit 1 \"Passed: \\\"Ask\\\"\"",
        "control 207 edit 1 \"\"",
        "control 208 groupbox 1 \"Group\"",
        "control 1 button 1 \"EXIT\"",
        "dump end",
        "end",
    };
    EXPECT_EQ(lines, expected);
}

TEST(ProtocolSession, EndOfInputLeavesThePanelOpen) {
    Session session;
    session.Send("wait 206 \"ready\"\ndump");  // the last line has no line end
    session.EndInput();
    DialogRun run(SessionScript());
    // Arrives only if the unfinished last line is carried out when the input ends.
    ASSERT_TRUE(session.output->WaitFor("dump end"));
    HWND dialog = FindWindowW(u"Dialog", kCaption);
    ASSERT_NE(dialog, nullptr);
    // CloseDialog is refused while the dialog takes no input, so the test waits for it first.
    ASSERT_TRUE(tp::window::WaitUntilTakingInput(dialog, 60000));
    EXPECT_TRUE(IsWindow(dialog));
    ASSERT_TRUE(tp::window::input::CloseDialog(dialog, IDCANCEL));
    // IDCANCEL comes from the test's own CloseDialog; the end of the input closed nothing.
    EXPECT_EQ(run.Join(), IDCANCEL);
    auto lines = session.Finish();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "end");
}

TEST(ProtocolSession, AnswerBeforeTheBoxOpensTakesTheNextBox) {
    Session session;
    session.Send("answer IDOK\n");
    std::thread asker([] { EXPECT_EQ(MessageBoxW(nullptr, u"later", u"ERROR", MB_ICONERROR), IDOK); });
    // Returning at all proves that the answer read earlier was kept for this box, since no other
    // one is sent.
    asker.join();
    auto lines = session.Finish();
    EXPECT_EQ(lines, (std::vector<std::string>{"box ownerless \"ERROR\" \"later\" 0x10", "answered IDOK", "end"}));
}


// The output lines that `pred` picks, in order.
std::vector<std::string> Picked(const std::vector<std::string>& lines, bool (*pred)(const std::string&)) {
    std::vector<std::string> picked;
    for (const std::string& line : lines) {
        // pred is a plain function pointer, so a lambda passed here cannot capture anything.
        if (pred(line)) picked.push_back(line);
    }
    return picked;
}

// With position 0, rfind compares at the start only and does not search through a long line.
bool StartsWith(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

TEST(ProtocolSession, LinesUpToTheLimitAreTakenLongerOnesRefusedWhole) {
    struct Case {
        std::size_t bytes;  // the line without its end
        const char* end;
        bool taken;
    };
    // The limit counts neither \n nor \r\n: 65536 bytes followed by \r\n are still taken. A
    // refused line must give one error however many reads it spans, with none of its remainder
    // read as a command.
    const Case cases[] = {
        {protocol::kMaxLineBytes, "\n", true},
        {protocol::kMaxLineBytes + 1, "\n", false},
        {protocol::kMaxLineBytes, "\r\n", true},
        {protocol::kMaxLineBytes + 1, "\r\n", false},
        {protocol::kMaxLineBytes + 4000, "\n", false},  // its end within the next read
        {protocol::kMaxLineBytes + 200000, "\n", false},
    };
    Session session;
    DialogRun run(SessionScript());
    std::vector<std::string> expected;
    // A new letter for each case, so that a lost or swapped line shows up in the comparison.
    char letter = 'a';
    for (const Case& c : cases) {
        const std::string head = "type 207 \"";
        // Fills the line to exactly c.bytes: head takes 10 bytes and the closing quote 1, so a
        // limit of 65536 leaves 65525 letters.
        const std::string text(c.bytes - head.size() - 1, letter++);
        session.Send(head + text + "\"" + c.end);
        expected.push_back(c.taken ? "text 207 \"" + text + "\"" : "error \"the line is longer than 65536 bytes\"");
    }
    // Shows that reading is back at the start of a line after the longest refusal.
    session.Send("type 207 \"after\"\nclose IDOK\n");
    expected.push_back("text 207 \"after\"");
    EXPECT_EQ(run.Join(), IDOK);
    const auto lines = Picked(session.Finish(), [](const std::string& l) {
        return StartsWith(l, "text 207 ") || StartsWith(l, "error ");
    });
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Compared as a bool so that a failure prints 60 characters and not two texts of 64 KiB.
        EXPECT_TRUE(lines[i] == expected[i]) << "line " << i << " of the cases: " << lines[i].substr(0, 60);
    }
}

// The text a `text ID "T"` or `control ID KIND E "T" ...` line gives.
std::u16string QuotedTextOf(const std::string& line) {
    // Starts at the first quote of the line. Unquote stops after that text, so the items or the
    // focus word behind it do not matter.
    std::size_t pos = line.find('"');
    std::u16string text;
    std::string why;
    EXPECT_TRUE(protocol::Unquote(line, &pos, &text, &why)) << line;
    return text;
}

TEST(ProtocolSession, DumpWaitsForThePanelAndShowsEveryTextWrittenBeforeIt) {
    Session session;
    session.Send("dump\n");  // before the panel opens
    DialogRun run(SessionScript());
    for (int round = 0; round < 300; ++round) {
        // Each dump follows right behind a change, which gives a dump that is ahead of or behind
        // the text lines many chances to show.
        session.Send("type 207 \"round " + std::to_string(round) + "\"\ndump\n");
    }
    session.Send("close IDOK\n");
    EXPECT_EQ(run.Join(), IDOK);
    const auto lines = session.Finish();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "window \"Dialog\" \"Window Test\"");
    std::map<int, std::u16string> written;  // by control: its last text line
    int dumps = 0;
    for (const std::string& line : lines) {
        EXPECT_FALSE(StartsWith(line, "error ")) << line;
        int id = 0;
        if (std::sscanf(line.c_str(), "text %d ", &id) == 1) {
            written[id] = QuotedTextOf(line);
        } else if (std::sscanf(line.c_str(), "control %d ", &id) == 1 && written.count(id) != 0) {
            // A dump must agree with the text lines written before it: after text 207 "round 5",
            // control 207 has to show "round 5". Controls without a text line so far are passed
            // over.
            EXPECT_EQ(QuotedTextOf(line), written[id]) << "dump " << dumps << ": " << line;
        } else if (line == "dump end") {
            ++dumps;
        }
    }
    // 300 rounds and the one dump sent before the panel opened.
    EXPECT_EQ(dumps, 301);
}

TEST(ProtocolSession, WaitWithATimeOutWritesTimeoutAndGoesOn) {
    // Ten minutes of the platform clock pass in well under a second.
    tp::testing::SetClockSpeed(2000);
    Session session;
    DialogRun run(SessionScript());
    session.Send(
        "type 207 \"first\"\n"
        "wait 206 \"ready\" 0\n"
        "wait 206 \"never\" 600000\n"
        "type 207 \"after\"\n"
        "click 201\n"
        "wait 206 \"Asking...\" 600000\n"
        "answer IDYES\n"
        "wait 206 \"Passed: \\\"Ask\\\"\" 600000\n"
        "wait 206 \"Asking...\" 0\n"
        "wait 4242 \"x\" 10\n"
        "close IDOK\n");
    EXPECT_EQ(run.Join(), IDOK);
    const auto lines = Picked(session.Finish(), [](const std::string& l) {
        return StartsWith(l, "timeout ") || StartsWith(l, "error ") || StartsWith(l, "text 20") ||
               StartsWith(l, "answered ");
    });
    // The speed outlives the session, so it is put back for the tests that follow.
    tp::testing::SetClockSpeed(1);
    // The waits that are met leave no line. The wait on control 4242 is refused with an error and
    // does not run into its time-out, and the script goes on after each of these.
    const std::vector<std::string> expected = {
        "text 206 \"ready\"",
        "text 204 \"one\"",
        "text 207 \"first\"",
        "timeout 206 \"never\"",
        "text 207 \"after\"",
        "text 206 \"Asking...\"",
        "answered IDYES",
        "text 206 \"Passed: \\\"Ask\\\"\"",
        // Shown before the last input line, so no longer: it times out.
        "timeout 206 \"Asking...\"",
        "error \"no control 4242 on the panel\"",
    };
    EXPECT_EQ(lines, expected);
}

// Bytes the process holds from its allocator right now.
std::size_t LiveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers replace malloc, so the C library's own figures would not cover the program's
    // blocks.
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // Large blocks are mapped on their own and counted in hblkhd, not in uordblks, so both are
    // needed.
    return info.uordblks + info.hblkhd;
#endif
}

TEST(ProtocolSession, MemoryStaysFlatOverALongScript) {
    // The limit of 100 bytes still lets through the short "warm" and "done" lines the test waits
    // for. Without it, the test's own list of lines would grow the heap being measured.
    Session session(100);  // the long text lines are read and dropped
    DialogRun run(SessionScript());
    auto typeLines = [](int count) {
        std::string script;
        for (int i = 0; i < count; ++i) {
            // The letter changes from line to line, so each text differs from the one before it.
            // At 32 KiB the lines stay well under the 65536-byte limit.
            script += "type 207 \"" + std::string(32 * 1024, static_cast<char>('a' + i % 26)) + "\"\n";
        }
        return script;
    };
    // The first 20 lines let buffers reach their working size before the first measurement, so
    // that this growth is not counted.
    session.Send(typeLines(20) + "type 207 \"warm\"\n");
    ASSERT_TRUE(session.output->WaitFor("text 207 \"warm\""));
    const std::size_t before = LiveHeapBytes();
    // 400 lines: a text kept per line would grow the heap by over 13 MB.
    for (int part = 0; part < 4; ++part) session.Send(typeLines(100));
    session.Send("type 207 \"done\"\n");
    // Once this line is out, the lines before it have been dealt with. The dialog is still open,
    // as it was at the first measurement, so the two figures compare like with like.
    ASSERT_TRUE(session.output->WaitFor("text 207 \"done\""));
    const std::size_t after = LiveHeapBytes();
    session.Send("close IDOK\n");
    EXPECT_EQ(run.Join(), IDOK);
    session.Finish();
    // The 2 MiB of slack equal 64 texts of 32 KiB, far fewer than the 400 sent, so keeping every
    // text would fail the test while ordinary allocator noise passes.
    EXPECT_LT(after, before + 2 * 1024 * 1024) << "400 lines of 32 KiB grew the heap from " << before << " to "
                                               << after << " bytes";
}

}  // namespace
}  // namespace window_test
