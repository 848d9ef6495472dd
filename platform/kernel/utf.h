// Conversions between the device's UTF-16 text and the UTF-8 of Linux (file
// names, standard error, window toolkits). Any module of the platform may use
// them.
#pragma once

#include <string>
#include <string_view>

namespace tp::kernel {

// A lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);

// Like ToUtf8, but refuses text with a lone surrogate (false, `out` untouched):
// a file name must not silently turn into another name.
bool TryToUtf8(std::u16string_view text, std::string* out);

// Each byte that does not belong to a valid sequence becomes U+FFFD.
std::u16string FromUtf8(std::string_view text);

// The one UTF-8 decoder: the code point whose sequence begins at `*pos`, and
// `*pos` moved past it. False, with both untouched, for a sequence that is
// not valid: cut short, overlong, a surrogate, or beyond U+10FFFF.
bool DecodeUtf8(std::string_view text, std::size_t* pos, char32_t* codePoint);
// True when the whole text is valid UTF-8.
bool IsValidUtf8(std::string_view text);

// The characters of the text, one code point each; a lone surrogate becomes
// U+FFFD.
std::u32string ToCodePoints(std::u16string_view text);
std::string ToUtf8(std::u32string_view codePoints);
// One code point (a valid one) as UTF-16: one unit, or a surrogate pair.
void AppendUtf16(std::u16string& out, char32_t codePoint);

}  // namespace tp::kernel
