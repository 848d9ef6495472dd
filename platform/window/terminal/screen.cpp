/*
 * Paints the dialog, its message boxes and the key hints into a grid of character cells, reading
 * what to show from the Controller. RenderPanel makes a fresh Screen and a PanelPainter, which
 * works from back to front: dialog, open list, box, bottom line, so that a later layer overwrites
 * an earlier one. Painting ends in Screen::Put or Screen::Write, which clip to the grid and keep
 * the two halves of a wide character consistent. Nothing is kept between two renderings.
 */
#include "window/terminal/screen.h"

#include <algorithm>

#include "window/terminal/text.h"

namespace tp::window::terminal {
namespace {

// The text in exactly `width` cells: cut, or filled with blanks.
std::u32string Pad(const std::u32string& text, int width) {
    // The blanks are counted on the cut text, not on the original, so a result that FitCells
    // leaves short is still filled up to the width.
    std::u32string out = FitCells(text, width);
    // A negative count cast to size_t would become huge, hence the floor of 0.
    out.append(static_cast<std::size_t>(std::max(0, width - CellCount(out))), U' ');
    return out;
}

// An odd spare cell goes to the right: 5 cells of text in 10 get (10 - 5) / 2 = 2 blanks before
// and 3 after. Text that fills the width or exceeds it is cut instead.
std::u32string Centre(const std::u32string& text, int width) {
    const int cells = CellCount(text);
    if (cells >= width) {
        return FitCells(text, width);
    }
    const int left = (width - cells) / 2;
    return Pad(std::u32string(static_cast<std::size_t>(left), U' ') + text, width);
}

// The digits and the minus sign are ASCII, so widening char by char gives valid code points.
std::u32string Decimal(int value) {
    const std::string s = std::to_string(value);
    return std::u32string(s.begin(), s.end());
}

// Holds references to the controller and the screen and owns neither, so both must outlive it.
// RenderPanel makes one for a single Paint call.
class PanelPainter {
public:
    PanelPainter(const Controller& controller, Screen& screen) : c_(controller), s_(screen) {}

    // Dialog and box are independent and either may be null. The bottom line comes last because
    // its hints depend on both and lie on the frame's lowest row.
    void Paint() {
        const Controller::Dialog* dialog = c_.TopDialog();
        const BoxInfo* box = c_.ActiveBox();
        if (dialog != nullptr) {
            PaintDialog(*dialog);
        }
        if (box != nullptr) {
            PaintBox(*box);
        }
        PaintBottomLine(dialog, box);
    }

private:
    // d.controls and d.cells run in parallel: cells[i] is the place of controls[i], so the two
    // must stay in the same order and of the same length.
    void PaintDialog(const Controller::Dialog& d) {
        // Caption bar with the caption's buttons.
        s_.Fill({0, 0, 1, kPanelCols}, U' ', kReverse);
        // The limit is 80 - 11 = 69 cells, so the title takes columns 1 to 69 at most and leaves
        // the ten on the right for the caption's buttons.
        s_.Write(0, 1, SingleLine(d.state.text), kReverse | kBold, kPanelCols - 11);
        if (d.state.exStyle & WS_EX_CAPTIONOKBTN) {
            const CellRect ok = CaptionOkCells();
            s_.Write(ok.row, ok.col, U"[OK]", kReverse);
        }
        if (d.state.style & WS_SYSMENU) {
            const CellRect x = CaptionCloseCells();
            s_.Write(x.row, x.col, U"[X]", kReverse);
        }
        // Rows 1 to 22 only: row 0 is the caption, and row 23 is left to PaintBottomLine.
        for (int r = 1; r < kPanelRows - 1; ++r) {
            s_.Put(r, 0, U'|');
            s_.Put(r, kPanelCols - 1, U'|');
        }
        // Group boxes first: the controls they frame are drawn over them.
        for (std::size_t i = 0; i < d.controls.size(); ++i) {
            if (d.controls[i].kind == ControlKind::GroupBox && d.cells[i].shown) {
                PaintControl(d.controls[i], d.cells[i].cells);
            }
        }
        for (std::size_t i = 0; i < d.controls.size(); ++i) {
            if (d.controls[i].kind != ControlKind::GroupBox && d.cells[i].shown) {
                PaintControl(d.controls[i], d.cells[i].cells);
            }
        }
        // Painted after all controls because the list covers those beneath it. An active box keeps
        // it from being drawn at all.
        if (c_.ListOpen() && c_.ActiveBox() == nullptr) {
            PaintList(d);
        }
    }

    void PaintControl(const WindowState& w, const CellRect& r) {
        // While a box is active no control is drawn as focused, so neither highlight nor cursor
        // competes with the box.
        const bool focused = w.handle == c_.FocusedControl() && c_.ActiveBox() == nullptr;
        const std::uint8_t dim = w.enabled ? kPlain : kDim;
        switch (w.kind) {
        case ControlKind::PushButton: {
            // The face is exactly r.cols wide: "OK" in a button of 10 cells is centred in 8 and
            // gives "[   OK   ]".
            const std::u32string face = U"[" + Centre(SingleLine(w.text), r.cols - 2) + U"]";
            s_.Write(r.row, r.col, face, static_cast<std::uint8_t>(dim | (focused ? kReverse : kPlain)), r.cols);
            return;
        }
        case ControlKind::Label: {
            const std::vector<std::u32string> lines = WrapText(w.text, r.cols);
            // Stops at whichever ends first, the rows given by the layout or the wrapped text;
            // lines beyond the rows are not drawn.
            for (int i = 0; i < r.rows && i < static_cast<int>(lines.size()); ++i) {
                s_.Write(r.row + i, r.col, lines[static_cast<std::size_t>(i)], dim, r.cols);
            }
            return;
        }
        case ControlKind::GroupBox: {
            s_.Frame(r, dim);
            const std::u32string title = SingleLine(w.text);
            if (!title.empty()) {
                // Starting two cells in and limited to r.cols - 4, the title leaves each corner
                // and the dash next to it standing.
                s_.Write(r.row, r.col + 2, U" " + title + U" ", dim, r.cols - 4);
            }
            return;
        }
        case ControlKind::ComboBox:
            PaintCombo(w, r, focused, dim);
            return;
        case ControlKind::Trackbar:
            PaintSlider(w, r, focused, dim);
            return;
        case ControlKind::Edit:
            if (IsMultiLineEdit(w)) {
                PaintReport(w, r, focused, dim);
            } else {
                PaintField(w, r, focused, dim);
            }
            return;
        default:
            s_.Write(r.row, r.col, SingleLine(w.text), dim, r.cols);
            return;
        }
    }

    void PaintCombo(const WindowState& w, const CellRect& r, bool focused, std::uint8_t dim) {
        const int area = r.cols - 4;  // "[", text, " v]"
        std::u32string text = SingleLine(w.text);
        // One cell of the area is kept for the cursor. With r.cols 20 the area is 16, so a longer
        // text shows its last 15 cells and the cursor stands in the sixteenth.
        if (focused && CellCount(text) > area - 1) {
            text = LastCells(text, std::max(area - 1, 0));  // the end, where typing goes
        }
        s_.Write(r.row, r.col, U"[", dim);
        std::uint8_t textAttr = dim;
        if (focused) {
            // Selected text is reversed as a whole; an empty text is never reversed, as there
            // would be nothing to show the selection on.
            textAttr = static_cast<std::uint8_t>(dim | (c_.TextSelected() && !text.empty() ? kReverse : kUnderline));
        }
        // The blanks go first, so that the underline of a focused field runs on beyond the end of
        // the text that is then written over them.
        s_.Write(r.row, r.col + 1, Pad(U"", area), focused ? static_cast<std::uint8_t>(dim | kUnderline) : dim);
        s_.Write(r.row, r.col + 1, text, textAttr, area);
        s_.Write(r.row, r.col + 1 + area, U" v]", dim);
        if (focused) {
            s_.cursorVisible = true;
            s_.cursorRow = r.row;
            s_.cursorCol = r.col + 1 + std::min(CellCount(text), area - 1);
        }
    }

    void PaintSlider(const WindowState& w, const CellRect& r, bool focused, std::uint8_t dim) {
        const int track = r.cols - 2;
        if (track < 1) {
            return;
        }
        // Widened before subtracting, so that extreme ranges cannot overflow int. An empty or
        // reversed range counts as 1, which keeps the division below defined.
        const long long span = std::max(1LL, static_cast<long long>(w.rangeMax) - w.rangeMin);
        const long long at = std::clamp(static_cast<long long>(w.position) - w.rangeMin, 0LL, span);
        // Scales the position to the cells 0 to track - 1, and span / 2 rounds to the nearest.
        // Range 0 to 100, position 50 and a track of 21 give (50 * 20 + 50) / 100 = 10, the middle
        // cell.
        const int knob = static_cast<int>((at * (track - 1) + span / 2) / span);
        const std::uint8_t frame = static_cast<std::uint8_t>(dim | (focused ? kBold : kPlain));
        s_.Put(r.row, r.col, U'[', frame);
        for (int i = 0; i < track; ++i) {
            // The knob's own cell gets a dash here and is overwritten by the '#' after the loop.
            s_.Put(r.row, r.col + 1 + i, i < knob ? U'=' : U'-', dim);
        }
        s_.Put(r.row, r.col + 1 + knob, U'#', static_cast<std::uint8_t>(dim | (focused ? kReverse : kBold)));
        s_.Put(r.row, r.Right() - 1, U']', frame);
    }

    // Draws a single-line edit scrolled sideways. The scroll offset counts characters of the text,
    // while the room is measured in cells, as the two differ for wide characters and combining
    // marks.
    void PaintField(const WindowState& w, const CellRect& r, bool focused, std::uint8_t dim) {
        const int area = r.cols - 2;
        const std::u32string text = SingleLine(w.text);
        // Held to the last character, so that substr never starts past the end; an empty text
        // gives 0.
        const int from = std::min(c_.ScrollOf(w.handle), std::max(0, static_cast<int>(text.size()) - 1));
        std::u32string rest = text.substr(static_cast<std::size_t>(from));
        const bool more = CellCount(rest) > area;
        std::u32string shown;
        if (from > 0) {
            // '<' stands in for the first character.
            std::size_t next = 1;
            // Marks of the replaced character go with it; otherwise they would attach themselves
            // to the '<'.
            while (next < rest.size() && CellWidth(rest[next]) == 0) {
                ++next;
            }
            shown = U"<" + rest.substr(next);
        } else {
            shown = rest;
        }
        // The last cell is given up to '>' when text remains on the right. With 30 narrow
        // characters, an area of 10 and an offset of 5, the field shows '<', 8 characters and '>'.
        shown = more ? Pad(shown, area - 1) + U">" : Pad(shown, area);
        const std::uint8_t frame = static_cast<std::uint8_t>(dim | (focused ? kBold : kPlain));
        s_.Put(r.row, r.col, U'[', frame);
        s_.Write(r.row, r.col + 1, shown, static_cast<std::uint8_t>(dim | (focused ? kUnderline : kPlain)));
        s_.Put(r.row, r.Right() - 1, U']', frame);
    }

    // Draws a multi-line edit as a framed box. The text is wrapped anew to the inner width on each
    // painting, and the scroll offset counts those wrapped lines.
    void PaintReport(const WindowState& w, const CellRect& r, bool focused, std::uint8_t dim) {
        const std::uint8_t frame = static_cast<std::uint8_t>(dim | (focused ? kBold : kPlain));
        s_.Frame(r, frame);
        const std::vector<std::u32string> lines = WrapBlock(w.text, r.cols - 2);
        const int visible = r.rows - 2;
        const int top = c_.ScrollOf(w.handle);
        for (int i = 0; i < visible && top + i < static_cast<int>(lines.size()); ++i) {
            s_.Write(r.row + 1 + i, r.col + 1, lines[static_cast<std::size_t>(top + i)], dim, r.cols - 2);
        }
        // The right frame is the scroll bar when the text is longer than the box.
        const int total = static_cast<int>(lines.size());
        if (total > visible && visible > 0) {
            const int maxTop = total - visible;
            // Truncation keeps the thumb off the last row until the end is reached: with 100 lines
            // and 10 visible, maxTop is 90, so top 45 gives 45 * 9 / 90 = 4 and only top 90 gives
            // 9. With one visible row the thumb has nowhere to move.
            const int thumb = visible == 1 ? 0 : top * (visible - 1) / std::max(1, maxTop);
            s_.Put(r.row + 1 + thumb, r.Right() - 1, U'#', frame);
            if (top > 0) {
                // The arrows replace the corners of the frame, and each stands only while there
                // are lines hidden in its direction.
                s_.Put(r.row, r.Right() - 1, U'^', frame);
            }
            if (top < maxTop) {
                s_.Put(r.Bottom() - 1, r.Right() - 1, U'v', frame);
            }
        }
    }

    // The open list belongs to the focused control, so its entries are found through the focus. A
    // rectangle under three rows has no room for an entry between its frame lines.
    void PaintList(const Controller::Dialog& d) {
        const CellRect r = c_.ListCells();
        const WindowState* combo = nullptr;
        for (const WindowState& w : d.controls) {
            if (w.handle == c_.FocusedControl()) {
                combo = &w;
            }
        }
        if (combo == nullptr || r.rows < 3) {
            return;
        }
        s_.Fill(r, U' ');
        s_.Frame(r, kBold);
        const int visible = r.rows - 2;
        // Scrolls just far enough to show the highlight on the lowest row: with 5 visible rows,
        // highlight 7 gives first = 3, while highlights 0 to 4 leave the list at its top.
        const int first = std::max(0, c_.ListHighlight() - visible + 1);
        for (int i = 0; i < visible && first + i < static_cast<int>(combo->items.size()); ++i) {
            const int index = first + i;
            const std::uint8_t attr = index == c_.ListHighlight() ? kReverse : kPlain;
            // Padding to the inner width makes the highlight a full bar instead of ending with the
            // text.
            s_.Write(r.row + 1 + i, r.col + 1,
                     Pad(SingleLine(combo->items[static_cast<std::size_t>(index)]), r.cols - 2), attr);
        }
        // PaintCombo has switched the cursor on for the focused field, and it would otherwise
        // blink outside the list.
        s_.cursorVisible = false;
    }

    void PaintBox(const BoxInfo& box) {
        const BoxLayout l = LayOutBox(box);
        s_.Fill(l.frame, U' ');
        s_.Frame(l.frame, kBold);
        const std::u32string caption = SingleLine(box.caption);
        if (!caption.empty()) {
            // The 2 allows for the blanks around the caption: in a frame of 40 cells, a caption of
            // 10 starts (40 - 10 - 2) / 2 = 14 cells in.
            s_.Write(l.frame.row, l.frame.col + (l.frame.cols - CellCount(caption) - 2) / 2,
                     U" " + caption + U" ", kBold, l.frame.cols - 2);
        }
        int col = l.textCol;
        if (!l.icon.empty()) {
            s_.Write(l.textRow, col, l.icon, kBold);
            // The icon and one blank shift every line of the text, not just the first, so that the
            // lines stay aligned.
            col += static_cast<int>(l.icon.size()) + 1;
        }
        for (std::size_t i = 0; i < l.lines.size(); ++i) {
            // The limit ends the text before the last two columns, leaving a blank before the
            // right frame.
            s_.Write(l.textRow + static_cast<int>(i), col, l.lines[i], kPlain, l.frame.Right() - 2 - col);
        }
        const int selected = c_.SelectedBoxButton(box.boxId);
        for (std::size_t i = 0; i < l.buttons.size(); ++i) {
            const BoxButton& b = l.buttons[i];
            s_.Write(b.cells.row, b.cells.col, U"[ " + b.label + U" ]",
                     static_cast<int>(i) == selected ? kReverse : kPlain);
        }
        s_.cursorVisible = false;
    }

    // Chooses one hint by urgency: the active box's buttons, then boxes that wait behind the
    // panel, then a platform notice, then the keys of the focused control. Without a dialog no
    // frame is drawn, only the hint.
    void PaintBottomLine(const Controller::Dialog* d, const BoxInfo* active) {
        const int row = kPanelRows - 1;
        if (d != nullptr) {
            s_.Put(row, 0, U'+');
            s_.Fill({row, 1, 1, kPanelCols - 2}, U'-');
            s_.Put(row, kPanelCols - 1, U'+');
        }
        std::u32string hint;
        std::uint8_t attr = kPlain;
        const std::size_t boxes = c_.Boxes().size();
        if (active != nullptr) {
            const BoxLayout l = LayOutBox(*active);
            for (const BoxButton& b : l.buttons) {
                hint += std::u32string(1, b.hotkey) + U": " + b.label + U"  ";
            }
            // Relies on the layout having at least one button and on the selection being a valid
            // index into it.
            hint += U"Enter: [" + l.buttons[static_cast<std::size_t>(c_.SelectedBoxButton(active->boxId))].label +
                    U"]";
            // F6 is offered only when there is somewhere to go: another box or, from a box without
            // an owner, the dialog.
            if (boxes > 1 || (d != nullptr && active->owner == nullptr)) {
                hint += U"  F6: " + std::u32string(boxes > 1 ? U"next box" : U"the panel");
            }
        } else if (boxes > 0) {
            // The panel takes keys while an ownerless box waits.
            hint = U"F6: answer " + SingleLine(c_.Boxes().back().caption) + U" box (" + Decimal(static_cast<int>(boxes)) +
                   U" waiting)";
            attr = kReverse;
        } else if (!c_.Notice().empty()) {
            // Standard error is held back: what the platform told the
            // person stands here, cut to the line when it is longer.
            constexpr int kRoom = kPanelCols - 6;
            hint = c_.Notice();
            if (CellCount(hint) > kRoom) {
                // 71 cells of the notice and three dots make up the 74 of kRoom; the two blanks
                // added below fill the 76 that Write allows.
                hint = FitCells(hint, kRoom - 3) + U"...";
            }
            attr = kReverse;
        } else if (d != nullptr) {
            hint = PanelHint(*d);
        }
        if (!hint.empty()) {
            s_.Write(row, 2, U" " + hint + U" ", attr, kPanelCols - 4);
        }
    }

    std::u32string PanelHint(const Controller::Dialog& d) const {
        const WindowState* focused = nullptr;
        for (const WindowState& w : d.controls) {
            if (w.handle == c_.FocusedControl()) {
                focused = &w;
            }
        }
        // An open list takes over the hint whatever kind of control has the focus.
        if (c_.ListOpen()) {
            return U"Up/Down: choose  Enter: pick  Esc: close list";
        }
        std::u32string what = U"Enter: press";
        if (focused != nullptr) {
            switch (focused->kind) {
            case ControlKind::ComboBox: what = U"type, Down: list"; break;
            case ControlKind::Trackbar: {
                const long long span = std::max(1LL, static_cast<long long>(focused->rangeMax) - focused->rangeMin);
                // Multiplied before dividing, since the quotient alone would truncate to 0 or 1:
                // position 50 in 0 to 200 gives 50 * 100 / 200 = 25. The 64-bit type holds the
                // product.
                const int percent =
                    static_cast<int>((static_cast<long long>(focused->position) - focused->rangeMin) * 100 / span);
                what = U"Left/Right PgUp/PgDn: " + Decimal(percent) + U"%";
                break;
            }
            case ControlKind::Edit: what = IsMultiLineEdit(*focused) ? U"Up/Down: scroll" : U"Left/Right: scroll"; break;
            default: break;
            }
        }
        return U"Tab: next  " + what + U"  Esc: quit";
    }

    const Controller& c_;
    Screen& s_;
};

}  // namespace

// Negative sizes become an empty grid. Members are initialised in the order of their declaration,
// so rows_ and cols_ must stay declared ahead of cells_, whose size is computed from them.
Screen::Screen(int rows, int cols)
    : rows_(std::max(rows, 0)), cols_(std::max(cols, 0)), cells_(static_cast<std::size_t>(rows_ * cols_)) {}

// Does no range check, unlike CellAt: the caller must keep row and col inside the grid.
const ScreenCell& Screen::At(int row, int col) const {
    return cells_[static_cast<std::size_t>(row * cols_ + col)];
}

// Null outside the grid, which is what clips the drawing methods. The grid never changes size
// after construction, so a pointer stays good for the Screen's life.
ScreenCell* Screen::CellAt(int row, int col) {
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) {
        return nullptr;
    }
    return &cells_[static_cast<std::size_t>(row * cols_ + col)];
}

// Changes only the other half of a wide character, as the caller overwrites the cell itself. With
// one in columns 5 and 6, writing to 6 blanks 5 and writing to 5 blanks 6; the blanked half keeps
// its attributes.
void Screen::Free(int row, int col) {
    ScreenCell* cell = CellAt(row, col);
    if (cell == nullptr) {
        return;
    }
    if (cell->ch == kWideRest) {
        if (ScreenCell* head = CellAt(row, col - 1)) {
            *head = ScreenCell{U' ', head->attr, {}};
        }
    } else if (CellWidth(cell->ch) == 2) {
        if (ScreenCell* rest = CellAt(row, col + 1); rest != nullptr && rest->ch == kWideRest) {
            *rest = ScreenCell{U' ', rest->attr, {}};
        }
    }
}

// Replaces the whole cell, so combining marks of the former character go too.
void Screen::Put(int row, int col, char32_t ch, std::uint8_t attr) {
    ScreenCell* cell = CellAt(row, col);
    if (cell == nullptr) {
        return;
    }
    Free(row, col);
    *cell = ScreenCell{ch, attr, {}};
}

// Text that starts left of the grid still advances cell by cell, so its visible part lands in the
// right columns. A combining mark takes no cell and joins the last character drawn; with none
// before it, it is dropped.
void Screen::Write(int row, int col, const std::u32string& text, std::uint8_t attr, int limit) {
    const int end = limit < 0 ? cols_ : std::min(cols_, col + limit);
    int at = col;
    ScreenCell* last = nullptr;  // where a combining mark goes
    for (const char32_t c : text) {
        const int w = CellWidth(c);
        if (w == 0) {
            if (last != nullptr) {
                last->marks.push_back(c);
            }
            continue;
        }
        // A wide character is not split at the limit: with end 10 and position 9 it leaves a blank
        // in column 9, and the writing stops.
        if (at + w > end) {
            if (w == 2 && at < end) {
                Put(row, at, U' ', attr);  // half a wide character is not drawn
            }
            break;
        }
        Put(row, at, c, attr);
        last = CellAt(row, at);
        if (w == 2) {
            // The second cell may hold the first half of another wide character, whose remainder
            // would be orphaned. The new character cannot be hit, since Put has already cleared a
            // second half left there.
            Free(row, at + 1);
            if (ScreenCell* rest = CellAt(row, at + 1)) {
                *rest = ScreenCell{kWideRest, attr, {}};
            }
        }
        at += w;
    }
}

void Screen::Fill(const CellRect& r, char32_t ch, std::uint8_t attr) {
    for (int row = r.row; row < r.Bottom(); ++row) {
        for (int col = r.col; col < r.Right(); ++col) {
            Put(row, col, ch, attr);
        }
    }
}

// Below 2 x 2 the edges would fall on each other, so nothing is drawn. The corners are left out of
// both loops and set at the end.
void Screen::Frame(const CellRect& r, std::uint8_t attr) {
    if (r.rows < 2 || r.cols < 2) {
        return;
    }
    for (int col = r.col + 1; col < r.Right() - 1; ++col) {
        Put(r.row, col, U'-', attr);
        Put(r.Bottom() - 1, col, U'-', attr);
    }
    for (int row = r.row + 1; row < r.Bottom() - 1; ++row) {
        Put(row, r.col, U'|', attr);
        Put(row, r.Right() - 1, U'|', attr);
    }
    Put(r.row, r.col, U'+', attr);
    Put(r.row, r.Right() - 1, U'+', attr);
    Put(r.Bottom() - 1, r.col, U'+', attr);
    Put(r.Bottom() - 1, r.Right() - 1, U'+', attr);
}

// The second cell of a wide character is skipped, so a row can hold fewer characters than it has
// columns.
std::string Screen::RowText(int row) const {
    std::u32string line;
    for (int col = 0; col < cols_; ++col) {
        const ScreenCell& cell = At(row, col);
        if (cell.ch == kWideRest) {
            continue;
        }
        line.push_back(cell.ch);
        line += cell.marks;
    }
    return ToUtf8(line);
}

std::string Screen::Text() const {
    std::string out;
    for (int row = 0; row < rows_; ++row) {
        out += RowText(row);
        out += '\n';
    }
    return out;
}

Screen RenderPanel(const Controller& controller) {
    Screen screen(kPanelRows, kPanelCols);
    PanelPainter(controller, screen).Paint();
    return screen;
}

// The text is wrapped to the terminal's own width, at least 1, and lines that do not fit its
// height are dropped, so this works at sizes where the panel cannot.
Screen RenderTooSmall(int rows, int cols) {
    Screen screen(rows, cols);
    const std::string size = std::to_string(cols) + "x" + std::to_string(rows);
    const std::u16string text = u"The test panel needs a terminal of at least 80x24 characters; this one has " +
                                std::u16string(size.begin(), size.end()) + u". Make the terminal larger.";
    const std::vector<std::u32string> wrapped = WrapText(text, std::max(cols, 1));
    for (int i = 0; i < rows && i < static_cast<int>(wrapped.size()); ++i) {
        screen.Write(i, 0, wrapped[static_cast<std::size_t>(i)], kBold);
    }
    return screen;
}

}  // namespace tp::window::terminal
