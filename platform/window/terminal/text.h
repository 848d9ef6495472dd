// Texts of the panel as the terminal shows them: UTF-16 in, lines of
// characters out. A line break is CR LF, a lone CR or a lone LF.
#pragma once

#include <string>
#include <vector>

#include "kernel/utf.h"

namespace tp::window::terminal {

// Cells hold code points; the platform's conversions make them and write
// them out.
using tp::kernel::ToCodePoints;
using tp::kernel::ToUtf8;

// The text cut at its line breaks (an empty text is one empty line). Tabs
// become a blank, other control characters are dropped.
std::vector<std::u32string> SplitLines(const std::u16string& text);

// The text's lines, each broken into rows of at most `width` characters, at
// the last blank that fits when there is one, else hard. Blanks where a row
// breaks are dropped.
std::vector<std::u32string> WrapText(const std::u16string& text, int width);

// The same, without the empty rows that closing line breaks leave: a block
// of text as a box or the report shows it.
std::vector<std::u32string> WrapBlock(const std::u16string& text, int width);

// One row for a single-line field: line breaks read as one blank each.
std::u32string SingleLine(const std::u16string& text);

// The longest line of the text, in characters.
int LongestLine(const std::u16string& text);

}  // namespace tp::window::terminal
