// Where each control of a dialog sits in the terminal. The dialog is laid out
// once, from its template's dialog units, into a panel of 80 x 24 character
// cells: row 0 is the caption bar, row 23 the bottom frame with the key
// hints, columns 0 and 79 the side frame; the template fills the 78 x 22
// cells inside. Columns scale by 78 / width of the template (to the nearest
// cell) and rows by 23 / height: a frame (group box, report) spans the rows
// of its top and bottom edges, anything else takes the row of its middle.
// Labels then widen or grow into free cells so that their text is whole, and
// bracketed controls that would touch on a row give up a cell.
#pragma once

#include <vector>

#include "window/frontend.h"

namespace tp::window::terminal {

constexpr int kPanelCols = 80;
constexpr int kPanelRows = 24;

struct CellRect {
    int row = 0, col = 0, rows = 0, cols = 0;
    int Bottom() const { return row + rows; }  // one past the last row
    int Right() const { return col + cols; }   // one past the last column
    bool Contains(int r, int c) const { return r >= row && r < Bottom() && c >= col && c < Right(); }
    bool Intersects(const CellRect& o) const {
        return row < o.Bottom() && o.row < Bottom() && col < o.Right() && o.col < Right();
    }
};

struct ControlCells {
    HWND handle = nullptr;
    CellRect cells;
    bool shown = false;  // false: invisible, or a label without text
};

// Cells of each control, in the order of `controls`.
std::vector<ControlCells> LayOutDialog(const WindowState& dialog, const std::vector<WindowState>& controls);

// True for kinds drawn as a single row whatever their template height.
bool IsSingleRow(const WindowState& control);
bool IsMultiLineEdit(const WindowState& control);

}  // namespace tp::window::terminal
