/*
 * Checks how LayOutDialog turns the template's dialog units into character cells on the panel.
 * Each test builds a fresh fixture panel, lays it out and compares the resulting rectangles with
 * the panel's frame, with one another and with the template's arrangement. The result is matched
 * to the controls by index, so both vectors must keep the same order. Bottom() and Right() lie one
 * past the last cell, which decides between strict and loose comparisons below.
 */
#include <gtest/gtest.h>

#include "panel_fixture.h"
#include "window/terminal/layout.h"
#include "window/terminal/text.h"

namespace tp::window::terminal {
namespace {

using fixture::Panel;

std::string Name(const WindowState& c) {
    return std::to_string(c.id) + " \"" + std::string(c.text.begin(), c.text.end()).substr(0, 20) + "\"";
}

// A control's frame, when it is a group box: the cells of its border.
bool CrossesFrame(const CellRect& group, const CellRect& r) {
    // A control wholly outside the group can't touch its border, so only intersecting rectangles
    // go on to the test for being inside.
    if (!group.Intersects(r)) {
        return false;
    }
    // The comparisons are strict because the border takes the group's outer cells. With a group on
    // rows 4 to 9, Bottom() is 10, so a control may end at Bottom() 9 at most; 10 would put it on
    // the border row.
    const bool inside = r.row > group.row && r.Bottom() < group.Bottom() && r.col > group.col &&
                        r.Right() < group.Right();
    return !inside;
}

TEST(TerminalLayout, TemplateFitsEightyByTwentyFourWithoutOverlaps) {
    Panel p = fixture::TestPanel();
    const std::vector<ControlCells> cells = LayOutDialog(p.dialog, p.controls);
    // An ASSERT, since the loop indexes both vectors with the same i.
    ASSERT_EQ(cells.size(), p.controls.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const WindowState& c = p.controls[i];
        const CellRect& r = cells[i].cells;
        EXPECT_EQ(cells[i].handle, c.handle);
        if (!cells[i].shown) {
            continue;
        }
        // Inside the frame: below the caption, above the bottom line.
        EXPECT_GE(r.row, 1) << Name(c);
        // The bottom line is row kPanelRows - 1; an exclusive Bottom() equal to it means the last
        // row used is the one above.
        EXPECT_LE(r.Bottom(), kPanelRows - 1) << Name(c);
        EXPECT_GE(r.col, 1) << Name(c);
        EXPECT_LE(r.Right(), kPanelCols - 1) << Name(c);
        // Its text fits: a button's between its brackets, a label's wrapped lines.
        if (c.kind == ControlKind::PushButton) {
            // The 2 is for the brackets: "Full Duplex Test" has 16 characters and needs at least
            // 18 cells.
            EXPECT_GE(r.cols, static_cast<int>(c.text.size()) + 2) << Name(c);
        }
        if (c.kind == ControlKind::Label) {
            const auto lines = WrapText(c.text, r.cols);
            EXPECT_LE(static_cast<int>(lines.size()), r.rows) << Name(c);
            // Wrapping may not add rows beyond the text's own line breaks, so the column width has
            // to hold the longest line.
            EXPECT_EQ(lines.size(), SplitLines(c.text).size()) << Name(c) << " is broken inside a line";
        }
        // Starting at i + 1 visits each pair once, so the group box can be either of the two and
        // both cases are handled below.
        for (std::size_t j = i + 1; j < cells.size(); ++j) {
            if (!cells[j].shown) {
                continue;
            }
            const WindowState& o = p.controls[j];
            const CellRect& q = cells[j].cells;
            if (c.kind == ControlKind::GroupBox) {
                EXPECT_FALSE(CrossesFrame(r, q)) << Name(o) << " lies on the frame of " << Name(c);
            } else if (o.kind == ControlKind::GroupBox) {
                EXPECT_FALSE(CrossesFrame(q, r)) << Name(c) << " lies on the frame of " << Name(o);
            } else {
                EXPECT_FALSE(r.Intersects(q)) << Name(c) << " overlaps " << Name(o);
                // Bracketed fields need a blank between them to read apart.
                if (r.row == q.row && IsSingleRow(c) && IsSingleRow(o)) {
                    // Strict on purpose: if one field has Right() 20, a neighbour starting at 20
                    // would touch it, and 21 leaves one blank.
                    EXPECT_TRUE(r.Right() < q.col || q.Right() < r.col) << Name(c) << " touches " << Name(o);
                }
            }
        }
    }
}

TEST(TerminalLayout, RowsFollowTheTemplate) {
    Panel p = fixture::TestPanel();
    const std::vector<ControlCells> cells = LayOutDialog(p.dialog, p.controls);
    // Finds a control's cells by id, or by text when id is 0xFFFF, the id the labels and the group
    // box share. The first match wins, and a miss fails the test and gives an empty rectangle.
    auto cellOf = [&](const std::u16string& textOrEmpty, int id) {
        for (std::size_t i = 0; i < p.controls.size(); ++i) {
            if ((id != 0xFFFF && p.controls[i].id == id) || (id == 0xFFFF && p.controls[i].text == textOrEmpty)) {
                return cells[i].cells;
            }
        }
        ADD_FAILURE() << "no control";
        return CellRect{};
    };
    const CellRect speaker = cellOf(u"", fixture::kSpeaker);
    // Things that stand side by side in the template share a row.
    for (const CellRect& r : {cellOf(u"", fixture::kExit), cellOf(u"", fixture::kVolume), cellOf(u"Soft", 0xFFFF),
                              cellOf(u"Loud", 0xFFFF)}) {
        // The template's tops differ here, 7 for the buttons and slider but 11 for "Soft" and 10
        // for "Loud", yet they must round to one row.
        EXPECT_EQ(r.row, speaker.row);
    }
    EXPECT_EQ(cellOf(u"Test Result:", 0xFFFF).row, cellOf(u"", fixture::kResult).row);
    const CellRect rate = cellOf(u"", fixture::kRate);
    for (int id : {fixture::kMicrophone, fixture::kBits, fixture::kMode, fixture::kDuration}) {
        EXPECT_EQ(cellOf(u"", id).row, rate.row) << id;
    }
    // Each label stands above its combo box, within the group box.
    const CellRect group = cellOf(u"Audio Input Test", 0xFFFF);
    for (const auto& [label, combo] : std::vector<std::pair<std::u16string, int>>{
             {u"Sample Rate (Hz)", fixture::kRate}, {u"Size (bit)", fixture::kBits},
             {u"Mode", fixture::kMode}, {u"Rec Duration (ms)", fixture::kDuration}}) {
        const CellRect l = cellOf(label, 0xFFFF);
        const CellRect c = cellOf(u"", combo);
        EXPECT_LT(l.row, c.row);
        EXPECT_GT(l.row, group.row);
        EXPECT_LT(c.row, group.Bottom() - 1);
        // The template itself isn't exact: "Mode" starts at 165 and its combo box at 154. Those 11
        // of 276 units are about 3 of 80 columns, hence the tolerance.
        EXPECT_LT(std::abs(l.col - c.col), 4) << std::string(label.begin(), label.end());
    }
    // The two-line note keeps its line break and sits beside Full Duplex Test.
    const CellRect note = cellOf(
        u"(To Verify Audio Driver Full Duplex:\r\nTest will run REC and PLAY thread simultaneously)", 0xFFFF);
    EXPECT_EQ(note.rows, 2);
    EXPECT_EQ(note.row, cellOf(u"", fixture::kFullDuplex).row);
    // The report is the last and largest thing, with rows to show.
    const CellRect report = cellOf(u"", fixture::kReport);
    // Two of the rows are the report's border, so this asks for at least five rows of text.
    EXPECT_GE(report.rows - 2, 5);
    EXPECT_GT(report.row, cellOf(u"", fixture::kTest).row);
}

TEST(TerminalLayout, HiddenControlsAndEmptyLabelsAreNotShownAndStrayUnitsStayInside) {
    Panel p = fixture::TestPanel();
    p.Control(fixture::kTest).style &= ~WS_VISIBLE;
    // A control outside the template's area must still land inside the panel.
    p.Control(fixture::kExit).dialogUnits = {260, 190, 400, 260};
    const std::vector<ControlCells> cells = LayOutDialog(p.dialog, p.controls);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const WindowState& c = p.controls[i];
        // The template's empty label lies at 121 to 131 across, within the slider's 84 to 209, so
        // showing it would break the slider's row.
        if (c.id == fixture::kTest || (c.kind == ControlKind::Label && c.text.empty())) {
            EXPECT_FALSE(cells[i].shown) << Name(c);
        }
        if (c.id == fixture::kExit) {
            EXPECT_TRUE(cells[i].shown);
            // The given edges, 400 and 260, are far beyond the dialog's 276 by 198 units, so this
            // holds only if the layout pulls the control back.
            EXPECT_LE(cells[i].cells.Right(), kPanelCols - 1);
            EXPECT_LE(cells[i].cells.Bottom(), kPanelRows - 1);
        }
    }
}

}  // namespace
}  // namespace tp::window::terminal
