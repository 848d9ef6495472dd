// The headless front-end as a C++ driver for tests: it plays the person in
// front of the panel. Install one HeadlessPanel per test (it becomes the
// window system's front-end while it lives), run the program's dialog on a
// thread of its own, and drive it from the test's thread.
//
// Controls are named by their numeric id within "the panel": the dialog
// opened last that is still open, or, once every dialog has closed, the one
// that closed last (so texts and histories stay readable after the end).
//
// Every wait has a wall-time limit (kWaitMs unless given): it is a guard
// against hangs, never a measure of speed. A wait that runs out gives false
// (or an empty result) instead of hanging the test.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/window.h"
#include "window/frontend.h"

namespace tp::window {
class HeadlessCore;
}

namespace tp::testing {

class HeadlessPanel {
public:
    static constexpr unsigned kWaitMs = 60000;

    // Installs this driver as the front-end; the destructor takes it out
    // again. A box still open then is closed with the result 0.
    HeadlessPanel();
    ~HeadlessPanel();
    HeadlessPanel(const HeadlessPanel&) = delete;
    HeadlessPanel& operator=(const HeadlessPanel&) = delete;

    // ---- the dialog's life ----------------------------------------------
    // Until a dialog has opened (shown after its WM_INITDIALOG returned);
    // true at once when one is open now.
    bool WaitOpened(unsigned timeoutMs = kWaitMs);
    // Until no dialog is open (the panel has ended); true at once when none is.
    bool WaitClosed(unsigned timeoutMs = kWaitMs);
    bool IsOpen() const;
    int OpenedCount() const;  // dialogs opened so far
    int ClosedCount() const;  // dialogs closed so far
    HWND Dialog() const;      // the panel's window; null before the first open
    std::u16string Caption() const;
    std::u16string ClassName() const;

    // ---- a person's input ------------------------------------------------
    // Each waits until the panel takes input (no handler running, no owned box
    // open), acts, and returns once the panel's loop has taken the input (its
    // handler may still be running: use WaitIdle to wait for its end).
    // False: no open panel, no such control, the control cannot take that
    // input (kind, read-only, index out of range), it is disabled (the input
    // is dropped, as a person's click on a grey button), or the wait ran out.
    bool Click(int id, unsigned timeoutMs = kWaitMs);
    bool Type(int id, std::u16string_view text, unsigned timeoutMs = kWaitMs);  // combo box or edit
    bool Pick(int id, int index, unsigned timeoutMs = kWaitMs);                 // combo box list item
    bool MoveSlider(int id, int position, unsigned timeoutMs = kWaitMs);
    bool Focus(int id, unsigned timeoutMs = kWaitMs);
    // IDOK: EXIT or the caption's OK button; IDCANCEL: Esc or the close box.
    // Returns once the input was taken; WaitClosed waits for the end.
    bool Close(int command, unsigned timeoutMs = kWaitMs);
    // Until the panel takes input again (every handler has returned and no
    // owned box is open). False when no panel is open or the wait ran out.
    bool WaitIdle(unsigned timeoutMs = kWaitMs);

    // ---- what the panel shows --------------------------------------------
    // State as the front-end was last told (still readable after the close).
    std::optional<tp::window::WindowState> Control(int id) const;
    std::vector<tp::window::WindowState> Controls() const;  // tab order
    std::u16string Text(int id) const;           // empty when there is no such control
    // Every text the control was given since its dialog was created
    // (SetWindowText, WM_SETTEXT, typing, picking), in order, repeats kept;
    // the template's own text is not part of it.
    std::vector<std::u16string> History(int id) const;
    // Until the control shows `text`: true at once when it shows it now, or
    // when it has shown it since the last input given through this driver
    // (a text that flashed by is not missed).
    bool WaitText(int id, std::u16string_view text, unsigned timeoutMs = kWaitMs);
    bool Enabled(int id) const;
    // Every change of an enabled state, in order: (control id, enabled).
    std::vector<std::pair<int, bool>> EnableChanges() const;
    std::vector<std::u16string> Items(int id) const;  // combo box list
    int Selection(int id) const;                      // combo box: -1 none
    int SliderPos(int id) const;
    std::pair<int, int> SliderRange(int id) const;    // (min, max)
    int FocusId() const;                              // control with the focus, 0 none
    HICON Icon(bool big) const;                       // the panel's icons

    // ---- message boxes ---------------------------------------------------
    struct Box {
        int boxId = 0;
        bool owned = false;  // owner is a window (the panel); false: ownerless
        HWND owner = nullptr;
        std::u16string caption;
        std::u16string text;
        UINT type = 0;
        bool open = true;
        int result = 0;      // the answer once closed
    };
    std::vector<Box> OpenBoxes() const;  // oldest first
    std::vector<Box> AllBoxes() const;   // every box seen, in the order they opened
    // The oldest open box, waiting for one to open; nullopt when the wait runs out.
    std::optional<Box> WaitBox(unsigned timeoutMs = kWaitMs);
    // Answers the oldest open box (waiting for one to open). False when the
    // answer is not one of the box's buttons (the box stays open) or the wait
    // ran out.
    bool Answer(int result, unsigned timeoutMs = kWaitMs);
    bool AnswerBox(int boxId, int result);

private:
    HWND ControlHandle(int id) const;
    template <typename Act>
    bool Input(int id, unsigned timeoutMs, Act act);
    tp::window::HeadlessCore* core_;
};

// UTF-16 to UTF-8 and back, for readable test expectations.
std::string Utf8(std::u16string_view text);
std::u16string Utf16(std::string_view text);

}  // namespace tp::testing
