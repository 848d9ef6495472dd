// Texts of the window system (UTF-16, CR LF line breaks) made ready for
// FLTK (UTF-8, LF) for each way FLTK shows a text.
#pragma once

#include <string>

#include "kernel/utf.h"

namespace tp::window::fltk {

// UTF-16 to UTF-8 and, from what FLTK's inputs hold, back: the platform's
// conversions.
using tp::kernel::FromUtf8;
using tp::kernel::ToUtf8;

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
