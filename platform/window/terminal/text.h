// Texts of the panel as the terminal shows them: UTF-16 in, lines of
// characters out. A line break is CR LF, a lone CR or a lone LF. Widths are
// terminal cells, as wcwidth gives them in UTF-8: a CJK character or an
// emoji takes two, a combining accent none (it joins the character before).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kernel/utf.h"

namespace tp::window::terminal {

// Cells hold code points; the platform's conversions make them and write
// them out.
using tp::kernel::ToCodePoints;
using tp::kernel::ToUtf8;

// The cells one character takes: 0, 1 or 2. A character the terminal cannot
// print takes one (it is shown as itself or as '?').
int CellWidth(char32_t c);

// The cells a line takes.
int CellCount(std::u32string_view line);

// The longest start of `line` within `cells` cells; a wide character is
// never cut in half, and combining marks stay with their character.
std::u32string FitCells(std::u32string_view line, int cells);

// The shortest end of `line` that still holds `cells` cells or fewer: where
// a line that is too long is shown from, so that its end is seen.
std::u32string LastCells(std::u32string_view line, int cells);

// The text cut at its line breaks (an empty text is one empty line). Tabs
// become a blank, other control characters are dropped.
std::vector<std::u32string> SplitLines(const std::u16string& text);

// The text's lines, each broken into rows of at most `width` cells, at
// the last blank that fits when there is one, else hard. Blanks where a row
// breaks are dropped.
std::vector<std::u32string> WrapText(const std::u16string& text, int width);

// The same, without the empty rows that closing line breaks leave: a block
// of text as a box or the report shows it.
std::vector<std::u32string> WrapBlock(const std::u16string& text, int width);

// One row for a single-line field: line breaks read as one blank each.
std::u32string SingleLine(const std::u16string& text);

// The longest line of the text, in cells.
int LongestLine(const std::u16string& text);

}  // namespace tp::window::terminal
