// What the terminal shows and how keys and clicks act on it, without the
// terminal itself: the front-end's thread feeds it copies of the window
// system's notifications and the person's keys, and draws what it holds.
// Everything here runs on that one thread.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "window/box_kinds.h"
#include "window/frontend.h"
#include "window/input_link.h"
#include "window/terminal/keys.h"
#include "window/terminal/layout.h"

namespace tp::window::terminal {


// A message box as drawn: centred in the panel, its text wrapped, one row of
// buttons.
struct BoxButton {
    int result = 0;         // IDOK, IDYES, ...
    std::u32string label;   // "Yes"
    char32_t hotkey = 0;    // upper case letter that answers with it
    CellRect cells;
};
struct BoxLayout {
    CellRect frame;
    std::u32string icon;              // "(?)" and the like, or empty
    std::vector<std::u32string> lines;
    int textRow = 0, textCol = 0;
    std::vector<BoxButton> buttons;
    int defaultButton = 0;
    int escapeResult = 0;             // 0: Esc does nothing
};
BoxLayout LayOutBox(const BoxInfo& box);

// Cells of the caption bar's buttons.
CellRect CaptionOkCells();
CellRect CaptionCloseCells();

enum class MouseAction { Press, WheelUp, WheelDown };

class Controller {
public:
    explicit Controller(InputLink& sink) : sink_(sink) {}

    // ---- from the window system (copies) ----
    void DialogOpened(const WindowState& dialog, const std::vector<WindowState>& controls);
    void DialogClosed(HWND dialog);
    void WindowChanged(const WindowState& window, Change what);
    void BoxOpened(const BoxInfo& box);
    void BoxClosed(int boxId);
    // A notice of the platform (one line of standard error, held back while
    // the panel is on the terminal); the latest stands on the bottom line.
    void NoticePosted(const std::string& line);

    // ---- from the person ----
    void OnKey(const Key& key);
    // Panel cells (row 0 is the caption bar).
    void OnMouse(int row, int col, MouseAction action);

    // ---- for drawing ----
    struct Dialog {
        WindowState state;
        std::vector<WindowState> controls;  // tab order
        std::vector<ControlCells> cells;    // same order
    };
    const Dialog* TopDialog() const { return dialogs_.empty() ? nullptr : &dialogs_.back(); }
    const std::vector<BoxInfo>& Boxes() const { return boxes_; }
    // The box that takes keys, or null when the panel does.
    const BoxInfo* ActiveBox() const;
    int SelectedBoxButton(int boxId) const;
    HWND FocusedControl() const { return focus_; }
    bool ListOpen() const { return listOpen_; }
    int ListHighlight() const { return listHighlight_; }
    bool TextSelected() const { return selectAll_; }
    int ScrollOf(HWND control) const;
    // Rows of the open list (below its combo box, or above it when there is
    // no room below).
    CellRect ListCells() const;
    const std::u32string& Notice() const { return notice_; }

private:
    const WindowState* Find(HWND handle) const;
    WindowState* FindMutable(HWND handle);
    const ControlCells* CellsOf(HWND handle) const;
    void Relayout(Dialog& dialog);
    bool OwnedBoxOpen() const;
    bool PanelUsable() const;
    void SwitchLayer();
    void Activate(int layer);

    void PanelKey(const Key& key);
    void BoxKey(const BoxInfo& box, const Key& key);
    void ListKey(const Key& key);
    void ComboKey(WindowState& combo, const Key& key);
    void SliderKey(WindowState& slider, const Key& key);
    void ScrollKey(const WindowState& edit, const Key& key);
    void MoveFocus(int direction);
    void SetFocus(HWND control);
    void OpenList(const WindowState& combo);
    void Answer(int boxId, int result);
    bool Focusable(const WindowState& control) const;
    int MaxScroll(const WindowState& edit) const;

    InputLink& sink_;
    // Input that the window system has taken but not yet told back (TakeEcho).
    std::deque<HWND> pendingFocus_;
    std::map<HWND, std::deque<std::u16string>> pendingText_;
    std::map<HWND, std::deque<int>> pendingSlider_;
    std::vector<Dialog> dialogs_;
    std::vector<BoxInfo> boxes_;
    std::vector<int> layers_;  // activation order, most recent last; 0 is the panel
    std::map<int, int> boxButton_;
    std::map<HWND, int> scroll_;
    HWND focus_ = nullptr;
    bool selectAll_ = false;
    bool listOpen_ = false;
    int listHighlight_ = 0;
    std::u32string notice_;
};

// Steps of the slider keys over its range.
int SliderLineStep(int rangeMin, int rangeMax);
int SliderPageStep(int rangeMin, int rangeMax);

}  // namespace tp::window::terminal
