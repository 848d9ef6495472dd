#include <gtest/gtest.h>

#include "window/terminal/text.h"

namespace tp::window::terminal {
namespace {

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
    EXPECT_EQ(ToUtf8(ToCodePoints(u"\u00e9\U0001F50A")), "\xC3\xA9\xF0\x9F\x94\x8A");
    EXPECT_EQ(ToCodePoints(std::u16string(1, char16_t(0xD800))), U"\uFFFD");
    EXPECT_EQ(LongestLine(u"(To Verify Audio Driver Full Duplex:\r\nTest will run REC and PLAY thread simultaneously)"),
              49);
}

}  // namespace
}  // namespace tp::window::terminal
