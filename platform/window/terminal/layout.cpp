#include "window/terminal/layout.h"

#include <algorithm>

#include "window/terminal/text.h"

namespace tp::window::terminal {
namespace {

constexpr int kInnerCols = kPanelCols - 2;  // inside the side frame
constexpr int kInnerRows = kPanelRows - 1;  // below the caption; the last row is shared with the frame
constexpr int kLastRow = kPanelRows - 2;    // the last row a control may use

// Nearest cell, halves up.
int ScaleCol(LONG units, LONG width) {
    const long long w = std::max<LONG>(width, 1);
    return 1 + static_cast<int>((2LL * units * kInnerCols + w) / (2 * w));
}
// The row a dialog-unit line falls in.
int ScaleRow(LONG units, LONG height) {
    return 1 + static_cast<int>(static_cast<long long>(units) * kInnerRows / std::max<LONG>(height, 1));
}

// The height a single-row control is drawn at in the template: a combo box's
// template height is that of its dropped list.
constexpr LONG kFieldUnits = 14;

bool IsLabel(const WindowState& c) { return c.kind == ControlKind::Label; }

}  // namespace

bool IsMultiLineEdit(const WindowState& c) {
    return c.kind == ControlKind::Edit && (c.style & ES_MULTILINE) != 0;
}

bool IsSingleRow(const WindowState& c) {
    switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::ComboBox:
    case ControlKind::Trackbar:
        return true;
    case ControlKind::Edit:
        return !IsMultiLineEdit(c);
    default:
        return false;
    }
}

std::vector<ControlCells> LayOutDialog(const WindowState& dialog, const std::vector<WindowState>& controls) {
    const LONG width = dialog.dialogUnits.right - dialog.dialogUnits.left;
    const LONG height = dialog.dialogUnits.bottom - dialog.dialogUnits.top;
    std::vector<ControlCells> out(controls.size());

    for (std::size_t i = 0; i < controls.size(); ++i) {
        const WindowState& c = controls[i];
        ControlCells& cell = out[i];
        cell.handle = c.handle;
        cell.shown = (c.style & WS_VISIBLE) != 0 && !(IsLabel(c) && c.text.empty());
        const RECT& u = c.dialogUnits;
        const int left = std::clamp(ScaleCol(u.left, width), 1, kPanelCols - 2);
        const int right = std::clamp(ScaleCol(u.right, width), left + 1, kPanelCols - 1);
        if (c.kind == ControlKind::GroupBox || IsMultiLineEdit(c)) {
            // Frames keep their top and bottom lines.
            const int top = std::clamp(ScaleRow(u.top, height), 1, kLastRow - 2);
            const int bottom = std::clamp(ScaleRow(u.bottom, height), top + 2, kLastRow);
            cell.cells = {top, left, bottom - top + 1, right - left};
        } else {
            // Other controls sit on the row of their middle; a label of
            // several lines centres its lines there.
            const LONG h = u.bottom - u.top;
            const LONG middle = u.top + (IsSingleRow(c) ? std::min(h, kFieldUnits) : h) / 2;
            int row = ScaleRow(middle, height);
            if (IsLabel(c)) {
                row -= (static_cast<int>(SplitLines(c.text).size()) - 1) / 2;
            }
            cell.cells = {std::clamp(row, 1, kLastRow), left, 1, right - left};
        }
    }

    // A cell is taken when a shown control other than `self` covers it; a
    // group box covers only its frame.
    auto taken = [&](std::size_t self, const CellRect& r) {
        for (std::size_t j = 0; j < out.size(); ++j) {
            if (j == self || !out[j].shown || !out[j].cells.Intersects(r)) {
                continue;
            }
            if (controls[j].kind != ControlKind::GroupBox) {
                return true;
            }
            const CellRect& g = out[j].cells;
            const CellRect inside{g.row + 1, g.col + 1, g.rows - 2, g.cols - 2};
            const bool within = r.row >= inside.row && r.Bottom() <= inside.Bottom() &&
                                r.col >= inside.col && r.Right() <= inside.Right();
            if (!within) {
                return true;
            }
        }
        return false;
    };

    // Labels: widen to the longest line where the cells to the right are free,
    // then give them as many rows as their wrapped text needs where free.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (!IsLabel(controls[i]) || !out[i].shown) {
            continue;
        }
        CellRect& r = out[i].cells;
        const int wanted = LongestLine(controls[i].text);
        while (r.cols < wanted && r.Right() < kPanelCols - 1 &&
               !taken(i, CellRect{r.row, r.Right(), 1, 1})) {
            ++r.cols;
        }
        const int lines = static_cast<int>(WrapText(controls[i].text, r.cols).size());
        while (r.rows < lines && r.Bottom() <= kLastRow && !taken(i, CellRect{r.Bottom(), r.col, 1, r.cols})) {
            ++r.rows;
        }
    }

    // Controls drawn with brackets must not touch a neighbour on their row.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (!out[i].shown || !IsSingleRow(controls[i])) {
            continue;
        }
        CellRect& r = out[i].cells;
        if (r.cols > 3 && taken(i, CellRect{r.row, r.Right(), 1, 1})) {
            --r.cols;
        }
    }
    return out;
}

}  // namespace tp::window::terminal
