// The wide formatter, the bounded string routines and the UTF conversions.
#include <gtest/gtest.h>

#include <string>

#include "device/kernel.h"
#include "kernel/utf.h"
#include "kernel/wide_format.h"

namespace {

// Checks text handling against fixed results: the wide formatter, the bounded string routines and
// the conversions between UTF-8 and UTF-16. Format turns a variable argument list into a string
// through FormatWide, so the conversion table is already computed when its loop starts and the
// loop only compares. The bounded tests fill their buffers with a marker first to show where
// writing stops, and the UTF test sends valid and broken text through both the lenient and the
// strict conversions.
std::u16string Format(LPCWSTR format, ...) {
    std::u16string out;
    va_list args;
    va_start(args, format);
    tp::kernel::FormatWide(out, format, args);
    va_end(args);
    return out;
}

// Widths and precisions follow printf, but l means 32 bits here and h cuts to 16: 70000 - 65536
// gives 4464. An unknown conversion is copied and takes no argument, so in "%.3d %q %d" the 6
// still reaches the last %d. A lone % at the end is kept.
TEST(WideFormat, Conversions) {
    const char16_t* nullText = nullptr;
    struct Case {
        std::u16string got;
        std::u16string want;
    } cases[] = {
        {Format(u"%d|%i|%u", 42, -7, 7u), u"42|-7|7"},
        {Format(u"[%5d][%-5d][%05d]", 42, 42, 42), u"[   42][42   ][00042]"},
        {Format(u"[%05d][%5d][%-5d]", -42, -42, -42), u"[-0042][  -42][-42  ]"},
        {Format(u"%d %u", INT32_MIN, 0xFFFFFFFFu), u"-2147483648 4294967295"},
        {Format(u"%u", -1), u"4294967295"},
        {Format(u"%x %X %08x %08X", 0xBEEFu, 0xBEEFu, 0xBEEFu, 0xBEEFu), u"beef BEEF 0000beef 0000BEEF"},
        {Format(u"mr=%08x", 0xFFFFFFFBu), u"mr=fffffffb"},
        {Format(u"%lu %lx %hd %hu", 4000000000u, 0xABCDu, 70000, 70000), u"4000000000 abcd 4464 4464"},
        {Format(u"%lld %I64x", -5000000000LL, 0x123456789ULL), u"-5000000000 123456789"},
        {Format(u"[%s][%10s][%-4s|][%.2s]", u"wide", u"right", u"l", u"cut"),
         u"[wide][     right][l   |][cu]"},
        {Format(u"%s", nullText), u"(null)"},
        {Format(u"%c%c%3c", u'A', u'\u00e9', u'z'), u"A\u00e9  z"},
        {Format(u"%hs %S", "narrow", "\xc3\xa9"), u"narrow \u00e9"},
        {Format(u"100%% %5%"), u"100% %"},
        {Format(u"%*d|%-*d|%.*s", 4, 1, 3, 2, 1, u"xy"), u"   1|2  |x"},
        {Format(u"%#x %#X %+d % d", 255u, 255u, 3, 3), u"0xff 0XFF +3  3"},
        {Format(u"%.3d %q %d", 5, 6), u"005 %q 6"},
        {Format(u"tail %"), u"tail %"},
        {Format(u"Error opening %s. Error code = 0x%08x\n", u"wavrec.wav", 2u),
         u"Error opening wavrec.wav. Error code = 0x00000002\n"},
        {Format(u"CR LF kept\r\n"), u"CR LF kept\r\n"},
    };
    for (const Case& c : cases) {
        // Both sides are turned into UTF-8 so that a mismatch prints as text. Distinct lone
        // surrogates would look alike this way, but no row expects one.
        EXPECT_EQ(tp::kernel::ToUtf8(c.got), tp::kernel::ToUtf8(c.want));
    }
}

// The capacity includes the terminator: "Vol=00042" has 9 characters and needs 10. With 9 the text
// is cut to 8 characters and still terminated; with 1 only the terminator fits.
TEST(WideStrings, PrintfIsBoundedAndTerminated) {
    struct Case {
        SIZE_T capacity;
        HRESULT result;
        std::u16string text;
    } cases[] = {
        {16, S_OK, u"Vol=00042"},
        {10, S_OK, u"Vol=00042"},
        {9, STRSAFE_E_INSUFFICIENT_BUFFER, u"Vol=0004"},
        {1, STRSAFE_E_INSUFFICIENT_BUFFER, u""},
    };
    for (const Case& c : cases) {
        char16_t buffer[32];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(StringCchPrintfW(buffer, c.capacity, u"Vol=%05d", 42), c.result) << c.capacity;
        EXPECT_EQ(std::u16string(buffer), c.text);
        // The first element past the stated capacity; the array of 32 is larger than the greatest
        // capacity, so this stays in range.
        EXPECT_EQ(buffer[c.capacity], u'#') << "wrote beyond the capacity";
    }
    // With capacity 0 there is no room even for a terminator, so the buffer must stay untouched. A
    // null format with a usable buffer is refused too, but leaves an empty string.
    char16_t buffer[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(StringCchPrintfW(buffer, 0, u"x"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(StringCchPrintfW(nullptr, 4, u"x"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(StringCchPrintfW(buffer, 4, nullptr), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(buffer[0], u'\0');
}

TEST(WideStrings, CopyCatAndLength) {
    char16_t buffer[8];
    EXPECT_EQ(StringCchCopyW(buffer, 8, u"abc"), S_OK);
    EXPECT_EQ(StringCchCatW(buffer, 8, u"def"), S_OK);
    EXPECT_EQ(std::u16string(buffer), u"abcdef");
    // Six characters are in place and the terminator needs one of the 8 elements, so just "g" is
    // added. The part that fits stays despite the error.
    EXPECT_EQ(StringCchCatW(buffer, 8, u"ghi"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(buffer), u"abcdefg");
    // The stated capacity of 4 counts, not the array's 8: three characters and the terminator.
    EXPECT_EQ(StringCchCopyW(buffer, 4, u"longer"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(buffer), u"lon");
    // A destination without its terminator within the capacity is refused unread.
    char16_t full[3] = {u'x', u'y', u'z'};
    EXPECT_EQ(StringCchCatW(full, 3, u"a"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(lstrlenW(u"wavrec.wav"), 10);
    // A null string has length 0 instead of being read.
    EXPECT_EQ(lstrlenW(nullptr), 0);
}

TEST(Utf, RoundTripAndBadInput) {
    // One character for each UTF-8 length from one to four bytes, 10 bytes in all; the last takes
    // a surrogate pair, which makes 5 UTF-16 units.
    std::u16string text = u"a\u00e9\u20ac\U0001F50A";
    std::string utf8 = tp::kernel::ToUtf8(text);
    EXPECT_EQ(utf8, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x8a");
    EXPECT_EQ(tp::kernel::FromUtf8(utf8), text);

    // ToUtf8 puts U+FFFD, the bytes EF BF BD, in place of a lone surrogate, while TryToUtf8
    // refuses the text and leaves the output alone.
    std::u16string lone = u"x";
    lone.push_back(char16_t(0xD800));
    EXPECT_EQ(tp::kernel::ToUtf8(lone), "x\xef\xbf\xbd");
    std::string out = "untouched";
    EXPECT_FALSE(tp::kernel::TryToUtf8(lone, &out));
    EXPECT_EQ(out, "untouched");

    // Overlong, encoded surrogate, cut sequence, stray continuation byte,
    // beyond U+10FFFF: the one decoder that the protocol, the settings and
    // the file names share refuses each, and a valid text passes whole.
    struct Case {
        std::string in;
        // Each byte of a bad sequence becomes a U+FFFD of its own and decoding resumes at the next
        // byte: the encoded surrogate gives three of them, and the "!" after it survives.
        std::u16string want;
        bool valid;
    } cases[] = {
        {"\xc0\xaf", u"\ufffd\ufffd", false},
        {"\xed\xa0\x80!", u"\ufffd\ufffd\ufffd!", false},
        {"ab\xe2\x82", u"ab\ufffd\ufffd", false},
        {"\x80z", u"\ufffdz", false},
        {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd", false},
        {utf8, text, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tp::kernel::FromUtf8(c.in), c.want) << c.in;
        EXPECT_EQ(tp::kernel::IsValidUtf8(c.in), c.valid) << c.in;
    }
    // A refused sequence leaves the position where it was.
    std::size_t at = 2;
    char32_t cp = U'?';
    // Position 2 holds E2, which announces three bytes, but the text ends after two. The character
    // output is left as it was too.
    EXPECT_FALSE(tp::kernel::DecodeUtf8("ab\xe2\x82", &at, &cp));
    EXPECT_EQ(at, 2u);
    EXPECT_EQ(cp, U'?');
}

}  // namespace
