/*
 * Checks what the user sees: a controller is fed dialogs, boxes, notices and keys, RenderPanel
 * draws its state into a Screen, and the tests read back characters and attributes. The panel
 * data, the recording input link and the controller are joined in one fixture. Changes reach the
 * controller only through its calls, and a Screen shows the state at the moment it was rendered,
 * so tests render again after each step. Expected positions come from the same layout the
 * controller or LayOutBox computes, not from fixed coordinates.
 */
#include <gtest/gtest.h>

#include "recorder.h"
#include "window/terminal/screen.h"
#include "window/terminal/text.h"

namespace tp::window::terminal {
namespace {

using fixture::Panel;
using fixture::Recorder;

// The order of the members matters: sink refers to panel and c to sink, and members are built in
// the order they are declared.
struct ScreenFixture {
    Panel panel = fixture::TestPanel();
    Recorder sink{panel};
    Controller c{sink};
    ScreenFixture() { c.DialogOpened(panel.dialog, panel.controls); }
    std::string Text() { return RenderPanel(c).Text(); }
    // Changes the test's copy first, then reports it, as the window system would after a program
    // sets a control's text.
    void SetText(int id, const std::u16string& text) {
        panel.Control(id).text = text;
        c.WindowChanged(panel.Control(id), Change::Text);
    }
    // Reads the layout held by the controller, where cells and controls share their index. It
    // needs an open dialog, which the constructor provides; an unknown id gives an empty
    // rectangle.
    CellRect CellsOf(int id) {
        const Controller::Dialog* d = c.TopDialog();
        for (std::size_t i = 0; i < d->controls.size(); ++i) {
            if (d->controls[i].id == id) {
                return d->cells[i].cells;
            }
        }
        return {};
    }
};

bool Has(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

TEST(TerminalScreen, ThePanelShowsEveryTextOfTheTemplate) {
    ScreenFixture f;
    const std::string s = f.Text();
    for (const char* text :
         {"Audio Input, Output and Full Duplex Test", "[OK]", "[X]", "Speaker", "EXIT", "Microphone", "Soft", "Loud",
          "Audio Input Test", "Sample Rate (Hz)", "Size (bit)", "Mode", "Rec Duration (ms)", "11025", "16", "Stereo",
          "5000", "Full Duplex Test", "(To Verify Audio Driver Full Duplex:",
          "Test will run REC and PLAY thread simultaneously)", "Test Result:", "TEST", "Product: Virtual Sound Card"}) {
        EXPECT_TRUE(Has(s, text)) << text << "\n" << s;
    }
    // Every row is exactly the panel's width; the caption bar is reversed.
    const Screen screen = RenderPanel(f.c);
    EXPECT_EQ(screen.Rows(), kPanelRows);
    EXPECT_EQ(screen.Cols(), kPanelCols);
    // Attributes are bits that can be combined, so tests mask out the one they ask about.
    EXPECT_TRUE(screen.At(0, 5).attr & kReverse);
}

TEST(TerminalScreen, ResultLineShowsEachNewTextAndMarksWhatDoesNotFit) {
    ScreenFixture f;
    const CellRect r = f.CellsOf(fixture::kResult);
    f.SetText(fixture::kResult, u"Playing Wave File");
    // The blank after the text shows that the field is padded rather than shrunk to its content.
    EXPECT_TRUE(Has(RenderPanel(f.c).RowText(r.row), "[Playing Wave File "));
    f.SetText(fixture::kResult, u"Passed: Speaker Test");
    const std::string row = RenderPanel(f.c).RowText(r.row);
    EXPECT_TRUE(Has(row, "Passed: Speaker Test")) << row;
    // A shorter or longer new text must replace the old one entirely, leaving no remains in the
    // padding.
    EXPECT_FALSE(Has(row, "Playing")) << row;

    f.SetText(fixture::kResult, std::u16string(100, u'x') + u"END");
    const Screen s = RenderPanel(f.c);
    // Right() - 1 is the closing bracket, so the mark for cut text takes the last cell before it.
    EXPECT_EQ(s.At(r.row, r.Right() - 2).ch, U'>');
    // Focused, it scrolls to its end.
    for (int i = 0; i < 9; ++i) {
        // Nine steps from Speaker: EXIT, Microphone, the report, four combo boxes, Full Duplex
        // Test, then the result line. Labels take no focus.
        f.c.OnKey(Key{KeyCode::Tab});
    }
    f.c.OnKey(Key{KeyCode::End});
    const std::string end = RenderPanel(f.c).RowText(r.row);
    // At the end the last character stands right before the bracket, and the mark moves to the
    // left side, where text is now hidden.
    EXPECT_TRUE(Has(end, "xEND]")) << end;
    EXPECT_TRUE(Has(end, "[<")) << end;
}

TEST(TerminalScreen, DisabledButtonsAreDimAndFocusIsReversed) {
    ScreenFixture f;
    f.panel.Control(fixture::kTest).enabled = false;
    f.c.WindowChanged(f.panel.Control(fixture::kTest), Change::Enabled);
    const Screen s = RenderPanel(f.c);
    const CellRect test = f.CellsOf(fixture::kTest);
    const CellRect speaker = f.CellsOf(fixture::kSpeaker);
    // The brackets must be dim as well, so the whole width is checked.
    for (int col = test.col; col < test.Right(); ++col) {
        EXPECT_TRUE(s.At(test.row, col).attr & kDim);
    }
    // Speaker has the focus from the start, as the fixture sets it.
    EXPECT_TRUE(s.At(speaker.row, speaker.col + 1).attr & kReverse);
    EXPECT_FALSE(s.At(test.row, test.col + 1).attr & kReverse);
}

TEST(TerminalScreen, ReportShowsScrollMarksAndItsLastLinesAtTheEnd) {
    ScreenFixture f;
    const CellRect r = f.CellsOf(fixture::kReport);
    Screen s = RenderPanel(f.c);
    // The scroll marks replace the right-hand corners of the report's border: 'v' at the bottom,
    // '^' at the top.
    EXPECT_EQ(s.At(r.Bottom() - 1, r.Right() - 1).ch, U'v');  // more below
    EXPECT_NE(s.At(r.row, r.Right() - 1).ch, U'^');
    for (int i = 0; i < 3; ++i) {
        // Three steps from Speaker: EXIT, Microphone, report.
        f.c.OnKey(Key{KeyCode::Tab});
    }
    f.c.OnKey(Key{KeyCode::End});
    s = RenderPanel(f.c);
    // Bottom() - 2 is the last text row above the border. The final line stands there although the
    // text ends in a line break, so that break takes no row.
    EXPECT_TRUE(Has(s.RowText(r.Bottom() - 2), "22.050 kHz, Stereo, 8-bit")) << s.Text();
    EXPECT_EQ(s.At(r.row, r.Right() - 1).ch, U'^');
    EXPECT_NE(s.At(r.Bottom() - 1, r.Right() - 1).ch, U'v');
    // A short report has no marks at all.
    f.SetText(fixture::kReport, u"Error to get wave input device capabilities!!!");
    // The report was scrolled to its end before the text shrank, so this also checks that the
    // scroll position is brought back to the only line.
    s = RenderPanel(f.c);
    EXPECT_EQ(s.At(r.Bottom() - 1, r.Right() - 1).ch, U'+');
    EXPECT_TRUE(Has(s.RowText(r.row + 1), "Error to get wave input device capabilities!!!"));
}

TEST(TerminalScreen, BoxIsACentredOverlayWithItsLinesAndButtons) {
    ScreenFixture f;
    f.c.BoxOpened(BoxInfo{2, nullptr, u"QUESTION", u"Full Duplex Test\r\nDid you hear two sounds?\r\n", 0x24});
    const Screen s = RenderPanel(f.c);
    const std::string text = s.Text();
    // Laid out separately from the rendering; the checks hold only while both get the same
    // positions from the same box.
    const BoxLayout l = LayOutBox(f.c.Boxes().front());
    ASSERT_EQ(l.lines.size(), 2u);  // the closing line break adds no empty row
    EXPECT_TRUE(Has(s.RowText(l.frame.row), " QUESTION ")) << text;
    EXPECT_TRUE(Has(s.RowText(l.textRow), "(?) Full Duplex Test")) << text;
    EXPECT_TRUE(Has(s.RowText(l.textRow + 1), "Did you hear two sounds?")) << text;
    EXPECT_TRUE(Has(s.RowText(l.buttons[0].cells.row), "[ Yes ]  [ No ]")) << text;
    // The margins may differ by one when the space left over is odd: a box 47 wide in 80 columns
    // leaves 33, split into 16 and 17.
    EXPECT_LE(std::abs(l.frame.col - (kPanelCols - l.frame.Right())), 1);
    EXPECT_LE(std::abs(l.frame.row - (kPanelRows - l.frame.Bottom())), 1);
    EXPECT_TRUE(s.At(l.buttons[0].cells.row, l.buttons[0].cells.col).attr & kReverse);  // the default
    EXPECT_TRUE(Has(s.RowText(kPanelRows - 1), "F6: the panel")) << text;

    // Switched to the panel, the box gives way to a notice on the bottom line.
    f.c.OnKey(Key{KeyCode::SwitchLayer});
    const Screen panel = RenderPanel(f.c);
    EXPECT_FALSE(Has(panel.Text(), "Did you hear two sounds?"));
    EXPECT_TRUE(Has(panel.RowText(kPanelRows - 1), "F6: answer QUESTION box (1 waiting)")) << panel.Text();
}

TEST(TerminalScreen, ABoxBeforeAnyPanelIsShownAndAnswered) {
    // The start-up's message comes before the panel exists.
    Panel panel = fixture::TestPanel();
    Recorder sink(panel);
    // No DialogOpened here: both rendering and keys have to work without a dialog.
    Controller c(sink);
    c.BoxOpened(BoxInfo{1, nullptr, u"testpanel", u"Windows CE sockets initialization failed.",
                        MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND});
    const std::string s = RenderPanel(c).Text();
    EXPECT_TRUE(Has(s, "(!) Windows CE sockets initialization failed.")) << s;
    EXPECT_TRUE(Has(s, "[ OK ]")) << s;
    c.OnKey(Key{KeyCode::Enter});
    // Enter chose the default button: box 1 is answered with 1, the value of IDOK.
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"Answer 1 1"}));
}

TEST(TerminalScreen, LongBoxTextsWrapInsideThePanel) {
    ScreenFixture f;
    std::u16string text;
    for (int i = 0; i < 40; ++i) {
        // Makes 200 characters, which need at least three rows even at the panel's full width;
        // with "second" that is four, hence the check for more than 3 below.
        text += u"word ";
    }
    f.c.BoxOpened(BoxInfo{2, nullptr, u"ERROR", text + u"\r\nsecond", MB_ICONERROR});
    const BoxLayout l = LayOutBox(f.c.Boxes().front());
    EXPECT_GE(l.frame.col, 0);
    EXPECT_LE(l.frame.Right(), kPanelCols);
    EXPECT_GT(l.lines.size(), 3u);
    EXPECT_EQ(ToUtf8(l.lines.back()), "second");
    for (const auto& line : l.lines) {
        // The 4 is for the icon mark and its blank, such as "(!) ", before the text. The text must
        // end before the frame's right border, and since it is ASCII, its size equals its cells.
        EXPECT_LE(l.textCol + 4 + static_cast<int>(line.size()), l.frame.Right() - 1);
    }
}

TEST(TerminalScreen, ComboListDropsBelowItsBox) {
    ScreenFixture f;
    for (int i = 0; i < 6; ++i) {
        // Six steps from Speaker lead to the Mode combo box.
        f.c.OnKey(Key{KeyCode::Tab});
    }
    f.c.OnKey(Key{KeyCode::Down});  // Mode
    const Screen s = RenderPanel(f.c);
    const CellRect list = f.c.ListCells();
    const CellRect mode = f.CellsOf(fixture::kMode);
    EXPECT_EQ(list.row, mode.Bottom());
    // The list's first row is its border, so the items start one row further down.
    EXPECT_TRUE(Has(s.RowText(list.row + 1), "Mono"));
    EXPECT_TRUE(Has(s.RowText(list.row + 2), "Stereo"));
    EXPECT_TRUE(s.At(list.row + 2, list.col + 1).attr & kReverse);  // the current text
}

int RowCells(const Screen& s, int row) { return CellCount(ToCodePoints(tp::kernel::FromUtf8(s.RowText(row)))); }

TEST(TerminalScreen, DeviceNamesInAnyScriptKeepTheLayout) {
    // The product name reaches the report, the result line and a box as the
    // driver gives it.
    const std::u16string names[] = {
        u"Re\u0301altek ALC269 Analog",                 // combining accent
        u"\u5185\u7f6e\u97f3\u9891 \u6a21\u62df\u7acb\u4f53\u58f0",  // Chinese
        u"\U0001F50A USB Speaker \U0001F3A7",             // emoji
        u"\uC624\uB514\uC624 \uC7A5\uCE58",                    // Korean
        u"\u0417\u0432\u0443\u043a\u043e\u0432\u0430\u044f \u043a\u0430\u0440\u0442\u0430",  // Cyrillic
        u"e\u0301\u0302\u0303 a\u20dd",                     // stacked marks
        std::u16string(40, u'\u58f0'),                    // wider than the result line
    };
    for (const std::u16string& name : names) {
        const std::string utf8 = tp::kernel::ToUtf8(name);
        SCOPED_TRACE(utf8);
        // A new fixture for each name, so that no box or scroll position is carried over.
        ScreenFixture f;
        f.SetText(fixture::kReport, u"Product: " + name + u"\r\nFormats:");
        f.SetText(fixture::kResult, name);
        f.c.BoxOpened(BoxInfo{3, nullptr, u"ERROR", name, MB_ICONERROR});
        // Taken while the box is open; its positions are used in the second pass.
        const BoxLayout box = LayOutBox(f.c.Boxes().front());
        // An open box starts in front, so the first pass switches to the panel and switches back
        // at its end, which leaves the box in front for the second.
        for (const bool boxShown : {false, true}) {
            if (!boxShown) f.c.OnKey(Key{KeyCode::SwitchLayer});  // the panel in front
            const Screen s = RenderPanel(f.c);
            const std::string text = s.Text();
            for (int row = 0; row < kPanelRows; ++row) {
                // If a name's width were counted wrongly, the row would come out shorter or longer
                // than the panel and push its right border out of line.
                EXPECT_EQ(RowCells(s, row), kPanelCols) << "row " << row << "\n" << text;
            }
            for (int row = 1; row < kPanelRows - 1; ++row) {
                EXPECT_EQ(s.At(row, 0).ch, U'|') << "row " << row << "\n" << text;
                EXPECT_EQ(s.At(row, kPanelCols - 1).ch, U'|') << "row " << row << "\n" << text;
            }
            if (boxShown) {
                EXPECT_EQ(s.At(box.textRow, box.frame.Right() - 1).ch, U'|') << text;
                // Only the name of 40 ideographs is longer than 30 units. It takes 80 cells, so it
                // gets wrapped or cut and can't be found whole.
                EXPECT_TRUE(Has(text, utf8) || name.size() > 30) << text;
            } else {
                EXPECT_TRUE(Has(text, "Product: " + utf8) || name.size() > 30) << text;
                const CellRect result = f.CellsOf(fixture::kResult);
                // Even a name too wide for the field must leave the closing bracket in its cell.
                EXPECT_EQ(s.At(result.row, result.Right() - 1).ch, U']') << text;
            }
            if (!boxShown) f.c.OnKey(Key{KeyCode::SwitchLayer});
        }
    }
}

TEST(TerminalScreen, WritingOverHalfAWideCharacterBlanksTheOtherHalf) {
    struct Case {
        const char* what;
        int col;
        std::u32string text;
        // The most cells the write may use; -1 sets no limit other than the row's end.
        int limit;
        std::string row;
    };
    const Case cases[] = {
        {"over its first half", 1, U"x", -1, "ax c  "},
        {"over its second half", 2, U"x", -1, "a xc  "},
        {"a wide one that would be cut", 3, U"\u5361", 1, "a\u58f0   "},
        {"at the right edge", 5, U"\u5361", -1, "a\u58f0c  "},
        {"a wide one over a wide one's second half", 2, U"\u5361", -1, "a \u5361  "},
        {"a mark joins the character before", 3, U"e\u0301", -1, "a\u58f0e\u0301  "},
    };
    for (const Case& c : cases) {
        // One row of six cells, small enough to spell out in full.
        Screen s(1, 6);
        s.Write(0, 0, U"a\u58f0c \u58f0");  // "a", two cells, "c", " ", and a blank: the last one does not fit
        // Example: "x" at column 2 hits the second half of the wide character in columns 1 and 2.
        // Column 1 can't keep half a character and turns blank, giving "a xc  ".
        s.Write(0, c.col, c.text, kPlain, c.limit);
        EXPECT_EQ(s.RowText(0), c.row) << c.what;
        EXPECT_EQ(RowCells(s, 0), 6) << c.what;
    }
}

TEST(TerminalScreen, APlatformNoticeTakesTheBottomLineAfterTheBoxesHints) {
    const std::string shortNotice = "testpanel: no sound device\n";
    const std::string longNotice = "testpanel: " + std::string(100, 'x') + " END\n";
    ScreenFixture f;
    const CellRect line{kPanelRows - 1, 0, 1, kPanelCols};
    f.c.NoticePosted(shortNotice);
    Screen s = RenderPanel(f.c);
    // The notice's line break is dropped. The 80 cells are 3 for "+- ", 26 for the text, 1 blank,
    // 49 dashes and the corner.
    EXPECT_EQ(s.RowText(line.row), "+- testpanel: no sound device " + std::string(49, '-') + "+");
    EXPECT_TRUE(s.At(line.row, 5).attr & kReverse);

    f.c.NoticePosted(longNotice);  // the latest stands, cut to the line
    s = RenderPanel(f.c);
    // 74 cells remain for the notice between "+- " and " -+": 11 for "testpanel: ", 60 of the x's
    // and 3 dots that mark the cut.
    EXPECT_EQ(s.RowText(line.row), "+- testpanel: " + std::string(60, 'x') + "... -+");

    // A box's keys matter more while it is answered; the notice comes back after.
    f.c.BoxOpened(BoxInfo{5, nullptr, u"ERROR", u"totalWaveInDev = 0\r\nLoad Other Image", MB_ICONERROR});
    EXPECT_TRUE(Has(RenderPanel(f.c).RowText(line.row), "O: OK")) << RenderPanel(f.c).Text();
    f.c.OnKey(Key{KeyCode::Enter});
    // The recorder only notes the answer and closes nothing, so the test itself reports the box as
    // closed.
    f.c.BoxClosed(5);
    EXPECT_TRUE(Has(RenderPanel(f.c).RowText(line.row), "testpanel: xxx"));
}

TEST(TerminalScreen, TooSmallATerminalGetsANoticeThatFits) {
    // One row short, one column short, and much too small in both directions.
    for (const auto& [rows, cols] : std::vector<std::pair<int, int>>{{23, 80}, {24, 79}, {10, 30}}) {
        const std::string s = RenderTooSmall(rows, cols).Text();
        EXPECT_TRUE(Has(s, "80x24")) << s;
        // The notice gives columns before rows, the reverse of the arguments: 10 rows and 30
        // columns read "30x10".
        EXPECT_TRUE(Has(s, std::to_string(cols) + "x" + std::to_string(rows))) << s;
    }
}

}  // namespace
}  // namespace tp::window::terminal
