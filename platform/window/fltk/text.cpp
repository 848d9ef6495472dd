/*
 * Makes FLTK texts in two steps: line breaks are folded while the text is still UTF-16, then it
 * becomes UTF-8 and, for labels, the characters FLTK treats specially are doubled.
 */
#include "window/fltk/text.h"

namespace tp::window::fltk {
namespace {

// Line breaks folded to LF: CR LF, lone CR and lone LF each give one.
std::u16string FoldLineBreaks(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            out.push_back(u'\n');
            // Steps over the LF of a CR LF pair, so "a\r\n\r\nb" gives two breaks and not four.
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Compares single bytes, which suits the ASCII specials: no byte of a multi-byte UTF-8 character
// equals one. With "@&", "a@b&" becomes "a@@b&&".
std::string Doubled(const std::string& text, const char* specials) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        for (const char* s = specials; *s; ++s) {
            if (c == *s) {
                out.push_back(c);
                break;
            }
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace

std::string LabelText(const std::u16string& text) {
    return Doubled(ToUtf8(FoldLineBreaks(text)), "@");
}

std::string PlainLabelText(const std::u16string& text) {
    return Doubled(ToUtf8(FoldLineBreaks(text)), "@&");
}

std::string MultiLineText(const std::u16string& text) { return ToUtf8(FoldLineBreaks(text)); }

std::string SingleLineText(const std::u16string& text) {
    std::u16string folded = FoldLineBreaks(text);
    for (char16_t& c : folded) {
        if (c == u'\n') c = u' ';
    }
    return ToUtf8(folded);
}

}  // namespace tp::window::fltk
