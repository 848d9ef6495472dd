/*
 * Converts text between UTF-16, UTF-8 and single code points, one code point at a time.
 * NextCodePoint reads UTF-16 and DecodeUtf8 reads UTF-8; AppendUtf8 and AppendUtf16 write the
 * result. The readers advance the caller's position, which is what drives the loops here.
 * Malformed input either becomes U+FFFD or makes the call fail, depending on the function chosen.
 */
#include "kernel/utf.h"

namespace tp::kernel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The lead byte carries the top bits and each further byte six more: U+20AC gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The code point that begins at `i`, which moves past it; a lone surrogate
// gives U+FFFD and is counted in `lone`.
char32_t NextCodePoint(std::u16string_view text, std::size_t& i, std::size_t& lone) {
    char32_t unit = text[i++];
    // The size test comes before the look at the next unit, so a high surrogate at the very end
    // counts as lone. When no low surrogate follows, only one unit is consumed and the next is
    // read on its own.
    if (unit >= 0xD800 && unit <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
        char32_t low = text[i++];
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        ++lone;
        return kReplacement;
    }
    return unit;
}

// Converts, counting the lone surrogates met.
std::size_t Convert(std::u16string_view text, std::string& out) {
    std::size_t lone = 0;
    // A lower bound, as a unit gives at least one byte and a pair gives four; the string grows for
    // other text.
    out.reserve(out.size() + text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        AppendUtf8(out, NextCodePoint(text, i, lone));
    }
    return lone;
}

}  // namespace

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    Convert(text, out);
    return out;
}

bool TryToUtf8(std::u16string_view text, std::string* out) {
    // Built aside, so that a refusal leaves the caller's string as it was.
    std::string converted;
    if (Convert(text, converted) != 0) {
        return false;
    }
    *out = std::move(converted);
    return true;
}

std::u32string ToCodePoints(std::u16string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t lone = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        out.push_back(NextCodePoint(text, i, lone));
    }
    return out;
}

std::string ToUtf8(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t cp : codePoints) {
        AppendUtf8(out, cp);
    }
    return out;
}

void AppendUtf16(std::u16string& out, char32_t codePoint) {
    if (codePoint >= 0x10000) {
        codePoint -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(codePoint));
    }
}

bool DecodeUtf8(std::string_view text, std::size_t* pos, char32_t* codePoint) {
    // The caller must make sure that *pos is inside the text, since the first byte is read without
    // a test.
    const std::size_t i = *pos;
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (byte < 0x80) {
        length = 1, cp = byte;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        length = 2, cp = byte & 0x1F, minimum = 0x80;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        length = 3, cp = byte & 0x0F, minimum = 0x800;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        length = 4, cp = byte & 0x07, minimum = 0x10000;
    } else {
        return false;
    }
    if (length > text.size() - i) return false;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (next & 0x3F);
    }
    // The minimum for the length catches overlong forms: E0 80 80 decodes to 0, below 0x800. The
    // upper limit catches F4 90 80 80, which decodes to 0x110000.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    *pos = i + length;
    *codePoint = cp;
    return true;
}

bool IsValidUtf8(std::string_view text) {
    char32_t cp = 0;
    // DecodeUtf8 moves i itself. Empty text is valid.
    for (std::size_t i = 0; i < text.size();) {
        if (!DecodeUtf8(text, &i, &cp)) return false;
    }
    return true;
}

std::u16string FromUtf8(std::string_view text) {
    std::u16string out;
    // Enough for any input: no sequence gives more units than it has bytes.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        if (DecodeUtf8(text, &i, &cp)) {
            AppendUtf16(out, cp);
        } else {
            out.push_back(static_cast<char16_t>(kReplacement));
            // Only one byte is skipped, and decoding resumes at the next: E2 82 41 gives two
            // U+FFFD and then "A".
            ++i;
        }
    }
    return out;
}

}  // namespace tp::kernel
