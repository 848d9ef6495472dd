// The window front-end on a private X server: a made-up dialog drawn from
// its snapshot, a person's input through the X server (xdotool), changes
// from other threads, message boxes and the window icon.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/x.H>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>

#include "device/window.h"
#include "window/fltk/fltk_frontend.h"
#include "xvfb_server.h"

namespace tp::window::fltk {
namespace {

using namespace std::chrono_literals;
using tp::testing::Xdotool;

// H and N turn plain numbers into window handles and back, so a test can name a window by a
// constant and the log can print it in decimal: 0x101 is logged as 257.
HWND H(std::uintptr_t n) { return reinterpret_cast<HWND>(n); }
std::uintptr_t N(HWND h) { return reinterpret_cast<std::uintptr_t>(h); }
HICON Icon(std::uintptr_t n) { return reinterpret_cast<HICON>(n); }

// Waits for a condition with a generous limit against hangs; no test
// depends on how fast the X server or FLTK are.
template <typename F>
bool Eventually(F condition) {
    // The clock is a steady one, so a change of the system time can't shorten or stretch the wait.
    // The condition is tried at least once before the limit is looked at, and the result is false
    // only when it still fails after 20 seconds.
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Records each input as one line, e.g. "Click 257" or "Type 260 44100".
class RecordingLink final : public WindowLink {
public:
    bool Click(HWND c) override { return Record("Click " + std::to_string(N(c))); }
    // The text is narrowed one unit at a time, so only ASCII comes out readable in the log. The
    // line is recorded before onTyped runs, and the lock is free again by then, so the callback
    // may itself look at the log.
    bool TypeText(HWND c, const std::u16string& t) override {
        std::string text(t.begin(), t.end());
        const bool taken = Record("Type " + std::to_string(N(c)) + " " + text);
        if (onTyped) onTyped(c, t);
        return taken;
    }
    bool Pick(HWND c, int i) override { return Record("Pick " + std::to_string(N(c)) + " " + std::to_string(i)); }
    bool MoveSlider(HWND c, int p) override {
        return Record("Slider " + std::to_string(N(c)) + " " + std::to_string(p));
    }
    bool Focus(HWND c) override { return Record("Focus " + std::to_string(N(c))); }
    bool CloseDialog(HWND d, int cmd) override {
        return Record("Close " + std::to_string(N(d)) + " " + std::to_string(cmd));
    }
    bool AnswerBox(int id, int r) override { return Record("Answer " + std::to_string(id) + " " + std::to_string(r)); }
    // Pictures are looked up by the numeric value of the icon handle. An unknown handle gives an
    // empty list rather than an error.
    std::vector<IconPicture> IconPictures(HICON icon) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = pictures.find(reinterpret_cast<std::uintptr_t>(icon));
        return it == pictures.end() ? std::vector<IconPicture>{} : it->second;
    }
    void ScreenFound(const RECT& s, const RECT& w) override {
        std::lock_guard<std::mutex> lock(mutex_);
        screen = s;
        work = w;
    }

    // Returns a copy, so a caller can walk through the lines while further input is being
    // recorded.
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    bool Has(const std::string& call) {
        for (const std::string& c : Calls()) {
            if (c == call) return true;
        }
        return false;
    }
    // True as soon as the line is in the log, even if it was recorded before this call. Waiting
    // for a second identical line therefore needs a count, as the caption test does for its
    // repeated cancels.
    bool WaitFor(const std::string& call) {
        return Eventually([&] { return Has(call); });
    }
    // rfind with position 0 can match only at the start, which makes it a prefix test. The result
    // is empty when no line starts with the prefix.
    std::string Last(const std::string& prefix) {
        std::string last;
        for (const std::string& c : Calls()) {
            if (c.rfind(prefix, 0) == 0) last = c;
        }
        return last;
    }

    // The answer each input gets. With false the input is still logged but reported as refused. It
    // is atomic because a test flips it while the front-end's thread may be reading it.
    std::atomic<bool> accept{true};
    // Not guarded by the mutex, so set it before any typing can happen. It is called on the thread
    // that delivers the input.
    std::function<void(HWND, const std::u16string&)> onTyped;
    std::map<std::uintptr_t, std::vector<IconPicture>> pictures;
    RECT screen{}, work{};

private:
    // Logs first and then reads accept, so a refused input leaves its line too and a test can wait
    // for it.
    bool Record(std::string call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
        return accept.load();
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Handles of the made-up dialog.
constexpr std::uintptr_t kDialog = 0x100, kSpeaker = 0x101, kDisabled = 0x102, kCombo = 0x103, kReport = 0x104,
                         kResult = 0x105, kLabel = 0x106, kGroup = 0x107, kSlider = 0x108;

// Builds the state of one child of the made-up dialog. The handle's number serves as the control
// id too, and the pixels are worked out from the dialog units: the Speaker button's units 7, 7,
// 64, 21 come out at x 11, y 11, 85 wide and 23 high.
WindowState Control(std::uintptr_t handle, ControlKind kind, std::u16string text, DWORD style, RECT units) {
    WindowState s;
    s.handle = H(handle);
    s.parent = H(kDialog);
    s.id = static_cast<int>(handle);
    s.kind = kind;
    s.text = std::move(text);
    s.style = WS_CHILD | WS_VISIBLE | style;
    s.dialogUnits = units;
    const PixelBox p = MapDialogUnits(units, BaseUnits{});
    // A PixelBox holds a corner and a size while a RECT holds edges, so the right and bottom edges
    // are sums.
    s.pixels = RECT{p.x, p.y, p.x + p.w, p.y + p.h};
    return s;
}

struct Point {
    int x, y;
};

// A test calls StartFrontend, then OpenPanel, then acts through xdotool and looks at the log or
// the widgets. Widgets belong to the front-end's thread, so they are reached through Ui or
// RunOnUiThread, while the test's own thread asks the X server about windows over a second
// connection, display_.
class FltkFrontendTest : public ::testing::Test {
protected:
    // A skip leaves SetUp at once, before the dialog is made. The test body then does not run, but
    // TearDown does, which is why it checks its pointers.
    void SetUp() override {
        std::string why;
        if (!tp::testing::SharedXvfb(&why)) GTEST_SKIP() << "no X server for the window front-end: " << why;
        if (!Xdotool("version")) GTEST_SKIP() << "xdotool is not installed: it stands in for a person's hand";
        MakeDialog();
    }

    void MakeDialog() {

        dialog_.handle = H(kDialog);
        dialog_.kind = ControlKind::Dialog;
        dialog_.className = u"Dialog";
        dialog_.text = u"Panel & Co";
        dialog_.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU;
        dialog_.exStyle = WS_EX_CAPTIONOKBTN;
        dialog_.dialogUnits = RECT{0, 0, 200, 140};
        // Edges again: the client area is 300 by 228 pixels with its corner at 60, 40. The caption
        // height is not part of these numbers; the first test adds it.
        dialog_.pixels = RECT{60, 40, 60 + 300, 40 + 228};
        dialog_.iconBig = Icon(0x500);
        dialog_.iconSmall = Icon(0x500);

        auto speaker = Control(kSpeaker, ControlKind::PushButton, u"Speaker", WS_TABSTOP, RECT{7, 7, 64, 21});
        // Marks where the keyboard focus starts. The Tab test counts from here, so its first Tab
        // is expected to land on the combo box.
        speaker.focused = true;
        // This button keeps WS_TABSTOP although it is disabled, so when Tab passes over it the
        // reason is the disabled state and not a missing style.
        auto disabled = Control(kDisabled, ControlKind::PushButton, u"Off", WS_TABSTOP, RECT{70, 7, 110, 21});
        disabled.enabled = false;
        // The rectangle covers the dropped list as well: 30 units high, while the drawn edit part
        // is expected to be just 20 pixels high.
        auto combo = Control(kCombo, ControlKind::ComboBox, u"11025", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN,
                             RECT{120, 7, 180, 37});
        combo.items = {u"8000", u"11025", u"22050"};
        auto report = Control(kReport, ControlKind::Edit, u"Line one\r\nLine two",
                              WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY, RECT{7, 90, 190, 130});
        auto result = Control(kResult, ControlKind::Edit, u"Playing Wave File",
                              WS_TABSTOP | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL, RECT{50, 70, 190, 84});
        auto label = Control(kLabel, ControlKind::Label, u"(To Verify:\r\nTwo lines)", WS_GROUP, RECT{7, 26, 110, 42});
        auto group = Control(kGroup, ControlKind::GroupBox, u"Audio Input Test", 0, RECT{4, 22, 196, 66});
        auto slider = Control(kSlider, ControlKind::Trackbar, u"Slider1", WS_TABSTOP | TBS_BOTH | TBS_NOTICKS,
                              RECT{7, 46, 110, 62});
        slider.rangeMin = 0;
        slider.rangeMax = 0xFFFF;
        // 0x5555 is 21845, a third of the range. It differs from both ends, so a slider put back
        // to the model's value can be told from one left at Home or End.
        slider.position = 0x5555;
        // The order matters: the Tab test expects the focus to go through the controls as listed
        // here, leaving out the disabled button, the label and the group box.
        controls_ = {speaker, disabled, combo, report, result, label, group, slider};

        // Pixels are four bytes each in the order red, green, blue, alpha. Every pixel of the big
        // picture gets red 0xC0 and alpha 0xFF with green and blue zero, which the icon test reads
        // back as 0xFFC00000. The small picture is opaque white.
        IconPicture big{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0)};
        for (std::size_t i = 0; i < big.rgba.size(); i += 4) big.rgba[i] = 0xC0, big.rgba[i + 3] = 0xFF;
        IconPicture small{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0xFF)};
        auto link = std::make_unique<RecordingLink>();
        link->pictures[0x500] = {big, small};
        // The plain pointer is taken before ownership moves on. StartFrontend hands linkOwner_ to
        // the front-end, and the tests go on reading the log through link_.
        link_ = link.get();
        linkOwner_ = std::move(link);
    }

    // The front-end is stopped before the test's own connection is closed. Both may be null here
    // when SetUp skipped or the start failed.
    void TearDown() override {
        if (frontend_) frontend_->Stop();
        if (display_) XCloseDisplay(display_);
    }

    // The window a shown window is transient for (0: none).
    Window TransientFor(Window xid) const {
        Window owner = 0;
        return XGetTransientForHint(display_, xid, &owner) ? owner : 0;
    }

    // Runs f on the front-end's thread and hands its result back. The result is written through a
    // reference to a local, so this relies on RunOnUiThread returning only after f has run. The
    // result type must be default-constructible and f can't return void; blocks of checks call
    // RunOnUiThread directly.
    template <typename F>
    auto Ui(F f) {
        decltype(f()) result{};
        frontend_->RunOnUiThread([&] { result = f(); });
        return result;
    }

    // Good for one call per test, because the link is moved into the front-end. The display opened
    // afterwards is a connection apart from FLTK's own, so the test can query the server from its
    // thread without touching FLTK's connection.
    void StartFrontend(FltkFrontend::Options options = {}) {
        frontend_ = std::make_unique<FltkFrontend>(std::move(linkOwner_), options);
        std::string error;
        ASSERT_TRUE(frontend_->Start(&error)) << error;
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
    }

    // Needs a started front-end. It returns after the server reports the panel as viewable, so a
    // click sent next has a window to land on.
    void OpenPanel() {
        frontend_->DialogOpened(dialog_, controls_);
        ASSERT_TRUE(WaitMapped(XidOf([&] { return View()->window(); })));
    }

    // The X id of a shown window, once the server knows it.
    Window XidOf(const std::function<Fl_Window*()>& find) {
        // The id is created over FLTK's connection but used over the test's. XSync makes the
        // server handle FLTK's pending requests first; without it a query from the other
        // connection could name a window the server has not created yet.
        return Ui([&] {
            XSync(fl_display, False);
            return fl_xid(find());
        });
    }

    // IsViewable means the window and all its ancestors are mapped. Under a window manager that
    // includes the frame the panel may have been placed in, so being mapped by itself would not be
    // enough.
    bool WaitMapped(Window xid) {
        return Eventually([&] {
            XWindowAttributes a{};
            return XGetWindowAttributes(display_, xid, &a) && a.map_state == IsViewable;
        });
    }

    // A shown window takes the keyboard on the front-end's thread a moment
    // after it is mapped; keys sent before that would go elsewhere.
    bool WaitKeyboard(Window xid) {
        return Eventually([&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(display_, &focus, &revert);
            return focus == xid;
        });
    }

    DialogView* View() const { return frontend_->DialogViewOf(H(kDialog)); }

    // Null when the control was drawn by a widget of another class, so a test that asserts a
    // non-null result also checks the kind of control. Call it on the front-end's thread while the
    // dialog is open.
    template <typename W>
    W* WidgetAs(std::uintptr_t control) const {
        return dynamic_cast<W*>(View()->WidgetOf(H(control)));
    }

    // The middle of a widget on the screen.
    Point CentreOf(std::function<Fl_Widget*()> find) {
        // FLTK gives a widget's position relative to its window, so the window's place on the
        // screen is added. For the Speaker button that is 60 + 11 + 85 / 2 = 113 across. The
        // widget is passed as a function so that the lookup, too, happens on the front-end's
        // thread.
        return Ui([&] {
            Fl_Widget* w = find();
            Fl_Window* top = w->top_window();
            return Point{top->x() + w->x() + w->w() / 2, top->y() + w->y() + w->h() / 2};
        });
    }
    Point CentreOfControl(std::uintptr_t control) {
        return CentreOf([&] { return View()->WidgetOf(H(control)); });
    }

    static void ClickAt(Point p) {
        ASSERT_TRUE(Xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1"));
    }
    // Keys go to the window under the pointer (there is no window manager).
    void Keys(const std::string& keys) {
        // The pointer is moved over the label without a click, which keeps it inside the panel and
        // leaves the focus where it was. The keys are separated by spaces, with chords written
        // like ctrl+a, and go out 20 ms apart.
        const Point over = CentreOfControl(kLabel);
        ASSERT_TRUE(Xdotool("mousemove " + std::to_string(over.x) + " " + std::to_string(over.y)));
        ASSERT_TRUE(Xdotool("key --delay 20 " + keys));
    }

    // Gives a copy of the control as it was when the dialog opened. A test edits the copy and
    // sends it with WindowChanged; controls_ itself stays as it was, so earlier changes do not
    // show up in later copies.
    WindowState StateOf(std::uintptr_t control) const {
        for (const WindowState& s : controls_) {
            if (s.handle == H(control)) return s;
        }
        return {};
    }

    WindowState dialog_;
    std::vector<WindowState> controls_;
    RecordingLink* link_ = nullptr;
    std::unique_ptr<RecordingLink> linkOwner_;
    std::unique_ptr<FltkFrontend> frontend_;
    Display* display_ = nullptr;
};

TEST_F(FltkFrontendTest, EveryControlIsDrawnByItsKindWhereItsPixelsSay) {
    StartFrontend();
    OpenPanel();
    // The checks run on the front-end's thread, where the widgets can be read without racing
    // against drawing. A failed ASSERT leaves this lambda, which skips the remaining checks.
    frontend_->RunOnUiThread([&] {
        DialogView* view = View();
        // Without a window manager the caption bar is drawn inside the window. The window is
        // therefore taller than the client area by this height and each control lies that much
        // lower, while the x positions are unchanged.
        const int top = view->layout().captionHeight();
        ASSERT_GT(top, 0);
        EXPECT_EQ(view->window()->x(), 60);
        EXPECT_EQ(view->window()->y(), 40);
        EXPECT_EQ(view->window()->w(), 300);
        EXPECT_EQ(view->window()->h(), 228 + top);
        EXPECT_EQ(view->captionBar()->text(), "Panel & Co");
        ASSERT_NE(view->captionBar()->okButton(), nullptr);

        auto* speaker = WidgetAs<PushButton>(kSpeaker);
        ASSERT_NE(speaker, nullptr);
        EXPECT_STREQ(speaker->label(), "Speaker");
        EXPECT_EQ(speaker->x(), 11);
        EXPECT_EQ(speaker->y(), 11 + top);
        EXPECT_EQ(speaker->w(), 85);
        EXPECT_EQ(speaker->h(), 23);
        EXPECT_TRUE(speaker->active());
        EXPECT_EQ(Fl::focus(), speaker) << "the first focus is the model's";

        auto* disabled = WidgetAs<PushButton>(kDisabled);
        ASSERT_NE(disabled, nullptr);
        EXPECT_FALSE(disabled->active()) << "a disabled button is drawn disabled";

        auto* combo = WidgetAs<ComboBox>(kCombo);
        ASSERT_NE(combo, nullptr);
        EXPECT_STREQ(combo->value(), "11025");
        ASSERT_EQ(combo->itemCount(), 3);
        EXPECT_STREQ(combo->menubutton()->menu()[2].label(), "22050");
        EXPECT_EQ(combo->h(), 20) << "the edit part, not the list";

        auto* report = WidgetAs<ReportView>(kReport);
        ASSERT_NE(report, nullptr);
        // The model's texts break lines with \r\n, the widgets with \n alone. The label below is
        // checked for the same conversion.
        EXPECT_EQ(report->Text(), "Line one\nLine two");
        auto* result = WidgetAs<ResultLine>(kResult);
        ASSERT_NE(result, nullptr);
        EXPECT_STREQ(result->value(), "Playing Wave File");
        auto* label = WidgetAs<StaticLabel>(kLabel);
        ASSERT_NE(label, nullptr);
        EXPECT_STREQ(label->label(), "(To Verify:\nTwo lines)");
        EXPECT_NE(WidgetAs<GroupFrame>(kGroup), nullptr);

        auto* slider = WidgetAs<Trackbar>(kSlider);
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->minimum(), 0);
        EXPECT_EQ(slider->maximum(), 0xFFFF);
        EXPECT_EQ(slider->Position(), 0x5555);
        EXPECT_EQ(slider->type(), FL_HOR_NICE_SLIDER);
    });
}

TEST_F(FltkFrontendTest, ClicksReachTheWindowSystemAndADisabledButtonTakesNone) {
    StartFrontend();
    OpenPanel();
    // The disabled button is clicked first on purpose of order: input is handled in sequence, so
    // once the Speaker's click is in the log, a click taken by the disabled button would be there
    // already. That makes the check for its absence valid without a waiting time.
    ClickAt(CentreOfControl(kDisabled));
    ClickAt(CentreOfControl(kSpeaker));
    ASSERT_TRUE(link_->WaitFor("Click " + std::to_string(kSpeaker)));
    EXPECT_FALSE(link_->Has("Click " + std::to_string(kDisabled)));
}

TEST_F(FltkFrontendTest, CaptionOkEndsWithIdokAndEscCloseBoxAndWindowManagerWithIdcancel) {
    StartFrontend();
    OpenPanel();
    // The last number is the dialog command: 1 is IDOK and 2 is IDCANCEL. With kDialog being 0x100
    // the lines read "Close 256 1" and "Close 256 2".
    const std::string ok = "Close " + std::to_string(kDialog) + " 1";
    const std::string cancel = "Close " + std::to_string(kDialog) + " 2";

    ClickAt(CentreOf([&] { return View()->captionBar()->okButton(); }));
    ASSERT_TRUE(link_->WaitFor(ok));
    EXPECT_FALSE(link_->Has(cancel));

    Keys("Escape");
    ASSERT_TRUE(link_->WaitFor(cancel));

    // The cancel line from Escape stays in the log, so waiting for the same text again would
    // succeed at once. Counting tells the second and third cancel from the first.
    auto count = [&] {
        int n = 0;
        for (const std::string& c : link_->Calls()) n += c == cancel;
        return n;
    };
    ClickAt(CentreOf([&] { return View()->captionBar()->closeButton(); }));
    ASSERT_TRUE(Eventually([&] { return count() == 2; }));

    // The window manager's close box: WM_DELETE_WINDOW.
    const Window xid = XidOf([&] { return View()->window(); });
    // A close request is a client message of type WM_PROTOCOLS whose first value is the
    // WM_DELETE_WINDOW atom. Format 32 says that the data is made of longs.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xid;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is the front-end. Xlib only buffers the request, so the flush is needed before
    // waiting for the result.
    XSendEvent(display_, xid, False, NoEventMask, &e);
    XFlush(display_);
    ASSERT_TRUE(Eventually([&] { return count() == 3; }));
    // One OK and three cancels make four lines. Clicks on the caption's buttons must therefore not
    // be reported as focus changes.
    EXPECT_EQ(link_->Calls().size(), 4u) << "nothing else was sent";
}

TEST_F(FltkFrontendTest, TabMovesTheFocusInTabOrderPastDisabledAndNonTabStopControls) {
    StartFrontend();
    OpenPanel();
    Keys("Tab");
    ASSERT_TRUE(link_->WaitFor("Focus " + std::to_string(kCombo)));
    // From the combo box three more steps lead over the report and the result line to the slider,
    // the last tab stop in the list.
    Keys("Tab Tab Tab");
    ASSERT_TRUE(link_->WaitFor("Focus " + std::to_string(kSlider)));
    std::vector<std::string> focus;
    for (const std::string& c : link_->Calls()) {
        if (c.rfind("Focus", 0) == 0) focus.push_back(c);
    }
    const std::vector<std::string> expected = {"Focus " + std::to_string(kCombo), "Focus " + std::to_string(kReport),
                                               "Focus " + std::to_string(kResult), "Focus " + std::to_string(kSlider)};
    EXPECT_EQ(focus, expected);

    // The program moves the focus: drawn there, and not sent back.
    WindowState speaker = StateOf(kSpeaker);
    speaker.focused = true;
    frontend_->WindowChanged(speaker, Change::Focus);
    EXPECT_TRUE(Ui([&] { return Fl::focus() == View()->WidgetOf(H(kSpeaker)); }));
    // Were the program's own focus change reported back as input, the window system and the
    // front-end could go on answering each other.
    EXPECT_FALSE(link_->Has("Focus " + std::to_string(kSpeaker)));
}

TEST_F(FltkFrontendTest, TypedTextReachesTheModelAndItsLateEchoDoesNotUndoTheTyping) {
    StartFrontend();
    // The window system echoes each typed text a little later, from its own
    // thread, as its loop takes the input.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::u16string> echoes;
    bool done = false;
    WindowState combo = StateOf(kCombo);
    // Echoes come at least 30 ms late while the keys are 20 ms apart, so the echo of "4" can
    // arrive when "44" or more is already typed. A front-end that drew each echo as it came would
    // lose the later digits.
    std::thread echo([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return done || !echoes.empty(); });
            // The thread ends only with an empty queue, so echoes still waiting when done is set
            // are delivered first.
            if (echoes.empty()) return;
            combo.text = echoes.front();
            echoes.pop_front();
            // The lock is let go for the pause and the call, so that onTyped, running on the
            // front-end's thread, can queue the next text meanwhile and neither thread waits for
            // the other.
            lock.unlock();
            std::this_thread::sleep_for(30ms);
            frontend_->WindowChanged(combo, Change::Text);
            lock.lock();
        }
    });
    // Set before the panel opens, so that the first typed text already finds it.
    link_->onTyped = [&](HWND, const std::u16string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        echoes.push_back(text);
        wake.notify_one();
    };
    OpenPanel();
    ClickAt(CentreOf([&] { return WidgetAs<ComboBox>(kCombo)->input(); }));
    // Ctrl+A and BackSpace empty the field of its starting "11025"; the five digits then build up
    // the text that is waited for.
    Keys("ctrl+a BackSpace 4 4 1 0 0");
    ASSERT_TRUE(link_->WaitFor("Type " + std::to_string(kCombo) + " 44100"));
    {
        std::unique_lock<std::mutex> lock(mutex);
        done = true;
        wake.notify_one();
    }
    // After the join every queued echo has been sent, so the value checked next has been through
    // all of them. It also leaves combo to this thread alone, which is why it can be changed below
    // without the lock.
    echo.join();
    EXPECT_EQ(Ui([&] { return std::string(WidgetAs<ComboBox>(kCombo)->value()); }), "44100");

    // A text the program writes is shown.
    combo.text = u"8000";
    frontend_->WindowChanged(combo, Change::Text);
    EXPECT_EQ(Ui([&] { return std::string(WidgetAs<ComboBox>(kCombo)->value()); }), "8000");
}

TEST_F(FltkFrontendTest, DownOpensTheListAndAPickedItemIsSentWithItsIndex) {
    StartFrontend();
    OpenPanel();
    ClickAt(CentreOf([&] { return WidgetAs<ComboBox>(kCombo)->input(); }));
    Keys("Down");
    // FLTK holds a grab while a pop-up menu is up, so a non-null grab shows that the list is open.
    // It is asked for on the front-end's thread, anew on each try.
    ASSERT_TRUE(Eventually([&] { return Ui([&] { return Fl::grab() != nullptr; }); })) << "the list is open";
    // The program replaces the list while it is open: the open list keeps
    // drawing from items that are still alive, the pick goes by index.
    WindowState combo = StateOf(kCombo);
    combo.items = {u"5000", u"10000", u"15000"};
    frontend_->WindowChanged(combo, Change::Items);
    EXPECT_EQ(Ui([&] { return WidgetAs<ComboBox>(kCombo)->itemCount(); }), 3);
    // Sent without Keys, which would move the pointer away from the open list. Three steps down
    // reach index 2; the list on screen was opened with "22050" there, yet the box must end up
    // showing "15000" from the new items.
    ASSERT_TRUE(Xdotool("key --delay 50 Down Down Down Return"));
    ASSERT_TRUE(link_->WaitFor("Pick " + std::to_string(kCombo) + " 2"));
    EXPECT_EQ(Ui([&] { return std::string(WidgetAs<ComboBox>(kCombo)->value()); }), "15000");
}

TEST_F(FltkFrontendTest, TheSliderSendsItsPositionAndARefusedInputIsUndone) {
    StartFrontend();
    OpenPanel();
    ClickAt(CentreOfControl(kSlider));  // takes the focus
    Keys("End");
    ASSERT_TRUE(link_->WaitFor("Slider " + std::to_string(kSlider) + " 65535"));
    Keys("Page_Up");
    // Page_Up is expected to go back by a fifth of the range: 65535 / 5 is 13107, which leaves
    // 52428.
    ASSERT_TRUE(link_->WaitFor("Slider " + std::to_string(kSlider) + " " + std::to_string(65535 - 65535 / 5)));

    // The window system drops input (an owned box is open): the widget goes
    // back to what the model holds.
    link_->accept = false;
    Keys("Home");
    ASSERT_TRUE(link_->WaitFor("Slider " + std::to_string(kSlider) + " 0"));
    // The link never sent a slider change, so the model still holds the opening position in spite
    // of the two accepted moves. The line is logged in the middle of handling the key; reading
    // through Ui waits for that handler to finish, and so for the undoing.
    EXPECT_EQ(Ui([&] { return WidgetAs<Trackbar>(kSlider)->Position(); }), 0x5555);
}

TEST_F(FltkFrontendTest, ChangesFromOtherThreadsAreDrawnOnTheFrontEndsThread) {
    StartFrontend();
    OpenPanel();
    // Each change starts from a copy of the opening state with one thing altered, and the second
    // argument of WindowChanged names what that is. No widget is touched on this thread.
    std::thread worker([&] {
        WindowState result = StateOf(kResult);
        result.text = u"Recording while playing sound...";
        frontend_->WindowChanged(result, Change::Text);
        WindowState speaker = StateOf(kSpeaker);
        speaker.enabled = false;
        frontend_->WindowChanged(speaker, Change::Enabled);
        WindowState slider = StateOf(kSlider);
        slider.position = 0x8000;
        frontend_->WindowChanged(slider, Change::Slider);
        WindowState combo = StateOf(kCombo);
        combo.items = {u"5000"};
        frontend_->WindowChanged(combo, Change::Items);
        WindowState report = StateOf(kReport);
        report.text = u"Product: card\r\n";
        frontend_->WindowChanged(report, Change::Text);
        WindowState caption = dialog_;
        caption.text = u"Renamed";
        frontend_->WindowChanged(caption, Change::Text);
    });
    worker.join();
    frontend_->RunOnUiThread([&] {
        EXPECT_STREQ(WidgetAs<ResultLine>(kResult)->value(), "Recording while playing sound...");
        EXPECT_FALSE(WidgetAs<PushButton>(kSpeaker)->active());
        EXPECT_EQ(WidgetAs<Trackbar>(kSlider)->Position(), 0x8000);
        EXPECT_EQ(WidgetAs<ComboBox>(kCombo)->itemCount(), 1);
        EXPECT_EQ(WidgetAs<ReportView>(kReport)->Text(), "Product: card\n");
        EXPECT_EQ(View()->captionBar()->text(), "Renamed");
    });
    // A click on the button made disabled by the worker goes nowhere.
    ClickAt(CentreOfControl(kSpeaker));
    // The OK click is a marker: once its close line is logged, the earlier click on the disabled
    // button has been handled as well, so its absence can be checked at once.
    ClickAt(CentreOf([&] { return View()->captionBar()->okButton(); }));
    ASSERT_TRUE(link_->WaitFor("Close " + std::to_string(kDialog) + " 1"));
    EXPECT_FALSE(link_->Has("Click " + std::to_string(kSpeaker)));
}

TEST_F(FltkFrontendTest, AMessageBoxIsAWindowOfItsOwnWithItsIconButtonsAndAnswer) {
    StartFrontend();
    OpenPanel();
    // A box is known by its number, here 7, which its answer repeats. The title and the text
    // follow the owner, and the flags choose both the picture and the buttons.
    BoxInfo question{7, H(kDialog), u"QUESTION", u"Did you hear sound?", MB_ICONQUESTION | MB_YESNO};
    frontend_->BoxOpened(question);
    ASSERT_TRUE(WaitMapped(XidOf([&] { return frontend_->BoxViewOf(7)->window(); })));
    frontend_->RunOnUiThread([&] {
        BoxView* box = frontend_->BoxViewOf(7);
        EXPECT_NE(box->window(), View()->window());
        EXPECT_EQ(box->captionBar()->text(), "QUESTION");
        EXPECT_STREQ(box->text()->label(), "Did you hear sound?");
        ASSERT_NE(box->icon(), nullptr);
        EXPECT_EQ(box->icon()->icon(), BoxIcon::Question);
        ASSERT_EQ(box->buttons().size(), 2u);
        EXPECT_STREQ(box->buttons()[0]->label(), "Yes");
        EXPECT_STREQ(box->buttons()[1]->label(), "No");
        EXPECT_EQ(Fl::focus(), box->buttons()[0]);
    });
    // Esc cannot answer a Yes/No box; its buttons can.
    ASSERT_TRUE(Xdotool("key Escape"));
    ClickAt(CentreOf([&] { return frontend_->BoxViewOf(7)->buttons()[1]; }));
    // The first 7 is the box's number, the second is IDNO. As this is the sole line in the log,
    // the Escape before it had no effect.
    ASSERT_TRUE(link_->WaitFor("Answer 7 7"));
    EXPECT_EQ(link_->Last("Answer"), "Answer 7 7");
    EXPECT_EQ(link_->Calls().size(), 1u);

    const Window panel = XidOf([&] { return View()->window(); });
    // The box can still be looked up after its answer. It goes away when BoxClosed is called, not
    // when a button is pressed.
    EXPECT_EQ(TransientFor(XidOf([&] { return frontend_->BoxViewOf(7)->window(); })), panel);
    frontend_->BoxClosed(7, IDNO);
    EXPECT_TRUE(Ui([&] { return frontend_->BoxViewOf(7) == nullptr; }));

    // The flags name a picture but no set of buttons. The set for zero is MB_OK, so a single OK
    // button is expected, and Return answers with 1, IDOK.
    BoxInfo error{8, nullptr, u"ERROR", u"totalWaveInDev = 0\r\nLoad Other Image", MB_ICONERROR};
    frontend_->BoxOpened(error);
    const Window errorBox = XidOf([&] { return frontend_->BoxViewOf(8)->window(); });
    ASSERT_TRUE(WaitMapped(errorBox));
    ASSERT_TRUE(WaitKeyboard(errorBox));
    EXPECT_EQ(TransientFor(errorBox), panel) << "an ownerless box belongs to the panel";
    frontend_->RunOnUiThread([&] {
        BoxView* box = frontend_->BoxViewOf(8);
        EXPECT_EQ(box->icon()->icon(), BoxIcon::Error);
        ASSERT_EQ(box->buttons().size(), 1u);
        EXPECT_STREQ(box->buttons()[0]->label(), "OK");
        EXPECT_STREQ(box->text()->label(), "totalWaveInDev = 0\nLoad Other Image");
    });
    ASSERT_TRUE(Xdotool("key Return"));
    ASSERT_TRUE(link_->WaitFor("Answer 8 1"));
}

TEST_F(FltkFrontendTest, AnOwnedBoxKeepsThePanelFromInputAnOwnerlessOneDoesNot) {
    StartFrontend();
    OpenPanel();
    BoxInfo owned{1, H(kDialog), u"QUESTION", u"Did you hear sound?", MB_ICONQUESTION | MB_YESNO};
    frontend_->BoxOpened(owned);
    ASSERT_TRUE(WaitMapped(XidOf([&] { return frontend_->BoxViewOf(1)->window(); })));
    // The box lies over the panel's middle; the Speaker button is clear of it.
    ClickAt(CentreOfControl(kSpeaker));
    // Neither the click on the Speaker button nor Escape may leave a line. The comparison of the
    // whole log below proves that for both, since the box's answer, 6 for IDYES, was sent after
    // them.
    Keys("Escape");
    ClickAt(CentreOf([&] { return frontend_->BoxViewOf(1)->buttons()[0]; }));
    ASSERT_TRUE(link_->WaitFor("Answer 1 6"));
    EXPECT_EQ(link_->Calls(), std::vector<std::string>{"Answer 1 6"});
    // The owned box must be gone before the second half, or it would still be keeping input from
    // the panel.
    frontend_->BoxClosed(1, IDYES);

    BoxInfo ownerless{2, nullptr, u"QUESTION", u"Full Duplex Test\r\nDid you hear two sounds?\r\n",
                      MB_ICONQUESTION | MB_YESNO};
    frontend_->BoxOpened(ownerless);
    ASSERT_TRUE(WaitMapped(XidOf([&] { return frontend_->BoxViewOf(2)->window(); })));
    ClickAt(CentreOfControl(kSpeaker));
    ASSERT_TRUE(link_->WaitFor("Click " + std::to_string(kSpeaker)));
}

TEST_F(FltkFrontendTest, ABoxTakesTheKeyboardAndGivesItBackToThePanelsControlThatHadIt) {
    // No window manager moves the keyboard here, and the pointer lies over
    // neither window: keys reach a window only when it holds the focus.
    StartFrontend();
    OpenPanel();
    ClickAt(CentreOfControl(kSlider));
    ASSERT_TRUE(link_->WaitFor("Focus " + std::to_string(kSlider)));
    // The far corner of the 800 by 600 screen, clear of the panel, whose right edge is at 360.
    // From here on the keys are sent with Xdotool directly, because Keys would bring the pointer
    // back over the panel.
    ASSERT_TRUE(Xdotool("mousemove 795 595"));

    BoxInfo owned{4, H(kDialog), u"QUESTION", u"Did you hear sound?", MB_ICONQUESTION | MB_YESNO};
    frontend_->BoxOpened(owned);
    const Window box = XidOf([&] { return frontend_->BoxViewOf(4)->window(); });
    ASSERT_TRUE(WaitMapped(box));
    ASSERT_TRUE(WaitKeyboard(box)) << "the box never took the keyboard";
    ASSERT_TRUE(Xdotool("key Return"));
    ASSERT_TRUE(link_->WaitFor("Answer 4 6")) << "Yes, the first button, had the box's focus";

    // The box goes on the front-end's thread; keys sent before the panel has
    // the keyboard back would reach no window.
    const Window panel = XidOf([&] { return View()->window(); });
    frontend_->BoxClosed(4, IDYES);
    ASSERT_TRUE(WaitKeyboard(panel)) << "the panel never took the keyboard back";
    EXPECT_TRUE(Ui([&] { return Fl::focus() == View()->WidgetOf(H(kSlider)); }));
    ASSERT_TRUE(Xdotool("key End"));
    ASSERT_TRUE(link_->WaitFor("Slider " + std::to_string(kSlider) + " 65535")) << "the keys are the slider's again";
    // The slider is the last tab stop, so the next one is the first control again. The focus then
    // stays on the Speaker button, which the space key at the end of the test relies on.
    ASSERT_TRUE(Xdotool("key Tab"));
    ASSERT_TRUE(link_->WaitFor("Focus " + std::to_string(kSpeaker))) << "Tab goes on from the slider, round to the first";

    // An ownerless box too: the full-duplex question, asked from a worker.
    BoxInfo ownerless{5, nullptr, u"QUESTION", u"Did you hear two sounds?", MB_ICONQUESTION | MB_YESNO};
    frontend_->BoxOpened(ownerless);
    const Window ownerlessBox = XidOf([&] { return frontend_->BoxViewOf(5)->window(); });
    ASSERT_TRUE(WaitMapped(ownerlessBox));
    ASSERT_TRUE(WaitKeyboard(ownerlessBox)) << "the box never took the keyboard";
    // Tab moves from Yes to No, and Return presses the focused button: the answer is 7, IDNO.
    ASSERT_TRUE(Xdotool("key --delay 50 Tab Return"));
    ASSERT_TRUE(link_->WaitFor("Answer 5 7")) << "No, after Tab in the box";
    frontend_->BoxClosed(5, IDNO);
    ASSERT_TRUE(WaitKeyboard(panel)) << "the panel never took the keyboard back";
    ASSERT_TRUE(Xdotool("key space"));
    ASSERT_TRUE(link_->WaitFor("Click " + std::to_string(kSpeaker)));
}

TEST_F(FltkFrontendTest, ABoxOwnedByADialogNotYetShownIsCentredInTheWorkAreaAndAnswered) {
    // As the panel's "Cannot allocate memory" box during its initialisation.
    StartFrontend();
    // The owner is named but DialogOpened was never called, so there is no panel window to centre
    // on or to be transient for.
    BoxInfo box{3, H(kDialog), u"ERROR", u"Cannot allocate memory\r\n", MB_OK};
    frontend_->BoxOpened(box);
    ASSERT_TRUE(WaitMapped(XidOf([&] { return frontend_->BoxViewOf(3)->window(); })));
    frontend_->RunOnUiThread([&] {
        const Fl_Window* w = frontend_->BoxViewOf(3)->window();
        // 400 and 300 are the middle of the 800 by 600 screen. One pixel of tolerance covers the
        // halving of an odd width or height.
        EXPECT_NEAR(w->x() + w->w() / 2, 400, 1);
        EXPECT_NEAR(w->y() + w->h() / 2, 300, 1);
        EXPECT_EQ(frontend_->BoxViewOf(3)->icon(), nullptr) << "MB_OK has no picture";
    });
    ClickAt(CentreOf([&] { return frontend_->BoxViewOf(3)->buttons()[0]; }));
    ASSERT_TRUE(link_->WaitFor("Answer 3 1"));
}

TEST_F(FltkFrontendTest, TheDialogsIconBecomesTheWindowIconAndTheScreenIsReported) {
    StartFrontend();
    OpenPanel();
    const Window xid = XidOf([&] { return View()->window(); });
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads from the start of the property and allows up to 65536 values of 32 bits, well above
    // the 1284 expected, so both pictures arrive in one call.
    ASSERT_EQ(XGetWindowProperty(display_, xid, XInternAtom(display_, "_NET_WM_ICON", False), 0, 1 << 16, False,
                                 XA_CARDINAL, &type, &format, &count, &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    // Xlib hands out values of format 32 as longs, even where a long has 64 bits. That is why the
    // pixel below is masked to its lower 32 bits before it is compared.
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    // Each picture is its width, its height and then one value per pixel: 2 + 1024 for the big one
    // and 2 + 256 for the small one. The small one's width is therefore at index 1026.
    ASSERT_EQ(count, 2 + 32 * 32 + 2 + 16 * 16);
    EXPECT_EQ(longs[0], 32u);
    EXPECT_EQ(longs[1], 32u);
    EXPECT_EQ(longs[2] & 0xFFFFFFFFu, 0xFFC00000u) << "opaque, the picture's red";
    EXPECT_EQ(longs[2 + 32 * 32], 16u);
    XFree(data);

    EXPECT_EQ(link_->screen.right - link_->screen.left, 800);
    EXPECT_EQ(link_->screen.bottom - link_->screen.top, 600);
    EXPECT_EQ(link_->work.right, 800);
}

TEST_F(FltkFrontendTest, OnAScreenSmallerThanTheDialogThePanelScalesToFit) {
    FltkFrontend::Options options;
    // The dialog needs 300 by 228 pixels even without a caption, so it has to shrink to about two
    // thirds or less to fit in 200 by 150.
    options.workArea = PixelBox{0, 0, 200, 150};
    StartFrontend(options);
    OpenPanel();
    frontend_->RunOnUiThread([&] {
        DialogView* view = View();
        EXPECT_LT(view->layout().scale(), 1.0);
        EXPECT_LE(view->window()->w(), 200);
        EXPECT_LE(view->window()->h(), 150);
        const Fl_Widget* report = view->WidgetOf(H(kReport));
        EXPECT_LE(report->x() + report->w(), view->window()->w());
        EXPECT_LE(report->y() + report->h(), view->window()->h());
    });
    // Still a working panel.
    ClickAt(CentreOfControl(kSpeaker));
    ASSERT_TRUE(link_->WaitFor("Click " + std::to_string(kSpeaker)));
}

// DISPLAY set to `value` (unset when null) for one scope.
class DisplaySetting {
public:
    // The old value is copied into a string, because the pointer from getenv may no longer hold
    // once the variable is changed. hadOne_ keeps a variable that was unset apart from one set to
    // an empty text. The environment belongs to the whole process, so other threads see the change
    // too.
    explicit DisplaySetting(const char* value) {
        const char* saved = std::getenv("DISPLAY");
        if (saved) saved_ = saved;
        hadOne_ = saved != nullptr;
        if (value) {
            setenv("DISPLAY", value, 1);
        } else {
            unsetenv("DISPLAY");
        }
    }
    ~DisplaySetting() {
        if (hadOne_) {
            setenv("DISPLAY", saved_.c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
    }

private:
    std::string saved_;
    bool hadOne_ = false;
};

// A server that gives these answers (errno values) to the first attempts
// and then lets the client in, on a clock of the test's own.
struct ScriptedServer {
    // Given out one per attempt. When the server never accepts, the last answer is repeated for
    // the attempts after that, so the list must not be empty in that case.
    std::vector<int> answers;
    bool acceptsAtLast = true;
    bool listening = false;  // a server is there to be found
    int attempts = 0;
    std::chrono::steady_clock::time_point now{};
    std::chrono::milliseconds waited{0};

    // The functions hold a pointer to this object, so it must stay in place and outlive the
    // connector made from it.
    DisplayConnector Connector() {
        return DisplayConnector{
            [this](const char*, int* error) -> XDisplay* {
                const std::size_t at = static_cast<std::size_t>(attempts++);
                if (at < answers.size() || !acceptsAtLast) {
                    *error = at < answers.size() ? answers[at] : answers.back();
                    return nullptr;
                }
                // Stands for an open display, but is just this object's address. It may be
                // compared with null and must not be passed to Xlib.
                return reinterpret_cast<XDisplay*>(this);
            },
            [this](const char*) { return listening; },
            [this] { return now; },
            [this](std::chrono::milliseconds pause) {
                // Pausing moves the scripted clock on instead of sleeping, so two seconds of
                // retries take no real time and the total can be compared exactly.
                now += pause;
                waited += pause;
            },
        };
    }
};

// Under a window manager its frame carries the title and the close box: the
// panel and its boxes draw no caption bar of their own, and a box stays above
// its panel as the manager keeps transient windows.
class FramedFltkFrontendTest : public FltkFrontendTest {
protected:
    // Replaces the shared server of the base fixture with one of its own, since a window manager
    // affects each window on its display. The server must be up before the manager can join it.
    void SetUp() override {
        std::string why;
        if (!xvfb_.Start("800x600x24", &why)) GTEST_SKIP() << "no X server for the window front-end: " << why;
        if (!manager_.Start(&why)) GTEST_SKIP() << why;
        MakeDialog();
    }

    // Members are destroyed in reverse order, so the manager goes before the server it runs on.
    // TearDown has stopped the front-end before either of them.
    tp::testing::XvfbServer xvfb_;
    tp::testing::WindowManager manager_;
};

TEST_F(FramedFltkFrontendTest, TheManagersCaptionCarriesTheTitleAndTheCloseBox) {
    StartFrontend();
    OpenPanel();
    frontend_->RunOnUiThread([&] {
        EXPECT_TRUE(frontend_->framed());
        DialogView* view = View();
        EXPECT_EQ(view->captionBar(), nullptr);
        EXPECT_EQ(view->layout().captionHeight(), 0);
        EXPECT_STREQ(view->window()->label(), "Panel & Co");
        // With no caption bar inside the window, the height is the bare 228 and the Speaker button
        // sits at y 11, without the shift seen in the unframed test.
        EXPECT_EQ(view->window()->h(), 228) << "the client area alone";
        EXPECT_EQ(WidgetAs<PushButton>(kSpeaker)->y(), 11);
    });
    const Window panel = XidOf([&] { return View()->window(); });
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(display_, panel, &name));
    EXPECT_STREQ(name, "Panel & Co");
    XFree(name);

    BoxInfo ownerless{3, nullptr, u"QUESTION", u"Did you hear two sounds?", MB_ICONQUESTION | MB_YESNO};
    frontend_->BoxOpened(ownerless);
    const Window box = XidOf([&] { return frontend_->BoxViewOf(3)->window(); });
    ASSERT_TRUE(WaitMapped(box));
    EXPECT_TRUE(Ui([&] { return frontend_->BoxViewOf(3)->captionBar() == nullptr; }));
    EXPECT_EQ(TransientFor(box), panel);

    // The manager's close box: WM_DELETE_WINDOW, as the panel's own gave.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = panel;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, panel, False, NoEventMask, &e);
    XFlush(display_);
    EXPECT_TRUE(link_->WaitFor("Close " + std::to_string(kDialog) + " 2"));
}

TEST(DisplayConnection, ABusyServerIsAskedAgainForTwoSecondsAndOtherFailuresAreFinal) {
    // The error texts quote the display's name, so it is fixed here for all cases.
    const DisplaySetting display(":7");
    struct Case {
        const char* what;
        std::vector<int> answers;
        bool acceptsAtLast;
        bool connected;
        int attempts;
        int waitedMs;
        std::string problem;
        bool listening = false;
    };
    const std::string busy = "cannot open the X display \":7\": resource temporarily unavailable for 2 s";
    // Retries are 50 ms apart and end after two seconds. Twenty busy answers mean 20 pauses, 1000
    // ms, and success at attempt 21; a server that stays busy gets the first attempt and 40 more,
    // 41 in all, over 2000 ms. A refusal ends it at once, even after a busy answer.
    const Case cases[] = {
        {"busy once", {EAGAIN}, true, true, 2, 50, ""},
        {"busy for a second", std::vector<int>(20, EAGAIN), true, true, 21, 1000, ""},
        {"busy for good", {EAGAIN}, false, false, 41, 2000, busy},
        {"refused at once", {ECONNREFUSED}, true, false, 1, 0, "cannot open the X display \":7\""},
        {"refused after busy", {EAGAIN, ECONNREFUSED}, true, false, 2, 50, "cannot open the X display \":7\""},
        {"closed once without a reason", {0}, true, true, 2, 50, ""},
        {"closed for good without a reason", {0}, false, false, 41, 2000,
         "cannot open the X display \":7\": the server closed the connection for 2 s"},
        // Xlib may leave errno as its own file lookups set it (ENOENT without
        // an authority file): the listening server tells the close apart.
        {"closed once, a stale errno", {ENOENT}, true, true, 2, 50, "", true},
        {"closed for good, a stale errno", {ENOENT}, false, false, 41, 2000,
         "cannot open the X display \":7\": the server closed the connection for 2 s", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the first three members are given; attempts, clock and waited time start from zero
        // in each case.
        ScriptedServer server{c.answers, c.acceptsAtLast, c.listening};
        std::string problem;
        XDisplay* opened = ConnectDisplay(&problem, server.Connector());
        EXPECT_EQ(opened != nullptr, c.connected);
        EXPECT_EQ(server.attempts, c.attempts);
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(server.waited.count(), c.waitedMs);
    }
}

// A display that takes its first client's connection and closes it, as an
// X server does while it resets, and then is the real server's socket.
class ResettingDisplay {
public:
    bool Start(const std::string& realDisplay) {
        // Drops the colon from the display's name: ":99" leads to the socket X99.
        const std::string real = "/tmp/.X11-unix/X" + realDisplay.substr(1);
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Starts at a number between 700 and 899 taken from the process id, so test processes
        // running side by side tend to begin apart. bind fails when the path already exists, and
        // the next number is tried, up to 999.
        for (int n = 700 + getpid() % 200; listener_ >= 0 && n < 1000; ++n) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            path_ = "/tmp/.X11-unix/X" + std::to_string(n);
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
            if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                name_ = ":" + std::to_string(n);
                break;
            }
        }
        // An empty name means that no number could be bound. Listening starts before this function
        // returns, so a client may connect right away, even if the thread has not reached accept
        // yet.
        if (name_.empty() || listen(listener_, 4) != 0) return false;
        thread_ = std::thread([this, real] {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 20000) != 1) return;  // a guard against a hang
            const int client = accept(listener_, nullptr, nullptr);
            char setup[256];
            [[maybe_unused]] const ssize_t n = read(client, setup, sizeof setup);
            // From now on the name leads to the real server: the link takes
            // the name in one step, so a client asking again never finds none.
            const std::string link = path_ + ".real";
            [[maybe_unused]] const int linked = symlink(real.c_str(), link.c_str());
            // rename replaces the listening socket's path with the link in a single step. It has
            // to come before the client is closed, because the close is what sends the client back
            // to ask again.
            [[maybe_unused]] const int renamed = rename(link.c_str(), path_.c_str());
            // Set before the close, so the count is already right when the client notices the lost
            // connection.
            refused_ = 1;
            close(client);
        });
        return true;
    }
    // The thread uses the socket and the path, so it is joined before either goes. By then the
    // path may be the link, and unlink removes the link itself, not the real server's socket.
    ~ResettingDisplay() {
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(listener_);
        if (!path_.empty()) unlink(path_.c_str());
    }
    const std::string& name() const { return name_; }
    int refused() const { return refused_; }

private:
    int listener_ = -1;
    std::string path_, name_;
    std::thread thread_;
    std::atomic<int> refused_{0};
};

TEST(DisplayConnection, AServerThatClosesTheFirstConnectionIsOpenedOnTheNextAttempt) {
    std::string why;
    const tp::testing::XvfbServer* xvfb = tp::testing::SharedXvfb(&why);
    if (!xvfb) GTEST_SKIP() << "no X server to stand behind the resetting one: " << why;
    ResettingDisplay resetting;
    ASSERT_TRUE(resetting.Start(xvfb->display()));
    // Declared after the resetting display, so DISPLAY is restored before the socket's name is
    // removed.
    const DisplaySetting display(resetting.name().c_str());
    std::string problem;
    XDisplay* opened = ConnectDisplay(&problem);
    ASSERT_NE(opened, nullptr) << problem;
    // Shows that the first connection really was taken and closed, so the open display came from a
    // further attempt.
    EXPECT_EQ(resetting.refused(), 1);
    XCloseDisplay(opened);
}

TEST(DisplayConnection, WithoutADisplayTheReasonSaysWhatIsMissing) {
    {
        // The inner scope puts DISPLAY back before the next setting saves it, so the two cases do
        // not mix.
        const DisplaySetting display(nullptr);
        std::string problem;
        EXPECT_EQ(ConnectDisplay(&problem), nullptr);
        EXPECT_EQ(problem, "no X display (DISPLAY is not set)");
    }
    const DisplaySetting display(":4093");
    std::string problem;
    EXPECT_EQ(ConnectDisplay(&problem), nullptr);
    EXPECT_EQ(problem, "cannot open the X display \":4093\"");
    FltkFrontend frontend(nullptr);
    std::string error;
    if (!fl_display) {  // this process's FLTK has no connection yet
        EXPECT_FALSE(frontend.Start(&error));
        EXPECT_EQ(error, "cannot open the X display \":4093\"");
    }
}

}  // namespace
}  // namespace tp::window::fltk
