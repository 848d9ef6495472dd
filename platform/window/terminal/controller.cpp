/*
 * Keeps a local picture of the open dialogs and message boxes and turns keys and mouse actions
 * into calls on sink_. The notifications update that picture; OnKey and OnMouse read it, send
 * input and, for focus, text and slider moves, apply the result at once and queue what was sent,
 * so that WindowChanged can tell an echo from a change made by the program. layers_ holds the
 * panel and the boxes by last activation, and ActiveBox decides from it who gets the input. Of the
 * dialogs, the last one opened takes input; focus_ and the open list belong to it.
 */
#include "window/terminal/controller.h"

#include <algorithm>

#include "window/input_echo.h"
#include "window/terminal/text.h"

namespace tp::window::terminal {
namespace {

// Shares layers_ with the box ids, so it relies on no box having the id 0.
constexpr int kPanelLayer = 0;
constexpr UINT MB_DEFMASK = 0xF00;  // MB_DEFBUTTON2 0x100, MB_DEFBUTTON3 0x200
constexpr int kBoxTextWidth = 60;
// LayOutBox adds 5 rows to the text, so the tallest box is kPanelRows - 3 rows high.
constexpr int kBoxMaxLines = kPanelRows - 8;

void DropLastCharacter(std::u16string& text) {
    if (text.empty()) {
        return;
    }
    const char16_t last = text.back();
    text.pop_back();
    // Takes a surrogate pair off whole, as half of one would be no valid text: 0xD83D 0xDE00 goes
    // with one Backspace.
    if (last >= 0xDC00 && last <= 0xDFFF && !text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) {
        text.pop_back();
    }
}

// The row the list of a combo box uses: below it, or above when it does not fit.
CellRect ListRectFor(const CellRect& combo, std::size_t items) {
    // Shows at most 8 items, plus two border rows: 3 items want 5 rows, 20 items want 10.
    const int wanted = static_cast<int>(std::min<std::size_t>(items, 8)) + 2;
    CellRect r{combo.Bottom(), combo.col, wanted, std::max(combo.cols, 8)};
    if (r.Bottom() > kPanelRows - 1) {
        // Ends right above the combo box and keeps off row 0, the caption. With the combo box on
        // row 6 and 10 rows wanted, the list starts at row 1 and is cut to 5 rows.
        r.row = std::max(1, combo.row - wanted);
        r.rows = std::min(wanted, combo.row - 1);
    }
    if (r.Right() > kPanelCols - 1) {
        r.col = kPanelCols - 1 - r.cols;
    }
    return r;
}

}  // namespace

// A range of 0 to 255 gives a line step of 5 and a page step of 25. Short ranges would divide down
// to 0, and the lower bound of 1 keeps the keys moving the slider.
int SliderLineStep(int rangeMin, int rangeMax) { return std::max(1, (rangeMax - rangeMin) / 50); }
int SliderPageStep(int rangeMin, int rangeMax) { return std::max(1, (rangeMax - rangeMin) / 10); }

// With the close cells below, this leaves one free column between the two buttons; OnMouse tests
// clicks on row 0 against both.
CellRect CaptionOkCells() { return {0, kPanelCols - 9, 1, 4}; }
CellRect CaptionCloseCells() { return {0, kPanelCols - 4, 1, 3}; }

// Depends on the box alone. BoxOpened, BoxKey and OnMouse each work the layout out afresh and get
// the same buttons in the same cells, so button indexes kept in boxButton_ stay right.
BoxLayout LayOutBox(const BoxInfo& box) {
    BoxLayout layout;
    switch (BoxIconOf(box.type)) {
    case BoxIcon::Error: layout.icon = U"(x)"; break;
    case BoxIcon::Question: layout.icon = U"(?)"; break;
    case BoxIcon::Exclamation: layout.icon = U"(!)"; break;
    case BoxIcon::Information: layout.icon = U"(i)"; break;
    case BoxIcon::Plain: break;
    }
    const std::vector<BoxChoice> choices = BoxChoices(box.type);

    // The icon's three characters and a space take 4 columns, so text beside an icon wraps at 56
    // instead of 60.
    const int iconCols = layout.icon.empty() ? 0 : static_cast<int>(layout.icon.size()) + 1;
    layout.lines = WrapBlock(box.text, kBoxTextWidth - iconCols);
    if (static_cast<int>(layout.lines.size()) > kBoxMaxLines) {
        layout.lines.resize(kBoxMaxLines);
    }
    int textCols = 0;
    for (const std::u32string& line : layout.lines) {
        textCols = std::max(textCols, CellCount(line));
    }
    int buttonCols = 0;
    for (const BoxChoice& c : choices) {
        // Each button is its label plus 4 cells, followed by a gap of 2; the last gap is taken off
        // after the loop. OK and Cancel make 8 + 12 - 2 = 18.
        buttonCols += static_cast<int>(std::char_traits<char>::length(c.label)) + 4 + 2;
    }
    buttonCols -= 2;
    const int captionCols = CellCount(SingleLine(box.caption)) + 6;
    // The widest part decides, with at least 20 columns and 4 of padding: an icon with 30 columns
    // of text gives 34 + 4 = 38, and the frame is 40 wide. The upper limit keeps the frame inside
    // the panel.
    const int inner = std::min(kPanelCols - 4, std::max({iconCols + textCols, buttonCols, captionCols, 20}) + 4);
    const int rows = static_cast<int>(layout.lines.size()) + 5;
    layout.frame = {(kPanelRows - rows) / 2, (kPanelCols - (inner + 2)) / 2, rows, inner + 2};
    layout.textRow = layout.frame.row + 2;
    layout.textCol = layout.frame.col + 3;

    int col = layout.frame.col + 1 + (inner - buttonCols) / 2;
    const int buttonRow = layout.frame.Bottom() - 2;
    for (const BoxChoice& c : choices) {
        BoxButton b;
        b.result = c.result;
        b.label.assign(c.label, c.label + std::char_traits<char>::length(c.label));
        // BoxKey turns typed letters into capitals before it compares, so a label has to begin
        // with a capital for its hotkey to work.
        b.hotkey = b.label[0];
        b.cells = {buttonRow, col, 1, static_cast<int>(b.label.size()) + 4};
        col = b.cells.Right() + 2;
        layout.buttons.push_back(b);
    }
    // 0x100 gives button 1 and 0x200 button 2, counted from 0. A type that names a button the box
    // lacks gets the last one.
    layout.defaultButton = std::min(static_cast<int>((box.type & MB_DEFMASK) >> 8),
                                    static_cast<int>(layout.buttons.size()) - 1);
    layout.escapeResult = BoxEscapeResult(box.type);
    return layout;
}

// ---- notifications ---------------------------------------------------------

void Controller::DialogOpened(const WindowState& dialog, const std::vector<WindowState>& controls) {
    listOpen_ = false;
    dialogs_.push_back(Dialog{dialog, controls, {}});
    // Echoes awaited from earlier input are given up, so the next changes are taken as they come.
    pendingFocus_.clear();
    pendingText_.clear();
    pendingSlider_.clear();
    Relayout(dialogs_.back());
    focus_ = nullptr;
    for (const WindowState& c : controls) {
        if (c.focused) {
            focus_ = c.handle;
        }
    }
    // The first character typed into a combo box then replaces its text instead of adding to it.
    selectAll_ = true;
}

void Controller::DialogClosed(HWND dialog) {
    const auto it = std::find_if(dialogs_.begin(), dialogs_.end(),
                                 [&](const Dialog& d) { return d.state.handle == dialog; });
    if (it == dialogs_.end()) {
        return;
    }
    // Asked before the erase, which makes `it` invalid. When a dialog below the top one closes,
    // the focus and the open list stay as they are.
    const bool wasTop = (it + 1 == dialogs_.end());
    dialogs_.erase(it);
    if (wasTop) {
        listOpen_ = false;
        focus_ = nullptr;
        if (!dialogs_.empty()) {
            for (const WindowState& c : dialogs_.back().controls) {
                if (c.focused) {
                    focus_ = c.handle;
                }
            }
        }
    }
}

// Looks through each open dialog, not just the top one. A control's state is replaced whole, then
// its text or position is put back where the local value is newer. A handle that is not found is
// ignored.
void Controller::WindowChanged(const WindowState& window, Change what) {
    for (Dialog& d : dialogs_) {
        if (d.state.handle == window.handle) {
            d.state = window;
            return;
        }
        for (WindowState& c : d.controls) {
            if (c.handle != window.handle) {
                continue;
            }
            const std::u16string oldText = c.text;
            const int oldPosition = c.position;
            c = window;
            // While own typing or sliding is on its way, the local value is the
            // newer one, whatever a notification carries.
            std::deque<std::u16string>& texts = pendingText_[c.handle];
            if (what == Change::Text) {
                // With "a" and "ab" sent, the echo "a" leaves "ab" in the queue and the control
                // keeps showing "ab". The echo "ab" empties the queue and is taken. A text that
                // was never sent clears the queue, and the program's text stands.
                if (TakeEcho(texts, window.text) && !texts.empty()) {
                    c.text = oldText;
                }
            } else if (!texts.empty()) {
                // A change of another kind still carries a text, which may be older than what was
                // typed, so it is not let through while echoes are due.
                c.text = oldText;
            }
            std::deque<int>& positions = pendingSlider_[c.handle];
            if (what == Change::Slider) {
                if (TakeEcho(positions, window.position) && !positions.empty()) {
                    c.position = oldPosition;
                }
            } else if (!positions.empty()) {
                c.position = oldPosition;
            }

            const bool top = (&d == &dialogs_.back());
            if (what == Change::Focus && top && window.focused) {
                // After moving from A to B the echo for A arrives while focus_ is already B.
                // Taking it for the program's own move would throw the focus back to A.
                const bool own = TakeEcho(pendingFocus_, window.handle);
                if (!own && focus_ != window.handle) {
                    focus_ = window.handle;  // the program moved the focus
                    selectAll_ = true;
                    listOpen_ = false;
                }
            } else if (what == Change::Text) {
                if (c.kind == ControlKind::Label) {
                    Relayout(d);
                }
                if (c.kind == ControlKind::Edit && c.text != oldText) {
                    scroll_.erase(c.handle);  // a new text is read from its start
                }
            } else if (what == Change::Items && listOpen_ && focus_ == c.handle) {
                if (c.items.empty()) {
                    listOpen_ = false;
                } else {
                    // A list that shrinks under the highlight moves it to the new last item:
                    // highlight 7 with 5 items left becomes 4.
                    listHighlight_ = std::min(listHighlight_, static_cast<int>(c.items.size()) - 1);
                }
            } else if (what == Change::Enabled && !c.enabled && listOpen_ && focus_ == c.handle) {
                listOpen_ = false;
            }
            return;
        }
    }
}

void Controller::BoxOpened(const BoxInfo& box) {
    // A box announced twice is taken once; the repeat neither adds a second entry nor resets the
    // chosen button.
    if (std::any_of(boxes_.begin(), boxes_.end(), [&](const BoxInfo& b) { return b.boxId == box.boxId; })) {
        return;
    }
    boxes_.push_back(box);
    boxButton_[box.boxId] = LayOutBox(box).defaultButton;
    listOpen_ = false;
    Activate(box.boxId);
}

// Does nothing for an id that is already gone. That lets Answer remove a box at once, without harm
// if its closing is told later.
void Controller::BoxClosed(int boxId) {
    boxes_.erase(std::remove_if(boxes_.begin(), boxes_.end(), [&](const BoxInfo& b) { return b.boxId == boxId; }),
                 boxes_.end());
    layers_.erase(std::remove(layers_.begin(), layers_.end(), boxId), layers_.end());
    boxButton_.erase(boxId);
}

// ---- layers ------------------------------------------------------------------

bool Controller::OwnedBoxOpen() const {
    return std::any_of(boxes_.begin(), boxes_.end(), [](const BoxInfo& b) { return b.owner != nullptr; });
}

// Ownerless boxes do not count here: the panel stays usable beside them.
bool Controller::PanelUsable() const { return !dialogs_.empty() && !OwnedBoxOpen(); }

// Null means that the panel gets the input, or that there is nothing to get it. The pointer leads
// into boxes_ and dies when a box is added or removed, so callers must not use it after Answer.
const BoxInfo* Controller::ActiveBox() const {
    // An owned box keeps the panel and the ownerless boxes waiting.
    const bool owned = OwnedBoxOpen();
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        if (*it == kPanelLayer) {
            if (PanelUsable()) {
                return nullptr;
            }
            continue;
        }
        for (const BoxInfo& b : boxes_) {
            if (b.boxId == *it && (!owned || b.owner != nullptr)) {
                return &b;
            }
        }
    }
    // No layer in the list could take the input. A usable panel then gets it even if it was never
    // activated; otherwise the newest box that is not kept waiting does.
    if (boxes_.empty() || PanelUsable()) {
        return nullptr;
    }
    for (auto it = boxes_.rbegin(); it != boxes_.rend(); ++it) {
        if (!owned || it->owner != nullptr) {
            return &*it;
        }
    }
    return nullptr;
}

void Controller::Activate(int layer) {
    // Taken out before it is added, so a layer stands in the list once and the last entry is the
    // one activated most recently.
    layers_.erase(std::remove(layers_.begin(), layers_.end(), layer), layers_.end());
    layers_.push_back(layer);
}

void Controller::SwitchLayer() {
    // The order to walk: the panel, then the boxes oldest first.
    std::vector<int> order;
    if (PanelUsable()) {
        order.push_back(kPanelLayer);
    }
    const bool owned = OwnedBoxOpen();
    for (const BoxInfo& b : boxes_) {
        if (!owned || b.owner != nullptr) {
            order.push_back(b.boxId);
        }
    }
    // With fewer than two layers able to take input there is nothing to switch to.
    if (order.size() < 2) {
        return;
    }
    const BoxInfo* active = ActiveBox();
    const int current = active ? active->boxId : kPanelLayer;
    const auto it = std::find(order.begin(), order.end(), current);
    // Wraps around: with the order 0, 4, 7 and box 7 active, (2 + 1) % 3 gives 0, the panel. If
    // the current layer is not in the order, the walk starts at its first entry.
    const std::size_t next = it == order.end() ? 0 : (static_cast<std::size_t>(it - order.begin()) + 1) % order.size();
    listOpen_ = false;
    Activate(order[next]);
}

int Controller::SelectedBoxButton(int boxId) const {
    const auto it = boxButton_.find(boxId);
    return it == boxButton_.end() ? 0 : it->second;
}

// ---- lookups -------------------------------------------------------------------

const WindowState* Controller::Find(HWND handle) const {
    // Searches the top dialog alone, so a handle from a dialog underneath gives null.
    if (dialogs_.empty() || handle == nullptr) {
        return nullptr;
    }
    for (const WindowState& c : dialogs_.back().controls) {
        if (c.handle == handle) {
            return &c;
        }
    }
    return nullptr;
}

// The const_cast only takes off the const that Find put on; this method and the dialogs it reaches
// are not const.
WindowState* Controller::FindMutable(HWND handle) { return const_cast<WindowState*>(Find(handle)); }

const ControlCells* Controller::CellsOf(HWND handle) const {
    if (dialogs_.empty()) {
        return nullptr;
    }
    for (const ControlCells& c : dialogs_.back().cells) {
        if (c.handle == handle) {
            return &c;
        }
    }
    return nullptr;
}

void Controller::Relayout(Dialog& dialog) { dialog.cells = LayOutDialog(dialog.state, dialog.controls); }

int Controller::ScrollOf(HWND control) const {
    const auto it = scroll_.find(control);
    return it == scroll_.end() ? 0 : it->second;
}

CellRect Controller::ListCells() const {
    const WindowState* combo = Find(focus_);
    const ControlCells* cells = CellsOf(focus_);
    if (!listOpen_ || combo == nullptr || cells == nullptr) {
        return {};
    }
    return ListRectFor(cells->cells, combo->items.size());
}

// A control has to be shown in the layout too, so Tab does not stop on something that has no place
// on the screen.
bool Controller::Focusable(const WindowState& c) const {
    const ControlCells* cells = CellsOf(c.handle);
    return (c.style & WS_TABSTOP) != 0 && (c.style & WS_VISIBLE) != 0 && c.enabled && cells != nullptr &&
           cells->shown;
}

int Controller::MaxScroll(const WindowState& edit) const {
    const ControlCells* cells = CellsOf(edit.handle);
    if (cells == nullptr) {
        return 0;
    }
    if (IsMultiLineEdit(edit)) {
        const int rows = static_cast<int>(WrapBlock(edit.text, cells->cells.cols - 2).size());
        // The border takes two rows: text that wraps to 20 rows in a control 8 rows high shows 6
        // of them and scrolls by up to 14.
        return std::max(0, rows - (cells->cells.rows - 2));
    }
    // Scrolled by characters, as far as shows the end.
    const std::u32string line = SingleLine(edit.text);
    // Counts the characters that stand before the visible tail. With 50 narrow characters in a
    // control 32 columns wide, 30 fit and the result is 20.
    return static_cast<int>(line.size() - LastCells(line, cells->cells.cols - 2).size());
}

void Controller::NoticePosted(const std::string& line) {
    notice_ = SingleLine(tp::kernel::FromUtf8(line));
    while (!notice_.empty() && notice_.back() == U' ') {
        notice_.pop_back();  // its closing line feed
    }
}

// ---- keys ------------------------------------------------------------------------

void Controller::OnKey(const Key& key) {
    // Tested before the boxes, as this key must also lead away from an active one. After it the
    // order is active box, open list, panel, and the first that applies takes the key.
    if (key.code == KeyCode::SwitchLayer) {
        SwitchLayer();
        return;
    }
    if (const BoxInfo* box = ActiveBox()) {
        BoxKey(*box, key);
        return;
    }
    if (dialogs_.empty()) {
        return;
    }
    if (listOpen_) {
        ListKey(key);
        return;
    }
    PanelKey(key);
}

void Controller::Answer(int boxId, int result) {
    // When the sink refuses the answer the box stays, and the person can try again.
    if (sink_.AnswerBox(boxId, result)) {
        BoxClosed(boxId);
    }
}

void Controller::BoxKey(const BoxInfo& box, const Key& key) {
    const BoxLayout layout = LayOutBox(box);
    const int count = static_cast<int>(layout.buttons.size());
    // A reference into boxButton_, whose entry is erased when the box closes. That is why each
    // Answer below is followed at once by a return.
    int& selected = boxButton_[box.boxId];
    const int boxId = box.boxId;  // `box` goes when the box is answered
    switch (key.code) {
    case KeyCode::Enter:
        Answer(boxId, layout.buttons[static_cast<std::size_t>(selected)].result);
        return;
    case KeyCode::Escape:
        // 0 means that the box has no answer for Escape; the key is then dropped and does not
        // reach the panel.
        if (layout.escapeResult != 0) {
            Answer(boxId, layout.escapeResult);
        }
        return;
    case KeyCode::Tab:
    case KeyCode::Right:
    case KeyCode::Down:
        selected = (selected + 1) % count;
        return;
    case KeyCode::BackTab:
    case KeyCode::Left:
    case KeyCode::Up:
        // Adding count keeps the value from going below zero: from button 0 of 3, (0 + 3 - 1) % 3
        // gives 2, the last.
        selected = (selected + count - 1) % count;
        return;
    case KeyCode::Char: {
        if (key.ch == U' ') {
            Answer(boxId, layout.buttons[static_cast<std::size_t>(selected)].result);
            return;
        }
        const char32_t upper = (key.ch >= U'a' && key.ch <= U'z') ? key.ch - U'a' + U'A' : key.ch;
        for (const BoxButton& b : layout.buttons) {
            if (b.hotkey == upper) {
                Answer(boxId, b.result);
                return;
            }
        }
        return;
    }
    default:
        return;
    }
}

void Controller::SetFocus(HWND control) {
    // Staying on the same control sends nothing and leaves the caret state and the open list
    // alone.
    if (control == focus_) {
        return;
    }
    // The local focus moves only if the sink takes the request; the handle is queued so that its
    // echo is recognised in WindowChanged.
    if (sink_.Focus(control)) {
        pendingFocus_.push_back(control);
        focus_ = control;
        selectAll_ = true;
        listOpen_ = false;
    }
}

void Controller::MoveFocus(int direction) {
    const std::vector<WindowState>& controls = dialogs_.back().controls;
    const int n = static_cast<int>(controls.size());
    if (n == 0) {
        return;
    }
    int start = -1;
    for (int i = 0; i < n; ++i) {
        if (controls[static_cast<std::size_t>(i)].handle == focus_) {
            start = i;
        }
    }
    if (start < 0) {
        start = direction > 0 ? n - 1 : 0;  // the first step lands on the first or the last
    }
    // The n-th step comes back to the start, so the search ends even when no other control can
    // take the focus.
    for (int step = 1; step <= n; ++step) {
        // The second + n is needed because % keeps the sign in C++: from 0 one step back among 5
        // controls, -1 % 5 is -1, and adding 5 gives 4.
        const int i = ((start + direction * step) % n + n) % n;
        const WindowState& c = controls[static_cast<std::size_t>(i)];
        if (Focusable(c)) {
            SetFocus(c.handle);
            return;
        }
    }
}

void Controller::PanelKey(const Key& key) {
    const HWND dialog = dialogs_.back().state.handle;
    // Handled before the focused control is looked up, so Tab and Escape work even when nothing
    // has the focus.
    switch (key.code) {
    case KeyCode::Tab:
        MoveFocus(+1);
        return;
    case KeyCode::BackTab:
        MoveFocus(-1);
        return;
    case KeyCode::Escape:
        // Just a request: the dialog stays in dialogs_ until DialogClosed is called.
        sink_.CloseDialog(dialog, IDCANCEL);
        return;
    default:
        break;
    }
    WindowState* focused = FindMutable(focus_);
    if (focused == nullptr) {
        return;
    }
    switch (focused->kind) {
    case ControlKind::PushButton:
        if (key.code == KeyCode::Enter || (key.code == KeyCode::Char && key.ch == U' ')) {
            if (focused->enabled) {
                sink_.Click(focused->handle);
            }
        } else if (key.code == KeyCode::Right || key.code == KeyCode::Down) {
            MoveFocus(+1);
        } else if (key.code == KeyCode::Left || key.code == KeyCode::Up) {
            MoveFocus(-1);
        }
        return;
    case ControlKind::ComboBox:
        ComboKey(*focused, key);
        return;
    case ControlKind::Trackbar:
        SliderKey(*focused, key);
        return;
    case ControlKind::Edit:
        ScrollKey(*focused, key);
        return;
    default:
        return;
    }
}

// Works out the whole new text and sends that, not the single key. The caret has two states:
// everything selected, or behind the last character.
void Controller::ComboKey(WindowState& combo, const Key& key) {
    if (!combo.enabled) {
        return;
    }
    std::u16string text = combo.text;
    switch (key.code) {
    case KeyCode::Down:
    case KeyCode::OpenList:
        OpenList(combo);
        return;
    case KeyCode::Char:
        if (selectAll_) {
            text.clear();
        }
        tp::kernel::AppendUtf16(text, key.ch);
        break;
    case KeyCode::Backspace:
        if (selectAll_) {
            text.clear();
        } else {
            DropLastCharacter(text);
        }
        break;
    case KeyCode::ClearText:
    case KeyCode::Delete:
        if (key.code == KeyCode::Delete && !selectAll_) {
            return;  // the caret is at the end: nothing after it
        }
        text.clear();
        break;
    case KeyCode::Right:
    case KeyCode::End:
        selectAll_ = false;  // the caret goes to the end, the text stays
        return;
    case KeyCode::Home:
        selectAll_ = true;
        return;
    default:
        return;
    }
    // The text is adopted and queued only when the sink takes it; on refusal the old text and the
    // selection stay.
    if (sink_.TypeText(combo.handle, text)) {
        pendingText_[combo.handle].push_back(text);
        combo.text = text;
        selectAll_ = false;
    }
}

void Controller::OpenList(const WindowState& combo) {
    if (combo.items.empty()) {
        return;
    }
    listOpen_ = true;
    listHighlight_ = 0;
    if (combo.selected >= 0 && combo.selected < static_cast<int>(combo.items.size())) {
        listHighlight_ = combo.selected;
    } else {
        // With no valid selected index, an item equal to the typed text is highlighted, or else
        // the first.
        const auto it = std::find(combo.items.begin(), combo.items.end(), combo.text);
        if (it != combo.items.end()) {
            listHighlight_ = static_cast<int>(it - combo.items.begin());
        }
    }
}

void Controller::ListKey(const Key& key) {
    WindowState* combo = FindMutable(focus_);
    // The list can outlive its items or its control; it is then closed and the key is dropped.
    if (combo == nullptr || combo->items.empty()) {
        listOpen_ = false;
        return;
    }
    const int last = static_cast<int>(combo->items.size()) - 1;
    switch (key.code) {
    case KeyCode::Up: listHighlight_ = std::max(0, listHighlight_ - 1); return;
    case KeyCode::Down: listHighlight_ = std::min(last, listHighlight_ + 1); return;
    case KeyCode::PageUp:
    case KeyCode::Home: listHighlight_ = 0; return;
    case KeyCode::PageDown:
    case KeyCode::End: listHighlight_ = last; return;
    case KeyCode::Escape:
    case KeyCode::OpenList: listOpen_ = false; return;
    case KeyCode::Enter:
        listOpen_ = false;
        if (sink_.Pick(combo->handle, listHighlight_)) {
            combo->text = combo->items[static_cast<std::size_t>(listHighlight_)];
            // Queued as a text, because the picked item comes back to WindowChanged as a text
            // change.
            pendingText_[combo->handle].push_back(combo->text);
            combo->selected = listHighlight_;
            selectAll_ = true;
        }
        return;
    default:
        listOpen_ = false;  // any other key closes the list and acts on the panel
        PanelKey(key);
        return;
    }
}

void Controller::SliderKey(WindowState& slider, const Key& key) {
    if (!slider.enabled) {
        return;
    }
    const int line = SliderLineStep(slider.rangeMin, slider.rangeMax);
    const int page = SliderPageStep(slider.rangeMin, slider.rangeMax);
    int position = slider.position;
    switch (key.code) {
    case KeyCode::Left:
    case KeyCode::Up: position -= line; break;
    case KeyCode::Right:
    case KeyCode::Down: position += line; break;
    case KeyCode::PageUp: position -= page; break;
    case KeyCode::PageDown: position += page; break;
    case KeyCode::Home: position = slider.rangeMin; break;
    case KeyCode::End: position = slider.rangeMax; break;
    default: return;
    }
    // std::clamp needs an upper bound that is not below the lower one. The inner max ensures this
    // when rangeMax is smaller than rangeMin, which pins the position to rangeMin.
    position = std::clamp(position, slider.rangeMin, std::max(slider.rangeMin, slider.rangeMax));
    // At the end of the range the position does not change, so nothing is sent and no echo is
    // awaited.
    if (position != slider.position && sink_.MoveSlider(slider.handle, position)) {
        pendingSlider_[slider.handle].push_back(position);
        slider.position = position;
    }
}

void Controller::ScrollKey(const WindowState& edit, const Key& key) {
    const ControlCells* cells = CellsOf(edit.handle);
    if (cells == nullptr) {
        return;
    }
    const bool multi = IsMultiLineEdit(edit);
    // One step less than what is visible, so a row or column stays in view across a page: a
    // control 10 rows high shows 8 and moves by 7.
    const int page = multi ? std::max(1, cells->cells.rows - 3) : std::max(1, cells->cells.cols - 3);
    int top = ScrollOf(edit.handle);
    switch (key.code) {
    // Up and Down act on a multi-line text, Left and Right on a single line; the other pair adds 0
    // and so changes nothing.
    case KeyCode::Up: top -= multi ? 1 : 0; break;
    case KeyCode::Down: top += multi ? 1 : 0; break;
    case KeyCode::Left: top -= multi ? 0 : 1; break;
    case KeyCode::Right: top += multi ? 0 : 1; break;
    case KeyCode::PageUp: top -= page; break;
    case KeyCode::PageDown: top += page; break;
    case KeyCode::Home: top = 0; break;
    case KeyCode::End: top = MaxScroll(edit); break;
    default: return;
    }
    scroll_[edit.handle] = std::clamp(top, 0, MaxScroll(edit));
}

// ---- mouse ---------------------------------------------------------------------

void Controller::OnMouse(int row, int col, MouseAction action) {
    if (const BoxInfo* box = ActiveBox()) {
        const BoxLayout layout = LayOutBox(*box);
        if (layout.frame.Contains(row, col)) {
            // Wheel turns and presses between the buttons are swallowed by the box and do not
            // reach the panel behind it.
            if (action == MouseAction::Press) {
                for (std::size_t i = 0; i < layout.buttons.size(); ++i) {
                    if (layout.buttons[i].cells.Contains(row, col)) {
                        Answer(box->boxId, layout.buttons[i].result);
                        return;
                    }
                }
            }
            return;
        }
        if (box->owner != nullptr || !PanelUsable()) {
            return;  // an owned box keeps the panel waiting
        }
        // There is no return after this: the same click goes on to act on the panel.
        Activate(kPanelLayer);  // a click beside an ownerless box goes to the panel
    }
    if (dialogs_.empty()) {
        return;
    }
    const Dialog& dialog = dialogs_.back();
    // A press on the caption row ends here whether or not it hits a button, so it neither closes
    // an open list nor reaches a control.
    if (action == MouseAction::Press && row == 0) {
        if ((dialog.state.exStyle & WS_EX_CAPTIONOKBTN) && CaptionOkCells().Contains(row, col)) {
            sink_.CloseDialog(dialog.state.handle, IDOK);
        } else if ((dialog.state.style & WS_SYSMENU) && CaptionCloseCells().Contains(row, col)) {
            sink_.CloseDialog(dialog.state.handle, IDCANCEL);
        }
        return;
    }
    if (action == MouseAction::Press && row == kPanelRows - 1 && !boxes_.empty()) {
        SwitchLayer();  // the bottom line tells of a waiting box
        return;
    }
    if (listOpen_) {
        const CellRect list = ListCells();
        WindowState* combo = FindMutable(focus_);
        if (list.Contains(row, col) && combo != nullptr) {
            // Takes off the list's top border: with the list at row 4, a press on row 6 gives
            // index 1. The check below also leaves out the bottom border and items that do not
            // fit.
            const int index = row - list.row - 1;
            if (action == MouseAction::Press && index >= 0 && index < static_cast<int>(combo->items.size()) &&
                index < list.rows - 2) {
                listHighlight_ = index;
                // Goes the way of the Enter key, so a click and a key pick an item by the same
                // steps.
                ListKey(Key{KeyCode::Enter});
            }
            return;
        }
        // An action outside the list closes it and then still acts on what lies under the pointer.
        listOpen_ = false;
    }
    // The control under the pointer; a group box only when nothing inside it is.
    const WindowState* hit = nullptr;
    // Relies on `cells` holding one entry for each control, in the same order as `controls`. The
    // first control hit wins, except that a group box gives way to a later hit.
    for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
        const ControlCells& cells = dialog.cells[i];
        if (!cells.shown || !cells.cells.Contains(row, col)) {
            continue;
        }
        if (hit == nullptr || hit->kind == ControlKind::GroupBox) {
            hit = &dialog.controls[i];
        }
    }
    if (hit == nullptr || !hit->enabled) {
        return;  // a click on a disabled control is dropped
    }
    const CellRect r = CellsOf(hit->handle)->cells;
    const HWND handle = hit->handle;
    // The wheel scrolls a multi-line text by one row even when it has no focus, and does nothing
    // on other controls.
    if (action != MouseAction::Press) {
        if (IsMultiLineEdit(*hit)) {
            const int top = ScrollOf(handle) + (action == MouseAction::WheelUp ? -1 : 1);
            scroll_[handle] = std::clamp(top, 0, MaxScroll(*hit));
        }
        return;
    }
    switch (hit->kind) {
    case ControlKind::PushButton:
        if ((hit->style & WS_TABSTOP) != 0) {
            SetFocus(handle);
        }
        sink_.Click(handle);
        return;
    case ControlKind::ComboBox:
        SetFocus(handle);
        // The last two columns open the list. The focus has to have moved first, because ListCells
        // and ListKey find their combo box through focus_.
        if (focus_ == handle && col >= r.Right() - 2) {
            OpenList(*Find(handle));
        }
        return;
    case ControlKind::Trackbar: {
        SetFocus(handle);
        WindowState* slider = FindMutable(handle);
        const int track = r.cols - 2;
        // Fewer than two cells would make the divisor track - 1 below zero or zero.
        if (slider == nullptr || track < 2) {
            return;
        }
        const int cell = std::clamp(col - r.col - 1, 0, track - 1);
        // Widened before the subtraction, so a range as wide as int itself does not overflow, nor
        // does the product below.
        const long long span = static_cast<long long>(slider->rangeMax) - slider->rangeMin;
        // Dividing by track - 1 lets the first cell give rangeMin and the last rangeMax: for 0 to
        // 100 on 21 cells, cell 10 gives 100 * 10 / 20 = 50.
        const int position = slider->rangeMin + static_cast<int>(span * cell / (track - 1));
        if (sink_.MoveSlider(handle, position)) {
            pendingSlider_[handle].push_back(position);
            slider->position = position;
        }
        return;
    }
    case ControlKind::Edit:
        if ((hit->style & WS_TABSTOP) != 0) {
            SetFocus(handle);
        }
        return;
    default:
        return;
    }
}

}  // namespace tp::window::terminal
