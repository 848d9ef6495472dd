#include "window/terminal/text.h"

#include <algorithm>

namespace tp::window::terminal {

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
    const std::size_t w = static_cast<std::size_t>(std::max(width, 1));
    for (std::u32string line : SplitLines(text)) {
        if (line.size() <= w) {
            rows.push_back(std::move(line));
            continue;
        }
        std::size_t start = 0;
        while (start < line.size()) {
            if (line.size() - start <= w) {
                rows.push_back(line.substr(start));
                break;
            }
            // The last blank within the row's width plus one: a blank right
            // after a full row is a break as good as any.
            std::size_t cut = line.rfind(U' ', start + w);
            if (cut == std::u32string::npos || cut <= start) {
                rows.push_back(line.substr(start, w));
                start += w;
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
    std::size_t longest = 0;
    for (const std::u32string& line : SplitLines(text)) {
        longest = std::max(longest, line.size());
    }
    return static_cast<int>(longest);
}

}  // namespace tp::window::terminal
