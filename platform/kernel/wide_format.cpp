/*
 * Expands a printf-style wide format into a UTF-16 string. FormatWide copies plain text in runs
 * and parses each directive in the order flags, width, precision, length, conversion. It then
 * fetches the argument and passes it to EmitInteger or straight to Emit, which does the padding.
 * The arguments carry no types, so each va_arg must read exactly the type its directive stands
 * for, or the later ones are read wrongly.
 */
#include "kernel/wide_format.h"

#include <cstdint>
#include <string_view>

#include "kernel/utf.h"

namespace tp::kernel {
namespace {

// What was parsed between the '%' and the conversion. Precision needs -1 for "none" because 0 has
// a meaning of its own: no characters of a string, and no digits for the integer zero.
struct Directive {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    int width = 0;
    int precision = -1;  // none
};

enum class Length { Default, Short, Long, Wide64 };

void Pad(std::u16string& out, std::size_t count, char16_t fill) {
    out.append(count, fill);
}

// Puts `body` into a field of the directive's width; `sign` (such as "-" or "0x")
// stays in front of any zero fill.
void Emit(std::u16string& out, const Directive& directive, std::u16string_view sign, std::u16string_view body,
          bool zeroFillAllowed) {
    std::size_t length = sign.size() + body.size();
    std::size_t width = directive.width > 0 ? static_cast<std::size_t>(directive.width) : 0;
    // Text longer than the width is never cut; the subtraction is made only when it cannot wrap
    // below zero.
    std::size_t fill = width > length ? width - length : 0;
    // Left alignment wins over the zero flag, since zeros after a number would change its value.
    if (directive.left) {
        out.append(sign);
        out.append(body);
        Pad(out, fill, u' ');
    } else if (directive.zero && zeroFillAllowed) {
        out.append(sign);
        // With width 6, "-" and "42" leave a fill of 3 and give "-00042".
        Pad(out, fill, u'0');
        out.append(body);
    } else {
        Pad(out, fill, u' ');
        out.append(sign);
        out.append(body);
    }
}

void EmitInteger(std::u16string& out, const Directive& directive, std::uint64_t magnitude, bool negative,
                 unsigned base, bool upper, bool isSigned, bool pointerForm) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::u16string body;
    // Digits come out lowest first, so each goes to the front. Zero leaves the body empty, and the
    // minimum digit count below supplies its "0".
    while (magnitude != 0) {
        body.insert(body.begin(), static_cast<char16_t>(digits[magnitude % base]));
        magnitude /= base;
    }
    std::size_t minimumDigits = directive.precision >= 0 ? static_cast<std::size_t>(directive.precision) : 1;
    if (pointerForm) {
        // Two digits for each byte of a pointer, whatever precision was given.
        minimumDigits = sizeof(void*) * 2;
    }
    if (body.size() < minimumDigits) {
        body.insert(0, minimumDigits - body.size(), u'0');
    }
    std::u16string_view sign;
    if (isSigned) {
        // A minus sign comes first, then the plus flag, then the space flag.
        sign = negative ? u"-" : directive.plus ? u"+" : directive.space ? u" " : u"";
    } else if (base == 16 && directive.alternate && !pointerForm && body != u"0" && !body.empty()) {
        sign = upper ? u"0X" : u"0x";
    }
    // A given precision turns zero fill off: %05.2d of 7 gives "07" after three spaces.
    Emit(out, directive, sign, body, directive.precision < 0);
}

std::u16string_view WideArgument(const char16_t* text, const Directive& directive) {
    std::u16string_view view = text != nullptr ? std::u16string_view(text) : u"(null)";
    // For strings the precision is a maximum, counted in UTF-16 units.
    if (directive.precision >= 0 && static_cast<std::size_t>(directive.precision) < view.size()) {
        view = view.substr(0, static_cast<std::size_t>(directive.precision));
    }
    return view;
}

}  // namespace

void FormatWide(std::u16string& out, LPCWSTR format, va_list args) {
    if (format == nullptr) {
        return;
    }
    const char16_t* p = format;
    while (*p != u'\0') {
        if (*p != u'%') {
            const char16_t* run = p;
            while (*p != u'\0' && *p != u'%') {
                ++p;
            }
            out.append(run, static_cast<std::size_t>(p - run));
            continue;
        }
        // Remembers the '%', so that an unknown or unfinished directive can be copied as it was
        // written.
        const char16_t* start = p++;
        Directive directive;
        // Flags may come in any order and repeat. A leading zero is taken here, so %08d means the
        // zero flag and width 8.
        for (;; ++p) {
            if (*p == u'-') {
                directive.left = true;
            } else if (*p == u'0') {
                directive.zero = true;
            } else if (*p == u'+') {
                directive.plus = true;
            } else if (*p == u' ') {
                directive.space = true;
            } else if (*p == u'#') {
                directive.alternate = true;
            } else {
                break;
            }
        }
        if (*p == u'*') {
            int width = va_arg(args, int);
            if (width < 0) {
                directive.left = true;
                // The most negative int has no positive counterpart, so negating it would
                // overflow; it counts as no width.
                width = width == INT32_MIN ? 0 : -width;
            }
            directive.width = width;
            ++p;
        } else {
            while (*p >= u'0' && *p <= u'9') {
                // Widths beyond any sensible text are clamped, not overflowed.
                directive.width = directive.width < 100000 ? directive.width * 10 + (*p - u'0') : directive.width;
                ++p;
            }
        }
        if (*p == u'.') {
            ++p;
            // A '.' without digits means precision 0, not none.
            directive.precision = 0;
            if (*p == u'*') {
                int precision = va_arg(args, int);
                // A negative precision from an argument counts as none given, which also lets the
                // zero flag work again.
                directive.precision = precision < 0 ? -1 : precision;
                ++p;
            } else {
                while (*p >= u'0' && *p <= u'9') {
                    directive.precision =
                        directive.precision < 100000 ? directive.precision * 10 + (*p - u'0') : directive.precision;
                    ++p;
                }
            }
        }
        Length length = Length::Default;
        if (*p == u'h') {
            length = Length::Short;
            ++p;
        } else if (*p == u'l') {
            ++p;
            length = Length::Long;
            if (*p == u'l') {
                length = Length::Wide64;
                ++p;
            }
        } else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
            length = Length::Wide64;
            p += 3;
        }
        char16_t conversion = *p;
        switch (conversion) {
        case u'd':
        case u'i': {
            std::int64_t value;
            if (length == Length::Wide64) {
                value = va_arg(args, long long);
            } else {
                // Short arguments arrive promoted to int, so an int is read and then narrowed:
                // 65535 under %hd prints -1. A single l reads an int too.
                value = va_arg(args, int);
                if (length == Length::Short) {
                    value = static_cast<short>(value);
                }
            }
            // Negated as unsigned, because the most negative 64-bit value has no positive signed
            // form.
            std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                                : static_cast<std::uint64_t>(value);
            EmitInteger(out, directive, magnitude, value < 0, 10, false, true, false);
            break;
        }
        case u'u':
        case u'x':
        case u'X': {
            std::uint64_t value;
            if (length == Length::Wide64) {
                value = va_arg(args, unsigned long long);
            } else {
                value = va_arg(args, unsigned int);
                if (length == Length::Short) {
                    value = static_cast<unsigned short>(value);
                }
            }
            EmitInteger(out, directive, value, false, conversion == u'u' ? 10 : 16, conversion == u'X',
                        false, false);
            break;
        }
        case u'p': {
            auto value = reinterpret_cast<std::uintptr_t>(va_arg(args, void*));
            EmitInteger(out, directive, value, false, 16, true, false, true);
            break;
        }
        case u'c':
        case u'C': {
            int value = va_arg(args, int);
            char16_t character;
            if (conversion == u'C' || length == Length::Short) {
                // The byte becomes the unit of the same value, without UTF-8 decoding; going
                // through unsigned char keeps 0xE9 from being sign-extended to 0xFFE9.
                character = static_cast<char16_t>(static_cast<unsigned char>(value));
            } else {
                character = static_cast<char16_t>(value);
            }
            Emit(out, directive, u"", std::u16string_view(&character, 1), false);
            break;
        }
        case u's':
        case u'S': {
            if (conversion == u'S' || length == Length::Short) {
                const char* narrow = va_arg(args, const char*);
                // Converted before the precision is applied, so that a cut counts wide units and
                // not UTF-8 bytes. The string must outlive the Emit call, which gets a view into
                // it.
                std::u16string wide = narrow != nullptr ? FromUtf8(narrow) : u"(null)";
                Emit(out, directive, u"", WideArgument(wide.c_str(), directive), false);
            } else {
                const char16_t* wide = va_arg(args, const char16_t*);
                Emit(out, directive, u"", WideArgument(wide, directive), false);
            }
            break;
        }
        case u'%':
            out.push_back(u'%');
            break;
        case u'\0':
            // A lone '%' (with whatever followed it) at the end stays as it is.
            out.append(start, static_cast<std::size_t>(p - start));
            // Skips the step at the loop's end: p is on the terminator, and moving on would read
            // beyond the format.
            continue;
        default:
            // The extra one takes in the conversion character itself. No argument is consumed, so
            // the next directive gets the one that is still waiting.
            out.append(start, static_cast<std::size_t>(p - start) + 1);
            break;
        }
        ++p;
    }
}

}  // namespace tp::kernel
