// The program's resources: lookup, string table, icons.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "device/module.h"
#include "window/frontend.h"

namespace {

using tp::module::IconGroup;
using tp::module::IconImage;
using tp::module::ResourceEntry;

// Lookups are checked by address, not by value, so kBlob and kOtherBlob must be distinct objects
// that outlive the tables pointing at them.
const BYTE kBlob[] = {1, 2, 3, 4, 5};
const BYTE kOtherBlob[] = {9};
const char16_t kHello[] = u"Hello, table";
// Six bytes with no NUL behind them; a reader that searched for a terminator would run past the
// array.
const char16_t kUnterminated[] = {u'a', u'b', u'c'};
const BYTE kPixels16[16 * 16] = {};
const BYTE kPixels32[32 * 32] = {};
const IconImage kSmall = {16, 16, {0x000000, 0xFFFFFF}, kPixels16};
const IconImage kBig = {32, 32, {0x000000, 0xFFFFFF}, kPixels32};
const WORD kImageIds[] = {2, 1};      // small first: LoadIcon sorts
const WORD kMissingIds[] = {1, 77};
const IconGroup kGroup = {kImageIds, 2};
// Id 77 has no RT_ICON entry in kTable, so this group can be found but not completed.
const IconGroup kBrokenGroup = {kMissingIds, 2};

// A type or name is either a number wrapped by MAKEINTRESOURCEW or a text. A string entry holds a
// single text under its own id, with the size in bytes: kHello takes 26, its NUL included. The
// "named" entry exposes 3 of kBlob's 5 bytes, so the reported size has to come from the entry.
const ResourceEntry kTable[] = {
    {u"WAVE", MAKEINTRESOURCEW(132), kBlob, sizeof kBlob},
    {RT_RCDATA(), u"named", kBlob, 3},
    {u"EMPTY", MAKEINTRESOURCEW(5), nullptr, 0},
    {RT_STRING(), MAKEINTRESOURCEW(103), kHello, sizeof kHello},
    {RT_STRING(), MAKEINTRESOURCEW(104), kUnterminated, sizeof kUnterminated},
    {RT_ICON(), MAKEINTRESOURCEW(1), &kBig, sizeof kBig},
    {RT_ICON(), MAKEINTRESOURCEW(2), &kSmall, sizeof kSmall},
    {RT_GROUP_ICON(), MAKEINTRESOURCEW(128), &kGroup, sizeof kGroup},
    {RT_GROUP_ICON(), MAKEINTRESOURCEW(129), &kBrokenGroup, sizeof kBrokenGroup},
};
// Spelled in lower case while kTable has "WAVE", so shadowing that entry also depends on type
// names ignoring case.
const ResourceEntry kOverride[] = {
    {u"wave", MAKEINTRESOURCEW(132), kOtherBlob, sizeof kOtherBlob},
};

class Resources : public ::testing::Test {
protected:
    void SetUp() override { tp::module::RegisterResources(kTable, std::size(kTable)); }
    // kOverride is taken back even for tests that did not register it, so unregistering an absent
    // table has to be harmless. A test that stopped halfway could otherwise leave it shadowing
    // kTable in the next one.
    void TearDown() override {
        tp::module::UnregisterResources(kOverride);
        tp::module::UnregisterResources(kTable);
    }
    HMODULE self_ = GetModuleHandleW(nullptr);
};

TEST_F(Resources, FoundByNumberOrNameAndHandedOutWithoutACopy) {
    ASSERT_NE(self_, nullptr);
    EXPECT_EQ(GetModuleHandleW(u"other.dll"), nullptr);
    struct Case {
        LPCWSTR name;
        LPCWSTR type;
        const void* data;
        DWORD size;
    };
    const Case cases[] = {
        {MAKEINTRESOURCEW(132), u"WAVE", kBlob, 5},
        {MAKEINTRESOURCEW(132), u"Wave", kBlob, 5},  // string names ignore case
        {u"NAMED", RT_RCDATA(), kBlob, 3},
    };
    for (const Case& c : cases) {
        HRSRC found = FindResourceW(self_, c.name, c.type);
        ASSERT_NE(found, nullptr);
        // For a lookup, a null module means the program itself, so both calls give the same
        // handle.
        EXPECT_EQ(found, FindResourceW(nullptr, c.name, c.type));
        EXPECT_EQ(LockResource(LoadResource(self_, found)), c.data);
        EXPECT_EQ(SizeofResource(self_, found), c.size);
    }
    EXPECT_EQ(FindResourceW(self_, MAKEINTRESOURCEW(133), u"WAVE"), nullptr);
    EXPECT_EQ(FindResourceW(self_, MAKEINTRESOURCEW(132), RT_RCDATA()), nullptr);
    EXPECT_EQ(FindResourceW(self_, u"132", u"WAVE"), nullptr);  // a name is no number
    EXPECT_EQ(FindResourceW(reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x7000)), MAKEINTRESOURCEW(132), u"WAVE"), nullptr);

    HRSRC empty = FindResourceW(self_, MAKEINTRESOURCEW(5), u"EMPTY");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(LoadResource(self_, empty), nullptr);  // found, but nothing to load
    // An address that is no entry of a registered table; it has to be refused rather than read as
    // one.
    HRSRC bogus = reinterpret_cast<HRSRC>(const_cast<BYTE*>(kBlob));
    EXPECT_EQ(LoadResource(self_, bogus), nullptr);
    EXPECT_EQ(SizeofResource(self_, bogus), 0u);
}

TEST_F(Resources, LaterTablesComeFirstUntilTakenBack) {
    tp::module::RegisterResources(kOverride, std::size(kOverride));
    HRSRC found = FindResourceW(self_, MAKEINTRESOURCEW(132), u"WAVE");
    EXPECT_EQ(LockResource(LoadResource(self_, found)), kOtherBlob);
    tp::module::UnregisterResources(kOverride);
    EXPECT_EQ(LoadResource(self_, found), nullptr);  // a handle into a table taken back
    found = FindResourceW(self_, MAKEINTRESOURCEW(132), u"WAVE");
    EXPECT_EQ(LockResource(LoadResource(self_, found)), kBlob);
}

TEST_F(Resources, StringTableCopiesWithinTheBuffer) {
    WCHAR buffer[64];
    EXPECT_EQ(LoadStringW(self_, 103, buffer, 64), 12);
    EXPECT_EQ(std::u16string(buffer), u"Hello, table");
    // Six units hold five characters and the NUL, so the text is cut to "Hello" and the result
    // counts 5.
    EXPECT_EQ(LoadStringW(self_, 103, buffer, 6), 5);
    EXPECT_EQ(std::u16string(buffer), u"Hello");
    EXPECT_EQ(LoadStringW(self_, 104, buffer, 64), 3);  // the size ends a text without NUL
    EXPECT_EQ(std::u16string(buffer), u"abc");
    // The marker shows that a missing id still leaves an empty text in the buffer.
    buffer[0] = u'x';
    EXPECT_EQ(LoadStringW(self_, 999, buffer, 64), 0);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(LoadStringW(self_, 103, buffer, 0), 0);
    EXPECT_EQ(LoadStringW(self_, 103, nullptr, 10), 0);
}

TEST_F(Resources, IconIsOneHandlePerResourceWithItsImagesLargestFirst) {
    HICON icon = LoadIconW(self_, MAKEINTRESOURCEW(128));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconW(self_, MAKEINTRESOURCEW(128)), icon);
    auto images = tp::window::IconImages(icon);
    ASSERT_EQ(images.size(), 2u);
    // kGroup lists the 16 x 16 image before the 32 x 32 one; the result reverses them and points
    // at the table's own IconImage objects.
    EXPECT_EQ(images[0], &kBig);
    EXPECT_EQ(images[1], &kSmall);
    EXPECT_EQ(LoadIconW(self_, MAKEINTRESOURCEW(129)), nullptr);  // an image is missing
    EXPECT_EQ(LoadIconW(self_, MAKEINTRESOURCEW(130)), nullptr);
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(128)), nullptr);  // the system has no icons
    EXPECT_TRUE(tp::window::IconImages(nullptr).empty());
}

}  // namespace
