// Texts of the window system (UTF-16, CR LF line breaks) made ready for
// FLTK (UTF-8, LF) for each way FLTK shows a text.
#pragma once

#include <string>

namespace tp::window::fltk {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const std::u16string& text);
// UTF-8 (as FLTK's inputs hold it) back to UTF-16; bad bytes become U+FFFD.
std::u16string Utf16FromUtf8(const std::string& text);

// A widget label: line breaks as LF, and '@' doubled so that FLTK draws it
// as itself and not as one of its symbols. '&' keeps its meaning of the
// device (the next letter underlined, "&&" a single '&').
std::string LabelText(const std::u16string& text);
// A label for a text that has no mnemonics (menu items): '&' doubled too.
std::string PlainLabelText(const std::u16string& text);
// The content of a multi-line edit: CR LF, lone CR and lone LF all break.
std::string MultiLineText(const std::u16string& text);
// The content of a single-line edit: line breaks shown as spaces.
std::string SingleLineText(const std::u16string& text);

}  // namespace tp::window::fltk
