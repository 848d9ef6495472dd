// The front-end's rules that need no display: texts for FLTK, dialog units
// to pixels, fitting a small screen, and what a message box offers.
#include <gtest/gtest.h>

#include "device/window.h"
#include "window/box_kinds.h"
#include "window/fltk/layout.h"
#include "window/fltk/text.h"

namespace tp::window::fltk {
namespace {

// Feeds literal input to the conversion and layout functions and compares the results with values
// worked out by hand. A PanelLayout is built from a dialog's state, its controls and the screen's
// work area; it then tells where the window and its controls go, and FitFont can replace its font
// size afterwards. Panel and Button build the states for the layout tests. The tests share no
// mutable state, so their order does not matter.
TEST(FltkText, EachKindOfTextIsPreparedForItsWidget) {
    struct Case {
        std::u16string text;
        std::string label, plain, multi, single;
    };
    // FLTK labels read '@' as the start of a symbol and '&' as a shortcut mark. LabelText
    // therefore doubles '@' but leaves '&' working, PlainLabelText doubles both, and the texts for
    // input widgets double neither. CR LF, a lone CR and a lone LF each count as one break, which
    // SingleLineText turns into one space: "Two\r\nlines" gives "Two lines", not two spaces.
    const Case cases[] = {
        {u"Two\r\nlines", "Two\nlines", "Two\nlines", "Two\nlines", "Two lines"},
        {u"lone\rCR\nLF", "lone\nCR\nLF", "lone\nCR\nLF", "lone\nCR\nLF", "lone CR LF"},
        {u"@mail & co", "@@mail & co", "@@mail && co", "@mail & co", "@mail & co"},
        {u"%50 of Max", "%50 of Max", "%50 of Max", "%50 of Max", "%50 of Max"},
        {u"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LabelText(c.text), c.label);
        EXPECT_EQ(PlainLabelText(c.text), c.plain);
        EXPECT_EQ(MultiLineText(c.text), c.multi);
        EXPECT_EQ(SingleLineText(c.text), c.single);
    }
}

TEST(FltkText, Utf16AndUtf8RoundTripAndBadUnitsBecomeReplacements) {
    const std::u16string text = u"Gr\u00FC\u00DFe \u20AC \U0001F50A";
    // The literal is split before "e" because a hex escape takes every hex digit that follows:
    // "\x9Fe" would be one oversized escape. The last character is a surrogate pair in UTF-16 and
    // must come out as one four-byte sequence.
    EXPECT_EQ(ToUtf8(text), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x94\x8A");
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    EXPECT_EQ(ToUtf8(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx");
    // A bad byte costs only itself: 0xFF is replaced and "b" survives, and the lead byte 0xC3 with
    // nothing after it still gives one replacement.
    EXPECT_EQ(FromUtf8("a\xFF" "b\xC3"), u"a\uFFFDb\uFFFD");
    EXPECT_EQ(FromUtf8("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
}

TEST(FltkLayout, DialogUnitsMapWithTheBaseUnitsTheWindowSystemUsed) {
    // The panel's Speaker button and its dialog, with the system font's 6 x 13.
    EXPECT_EQ(MapDialogUnits(RECT{7, 7, 64, 21}, BaseUnits{6, 13}), (PixelBox{11, 11, 85, 23}));
    // Horizontal units are quarters of the base width and vertical ones eighths of the base
    // height: 276 * 6 / 4 = 414, and 198 * 13 / 8 = 321.75, rounded to 322. Edges are rounded
    // before the size is taken, so the button above runs from 10.5, rounded to 11, up to 96 and is
    // 85 wide; rounding its own 85.5 would give 86.
    EXPECT_EQ(MapDialogUnits(RECT{0, 0, 276, 198}, BaseUnits{6, 13}), (PixelBox{0, 0, 414, 322}));
    EXPECT_EQ(MapDialogUnits(RECT{7, 7, 64, 21}, BaseUnits{8, 16}), (PixelBox{14, 14, 114, 28}));

    WindowState dialog;
    dialog.dialogUnits = RECT{0, 0, 100, 80};
    WindowState combo;  // its pixels may be the edit part only: never read back
    combo.kind = ControlKind::ComboBox;
    combo.dialogUnits = RECT{0, 0, 40, 30};
    combo.pixels = RECT{0, 0, 80, 20};
    WindowState button;
    button.kind = ControlKind::PushButton;
    button.dialogUnits = RECT{7, 7, 64, 21};
    button.pixels = RECT{14, 14, 128, 42};
    // The button alone settles it: 114 pixels over 57 units give 114 * 4 / 57 = 8, and 28 pixels
    // over 14 units give 28 * 8 / 14 = 16. The combo box's height would give 20 * 8 / 30, about 5.
    // With no other control to measure, the fallback passed last is returned.
    EXPECT_EQ(InferBaseUnits(dialog, {combo, button}, BaseUnits{6, 13}).x, 8);
    EXPECT_EQ(InferBaseUnits(dialog, {combo, button}, BaseUnits{6, 13}).y, 16);
    EXPECT_EQ(InferBaseUnits(dialog, {combo}, BaseUnits{6, 13}).x, 6);
}

WindowState Panel() {
    WindowState d;
    d.kind = ControlKind::Dialog;
    d.dialogUnits = RECT{0, 0, 276, 198};
    // The size is what 276 x 198 units map to at 6 x 13, and the origin centres it in 640 x 454:
    // (640 - 414) / 2 = 113 and (454 - 322) / 2 = 66.
    d.pixels = RECT{113, 66, 113 + 414, 66 + 322};
    return d;
}

WindowState Button(RECT units) {
    WindowState b;
    b.kind = ControlKind::PushButton;
    b.dialogUnits = units;
    const PixelBox p = MapDialogUnits(units, BaseUnits{});
    b.pixels = RECT{p.x, p.y, p.x + p.w, p.y + p.h};
    return b;
}

TEST(FltkLayout, APanelThatFitsStaysWhereTheWindowSystemPutIt) {
    const PanelLayout layout(Panel(), {Button(RECT{7, 7, 64, 21})}, PixelBox{0, 0, 640, 454});
    EXPECT_EQ(layout.scale(), 1.0);
    EXPECT_EQ(layout.window(), (PixelBox{113, 66, 414, 322 + layout.captionHeight()}));
    EXPECT_GT(layout.captionHeight(), 0);
    // Controls keep their pixels, below the caption bar.
    EXPECT_EQ(layout.Control(Button(RECT{7, 7, 64, 21})), (PixelBox{11, 11 + layout.captionHeight(), 85, 23}));
}

TEST(FltkLayout, APanelOnAScreenSmallerThanItScalesDownToFitAndIsCentred) {
    // Width is the tighter limit here: 240 / 414 is about 0.58, while 294 / 322 is about 0.91
    // before the caption is added.
    const PixelBox work{0, 0, 240, 294};  // a hand-held's portrait screen without its task bar
    const PanelLayout layout(Panel(), {Button(RECT{7, 7, 64, 21})}, work);
    ASSERT_LT(layout.scale(), 1.0);
    EXPECT_LE(layout.window().w, work.w);
    EXPECT_LE(layout.window().h, work.h);
    EXPECT_GE(layout.window().x, 0);
    EXPECT_GE(layout.window().y, 0);
    const PixelBox speaker = layout.Control(Button(RECT{7, 7, 64, 21}));
    // The rightmost button ends at unit 269 of the panel's 276, so it is the first to stick out if
    // controls and window were scaled differently.
    const PixelBox exitButton = layout.Control(Button(RECT{234, 7, 269, 21}));
    EXPECT_LT(speaker.w, 85);
    EXPECT_LE(exitButton.x + exitButton.w, layout.window().w);
    EXPECT_LT(layout.fontSize(), PanelLayout(Panel(), {}, PixelBox{0, 0, 640, 454}).fontSize());
}

TEST(FltkLayout, AComboBoxIsAsHighAsItsEditPartNotItsList) {
    WindowState combo;
    combo.kind = ControlKind::ComboBox;
    combo.dialogUnits = RECT{68, 48, 120, 78};  // 30 units: the dropped list
    const PanelLayout layout(Panel(), {}, PixelBox{0, 0, 640, 454});
    // Top and bottom are mapped as edges: unit 48 is pixel 78 and unit 60 is 97.5, rounded to 98.
    // Using the full 30 units would give 49 pixels.
    EXPECT_EQ(layout.Control(combo).h, 20);  // 12 units
}

TEST(FltkLayout, TheFontIsTheLargestWhoseAverageWidthFitsTheBaseUnit) {
    PanelLayout layout(Panel(), {}, PixelBox{0, 0, 640, 454});
    // A made-up font: every letter is as wide as half its size.
    layout.FitFont([](int size) { return 52 * size / 2.0; });
    // (26 * size / 26 + 1) / 2 <= 6  ->  size <= 11.
    EXPECT_EQ(layout.fontSize(), 11);
    // Now the width ignores the size, so the average is (5200 / 26 + 1) / 2 = 100.5 for every size
    // and nothing fits. The search must still end, at size 6.
    layout.FitFont([](int) { return 52 * 100.0; });
    EXPECT_EQ(layout.fontSize(), 6);
}

TEST(FltkBoxRules, EachTypeHasItsButtonsIconAndEscapeAnswer) {
    struct Case {
        UINT type;
        std::vector<int> results;
        BoxIcon icon;
        // 0 means that Escape gives no answer: a Yes/No box has no Cancel to stand for it, while a
        // box with OK alone answers IDOK.
        int escape;
    };
    // The icon is a value within the type, not a set of separate flags: MB_ICONEXCLAMATION (0x30)
    // contains the bits of both MB_ICONERROR (0x10) and MB_ICONQUESTION (0x20). Unrelated flags
    // such as MB_SETFOREGROUND must not disturb either the icon or the buttons.
    const Case cases[] = {
        {MB_OK, {IDOK}, BoxIcon::Plain, IDOK},
        {MB_ICONQUESTION | MB_YESNO, {IDYES, IDNO}, BoxIcon::Question, 0},
        {MB_ICONERROR, {IDOK}, BoxIcon::Error, IDOK},
        {MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND, {IDOK}, BoxIcon::Exclamation, IDOK},
        {MB_OKCANCEL | MB_ICONINFORMATION, {IDOK, IDCANCEL}, BoxIcon::Information, IDCANCEL},
        {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, BoxIcon::Plain, IDCANCEL},
    };
    for (const Case& c : cases) {
        std::vector<int> results;
        for (const BoxChoice& b : BoxChoices(c.type)) results.push_back(b.result);
        EXPECT_EQ(results, c.results) << "type " << c.type;
        EXPECT_EQ(BoxIconOf(c.type), c.icon) << "type " << c.type;
        EXPECT_EQ(BoxEscapeResult(c.type), c.escape) << "type " << c.type;
    }
    EXPECT_STREQ(BoxChoices(MB_YESNO)[0].label, "Yes");
    EXPECT_STREQ(BoxChoices(MB_YESNO)[1].label, "No");
}

}  // namespace
}  // namespace tp::window::fltk
