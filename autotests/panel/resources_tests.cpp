// The program's resources as the platform hands them out: template 102 field
// by field, its initial lists in their binary layout, string 103.
#include "panel_fixture.h"

#include <vector>

#include "framework/framework_internal.h"

namespace panel_test {
namespace {

// Finds a resource of this program and views its bytes as T. The pointer leads into the module's
// own data, so nobody frees it. A missing resource gives null and leaves size as it was. Nothing
// here checks that the data is large enough for a T; the callers compare size themselves.
template <typename T>
const T* LoadAs(LPCWSTR type, UINT id, DWORD* size) {
    HMODULE module = GetModuleHandleW(nullptr);
    // FindResourceW takes the name before the type, the other way round from this helper.
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (found == nullptr) return nullptr;
    *size = SizeofResource(module, found);
    return static_cast<const T*>(LockResource(LoadResource(module, found)));
}

// One control as the template should hold it. Position and size are in dialog units, not pixels.
struct ExpectedItem {
    int id;
    const char16_t* className;
    const char16_t* text;
    short x, y, cx, cy;
    DWORD style;
};

// The shared 0x50000000 is WS_CHILD with WS_VISIBLE, and 0x00010000 adds WS_TABSTOP. The low bits
// belong to the control's class: the 2 in D is CBS_DROPDOWN, a combo box that also takes typed
// text, and the 0x0800 in R and E is ES_READONLY.
constexpr DWORD P = 0x50010000, G = 0x50000007, L = 0x50020000, D = 0x50210002, R = 0x50A118C4,
                E = 0x50810880, T = 0x50010018;

// The order is part of the expectation: both the template and the opened panel are compared with
// this table by index. An index is needed because the labels and the group box share the id 0xFFFF
// and cannot be told apart by it. A control added to the template needs its row at the same place
// here.
const ExpectedItem kExpected[] = {
    {1000, u"Button", u"Speaker", 7, 7, 57, 14, P},
    {1, u"Button", u"EXIT", 234, 7, 35, 14, P},
    {1002, u"Button", u"Microphone", 13, 48, 50, 14, P},
    {1003, u"Edit", u"", 7, 137, 262, 54, R},
    {1004, u"ComboBox", u"", 68, 48, 52, 30, D},
    {1005, u"ComboBox", u"", 121, 48, 31, 30, D},
    {0xFFFF, u"Static", u"Sample Rate (Hz)", 63, 36, 56, 12, L},
    {0xFFFF, u"Static", u"Size (bit)", 123, 36, 29, 8, L},
    {0xFFFF, u"Static", u"Mode", 165, 36, 18, 8, L},
    {1007, u"ComboBox", u"", 154, 48, 48, 30, D},
    {0xFFFF, u"Static", u"Rec Duration (ms)", 201, 36, 58, 8, L},
    {1008, u"ComboBox", u"", 204, 48, 48, 30, D},
    {1009, u"Button", u"Full Duplex Test", 7, 74, 77, 14, P},
    {1010, u"Edit", u"", 59, 90, 210, 14, E},
    {0xFFFF, u"Static", u"Test Result:", 7, 94, 40, 8, L},
    {0xFFFF, u"Button", u"Audio Input Test", 7, 26, 262, 41, G},
    {1011, u"msctls_trackbar32", u"Slider1", 84, 7, 125, 16, T},
    {0xFFFF, u"Static",
     u"(To Verify Audio Driver Full Duplex:\r\nTest will run REC and PLAY thread simultaneously)",
     91, 70, 175, 16, L},
    {0xFFFF, u"Static", u"Soft", 67, 11, 14, 8, L},
    {0xFFFF, u"Static", u"Loud", 212, 10, 16, 8, L},
    {0xFFFF, u"Static", u"", 121, 7, 10, 8, L},
    {1012, u"Button", u"TEST", 219, 113, 50, 14, P},
};

TEST(Resources, Template102IsThePanel) {
    DWORD size = 0;
    const auto* t = LoadAs<DialogTemplate>(RT_DIALOG(), IDD_TESTPANEL, &size);
    ASSERT_NE(t, nullptr);
    // The resource is the structure itself, so an exact size match is what makes reading the
    // fields below valid.
    EXPECT_EQ(size, sizeof(DialogTemplate));
    EXPECT_EQ(std::u16string(t->caption), u"Audio Input, Output and Full Duplex Test");
    EXPECT_EQ(t->style, 0x90C800C0u);
    EXPECT_EQ(t->exStyle, 0x80040000u);
    EXPECT_EQ(t->cx, 276);
    EXPECT_EQ(t->cy, 198);
    EXPECT_EQ(std::u16string(t->fontName), u"System");
    EXPECT_EQ(t->pointSize, 8);
    // Has to stop the test on a mismatch, or the loop would read past the end of kExpected.
    ASSERT_EQ(t->itemCount, std::size(kExpected));
    for (UINT i = 0; i < t->itemCount; ++i) {
        SCOPED_TRACE(i + 1);
        const DialogItemTemplate& item = t->items[i];
        const ExpectedItem& want = kExpected[i];
        EXPECT_EQ(item.id, want.id);
        EXPECT_EQ(std::u16string(item.windowClass), want.className);
        // Compared as UTF-8 so that a failure prints readable text.
        EXPECT_EQ(Utf8(item.text), Utf8(want.text));
        EXPECT_EQ(item.style, want.style);
        EXPECT_EQ(item.exStyle, 0u);
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.cx, want.cx);
        EXPECT_EQ(item.cy, want.cy);
    }
}

TEST(Resources, InitialListsOf102InTheirBinaryLayout) {
    DWORD size = 0;
    const auto* data = LoadAs<BYTE>(RT_DLGINIT(), IDD_TESTPANEL, &size);
    ASSERT_NE(data, nullptr);
    // The first entry byte by byte: id 1004, 0x0403, 10 bytes, "8000" and NUL.
    const BYTE first[] = {0xEC, 0x03, 0x03, 0x04, 0x0A, 0x00, 0x00, 0x00,
                          '8', 0, '0', 0, '0', 0, '0', 0, 0, 0};
    // The comparison below reads 18 bytes: 2 for the id, 2 for the message, 4 for the length and
    // 10 for the text. The numbers are little-endian, so EC 03 is 0x03EC, which is 1004, and the
    // length counts bytes with the NUL: (4 + 1) * 2 = 10.
    ASSERT_GE(size, sizeof first);
    EXPECT_TRUE(std::equal(std::begin(first), std::end(first), data));

    std::vector<tp::framework::DlgInitEntry> entries;
    std::string why;
    ASSERT_TRUE(tp::framework::ParseDlgInit(data, size, &entries, &why)) << why;
    // Entries for one control stand in the order its list shows them, so a swap here would reorder
    // the items on the panel.
    const std::vector<std::pair<int, std::u16string>> expected = {
        {1004, u"8000"}, {1004, u"11025"}, {1004, u"22050"}, {1004, u"44100"}, {1005, u"8"},
        {1005, u"16"},   {1007, u"Mono"},  {1007, u"Stereo"}, {1008, u"5000"}, {1008, u"10000"},
    };
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].controlId, expected[i].first);
        // 0x0403 is the 16 bit Windows value of CB_ADDSTRING, which this resource format keeps;
        // the Win32 message has another number, so the loader has to translate it.
        EXPECT_EQ(entries[i].message, 0x0403);
        EXPECT_EQ(entries[i].text, expected[i].second);
    }
    // The block ends with its zero id and nothing after it.
    EXPECT_EQ(data[size - 2], 0);
    EXPECT_EQ(data[size - 1], 0);
}

TEST(Resources, String103) {
    // Zeroed so that a failed load compares as an empty text and not as stray memory.
    WCHAR text[128] = {};
    const int length = LoadStringW(GetModuleHandleW(nullptr), IDP_SOCKETS_INIT_FAILED, text, 128);
    EXPECT_EQ(std::u16string(text), u"Windows CE sockets initialization failed.");
    // The length is in characters and leaves out the closing NUL.
    EXPECT_EQ(length, 41);
}

TEST_F(PanelTest, ControlsOpenInTemplateOrder) {
    OpenPanel();
    const auto controls = panel_->Controls();
    ASSERT_EQ(controls.size(), std::size(kExpected));
    for (std::size_t i = 0; i < controls.size(); ++i) {
        // The driver reports a control without an id of its own as -1, while the template holds
        // the same 16 bits as 0xFFFF; the two are brought together before comparing.
        EXPECT_EQ(controls[i].id == -1 ? 0xFFFF : controls[i].id, kExpected[i].id) << i + 1;
    }
}

}  // namespace
}  // namespace panel_test

namespace panel_test {
namespace {

TEST(PanelMessageMap, FourClickEntriesInOrderOverTheDialogsMap) {
    const tp::framework::MessageMap* map = CTestPanelDlg::GetThisMessageMap();
    ASSERT_NE(map, nullptr);
    // The link to the base map is what passes on commands not listed here. EXIT is one of them:
    // its id is IDOK, which CDialog handles.
    EXPECT_EQ(map->base(), CDialog::GetThisMessageMap());
    std::vector<UINT> ids;
    // The table carries no count; an entry with a null handler ends it, and without one this loop
    // would run on past the array.
    for (const auto* entry = map->entries; entry->handler != nullptr; ++entry) {
        EXPECT_EQ(entry->message, WM_COMMAND);
        EXPECT_EQ(entry->code, BN_CLICKED);
        ids.push_back(entry->id);
    }
    EXPECT_EQ(ids, (std::vector<UINT>{IDC_SPEAKER, IDC_MICROPHONE, IDC_FULL_DUPLEX, IDC_TEST}));
}

}  // namespace
}  // namespace panel_test
