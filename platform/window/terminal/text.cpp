#include "window/terminal/text.h"

#include <locale.h>

#include <algorithm>
#include <cwchar>

namespace tp::window::terminal {
namespace {

// wcwidth answers for the locale of the thread: the widths must not depend
// on the user's locale (a test's, a serial console's), only on Unicode.
locale_t Utf8Locale() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return utf8;
}

// Where the row that starts at `start` ends when it may take `cells` cells:
// at least one character, with the marks that join it.
std::size_t FitEnd(std::u32string_view line, std::size_t start, int cells) {
    std::size_t end = start;
    int used = 0;
    while (end < line.size()) {
        const int w = CellWidth(line[end]);
        if (used + w > cells && end > start) break;
        used += w;
        ++end;
    }
    while (end < line.size() && CellWidth(line[end]) == 0) ++end;
    return end;
}

}  // namespace

int CellWidth(char32_t c) {
    if (c < 0x7F) return 1;
    const locale_t utf8 = Utf8Locale();
    if (utf8 == static_cast<locale_t>(nullptr)) return 1;
    const locale_t previous = uselocale(utf8);
    const int w = wcwidth(static_cast<wchar_t>(c));
    uselocale(previous);
    return w < 0 ? 1 : w;
}

int CellCount(std::u32string_view line) {
    int cells = 0;
    for (char32_t c : line) cells += CellWidth(c);
    return cells;
}

std::u32string FitCells(std::u32string_view line, int cells) {
    if (cells <= 0 || line.empty()) return {};
    std::size_t end = FitEnd(line, 0, cells);
    if (CellCount(line.substr(0, end)) > cells) end = 0;  // the first character alone is too wide
    return std::u32string(line.substr(0, end));
}

std::u32string LastCells(std::u32string_view line, int cells) {
    std::size_t start = line.size();
    int used = 0;
    while (start > 0) {
        const int w = CellWidth(line[start - 1]);
        if (used + w > cells) break;
        used += w;
        --start;
    }
    // A mark without its character is no start.
    while (start < line.size() && CellWidth(line[start]) == 0) ++start;
    return std::u32string(line.substr(start));
}

std::vector<std::u32string> SplitLines(const std::u16string& text) {
    const std::u32string chars = ToCodePoints(text);
    std::vector<std::u32string> lines(1);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (c == U'\r' || c == U'\n') {
            if (c == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n') {
                ++i;
            }
            lines.emplace_back();
        } else if (c == U'\t') {
            lines.back().push_back(U' ');
        } else if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) {
            lines.back().push_back(c);
        }
    }
    return lines;
}

std::vector<std::u32string> WrapText(const std::u16string& text, int width) {
    std::vector<std::u32string> rows;
    const int w = std::max(width, 1);
    for (std::u32string line : SplitLines(text)) {
        if (CellCount(line) <= w) {
            rows.push_back(std::move(line));
            continue;
        }
        std::size_t start = 0;
        while (start < line.size()) {
            const std::size_t fit = FitEnd(line, start, w);
            if (fit == line.size()) {
                rows.push_back(line.substr(start));
                break;
            }
            // The last blank within the row, or right after it: a blank
            // after a full row is a break as good as any.
            std::size_t cut = line.rfind(U' ', fit);
            if (cut == std::u32string::npos || cut <= start) {
                rows.push_back(line.substr(start, fit - start));
                start = fit;
            } else {
                std::size_t end = cut;
                while (end > start && line[end - 1] == U' ') {
                    --end;
                }
                rows.push_back(line.substr(start, end - start));
                start = cut + 1;
            }
            while (start < line.size() && line[start] == U' ') {
                ++start;
            }
        }
    }
    return rows;
}

std::vector<std::u32string> WrapBlock(const std::u16string& text, int width) {
    std::vector<std::u32string> rows = WrapText(text, width);
    while (rows.size() > 1 && rows.back().empty()) {
        rows.pop_back();
    }
    return rows;
}

std::u32string SingleLine(const std::u16string& text) {
    std::u32string out;
    const std::vector<std::u32string> lines = SplitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            out.push_back(U' ');
        }
        out += lines[i];
    }
    return out;
}

int LongestLine(const std::u16string& text) {
    int longest = 0;
    for (const std::u32string& line : SplitLines(text)) {
        longest = std::max(longest, CellCount(line));
    }
    return longest;
}

}  // namespace tp::window::terminal
