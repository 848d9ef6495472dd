/*
 * Drives a Controller by hand, with no terminal and no thread, and checks what it asks of the
 * window system and what it remembers. A Fixture opens one test panel in a Controller whose
 * requests go to a Recorder, which keeps them as strings such as "Click 1000" in sink.calls. Keys,
 * mouse presses and window notifications go in through OnKey, OnMouse and WindowChanged; the tests
 * then compare the recorded strings or ask for the focus, list, box and scroll state. Calls pile
 * up from construction on, so a test that compares the whole list first clears what its setup
 * caused.
 */
#include <gtest/gtest.h>

#include "recorder.h"
#include "window/terminal/controller.h"

namespace tp::window::terminal {
namespace {

using fixture::Panel;
using fixture::Recorder;

Key K(KeyCode code) { return Key{code, 0}; }
Key C(char32_t ch) { return Key{KeyCode::Char, ch}; }

// Member order matters: sink is constructed from panel, and c from sink. The constructor then
// opens the dialog, so a test starts with the focus on Speaker and an empty call list.
struct Fixture {
    Panel panel = fixture::TestPanel();
    Recorder sink{panel};
    Controller c{sink};
    Fixture() { c.DialogOpened(panel.dialog, panel.controls); }
    // Turns the controller's focused handle back into a control id by searching the panel, so
    // tests can compare it with the fixture constants. It gives 0 when no control has that handle.
    int FocusedId() {
        for (const WindowState& w : panel.controls) {
            if (w.handle == c.FocusedControl()) {
                return w.id;
            }
        }
        return 0;
    }
    void Keys(std::initializer_list<Key> keys) {
        for (const Key& k : keys) {
            c.OnKey(k);
        }
    }
    // Plays the window system changing a control: the edit is made in the panel's own state first,
    // and that state is then reported to the controller. The edit is a plain function pointer, so
    // a lambda passed here cannot capture anything.
    void Change(int id, void (*edit)(WindowState&), tp::window::Change what) {
        edit(panel.Control(id));
        c.WindowChanged(panel.Control(id), what);
    }
};

TEST(TerminalController, TabWalksTheTabStopsInTemplateOrderAndSkipsDisabledOnes) {
    Fixture f;
    EXPECT_EQ(f.FocusedId(), fixture::kSpeaker);
    // Starts at the stop after Speaker and ends on Speaker itself, so these twelve Tabs make one
    // full round and prove the wrap.
    const std::vector<int> forward = {fixture::kExit,     fixture::kMicrophone, fixture::kReport, fixture::kRate,
                                      fixture::kBits,     fixture::kMode,       fixture::kDuration,
                                      fixture::kFullDuplex, fixture::kResult,   fixture::kVolume, fixture::kTest,
                                      fixture::kSpeaker};
    for (int id : forward) {
        f.c.OnKey(K(KeyCode::Tab));
        EXPECT_EQ(f.FocusedId(), id);
    }
    f.c.OnKey(K(KeyCode::BackTab));
    EXPECT_EQ(f.FocusedId(), fixture::kTest);

    f.Change(fixture::kMicrophone, [](WindowState& w) { w.enabled = false; }, Change::Enabled);
    f.Keys({K(KeyCode::Tab), K(KeyCode::Tab), K(KeyCode::Tab)});  // Speaker, EXIT, then past Microphone
    EXPECT_EQ(f.FocusedId(), fixture::kReport);
    // Going back from Report passes over the disabled Microphone as well, which leaves Exit.
    f.c.OnKey(K(KeyCode::BackTab));
    EXPECT_EQ(f.FocusedId(), fixture::kExit);
    // The window system hears every move, so its focus follows.
    EXPECT_EQ(f.sink.calls.back(), "Focus 1");
}

TEST(TerminalController, ButtonsPressWithEnterOrSpaceButNotWhenDisabled) {
    Fixture f;
    f.Keys({K(KeyCode::Enter), C(U' ')});
    // The list holds the two clicks alone: opening the dialog made no request, and a space on a
    // button is a press, not typed text.
    EXPECT_EQ(f.sink.calls, (std::vector<std::string>{"Click 1000", "Click 1000"}));
    f.sink.calls.clear();
    f.Change(fixture::kSpeaker, [](WindowState& w) { w.enabled = false; }, Change::Enabled);
    f.Keys({K(KeyCode::Enter), C(U' ')});
    EXPECT_TRUE(f.sink.calls.empty());
}

TEST(TerminalController, EscapeAndTheCaptionButtonsCloseThePanel) {
    Fixture f;
    // The number after Close is the command, 1 for IDOK and 2 for IDCANCEL, so Escape and the
    // caption's close button ask for the same thing. The controller is not told that the dialog
    // went away, so it goes on taking input after a close request.
    f.c.OnKey(K(KeyCode::Escape));
    f.c.OnMouse(CaptionOkCells().row, CaptionOkCells().col + 1, MouseAction::Press);
    f.c.OnMouse(CaptionCloseCells().row, CaptionCloseCells().col + 1, MouseAction::Press);
    EXPECT_EQ(f.sink.calls, (std::vector<std::string>{"Close 2", "Close 1", "Close 2"}));
}

TEST(TerminalController, TypingReplacesAComboTextOnEntryThenEditsIt) {
    Fixture f;
    // Four Tabs from Speaker lead over Exit, Microphone and Report to Rate. The focus requests
    // they cause are cleared below.
    f.Keys({K(KeyCode::Tab), K(KeyCode::Tab), K(KeyCode::Tab), K(KeyCode::Tab)});
    ASSERT_EQ(f.FocusedId(), fixture::kRate);
    f.sink.calls.clear();
    // The first character replaces the text that was in the box and the next ones are appended.
    // Backspace turns '800' into '80' and ClearText empties the box. A request carries the
    // complete new text, not the single key, and 'x' and '-' pass as digits do.
    f.Keys({C(U'8'), C(U'0'), C(U'0'), K(KeyCode::Backspace), C(U'x'), K(KeyCode::ClearText), C(U'-'), C(U'8')});
    EXPECT_EQ(f.sink.calls, (std::vector<std::string>{"Type 1004 '8'", "Type 1004 '80'", "Type 1004 '800'",
                                                      "Type 1004 '80'", "Type 1004 '80x'", "Type 1004 ''",
                                                      "Type 1004 '-'", "Type 1004 '-8'"}));
    // Back in the box later, End keeps the text and goes on typing after it.
    f.Keys({K(KeyCode::Tab), K(KeyCode::BackTab)});
    f.sink.calls.clear();
    // Coming back counts as a new entry, so a character alone would replace '-8'. End leaves that
    // state first, and the '0' then gives '-80'.
    f.Keys({K(KeyCode::End), C(U'0')});
    EXPECT_EQ(f.sink.calls, (std::vector<std::string>{"Type 1004 '-80'"}));
}

TEST(TerminalController, TypedTextThatTheWindowSystemDropsIsNotKept) {
    Fixture f;
    f.Keys({K(KeyCode::Tab), K(KeyCode::Tab), K(KeyCode::Tab), K(KeyCode::Tab)});
    f.sink.calls.clear();
    // The recorder still logs a request but now refuses it. Had the controller kept the refused
    // '1', the second request would read '12'.
    f.sink.accept = false;
    f.Keys({C(U'1'), C(U'2')});
    // Each key starts again from the model's text: nothing typed was taken.
    EXPECT_EQ(f.sink.calls, (std::vector<std::string>{"Type 1004 '1'", "Type 1004 '2'"}));
}

TEST(TerminalController, ComboListOpensAtTheCurrentTextAndPicksWithEnter) {
    Fixture f;
    f.Keys({K(KeyCode::Tab), K(KeyCode::Tab), K(KeyCode::Tab), K(KeyCode::Tab)});
    f.sink.calls.clear();
    f.c.OnKey(K(KeyCode::Down));
    ASSERT_TRUE(f.c.ListOpen());
    EXPECT_EQ(f.c.ListHighlight(), 1);  // "11025"
    // From index 1 three Downs would reach 4, but the highlight stops at 3 and does not wrap. One
    // Up then gives 2, the index that Enter picks.
    f.Keys({K(KeyCode::Down), K(KeyCode::Down), K(KeyCode::Down)});
    EXPECT_EQ(f.c.ListHighlight(), 3);  // stops at the last item
    f.Keys({K(KeyCode::Up), K(KeyCode::Enter)});
    EXPECT_FALSE(f.c.ListOpen());
    // Pick carries the index of the item, not its text. Opening the list and moving the highlight
    // asked nothing of the window system.
    EXPECT_EQ(f.sink.calls, (std::vector<std::string>{"Pick 1004 2"}));

    // Esc closes the list only; the next Esc is the panel's.
    f.Keys({K(KeyCode::Down), K(KeyCode::Escape)});
    EXPECT_FALSE(f.c.ListOpen());
    EXPECT_EQ(f.sink.calls.size(), 1u);
    f.c.OnKey(K(KeyCode::Escape));
    EXPECT_EQ(f.sink.calls.back(), "Close 2");

    // A click on a list item picks it.
    f.c.OnKey(K(KeyCode::Down));
    const CellRect list = f.c.ListCells();
    // The list's rectangle has a margin: item 0 lies one row below and one column to the right of
    // its corner.
    f.c.OnMouse(list.row + 1, list.col + 1, MouseAction::Press);
    EXPECT_EQ(f.sink.calls.back(), "Pick 1004 0");
}

TEST(TerminalController, SliderKeysStepThroughTheRangeAndStopAtItsEnds) {
    struct Case {
        int from;
        KeyCode key;
        int to;  // -1: no move asked for
    };
    // The steps are computed for the slider's full range, so the expected positions below follow
    // when the step functions change.
    const int line = SliderLineStep(0, 0xFFFF), page = SliderPageStep(0, 0xFFFF);
    // The last four cases are the ends: 0xFFF0 plus a page is cut to 0xFFFF, 5 less a line is cut
    // to 0, and a key that would leave the knob where it already is sends no request.
    const Case cases[] = {
        {0x8000, KeyCode::Right, 0x8000 + line}, {0x8000, KeyCode::Down, 0x8000 + line},
        {0x8000, KeyCode::Left, 0x8000 - line},  {0x8000, KeyCode::Up, 0x8000 - line},
        {0x8000, KeyCode::PageDown, 0x8000 + page}, {0x8000, KeyCode::PageUp, 0x8000 - page},
        {0x8000, KeyCode::Home, 0},               {0x8000, KeyCode::End, 0xFFFF},
        {0xFFF0, KeyCode::PageDown, 0xFFFF},      {5, KeyCode::Left, 0},
        {0, KeyCode::Left, -1},                   {0xFFFF, KeyCode::End, -1},
    };
    for (const Case& k : cases) {
        // A new fixture for each case, so that no position, focus or recorded call carries over.
        Fixture f;
        f.panel.Control(fixture::kVolume).position = k.from;
        f.c.WindowChanged(f.panel.Control(fixture::kVolume), Change::Slider);
        f.c.OnMouse(0, 0, MouseAction::Press);  // nothing there
        // Volume is the tenth stop after Speaker.
        for (int i = 0; i < 10; ++i) {
            f.c.OnKey(K(KeyCode::Tab));
        }
        ASSERT_EQ(f.FocusedId(), fixture::kVolume);
        f.sink.calls.clear();
        f.c.OnKey(K(k.key));
        if (k.to < 0) {
            EXPECT_TRUE(f.sink.calls.empty()) << k.from;
        } else {
            EXPECT_EQ(f.sink.calls, (std::vector<std::string>{"Slider 1011 " + std::to_string(k.to)})) << k.from;
        }
    }
    // The table takes its expectations from these two steps, so it cannot notice by itself a line
    // step of one or a page no longer than a line.
    EXPECT_GT(line, 1);
    EXPECT_GT(page, line);
}

TEST(TerminalController, MouseClicksPressFocusAndMoveTheSlider) {
    Fixture f;
    const Controller::Dialog* d = f.c.TopDialog();
    // The dialog's cells run parallel to its controls: the rectangle at index i belongs to the
    // control at index i. An id that is not found gives a default CellRect.
    auto cellsOf = [&](int id) {
        for (std::size_t i = 0; i < d->controls.size(); ++i) {
            if (d->controls[i].id == id) {
                return d->cells[i].cells;
            }
        }
        return CellRect{};
    };
    const CellRect mic = cellsOf(fixture::kMicrophone);
    // Pressing a button that does not have the focus asks for the focus first and clicks second;
    // the comparison checks that order too.
    f.c.OnMouse(mic.row, mic.col + 2, MouseAction::Press);
    EXPECT_EQ(f.sink.calls, (std::vector<std::string>{"Focus 1002", "Click 1002"}));

    const CellRect slider = cellsOf(fixture::kVolume);
    f.sink.calls.clear();
    // The track is inset by one cell at both ends, so col + 1 stands for 0 and Right() - 2 for
    // 65535. The second press brings no new Focus request because the slider already has the
    // focus.
    f.c.OnMouse(slider.row, slider.Right() - 2, MouseAction::Press);  // the track's last cell
    f.c.OnMouse(slider.row, slider.col + 1, MouseAction::Press);      // its first
    EXPECT_EQ(f.sink.calls, (std::vector<std::string>{"Focus 1011", "Slider 1011 65535", "Slider 1011 0"}));

    // A click on a disabled button is dropped.
    f.Change(fixture::kTest, [](WindowState& w) { w.enabled = false; }, Change::Enabled);
    f.sink.calls.clear();
    const CellRect test = cellsOf(fixture::kTest);
    f.c.OnMouse(test.row, test.col + 1, MouseAction::Press);
    // Not even the focus is asked for.
    EXPECT_TRUE(f.sink.calls.empty());
}

TEST(TerminalController, BoxKeysAnswerByTheirLetterEnterAndEscape) {
    struct Case {
        UINT type;
        Key key;
        int result;  // 0: not answered
    };
    // A Yes/No box has no Cancel button, so Escape leaves it unanswered, while a lone OK takes
    // Escape as IDOK and a box with Cancel takes it as IDCANCEL. MB_ICONERROR alone leaves the
    // button bits at zero, which is MB_OK, so 'o' answers it. Letters count in either case.
    const Case cases[] = {
        {MB_ICONQUESTION | MB_YESNO, C(U'y'), IDYES},   {MB_ICONQUESTION | MB_YESNO, C(U'Y'), IDYES},
        {MB_ICONQUESTION | MB_YESNO, C(U'n'), IDNO},    {MB_ICONQUESTION | MB_YESNO, K(KeyCode::Enter), IDYES},
        {MB_ICONQUESTION | MB_YESNO, K(KeyCode::Escape), 0}, {MB_ICONQUESTION | MB_YESNO, C(U'x'), 0},
        {MB_OK, K(KeyCode::Enter), IDOK},               {MB_OK, K(KeyCode::Escape), IDOK},
        {MB_ICONERROR, C(U'o'), IDOK},                  {MB_OKCANCEL, K(KeyCode::Escape), IDCANCEL},
        {MB_YESNOCANCEL, K(KeyCode::Escape), IDCANCEL}, {MB_YESNOCANCEL, C(U'c'), IDCANCEL},
        {MB_YESNO | 0x100, K(KeyCode::Enter), IDNO},    // second button the default
    };
    for (const Case& k : cases) {
        Fixture f;
        f.c.BoxOpened(BoxInfo{7, f.panel.dialog.handle, u"QUESTION", u"Did you hear sound?", k.type});
        f.sink.calls.clear();
        f.c.OnKey(k.key);
        if (k.result == 0) {
            EXPECT_TRUE(f.sink.calls.empty()) << k.type;
        } else {
            EXPECT_EQ(f.sink.calls, (std::vector<std::string>{"Answer 7 " + std::to_string(k.result)})) << k.type;
        }
    }
    // Arrows choose the button that Enter then presses.
    Fixture f;
    // 0x24 is MB_ICONQUESTION | MB_YESNO. Yes is the default, so Right moves the choice to No and
    // Enter answers 7, which is IDNO.
    f.c.BoxOpened(BoxInfo{7, f.panel.dialog.handle, u"QUESTION", u"Did you hear sound?", 0x24});
    f.Keys({K(KeyCode::Right), K(KeyCode::Enter)});
    EXPECT_EQ(f.sink.calls.back(), "Answer 7 7");
}

TEST(TerminalController, AnOwnedBoxTakesEveryKeyUntilAnswered) {
    Fixture f;
    f.c.BoxOpened(BoxInfo{3, f.panel.dialog.handle, u"QUESTION", u"Did you hear sound?", 0x24});
    f.sink.calls.clear();
    // Tab moves the choice from Yes to No and Down moves it on, round to Yes again; F6 and 'q'
    // have no effect. Choosing a button is not a request, and the panel's focus must not move with
    // it.
    f.Keys({K(KeyCode::Tab), K(KeyCode::SwitchLayer), C(U'q'), K(KeyCode::Down)});
    EXPECT_TRUE(f.sink.calls.empty());
    EXPECT_EQ(f.FocusedId(), fixture::kSpeaker);
    f.c.OnKey(C(U' '));  // Space: the chosen button, after Tab and Down went round to Yes
    EXPECT_EQ(f.sink.calls, (std::vector<std::string>{"Answer 3 6"}));
    // Clicks beside it do not reach the panel.
    f.c.BoxOpened(BoxInfo{4, f.panel.dialog.handle, u"QUESTION", u"Again?", 0x24});
    f.sink.calls.clear();
    f.c.OnMouse(CaptionOkCells().row, CaptionOkCells().col, MouseAction::Press);
    EXPECT_TRUE(f.sink.calls.empty());
    // A box the window system will not take an answer for stays.
    f.sink.accept = false;
    // An accepted answer takes the box away at once. A refused one has to leave it active, or
    // there would be no way to answer it again.
    f.c.OnKey(C(U'y'));
    ASSERT_NE(f.c.ActiveBox(), nullptr);
    EXPECT_EQ(f.c.ActiveBox()->boxId, 4);
    // Once it is answered, the panel takes keys again.
    f.sink.accept = true;
    f.c.OnKey(C(U'n'));
    // The accepted answer has already removed box 4, so this later notification names a box that
    // is gone and must do no harm.
    f.c.BoxClosed(4);
    EXPECT_EQ(f.c.ActiveBox(), nullptr);
    f.c.OnKey(K(KeyCode::Enter));
    EXPECT_EQ(f.sink.calls.back(), "Click 1000");
}

TEST(TerminalController, F6SwitchesBetweenAnOwnerlessBoxAndThePanel) {
    Fixture f;
    f.c.BoxOpened(BoxInfo{5, nullptr, u"QUESTION", u"Full Duplex Test\r\nDid you hear two sounds?\r\n", 0x24});
    ASSERT_NE(f.c.ActiveBox(), nullptr);  // a new box takes the keys
    f.c.OnKey(K(KeyCode::SwitchLayer));
    // Box 5 is still open here. ActiveBox tells which box takes the keys, so it is null while the
    // panel has them, even with boxes on the screen.
    EXPECT_EQ(f.c.ActiveBox(), nullptr);
    f.sink.calls.clear();
    f.Keys({K(KeyCode::Tab), K(KeyCode::Enter)});
    EXPECT_EQ(f.sink.calls, (std::vector<std::string>{"Focus 1", "Click 1"}));

    // An owned box opened meanwhile comes first; F6 does not leave it for the panel.
    f.c.BoxOpened(BoxInfo{6, f.panel.dialog.handle, u"QUESTION", u"Did you hear sound?", 0x24});
    f.c.OnKey(K(KeyCode::SwitchLayer));
    ASSERT_NE(f.c.ActiveBox(), nullptr);
    EXPECT_EQ(f.c.ActiveBox()->boxId, 6);
    // Answering box 6 returns to the layer that had the keys before it opened, which is the panel
    // and not the older box 5.
    f.c.OnKey(C(U'y'));
    // Then the panel again, where the person left off.
    EXPECT_EQ(f.c.ActiveBox(), nullptr);
    f.c.OnKey(K(KeyCode::SwitchLayer));
    ASSERT_NE(f.c.ActiveBox(), nullptr);
    f.c.OnKey(C(U'n'));
    EXPECT_EQ(f.sink.calls.back(), "Answer 5 7");
    // No BoxClosed came for box 5 or 6; their accepted answers were enough to remove them.
    EXPECT_TRUE(f.c.Boxes().empty());

    // A click beside an ownerless box goes to the panel.
    f.c.BoxOpened(BoxInfo{8, nullptr, u"ERROR", u"Find Sound Resource Failed!!!\r\n", MB_OK});
    f.sink.calls.clear();
    f.c.OnMouse(CaptionOkCells().row, CaptionOkCells().col, MouseAction::Press);
    EXPECT_EQ(f.sink.calls, (std::vector<std::string>{"Close 1"}));
}

TEST(TerminalController, FocusFromTheWindowSystemIsFollowed) {
    Fixture f;
    // The move arrives as two notifications, the loss on the old control and then the gain on the
    // new one.
    f.panel.Control(fixture::kSpeaker).focused = false;
    f.c.WindowChanged(f.panel.Control(fixture::kSpeaker), Change::Focus);
    f.panel.Control(fixture::kMode).focused = true;
    f.c.WindowChanged(f.panel.Control(fixture::kMode), Change::Focus);
    EXPECT_EQ(f.FocusedId(), fixture::kMode);
    f.sink.calls.clear();
    // A focus that came by notification counts as an entry just as one by Tab does: 'M' replaces
    // the text of the Mode box instead of being appended.
    f.c.OnKey(C(U'M'));
    EXPECT_EQ(f.sink.calls, (std::vector<std::string>{"Type 1007 'M'"}));
}

TEST(TerminalController, LateEchoesOfOwnInputDoNotUndoNewerInput) {
    // The window system tells of each input after its loop took it, so its
    // notifications trail the keys.
    Fixture f;
    // Unlike Fixture::Change this edits a copy, so the panel keeps its first state and a
    // notification can carry a value that is already out of date.
    auto tell = [&](int id, void (*edit)(WindowState&), Change what) {
        WindowState w = f.panel.Control(id);
        edit(w);
        f.c.WindowChanged(w, what);
    };
    f.Keys({K(KeyCode::Tab), K(KeyCode::Tab), K(KeyCode::Tab), K(KeyCode::Tab), K(KeyCode::Down)});
    ASSERT_TRUE(f.c.ListOpen());
    // The four Tabs asked for the focus on Exit, Microphone, Report and Rate. These are late
    // replies to the first two, and they must neither pull the focus back nor close the open list.
    tell(fixture::kExit, [](WindowState& w) { w.focused = true; }, Change::Focus);
    tell(fixture::kMicrophone, [](WindowState& w) { w.focused = true; }, Change::Focus);
    EXPECT_EQ(f.FocusedId(), fixture::kRate);
    EXPECT_TRUE(f.c.ListOpen());
    f.c.OnKey(K(KeyCode::Escape));

    f.Keys({C(U'4'), C(U'4'), C(U'1')});
    // By now the box reads '441'. If the controller took over the echoed "44", the next '0' would
    // give '440' instead of '4410'. The echo may come as a Text or as a Selection change.
    tell(fixture::kRate, [](WindowState& w) { w.text = u"4"; }, Change::Text);
    tell(fixture::kRate, [](WindowState& w) { w.text = u"44"; w.selected = -1; }, Change::Selection);
    f.c.OnKey(C(U'0'));
    EXPECT_EQ(f.sink.calls.back(), "Type 1004 '4410'");
    // The program's own text is not an echo: it wins.
    tell(fixture::kRate, [](WindowState& w) { w.text = u"8000"; }, Change::Text);
    // "8000" matches nothing typed so far, so it replaces the text. The box was not entered anew,
    // so the '1' is appended to it.
    f.c.OnKey(C(U'1'));
    EXPECT_EQ(f.sink.calls.back(), "Type 1004 '80001'");

    // So does a focus the program sets.
    tell(fixture::kTest, [](WindowState& w) { w.focused = true; }, Change::Focus);
    EXPECT_EQ(f.FocusedId(), fixture::kTest);

    // A slider echo does not pull the knob back either.
    f.c.OnKey(K(KeyCode::BackTab));
    ASSERT_EQ(f.FocusedId(), fixture::kVolume);
    f.Keys({K(KeyCode::Home), K(KeyCode::Right)});
    // Home asked for 0 and Right for one line step; the reply to Home arrives after both. If it
    // were believed, the next Right would ask for one step again and not for two.
    tell(fixture::kVolume, [](WindowState& w) { w.position = 0; }, Change::Slider);
    f.c.OnKey(K(KeyCode::Right));
    EXPECT_EQ(f.sink.calls.back(), "Slider 1011 " + std::to_string(2 * SliderLineStep(0, 0xFFFF)));
}

TEST(TerminalController, ReportScrollsWithinItsText) {
    Fixture f;
    f.Keys({K(KeyCode::Tab), K(KeyCode::Tab), K(KeyCode::Tab)});
    ASSERT_EQ(f.FocusedId(), fixture::kReport);
    const HWND report = f.panel.H(fixture::kReport);
    f.c.OnKey(K(KeyCode::Up));
    EXPECT_EQ(f.c.ScrollOf(report), 0);
    f.c.OnKey(K(KeyCode::Down));
    EXPECT_EQ(f.c.ScrollOf(report), 1);
    f.c.OnKey(K(KeyCode::End));
    // The last scroll position depends on the text and the size of the control, so it is read back
    // instead of written down. It has to exceed 1, or the checks for stopping at the end would
    // prove little.
    const int last = f.c.ScrollOf(report);
    EXPECT_GT(last, 1);
    f.Keys({K(KeyCode::Down), K(KeyCode::PageDown)});
    EXPECT_EQ(f.c.ScrollOf(report), last);
    f.c.OnKey(K(KeyCode::Home));
    EXPECT_EQ(f.c.ScrollOf(report), 0);
}

}  // namespace
}  // namespace tp::window::terminal
