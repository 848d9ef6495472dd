// The modal loop, its queue and threads, and message boxes.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "dialog_fixture.h"

namespace window_test {
namespace {

using tp::testing::HeadlessPanel;

// Drives a dialog on its own thread from the test's thread and checks how its loop orders input,
// messages, boxes and closing. Open hands a Script to a new DialogRun and waits until the panel
// reports the dialog open; the handlers then run on the dialog's thread while the test sends input
// through panel_. Input is queued rather than run in place, so a test waits for idle, a text or a
// box before it reads results. TearDown cancels a dialog still open and joins its thread. The
// MessageBox tests need no dialog, only a second thread, because MessageBoxW blocks its caller.
TEST_F(DialogTest, InitialisationRunsBeforeTheDialogIsShown) {
    // Starts true so that the test also fails when onInit never runs.
    bool shownDuringInit = true;
    Script s;
    s.onInit = [&](HWND dialog) {
        shownDuringInit = panel_.IsOpen() || tp::window::TakingInput(dialog);
        SetDlgItemTextW(dialog, kResult, u"ready");
    };
    Open(std::move(s));
    EXPECT_FALSE(shownDuringInit);
    EXPECT_EQ(panel_.Text(kResult), u"ready");
    // One entry only: the history holds the texts that were set, not the empty text the control
    // began with.
    EXPECT_EQ(panel_.History(kResult), std::vector<std::u16string>{u"ready"});
    EXPECT_EQ(panel_.Caption(), kCaption);
    EXPECT_EQ(panel_.ClassName(), u"Dialog");
    EXPECT_TRUE(panel_.WaitIdle());
}

TEST_F(DialogTest, InitialisationAnsweringFalseKeepsTheFocusWhereItWas) {
    Script s;
    // An answer of true would let the dialog move the focus to its default control, undoing the
    // SetFocus made in onInit.
    s.initResult = false;
    s.onInit = [](HWND dialog) { SetFocus(GetDlgItem(dialog, kName)); };
    Open(std::move(s));
    EXPECT_EQ(panel_.FocusId(), kName);
}

TEST_F(DialogTest, OwnedBoxBlocksThePanelUntilAnswered) {
    Script s;
    s.onCommand = [](HWND dialog, int id, int) {
        if (id != kAsk) return;
        // Blocks the handler, though not the test's thread, so the result text is written only
        // once the test has answered.
        int answer = MessageBoxW(dialog, u"Sure?", u"QUESTION", MB_ICONQUESTION | MB_YESNO);
        SetDlgItemTextW(dialog, kResult, answer == IDYES ? u"yes" : u"no");
    };
    HWND dialog = Open(std::move(s));
    ASSERT_TRUE(panel_.Click(kAsk));
    auto box = panel_.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->owned);
    EXPECT_EQ(box->owner, dialog);
    EXPECT_EQ(box->caption, u"QUESTION");
    EXPECT_EQ(box->text, u"Sure?");
    // MB_ICONQUESTION is 0x20 and MB_YESNO is 0x4, together 0x24.
    EXPECT_EQ(box->type, 0x24u);

    // Nothing but the box takes input now.
    EXPECT_FALSE(tp::window::TakingInput(dialog));
    // Refused on the spot, not queued for later: the loop over Commands at the end finds no
    // kOther.
    EXPECT_FALSE(tp::window::input::Click(Item(kOther)));
    EXPECT_FALSE(tp::window::input::CloseDialog(dialog, IDCANCEL));
    EXPECT_FALSE(panel_.Answer(IDOK));  // no such button
    EXPECT_EQ(panel_.OpenBoxes().size(), 1u);

    ASSERT_TRUE(panel_.Answer(IDYES));
    EXPECT_TRUE(panel_.WaitText(kResult, u"yes"));
    EXPECT_TRUE(panel_.WaitIdle());
    // An answered box keeps its record here with its result, while OpenBoxes lists it no longer.
    auto all = panel_.AllBoxes();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_FALSE(all[0].open);
    EXPECT_EQ(all[0].result, IDYES);
    EXPECT_TRUE(panel_.OpenBoxes().empty());
    for (const Seen& c : run_->Commands()) EXPECT_NE(c.id, kOther);
}

TEST_F(DialogTest, WorkerTextAndOwnerlessBoxLeaveThePanelUsable) {
    std::thread worker;
    Script s;
    s.onCommand = [&](HWND, int id, int) {
        if (id != kAsk) return;
        // The handler returns as soon as the thread has started, so only the worker is held up by
        // the box and the dialog's loop goes on.
        worker = std::thread([] {
            HWND result = GetDlgItem(FindWindowW(u"Dialog", kCaption), kResult);
            SetWindowTextW(result, u"working");
            int answer = MessageBoxW(nullptr, u"Heard?", u"QUESTION", MB_ICONQUESTION | MB_YESNO);
            SetWindowTextW(result, answer == IDYES ? u"PASSED" : u"FAILED");
        });
    };
    Open(std::move(s));
    ASSERT_TRUE(panel_.Click(kAsk));
    auto box = panel_.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->owned);
    EXPECT_TRUE(panel_.WaitText(kResult, u"working"));

    // The panel takes input while the worker's box is open.
    ASSERT_TRUE(panel_.WaitIdle());
    ASSERT_TRUE(panel_.Click(kOther));
    ASSERT_TRUE(panel_.WaitIdle());
    ASSERT_TRUE(panel_.Type(kName, u"still here"));
    ASSERT_TRUE(panel_.WaitIdle());
    EXPECT_EQ(panel_.Text(kName), u"still here");
    // The click and the typing must not have answered or closed the worker's box.
    EXPECT_TRUE(panel_.OpenBoxes().at(0).open);

    ASSERT_TRUE(panel_.Answer(IDNO));
    EXPECT_TRUE(panel_.WaitText(kResult, u"FAILED"));
    worker.join();
    // The handler writes no text itself, so both entries come from the worker, in the order it
    // wrote them.
    EXPECT_EQ(panel_.History(kResult), (std::vector<std::u16string>{u"working", u"FAILED"}));
    auto commands = run_->Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1].id, kOther);
    EXPECT_EQ(commands[1].thread, run_->Thread());  // handlers run on the dialog's thread
}

TEST_F(DialogTest, InputDuringAHandlerWaitsItsTurnAndADisabledControlDropsIt) {
    std::promise<void> release;
    // A shared_future can be copied into the handler's capture; a plain future could only be
    // moved.
    std::shared_future<void> released = release.get_future().share();
    Script s;
    s.onCommand = [released](HWND, int id, int) {
        if (id == kAsk) released.wait();
    };
    HWND dialog = Open(std::move(s));
    ASSERT_TRUE(panel_.Click(kAsk));
    EXPECT_FALSE(tp::window::TakingInput(dialog));
    // A person keeps clicking on a busy panel: the input is queued.
    EXPECT_TRUE(tp::window::input::Click(Item(kOther)));
    EXPECT_TRUE(tp::window::input::TypeText(Item(kName), u"abc"));
    // This control is disabled when the click is sent, so it is refused at once. The EXIT click
    // below is accepted and dropped only when its turn comes.
    EXPECT_TRUE(tp::window::input::Click(Item(kDisabled)) == false);
    EXPECT_TRUE(tp::window::input::Click(Item(IDOK)));
    // Has to happen before release.set_value(), or the loop could reach the EXIT click while the
    // button is still enabled and close the dialog.
    EnableWindow(Item(IDOK), FALSE);  // greyed before the loop gets to it
    EXPECT_FALSE(tp::window::TakingInput(dialog));
    // The typed text was accepted but waits in the queue behind the blocked handler.
    EXPECT_EQ(panel_.Text(kName), u"");
    release.set_value();
    ASSERT_TRUE(panel_.WaitIdle());

    std::vector<int> ids;
    for (const Seen& c : run_->Commands()) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<int>{kAsk, kOther}));  // an edit tells its dialog nothing
    EXPECT_EQ(panel_.Text(kName), u"abc");
    EXPECT_TRUE(panel_.IsOpen());  // the EXIT click was dropped
}

TEST_F(DialogTest, WaitTextSeesATextThatFlashedBySinceTheLastInput) {
    Script s;
    s.onCommand = [](HWND dialog, int id, int) {
        if (id != kOther) return;
        // Both texts are set within one handler call, so a reader that looks only at the current
        // text after the click would find just "final".
        SetDlgItemTextW(dialog, kResult, u"flash");
        SetDlgItemTextW(dialog, kResult, u"final");
    };
    Open(std::move(s));
    ASSERT_TRUE(panel_.Click(kOther));
    ASSERT_TRUE(panel_.WaitIdle());
    // With a time-out of 0 nothing is waited for: the match comes from the texts shown since the
    // click.
    EXPECT_TRUE(panel_.WaitText(kResult, u"flash", 0));
    EXPECT_TRUE(panel_.WaitText(kResult, u"final", 0));
    ASSERT_TRUE(panel_.Type(kName, u"next"));  // a new input: the flash is old news
    ASSERT_TRUE(panel_.WaitIdle());
    EXPECT_FALSE(panel_.WaitText(kResult, u"flash", 0));
    EXPECT_TRUE(panel_.WaitText(kResult, u"final", 0));  // still shown
}

TEST_F(DialogTest, EveryWayOfClosingEndsTheLoopWithItsCommand) {
    enum class Way { CloseOk, CloseCancel, ExitButton, WmClose };
    struct Case {
        Way way;
        INT_PTR result;
    };
    // Each round opens a new DialogRun on the same panel_, after the round before has joined its
    // own.
    for (Case c : {Case{Way::CloseOk, IDOK}, Case{Way::CloseCancel, IDCANCEL}, Case{Way::ExitButton, IDOK},
                   Case{Way::WmClose, IDCANCEL}}) {
        SCOPED_TRACE(static_cast<int>(c.way));
        HWND dialog = Open();
        SetDlgItemTextW(dialog, kResult, u"last words");
        switch (c.way) {
        case Way::CloseOk: ASSERT_TRUE(panel_.Close(IDOK)); break;
        case Way::CloseCancel: ASSERT_TRUE(panel_.Close(IDCANCEL)); break;
        case Way::ExitButton: ASSERT_TRUE(panel_.Click(IDOK)); break;
        case Way::WmClose: SendMessageW(dialog, WM_CLOSE, 0, 0); break;  // from another thread
        }
        ASSERT_TRUE(panel_.WaitClosed());
        EXPECT_EQ(run_->Join(), c.result);
        EXPECT_TRUE(run_->Destroyed());
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_EQ(FindWindowW(u"Dialog", kCaption), nullptr);
        // The handle is dead by now, so this text comes from what the panel kept of the closed
        // dialog.
        EXPECT_EQ(panel_.Text(kResult), u"last words");  // still readable
        for (const Seen& s : run_->Commands()) EXPECT_EQ(s.thread, run_->Thread());
        EXPECT_FALSE(panel_.Click(kAsk));
        EXPECT_FALSE(panel_.Close(IDOK));
    }
    EXPECT_EQ(panel_.OpenedCount(), 4);
    EXPECT_EQ(panel_.ClosedCount(), 4);
}

TEST_F(DialogTest, MessagesSentFromAnotherThreadRunOnTheDialogThread) {
    HWND dialog = Open();
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(kOther), BN_CLICKED), 0);
    // Posting returns before the text is set, so the WaitText below is needed. The pointer stays
    // good meanwhile because a string literal lives as long as the program.
    EXPECT_TRUE(PostMessageW(Item(kName), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"posted")));
    ASSERT_TRUE(panel_.WaitText(kName, u"posted"));
    // No wait is needed for the command: SendMessageW returned only after the dialog's thread had
    // handled it.
    auto commands = run_->Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].id, kOther);
    EXPECT_EQ(commands[0].thread, run_->Thread());
    EXPECT_NE(commands[0].thread, std::this_thread::get_id());
}

TEST(MessageBox, AnswersMustBeOneOfTheBoxButtons) {
    HeadlessPanel panel;
    struct Case {
        UINT type;
        int wrong;
        int right;
    };
    const Case cases[] = {{MB_OK, IDYES, IDOK},
                          {MB_OKCANCEL | MB_ICONEXCLAMATION, IDNO, IDCANCEL},
                          {MB_YESNO | MB_ICONQUESTION, IDOK, IDNO},
                          {MB_YESNOCANCEL, IDOK, IDCANCEL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A value MessageBoxW does not return here, so a call that never finished is not mistaken
        // for an answer.
        int got = -1;
        std::thread asker([&] { got = MessageBoxW(nullptr, u"text", nullptr, c.type); });
        auto box = panel.WaitBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->caption, u"Error");  // a null caption
        EXPECT_FALSE(panel.AnswerBox(box->boxId, c.wrong));
        // Neither a button the box lacks nor the id of another box may end it; the right answer
        // below still finds it open.
        EXPECT_FALSE(panel.AnswerBox(box->boxId + 1000, c.right));
        EXPECT_TRUE(panel.AnswerBox(box->boxId, c.right));
        // Joining first makes it sound to read got, which the asker's thread writes.
        asker.join();
        EXPECT_EQ(got, c.right);
    }
}

TEST(MessageBox, NothingWaitsForABoxNobodyCanAnswer) {
    // No front-end: the box cannot be made.
    ASSERT_EQ(tp::window::CurrentFrontend(), nullptr);
    EXPECT_EQ(MessageBoxW(nullptr, u"lost", u"ERROR", MB_OK), 0);

    auto panel = std::make_unique<HeadlessPanel>();
    // A front-end is present this time, so it is the owner handle, which names no window, that
    // makes the call return 0.
    EXPECT_EQ(MessageBoxW(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0xDEAD0)), u"x", u"y", MB_OK), 0);
    int got = -1;
    std::thread asker([&] { got = MessageBoxW(nullptr, u"waiting", u"ERROR", MB_OK); });
    // The box must be open before the panel goes, otherwise the asker could meet the case with no
    // front-end tested above.
    ASSERT_TRUE(panel->WaitBox());
    panel.reset();  // the front-end goes away: the box gives up
    asker.join();
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(tp::window::OpenBoxes().empty());
}

}  // namespace
}  // namespace window_test
