// The initial lists' binary form: well-formed blocks give their entries in
// order; a malformed block gives a reason and no entries, and is never read
// past its end (the blocks below are exactly sized so ASan sees an overrun).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/framework_internal.h"

namespace {

using tp::framework::DlgInitEntry;
using tp::framework::ParseDlgInit;

// Builds initial-list blocks word by word and hands them to ParseDlgInit with their exact size.
// The appending methods return the block itself, so a test chains them in the order the bytes
// should have and can stop or lie at any point to make a malformed one. The tests then check the
// return value together with both outputs, the entries and the reason.
struct Block {
    std::vector<BYTE> bytes;
    Block& Word(DWORD v) {
        bytes.push_back(static_cast<BYTE>(v & 0xFF));
        bytes.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
        return *this;
    }
    Block& Dword(DWORD v) { return Word(v & 0xFFFF).Word(v >> 16); }
    // The byte count covers the text and its NUL, so an empty text still has a count of 2. Tests
    // that need a wrong count write the words themselves.
    Block& Entry(WORD id, std::u16string text, WORD message = 0x0403) {
        Word(id).Word(message).Dword(static_cast<DWORD>((text.size() + 1) * 2));
        for (char16_t c : text) Word(c);
        return Word(0);
    }
    // A zero word in the place of a control id ends the list.
    Block& End() { return Word(0); }
};

TEST(DlgInit, WellFormedBlockGivesEntriesInOrder) {
    const Block block = Block().Entry(1004, u"8000").Entry(1004, u"11025").Entry(1007, u"").End();
    std::vector<DlgInitEntry> entries;
    std::string why;
    ASSERT_TRUE(ParseDlgInit(block.bytes.data(), block.bytes.size(), &entries, &why)) << why;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].controlId, 1004);
    EXPECT_EQ(entries[0].text, u"8000");
    EXPECT_EQ(entries[1].text, u"11025");
    EXPECT_EQ(entries[2].controlId, 1007);
    EXPECT_EQ(entries[2].text, u"");
}

TEST(DlgInit, TextEndsAtItsFirstNul) {
    Block block;
    // The count of 8 covers four words: '1', NUL, 'x', NUL. The text stops at the first NUL, but
    // the parser must step over all 8 bytes; going on right after that NUL would take 'x' for the
    // next control id.
    block.Word(1005).Word(0x0403).Dword(8).Word(u'1').Word(0).Word(u'x').Word(0).End();
    std::vector<DlgInitEntry> entries;
    std::string why;
    ASSERT_TRUE(ParseDlgInit(block.bytes.data(), block.bytes.size(), &entries, &why)) << why;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, u"1");
}

TEST(DlgInit, DataAfterTheEndMarkerIsIgnored) {
    Block block = Block().Entry(1005, u"8").End();
    // These words would make a broken entry if the parser went on past the marker.
    block.Word(0xBEEF).Word(0x1234);
    std::vector<DlgInitEntry> entries;
    std::string why;
    ASSERT_TRUE(ParseDlgInit(block.bytes.data(), block.bytes.size(), &entries, &why)) << why;
    EXPECT_EQ(entries.size(), 1u);
}

struct Malformed {
    const char* name;
    Block block;
};

TEST(DlgInit, MalformedBlocksAreRefusedWhole) {
    // Each block breaks one rule. "length past the end" claims 40 bytes where 4 follow, and
    // 0xFFFFFFFF could wrap round if it were added to a 32-bit offset before the check. A count of
    // 0 leaves no room for the NUL, and 3 is not a whole number of UTF-16 units. "no end marker"
    // holds a complete entry and is refused all the same.
    const std::vector<Malformed> cases = {
        {"empty", Block()},
        {"one byte", Block{{0x00}}},
        {"no end marker", Block().Entry(1004, u"8000")},
        {"header cut short", Block().Entry(1004, u"8000").Word(1005).Word(0x0403)},
        {"length past the end", Block().Word(1004).Word(0x0403).Dword(40).Word(u'8').Word(0)},
        {"huge length", Block().Word(1004).Word(0x0403).Dword(0xFFFFFFFF).Word(0).End()},
        {"zero length", Block().Word(1004).Word(0x0403).Dword(0).End()},
        {"odd length", Block().Word(1004).Word(0x0403).Dword(3).Word(u'8').Word(0).End()},
        {"no NUL", Block().Word(1004).Word(0x0403).Dword(4).Word(u'8').Word(u'0').End()},
        {"unknown message", Block().Entry(1004, u"8000", 0x0401).End()},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.name);
        // The stale entry shows that a refusal clears the output instead of leaving it as it was.
        std::vector<DlgInitEntry> entries = {{1, 0x0403, u"stale"}};
        std::string why;
        // For the "empty" case the vector's data pointer may be null, with a size of 0.
        EXPECT_FALSE(ParseDlgInit(c.block.bytes.data(), c.block.bytes.size(), &entries, &why));
        EXPECT_TRUE(entries.empty());
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace
