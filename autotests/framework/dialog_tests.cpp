// Modal dialogs run by the framework on the headless driver: the initial
// lists go in whole or not at all, wrappers are one per window and live as
// long as their dialog, and message boxes carry the application's title.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "device/framework.h"
#include "device/module.h"
#include "testing/window_control.h"

namespace {

// Opens real framework dialogs and message boxes from resources registered by each test, and
// drives them through a HeadlessPanel. The modal call blocks, so it runs on a second thread while
// the test's own thread waits for the window, inspects it and then closes or answers it. The
// thread is joined before results are compared and before the resources are unregistered. Entry
// and Join build the binary initial lists that RunDialog registers beside the dialog template.
constexpr UINT kTemplateId = 901;
constexpr WORD kCombo = 1004;
constexpr WORD kSlider = 1011;

const DialogItemTemplate kItems[] = {
    {kCombo, u"ComboBox", u"", 0x50210002, 0, 10, 10, 50, 30},
    {kSlider, u"msctls_trackbar32", u"", 0x50010018, 0, 10, 40, 80, 16},
    {IDOK, u"Button", u"OK", 0x50010000, 0, 10, 60, 40, 14},
};
// The 3 at the end is the number of elements in kItems and has to change with it.
const DialogTemplate kTemplate = {u"Framework test", 0x90C800C0, 0, 0, 0, 120, 90,
                                  u"System", 8, kItems, 3};

// Builds one record: control id, message, 32-bit byte count with its low word first, then the
// UTF-16 text and its NUL. The count includes the NUL, so "8000" gives (4 + 1) * 2 = 10 bytes
// after an 8-byte header.
std::vector<BYTE> Entry(WORD id, const std::u16string& text) {
    std::vector<BYTE> out;
    auto word = [&out](DWORD v) {
        out.push_back(static_cast<BYTE>(v & 0xFF));
        out.push_back(static_cast<BYTE>(v >> 8));
    };
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * 2);
    word(id);
    word(0x0403);
    word(bytes & 0xFFFF);
    word(bytes >> 16);
    for (char16_t c : text) word(c);
    word(0);
    return out;
}

// Adds no end marker of its own; callers pass {0, 0}, a zero word where the next control id would
// stand, or leave it out to make a broken list.
std::vector<BYTE> Join(std::vector<std::vector<BYTE>> parts) {
    std::vector<BYTE> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class ProbeDialog : public CDialog {
public:
    ProbeDialog() : CDialog(kTemplateId) {}
    // Keeps what the base class reported about the initial lists and returns TRUE in either case,
    // so the test can look at that result separately.
    BOOL OnInitDialog() override {
        baseResult = CDialog::OnInitDialog();
        return TRUE;
    }
    // Starts at neither TRUE nor FALSE, so a dialog whose OnInitDialog never ran fails the
    // comparison.
    BOOL baseResult = -1;
};

// Runs a ProbeDialog over the given initial lists and hands the open dialog
// to `check` before closing it with IDOK.
template <typename Check>
INT_PTR RunDialog(const std::vector<BYTE>& lists, ProbeDialog* dialog, Check check) {
    // These entries point into `lists` and kTemplate, which therefore have to stay alive until the
    // entries are unregistered.
    const tp::module::ResourceEntry entries[] = {
        {RT_DIALOG(), MAKEINTRESOURCEW(kTemplateId), &kTemplate, sizeof kTemplate},
        {RT_DLGINIT(), MAKEINTRESOURCEW(kTemplateId), lists.data(), static_cast<DWORD>(lists.size())},
    };
    tp::module::RegisterResources(entries, 2);
    tp::testing::HeadlessPanel panel;
    INT_PTR result = 0;
    std::thread runner([&] { result = dialog->DoModal(); });
    if (panel.WaitOpened()) {
        check(panel);
        panel.Close(IDOK);
    }
    // `result` is written by the runner, so it is read only after the join. The resources also
    // stay registered until then, because the dialog runs on them.
    runner.join();
    tp::module::UnregisterResources(entries);
    return result;
}

TEST(Dialog, InitialListsGoInWholeOrNotAtAll) {
    struct Case {
        const char* what;
        std::vector<BYTE> lists;
        BOOL applied;
        std::vector<std::u16string> items;
    };
    // The last two lists both begin with a good "8000" entry that must not remain in the combo
    // box. The third stops after the id 1004 (bytes EC 03) and half of the next word; the fourth
    // names control 1999, which kItems does not have.
    const Case cases[] = {
        {"well-formed", Join({Entry(kCombo, u"8000"), Entry(kCombo, u"11025"), {0, 0}}), TRUE,
         {u"8000", u"11025"}},
        {"only the end marker", {0, 0}, TRUE, {}},
        {"cut short after a good entry", Join({Entry(kCombo, u"8000"), {0xEC, 0x03, 0x03}}), FALSE, {}},
        {"a control the dialog lacks", Join({Entry(kCombo, u"8000"), Entry(1999, u"x"), {0, 0}}), FALSE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeDialog dialog;
        std::vector<std::u16string> items;
        // The items are copied out while the dialog is still open, since its controls go away with
        // it.
        const INT_PTR result = RunDialog(c.lists, &dialog, [&](tp::testing::HeadlessPanel& panel) {
            items = panel.Items(kCombo);
        });
        // A refused list does not keep the dialog from opening and ending normally.
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(dialog.baseResult, c.applied);
        EXPECT_EQ(items, c.items);
    }
}

TEST(Dialog, WrappersAreOnePerWindowAndEndWithTheDialog) {
    ProbeDialog dialog;
    HWND window = nullptr;
    HWND combo = nullptr;
    RunDialog({0, 0}, &dialog, [&](tp::testing::HeadlessPanel& panel) {
        window = panel.Dialog();
        EXPECT_EQ(CWnd::FromHandle(window), &dialog);
        EXPECT_EQ(dialog.GetSafeHwnd(), window);
        CWnd* first = dialog.GetDlgItem(kCombo);
        // ASSERT returns from this lambda only, so RunDialog still closes the dialog and joins its
        // thread.
        ASSERT_NE(first, nullptr);
        combo = first->m_hWnd;
        EXPECT_EQ(dialog.GetDlgItem(kCombo), first);
        EXPECT_EQ(dynamic_cast<CSliderCtrl*>(first), nullptr);
        auto* slider = dynamic_cast<CSliderCtrl*>(dialog.GetDlgItem(kSlider));
        ASSERT_NE(slider, nullptr);
        // 0xFFFF does not fit a signed 16-bit value, so this also shows that the range is not cut
        // down to one.
        slider->SetRange(0, 0xFFFF, FALSE);
        slider->SetPos(0x1234);
        EXPECT_EQ(slider->GetPos(), 0x1234);
        EXPECT_EQ(slider->GetRangeMax(), 0xFFFF);
        EXPECT_EQ(dialog.GetDlgItem(4242), nullptr);
    });
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    // Only the handles were kept for this check; the control wrappers end with the dialog and must
    // not be used here.
    EXPECT_EQ(CWnd::FromHandle(window), nullptr);
    EXPECT_EQ(CWnd::FromHandle(combo), nullptr);
}

TEST(MessageBoxes, StringBoxIsOwnerlessWithTheTitleAndExclamation) {
    static const WCHAR kText[] = u"Something to say.";
    const tp::module::ResourceEntry entries[] = {
        {RT_STRING(), MAKEINTRESOURCEW(777), kText, sizeof kText},
    };
    tp::module::RegisterResources(entries, 1);
    tp::testing::HeadlessPanel panel;
    struct Case {
        UINT given;
        UINT shown;
    };
    // The exclamation icon is added only when the caller gave no icon; the foreground flag is
    // added in both cases.
    const Case cases[] = {
        {MB_OK, MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND},
        {MB_YESNO | MB_ICONQUESTION, MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        int answer = -1;
        std::thread asker([&] { answer = AfxMessageBox(777, c.given); });
        const auto box = panel.WaitBox();
        // EXPECT rather than ASSERT: returning here would destroy a thread that has not been
        // joined, which terminates the program.
        EXPECT_TRUE(box.has_value());
        if (box.has_value()) {
            EXPECT_FALSE(box->owned);
            EXPECT_EQ(box->text, kText);
            EXPECT_EQ(box->caption, u"framework_tests");
            EXPECT_EQ(box->type, c.shown);
            panel.AnswerBox(box->boxId, (c.given & MB_YESNO) != 0 ? IDNO : IDOK);
        }
        asker.join();
        EXPECT_EQ(answer, (c.given & MB_YESNO) != 0 ? IDNO : IDOK);
    }
    // A string that does not exist shows nothing.
    EXPECT_EQ(AfxMessageBox(778), 0);
    // The call above runs without a helper thread, because with no box there is no answer to wait
    // for.
    EXPECT_TRUE(panel.OpenBoxes().empty());
    tp::module::UnregisterResources(entries);
}

}  // namespace
