/*
 * Checks the text helpers that the layout and the screen build on: splitting into lines, wrapping
 * to a width, cutting to a number of cells and measuring. Text comes in as UTF-16 and is worked on
 * as code points, where one character can take zero, one or two cells. The tests move from plain
 * line breaks to widths by cell, where combining marks and wide characters make cells and
 * characters differ. Results are compared as UTF-8.
 */
#include <gtest/gtest.h>

#include "window/terminal/text.h"

namespace tp::window::terminal {
namespace {

// Turns lines into plain strings, so the tables can spell out expected rows and a failure prints
// readable text.
std::vector<std::string> Utf8(const std::vector<std::u32string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) {
        out.push_back(ToUtf8(l));
    }
    return out;
}

TEST(TerminalText, LineBreaksInAllTheirForms) {
    struct Case {
        std::u16string text;
        std::vector<std::string> lines;
    };
    // Empty text is one empty line, not none, and a closing break adds an empty line; "\r\n"
    // counts as a single break. A tab becomes a blank, while other control characters vanish.
    const Case cases[] = {
        {u"", {""}},
        {u"one", {"one"}},
        {u"a\r\nb", {"a", "b"}},
        {u"a\rb\nc", {"a", "b", "c"}},
        {u"a\r\n\r\nb", {"a", "", "b"}},
        {u"Full Duplex Test\r\nDid you hear two sounds?\r\n", {"Full Duplex Test", "Did you hear two sounds?", ""}},
        {u"tab\there\x01\x7F!", {"tab here!"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8(SplitLines(c.text)), c.lines) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(TerminalText, WrapsAtBlanksAndCutsWhatCannotBreak) {
    struct Case {
        std::u16string text;
        int width;
        std::vector<std::string> rows;
    };
    // At width 12 "Did you hear" fits exactly and the blank after it is dropped. Blanks go only
    // where a row breaks: "ab   cd" loses its three, while those in "Mono,   8-bit" stay because
    // that line fits.
    const Case cases[] = {
        {u"Did you hear sound?", 30, {"Did you hear sound?"}},
        {u"Did you hear sound?", 12, {"Did you hear", "sound?"}},
        {u"Did you hear sound?", 8, {"Did you", "hear", "sound?"}},
        {u"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {u"ab   cd", 3, {"ab", "cd"}},
        {u"11.025 kHz, Mono,   8-bit\r\nx", 40, {"11.025 kHz, Mono,   8-bit", "x"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8(WrapText(c.text, c.width)), c.rows) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(TerminalText, SingleLineFieldsAndWideCharacters) {
    EXPECT_EQ(ToUtf8(SingleLine(u"REC Done...\r\nPlay back")), "REC Done... Play back");
    // The second character arrives as a surrogate pair and must become one code point, four bytes
    // in UTF-8.
    EXPECT_EQ(ToUtf8(ToCodePoints(u"\u00e9\U0001F50A")), "\xC3\xA9\xF0\x9F\x94\x8A");
    // Half a surrogate pair is no character, so it becomes the replacement character.
    EXPECT_EQ(ToCodePoints(std::u16string(1, char16_t(0xD800))), U"\uFFFD");
    // The second line is the longer one; the two aren't added up.
    EXPECT_EQ(LongestLine(u"(To Verify Audio Driver Full Duplex:\r\nTest will run REC and PLAY thread simultaneously)"),
              49);
}

TEST(TerminalText, CharactersTakeTheCellsATerminalGivesThem) {
    struct Case {
        const char* what;
        char32_t c;
        int cells;
    };
    const Case cases[] = {
        {"ASCII", U'a', 1},
        {"Latin with its accent", U'\u00e9', 1},
        {"combining acute accent", U'\u0301', 0},
        {"Devanagari virama", U'\u094d', 0},
        {"zero-width joiner", U'\u200d', 0},
        {"Cyrillic", U'\u0416', 1},
        {"CJK ideograph", U'\u58f0', 2},
        {"Hiragana", U'\u3042', 2},
        {"Hangul syllable", U'\uD55C', 2},
        {"full-width Latin", U'\uFF21', 2},
        {"emoji", U'\U0001F50A', 2},
        {"unassigned", U'\U000E0080', 1},
    };
    for (const Case& c : cases) {
        // Marks and joiners count 0 because they share the cell of the character before them.
        EXPECT_EQ(CellWidth(c.c), c.cells) << c.what;
    }
}

TEST(TerminalText, WidthsCutAndWrapByCellsKeepingMarksWithTheirCharacter) {
    // "Realtek" with a combining accent, a CJK name, an emoji.
    const std::u32string accented = U"Re\u0301altek";
    const std::u32string cjk = U"\u58f0\u5361\u8bbe\u5907";  // 4 characters, 8 cells
    // Eight code points but seven cells, as the accent adds none.
    EXPECT_EQ(CellCount(accented), 7);
    EXPECT_EQ(CellCount(cjk), 8);
    EXPECT_EQ(CellCount(U"\U0001F50A Speaker"), 10);

    struct Cut {
        std::u32string line;
        int cells;
        // The longest beginning and the longest end of the line that fit in cells. Four wide
        // characters cut to 5 cells give two of them and leave a cell unused, and in 1 cell none
        // fits.
        std::u32string first, last;
    };
    const Cut cuts[] = {
        {accented, 2, U"Re\u0301", U"ek"},
        {accented, 1, U"R", U"k"},
        {cjk, 5, U"\u58f0\u5361", U"\u8bbe\u5907"},
        {cjk, 1, U"", U""},
        {U"a\u58f0", 2, U"a", U"\u58f0"},
        {U"\u0301x", 1, U"\u0301x", U"x"},
    };
    for (const Cut& c : cuts) {
        EXPECT_EQ(ToUtf8(FitCells(c.line, c.cells)), ToUtf8(c.first)) << ToUtf8(c.line) << " in " << c.cells;
        EXPECT_EQ(ToUtf8(LastCells(c.line, c.cells)), ToUtf8(c.last)) << ToUtf8(c.line) << " in " << c.cells;
    }

    struct Wrap {
        std::u16string text;
        int width;
        std::vector<std::string> rows;
    };
    // At width 1 a wide character can't fit, yet each still gets a row of its own, so wrapping
    // moves on and loses no text.
    const Wrap wraps[] = {
        {u"\u58f0\u5361 \u8bbe\u5907", 5, {"\u58f0\u5361", "\u8bbe\u5907"}},
        {u"\u58f0\u5361\u8bbe\u5907", 5, {"\u58f0\u5361", "\u8bbe\u5907"}},
        {u"\u58f0\u5361\u8bbe\u5907", 1, {"\u58f0", "\u5361", "\u8bbe", "\u5907"}},
        {u"Cafe\u0301 Cafe\u0301", 4, {"Cafe\u0301", "Cafe\u0301"}},
        {u"Product: \U0001F50A\U0001F50A\U0001F50A", 12, {"Product:", "\U0001F50A\U0001F50A\U0001F50A"}},
    };
    for (const Wrap& w : wraps) {
        EXPECT_EQ(Utf8(WrapText(w.text, w.width)), w.rows) << ToUtf8(ToCodePoints(w.text));
    }
    // Both lines take 4 cells, one with five code points and the other with two.
    EXPECT_EQ(LongestLine(u"Cafe\u0301\r\n\u58f0\u5361"), 4);
}

}  // namespace
}  // namespace tp::window::terminal
