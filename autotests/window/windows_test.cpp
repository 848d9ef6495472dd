// Windows built from a template, their texts, messages and states.
#include <gtest/gtest.h>

#include <string>

#include "dialog_fixture.h"

namespace window_test {
namespace {

using tp::window::ControlKind;

TEST_F(DialogTest, TemplateBecomesDialogWithControlsInTabOrder) {
    HWND dialog = Open();
    auto all = tp::window::Snapshot(dialog);
    // The dialog comes first and its ten template items follow, which makes 11; hence the i + 1
    // below.
    ASSERT_EQ(all.size(), 11u);
    EXPECT_EQ(all[0].className, u"Dialog");
    EXPECT_EQ(all[0].text, kCaption);
    EXPECT_EQ(all[0].kind, ControlKind::Dialog);
    struct Want {
        int id;
        ControlKind kind;
        const char16_t* className;
    };
    // kOther's class keeps its spelling "BUTTON" and still gives a push button. kGroup shares the
    // class and becomes a group box through its style.
    const Want want[] = {
        {-1, ControlKind::Label, u"Static"},        {kDisabled, ControlKind::PushButton, u"Button"},
        {kAsk, ControlKind::PushButton, u"Button"},  {kOther, ControlKind::PushButton, u"BUTTON"},
        {kCombo, ControlKind::ComboBox, u"ComboBox"}, {kSlider, ControlKind::Trackbar, u"msctls_trackbar32"},
        {kResult, ControlKind::Edit, u"Edit"},        {kName, ControlKind::Edit, u"Edit"},
        {kGroup, ControlKind::GroupBox, u"Button"},   {IDOK, ControlKind::PushButton, u"Button"},
    };
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i + 1].id, want[i].id);
        EXPECT_EQ(all[i + 1].kind, want[i].kind);
        EXPECT_EQ(all[i + 1].className, want[i].className);
        EXPECT_EQ(all[i + 1].parent, dialog);
        EXPECT_EQ(GetParent(all[i + 1].handle), dialog);
    }
    EXPECT_FALSE(all[2].enabled);
    EXPECT_EQ(all[2].style & WS_DISABLED, WS_DISABLED);

    // Dialog units map with 6 x 13 base units, halves rounded up.
    EXPECT_EQ(all[3].dialogUnits.left, 50);
    RECT ask = all[2].pixels;  // the disabled button at (7, 20, 47, 34) units
    // x is units * 6 / 4 and y is units * 13 / 8: 7 gives 10.5 and so 11, 20 gives 32.5 and so 33,
    // 47 gives 70.5 and so 71, 34 gives 55.25 and so 55. The edges are mapped, not the height: 14
    // units alone would give 23, but 55 - 33 is 22.
    EXPECT_EQ(ask.left, 11);
    EXPECT_EQ(ask.top, 33);
    EXPECT_EQ(ask.right, 71);
    EXPECT_EQ(ask.bottom, 55);
    // 150 units give 225, and 115 give 186.875 and so 187; no room is added for the caption or
    // frame.
    EXPECT_EQ(all[0].pixels.right - all[0].pixels.left, 225);
    EXPECT_EQ(all[0].pixels.bottom - all[0].pixels.top, 187);
    // MapDialogRect works in place by the same rule: 276 becomes 414, and 198 becomes 321.75 and
    // so 322.
    RECT units{4, 8, 276, 198};
    ASSERT_TRUE(MapDialogRect(dialog, &units));
    EXPECT_EQ(units.left, 6);
    EXPECT_EQ(units.top, 13);
    EXPECT_EQ(units.right, 414);
    EXPECT_EQ(units.bottom, 322);
    EXPECT_FALSE(MapDialogRect(Item(kAsk), &units));

    // WM_INITDIALOG returned TRUE: the first enabled tab stop has the focus.
    EXPECT_EQ(GetFocus(), Item(kAsk));
    EXPECT_EQ(panel_.FocusId(), kAsk);
}

TEST_F(DialogTest, FindWindowMatchesClassAndCaptionExactly) {
    HWND dialog = Open();
    EXPECT_EQ(FindWindowW(u"Dialog", kCaption), dialog);
    // A null class or caption matches anything, while a given one must agree in case and length,
    // down to a trailing blank.
    EXPECT_EQ(FindWindowW(nullptr, kCaption), dialog);
    EXPECT_EQ(FindWindowW(u"Dialog", nullptr), dialog);
    EXPECT_EQ(FindWindowW(u"Dialog", u"Window test"), nullptr);
    EXPECT_EQ(FindWindowW(u"Dialog", u"Window Test "), nullptr);
    EXPECT_EQ(FindWindowW(u"Button", u"Ask"), nullptr);  // controls are no top-level windows
    EXPECT_EQ(FindWindowW(u"dialog", kCaption), nullptr);
}

TEST_F(DialogTest, TextsGoInAndOutWithinTheBuffer) {
    HWND dialog = Open();
    HWND name = Item(kName);
    ASSERT_TRUE(SetWindowTextW(name, u"hello world"));
    EXPECT_EQ(GetWindowTextLengthW(name), 11);
    // The filler shows that the NUL is written: six units take "hello" and its terminator.
    WCHAR small[6] = {u'x', u'x', u'x', u'x', u'x', u'x'};
    EXPECT_EQ(GetWindowTextW(name, small, 6), 5);
    EXPECT_EQ(std::u16string(small), u"hello");
    WCHAR none[1] = {u'x'};
    EXPECT_EQ(GetWindowTextW(name, none, 0), 0);
    EXPECT_EQ(none[0], u'x');  // a zero capacity writes nothing

    EXPECT_TRUE(SetDlgItemTextW(dialog, kResult, nullptr));  // null is the empty text
    WCHAR out[32];
    EXPECT_EQ(GetDlgItemTextW(dialog, kResult, out, 32), 0u);
    EXPECT_EQ(SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"via message")), TRUE);
    EXPECT_EQ(SendMessageW(name, WM_GETTEXT, 32, reinterpret_cast<LPARAM>(out)), 11);
    EXPECT_EQ(std::u16string(out), u"via message");

    EXPECT_FALSE(SetDlgItemTextW(dialog, 4242, u"nowhere"));
    EXPECT_EQ(GetDlgItemTextW(dialog, 4242, out, 32), 0u);
    // A failed read still ends the buffer, so a caller does not see the previous text.
    EXPECT_EQ(out[0], u'\0');
    HWND bogus = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0xDEAD0));
    EXPECT_FALSE(SetWindowTextW(bogus, u"x"));
    EXPECT_EQ(GetWindowTextW(bogus, out, 32), 0);
    EXPECT_EQ(SendMessageW(bogus, WM_GETTEXTLENGTH, 0, 0), 0);

    // Every set is seen, also a repeat.
    SetWindowTextW(name, u"via message");
    // SetWindowTextW and WM_SETTEXT land in the same history, while the empty text set on kResult
    // does not show up under kName.
    EXPECT_EQ(panel_.History(kName),
              (std::vector<std::u16string>{u"hello world", u"via message", u"via message"}));
    EXPECT_EQ(panel_.Text(kName), u"via message");
}

TEST_F(DialogTest, GetDlgItemIntReadsLeadingNumber) {
    HWND dialog = Open();
    struct Case {
        const char16_t* text;
        BOOL isSigned;
        UINT value;
        BOOL translated;
    };
    // Leading blanks and tabs are skipped, then comes a minus if the read is signed, then at least
    // one digit. Signed values run from -2147483648 to 2147483647 and unsigned ones up to
    // 4294967295; anything beyond gives 0 and FALSE. The limit is on the value, not on the number
    // of digits, so a long row of leading zeros before 12 still reads as 12.
    const Case cases[] = {
        {u"11025", TRUE, 11025, TRUE},
        {u"  42", TRUE, 42, TRUE},
        {u"\t 7", TRUE, 7, TRUE},
        {u"-8", TRUE, static_cast<UINT>(-8), TRUE},
        {u"-8", FALSE, 0, FALSE},
        {u"44100Hz", TRUE, 44100, TRUE},  // reading stops at the first non-digit
        {u"12 34", TRUE, 12, TRUE},
        {u"Stereo", TRUE, 0, FALSE},
        {u"", TRUE, 0, FALSE},
        {u"-", TRUE, 0, FALSE},
        {u"+5", TRUE, 0, FALSE},
        {u"- 5", TRUE, 0, FALSE},
        {u"0", TRUE, 0, TRUE},
        {u"2147483647", TRUE, 2147483647u, TRUE},
        {u"2147483648", TRUE, 0, FALSE},
        {u"-2147483648", TRUE, 0x80000000u, TRUE},
        {u"-2147483649", TRUE, 0, FALSE},
        {u"2147483648", FALSE, 2147483648u, TRUE},
        {u"4294967295", FALSE, 4294967295u, TRUE},
        {u"4294967296", FALSE, 0, FALSE},
        {u"000000000000000000012", TRUE, 12, TRUE},
        {u"99999999999999999999", TRUE, 0, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tp::testing::Utf8(c.text));
        SetDlgItemTextW(dialog, kCombo, c.text);
        // Starts as 2, neither TRUE nor FALSE, so a call that leaves the flag alone fails the
        // test.
        BOOL translated = 2;
        EXPECT_EQ(GetDlgItemInt(dialog, kCombo, &translated, c.isSigned), c.value);
        EXPECT_EQ(translated, c.translated);
        EXPECT_EQ(GetDlgItemInt(dialog, kCombo, nullptr, c.isSigned), c.value);
    }
    // A missing control reads as 0, just like the text "0"; the flag tells them apart.
    BOOL translated = TRUE;
    EXPECT_EQ(GetDlgItemInt(dialog, 4242, &translated, TRUE), 0u);
    EXPECT_FALSE(translated);
}

TEST_F(DialogTest, ComboBoxListAndSelection) {
    Open();
    HWND combo = Item(kCombo);
    // CB_ADDSTRING answers with the new item's index, so three adds to an empty list give 0, 1 and
    // 2.
    auto add = [&](const char16_t* s) { return SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s)); };
    EXPECT_EQ(add(u"8000"), 0);
    EXPECT_EQ(add(u"11025"), 1);
    EXPECT_EQ(add(u"22050"), 2);
    EXPECT_EQ(SendMessageW(combo, CB_ADDSTRING, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    SetWindowTextW(combo, u"typed");
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);  // a text is no selection

    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(panel_.Text(kCombo), u"11025");
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXTLEN, 2, 0), 5);
    WCHAR item[8];
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(item)), 5);
    EXPECT_EQ(std::u16string(item), u"22050");
    // With three items the indexes run from 0 to 2: 3 is the first one beyond, and -1 turns into
    // the largest WPARAM.
    for (WPARAM bad : {static_cast<WPARAM>(3), static_cast<WPARAM>(-1)}) {
        EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXTLEN, bad, 0), CB_ERR);
        EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, bad, reinterpret_cast<LPARAM>(item)), CB_ERR);
    }
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 7, 0), CB_ERR);  // out of range clears
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(panel_.Items(kCombo), (std::vector<std::u16string>{u"8000", u"11025", u"22050"}));

    // A person: picking shows the item, typing replaces the text and the selection.
    ASSERT_TRUE(panel_.Pick(kCombo, 2));
    ASSERT_TRUE(panel_.WaitIdle());
    EXPECT_EQ(panel_.Text(kCombo), u"22050");
    EXPECT_EQ(panel_.Selection(kCombo), 2);
    ASSERT_TRUE(panel_.Type(kCombo, u"  -8"));
    ASSERT_TRUE(panel_.WaitIdle());
    EXPECT_EQ(panel_.Text(kCombo), u"  -8");
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_FALSE(panel_.Pick(kCombo, 3));
    // TestProc has recorded one code for the pick and one for the typing. The earlier CB_SETCURSEL
    // and SetWindowTextW, made by the program, left none, and neither did the refused pick of
    // index 3.
    std::vector<int> codes;
    for (const Seen& s : run_->Commands()) {
        if (s.id == kCombo) codes.push_back(s.code);
    }
    EXPECT_EQ(codes, (std::vector<int>{CBN_SELCHANGE, CBN_EDITCHANGE}));

    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
    // Combo messages mean nothing to other controls.
    EXPECT_EQ(SendMessageW(Item(kAsk), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x")), 0);
    EXPECT_EQ(SendMessageW(Item(kAsk), CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(combo, 0x7777, 1, 2), 0);
}

TEST_F(DialogTest, SliderPositionStaysInItsRange) {
    Open();
    HWND slider = Item(kSlider);
    EXPECT_EQ(SendMessageW(slider, TBM_GETRANGEMIN, 0, 0), 0);
    EXPECT_EQ(SendMessageW(slider, TBM_GETRANGEMAX, 0, 0), 100);
    SendMessageW(slider, TBM_SETRANGEMIN, FALSE, 0);
    SendMessageW(slider, TBM_SETRANGEMAX, FALSE, 0xFFFF);
    struct Case {
        LPARAM set;
        LRESULT got;
    };
    // Positions are clamped to the range: 0x10000 is one past the maximum and becomes 0xFFFF, and
    // -1 becomes the minimum 0.
    for (Case c : {Case{0x5555, 0x5555}, Case{0xFFFF, 0xFFFF}, Case{0x10000, 0xFFFF}, Case{-1, 0}, Case{0, 0}}) {
        SendMessageW(slider, TBM_SETPOS, TRUE, c.set);
        EXPECT_EQ(SendMessageW(slider, TBM_GETPOS, 0, 0), c.got) << c.set;
    }
    SendMessageW(slider, TBM_SETPOS, TRUE, 900);
    SendMessageW(slider, TBM_SETRANGEMAX, FALSE, 500);  // a smaller range takes the position along
    EXPECT_EQ(SendMessageW(slider, TBM_GETPOS, 0, 0), 500);
    // The new minimum 600 lies above the maximum 500, so it pushes the maximum up to 600 and takes
    // the position along; the range does not end up inverted.
    SendMessageW(slider, TBM_SETRANGEMIN, FALSE, 600);
    EXPECT_EQ(SendMessageW(slider, TBM_GETRANGEMAX, 0, 0), 600);
    EXPECT_EQ(SendMessageW(slider, TBM_GETPOS, 0, 0), 600);

    SendMessageW(slider, TBM_SETRANGEMIN, FALSE, 0);
    SendMessageW(slider, TBM_SETRANGEMAX, FALSE, 1000);
    // A move by hand is clamped like TBM_SETPOS: 5000 ends at 1000.
    ASSERT_TRUE(panel_.MoveSlider(kSlider, 5000));
    ASSERT_TRUE(panel_.WaitIdle());
    EXPECT_EQ(panel_.SliderPos(kSlider), 1000);
    EXPECT_EQ(panel_.SliderRange(kSlider), std::make_pair(0, 1000));
    EXPECT_EQ(SendMessageW(Item(kName), TBM_GETPOS, 0, 0), 0);
    EXPECT_FALSE(panel_.MoveSlider(kCombo, 1));
}

TEST_F(DialogTest, DisabledControlDropsClicksAndEnableReportsPreviousState) {
    Open();
    HWND grey = Item(kDisabled);
    EXPECT_FALSE(IsWindowEnabled(grey));
    EXPECT_FALSE(panel_.Click(kDisabled));
    EXPECT_FALSE(tp::window::input::Click(grey));

    // EnableWindow returns TRUE when the window was disabled before the call, so the result is the
    // previous state and no sign of success.
    EXPECT_EQ(EnableWindow(grey, TRUE), TRUE);   // it was disabled
    EXPECT_EQ(EnableWindow(grey, TRUE), FALSE);  // it was enabled; no change told
    ASSERT_TRUE(panel_.Click(kDisabled));
    ASSERT_TRUE(panel_.WaitIdle());
    HWND ask = Item(kAsk);
    EXPECT_EQ(EnableWindow(ask, FALSE), FALSE);
    EXPECT_EQ(EnableWindow(ask, FALSE), TRUE);
    EXPECT_FALSE(panel_.Enabled(kAsk));
    EXPECT_FALSE(panel_.Click(kAsk));
    // Four EnableWindow calls made two real changes, and the panel was told of just those two.
    EXPECT_EQ(panel_.EnableChanges(), (std::vector<std::pair<int, bool>>{{kDisabled, true}, {kAsk, false}}));

    // The refused clicks did not reach TestProc; the one recorded is the click on kDisabled after
    // it was enabled.
    int clicks = 0;
    for (const Seen& s : run_->Commands()) clicks += s.code == BN_CLICKED ? 1 : 0;
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(run_->Commands().at(0).id, kDisabled);

    // Only buttons are clicked; a read-only edit takes no typing.
    EXPECT_FALSE(panel_.Click(kGroup));
    EXPECT_FALSE(panel_.Click(kResult));
    EXPECT_FALSE(panel_.Type(kResult, u"x"));
    EXPECT_FALSE(panel_.Click(4242));
    EXPECT_EQ(EnableWindow(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0xDEAD0)), FALSE), FALSE);
}

TEST_F(DialogTest, IconsAndPositions) {
    HWND dialog = Open();
    // An arbitrary value, since the test checks just that it comes back. WM_SETICON answers with
    // the icon it replaces, 0 at first, and the big and small icons have separate slots.
    HICON icon = reinterpret_cast<HICON>(static_cast<std::uintptr_t>(0x4440));
    EXPECT_EQ(SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)), 0);
    EXPECT_EQ(SendMessageW(dialog, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(icon));
    EXPECT_EQ(SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0), 0);
    EXPECT_EQ(panel_.Icon(true), icon);

    ASSERT_TRUE(MoveWindow(dialog, 100, 50, 225, 187, TRUE));
    RECT r{};
    ASSERT_TRUE(GetWindowRect(dialog, &r));
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.bottom, 237);
    ASSERT_TRUE(GetWindowRect(Item(kDisabled), &r));  // controls in screen pixels
    // The offsets 11 and 33 from the template add to the dialog's new origin: 100 + 11 and 50 +
    // 33. They count from the window's own corner, with no caption height between.
    EXPECT_EQ(r.left, 111);
    EXPECT_EQ(r.top, 83);
    EXPECT_FALSE(GetWindowRect(dialog, nullptr));
}

// The screen state is global and belongs to no dialog. The first checks need the initial values,
// and the last line puts the same values back for tests that follow.
TEST(Screen, WorkAreaIsFixedUntilAFrontEndSetsIt) {
    RECT r{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 454);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETWORKAREA, 0, nullptr, 0));
    EXPECT_FALSE(SystemParametersInfoW(0x0031, 0, &r, 0));

    tp::window::SetScreen(1024, 768, RECT{0, 30, 1200, 768});  // clipped to the screen
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0));
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right, 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    // The left edge 900 lies beyond the width 800, so clipping leaves an empty area, and the work
    // area becomes 800 x 600.
    tp::window::SetScreen(800, 600, RECT{900, 0, 950, 10});  // nothing left: the whole screen
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0));
    EXPECT_EQ(r.right, 800);
    EXPECT_EQ(r.bottom, 600);
    tp::window::SetScreen(640, 480, RECT{0, 0, 640, 454});
}

}  // namespace
}  // namespace window_test
