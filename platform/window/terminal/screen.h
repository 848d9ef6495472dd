// A grid of character cells that the panel is drawn into before it goes to
// the terminal, so that what is drawn can be read back (tests, captures).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "window/terminal/controller.h"

namespace tp::window::terminal {

enum Attr : std::uint8_t { kPlain = 0, kReverse = 1, kDim = 2, kBold = 4, kUnderline = 8 };

// One character cell. A wide character fills two: the second holds
// kWideRest. Combining marks ride on the cell of their character.
constexpr char32_t kWideRest = 0;

struct ScreenCell {
    char32_t ch = U' ';
    std::uint8_t attr = kPlain;
    std::u32string marks;
};

class Screen {
public:
    Screen(int rows, int cols);
    int Rows() const { return rows_; }
    int Cols() const { return cols_; }
    const ScreenCell& At(int row, int col) const;
    // One character of one cell's width.
    void Put(int row, int col, char32_t ch, std::uint8_t attr = kPlain);
    // Writes the text into at most `limit` cells (all it needs when
    // negative), clipped to the grid; wide characters take two cells.
    void Write(int row, int col, const std::u32string& text, std::uint8_t attr = kPlain, int limit = -1);
    void Fill(const CellRect& r, char32_t ch, std::uint8_t attr = kPlain);
    void Frame(const CellRect& r, std::uint8_t attr = kPlain);
    // One row as UTF-8 text, trailing blanks kept.
    std::string RowText(int row) const;
    // Every row, each ending with a line feed.
    std::string Text() const;

    bool cursorVisible = false;
    int cursorRow = 0, cursorCol = 0;

private:
    ScreenCell* CellAt(int row, int col);
    // Makes the cell free to be written: a wide character it is half of
    // becomes a blank.
    void Free(int row, int col);

    int rows_, cols_;
    std::vector<ScreenCell> cells_;
};

// The panel as it looks now: an 80 x 24 grid.
Screen RenderPanel(const Controller& controller);

// The notice shown instead of the panel in a terminal that is too small.
Screen RenderTooSmall(int rows, int cols);

}  // namespace tp::window::terminal
