// The panel as the program opens it: texts, lists, focus, slider, icons,
// position, and the ways it ends; the socket and allocation failures at start.
#include "panel_fixture.h"

namespace panel_test {
namespace {

TEST_F(PanelTest, OpensWithTheInitialTextsAndLists) {
    OpenPanel();
    EXPECT_EQ(panel_->ClassName(), u"Dialog");
    EXPECT_EQ(panel_->Caption(), u"Audio Input, Output and Full Duplex Test");

    struct Combo {
        int id;
        std::u16string text;
        std::vector<std::u16string> items;
    };
    const Combo combos[] = {
        {IDC_SAMPLE_RATE, u"11025", {u"8000", u"11025", u"22050", u"44100"}},
        {IDC_SAMPLE_BITS, u"16", {u"8", u"16"}},
        {IDC_MODE, u"Stereo", {u"Mono", u"Stereo"}},
        {IDC_REC_DURATION, u"5000", {u"5000", u"10000"}},
    };
    for (const Combo& combo : combos) {
        SCOPED_TRACE(combo.id);
        EXPECT_EQ(panel_->Text(combo.id), combo.text);
        EXPECT_EQ(panel_->Items(combo.id), combo.items);
        // No item is selected even though each text equals one of the list's items; code that
        // reads a choice has to go by the text, not by the selection.
        EXPECT_EQ(panel_->Selection(combo.id), -1);
        // Set once, as a text: not by choosing a list item.
        EXPECT_EQ(panel_->History(combo.id), std::vector<std::u16string>{combo.text});
    }
    EXPECT_EQ(panel_->Text(IDC_RESULT), u"");
    EXPECT_EQ(panel_->FocusId(), IDC_SPEAKER);
    // The range is that of one channel's 16 bit level, so a position can be used as a volume word
    // without scaling.
    EXPECT_EQ(panel_->SliderRange(IDC_VOLUME), std::make_pair(0, 0xFFFF));

    // The report box is emptied first, then given the report.
    const std::vector<std::u16string> report = panel_->History(IDC_REPORT);
    // Both elements are indexed below, so a shorter history has to stop the test here.
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0], u"");
    // rfind with position 0 can match only at the very start, which makes this a test of the
    // prefix; the rest of the report is left open.
    EXPECT_EQ(report[1].rfind(u"Product: Virtual Sound Card\r\n", 0), 0u);
}

TEST_F(PanelTest, CarriesIcon128InBothSizes) {
    OpenPanel();
    HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
    ASSERT_NE(icon, nullptr);
    // Handles are compared, not pictures: loading the same icon resource again yields the same
    // shared handle.
    EXPECT_EQ(panel_->Icon(true), icon);
    EXPECT_EQ(panel_->Icon(false), icon);
    const auto images = tp::window::IconImages(icon);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]->width, 32);
    EXPECT_EQ(images[0]->height, 32);
    EXPECT_EQ(images[1]->width, 16);
    EXPECT_EQ(images[1]->height, 16);
    for (const auto* image : images) {
        // Gathered into one flag so that a bad image gives one failure, not up to 32 * 32 = 1024
        // of them. The palette has 16 colours, so valid indexes are 0 to 15.
        bool allIndexesInPalette = true;
        for (int i = 0; i < image->width * image->height; ++i) {
            allIndexesInPalette = allIndexesInPalette && image->pixels[i] < 16;
        }
        EXPECT_TRUE(allIndexesInPalette);
    }
}

TEST_F(PanelTest, IsCentredInTheWorkArea) {
    OpenPanel();
    RECT area{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(panel_->Dialog(), &rect));
    const LONG width = rect.right - rect.left;
    const LONG height = rect.bottom - rect.top;
    // Area and panel are halved separately in whole pixels, and the panel must round the same way
    // or an odd size puts it one pixel off. In a work area of 0, 0, 640, 454 the centre is 320,
    // 227.
    EXPECT_EQ(rect.left, (area.left + area.right) / 2 - width / 2);
    EXPECT_EQ(rect.top, (area.top + area.bottom) / 2 - height / 2);
}

TEST_F(PanelTest, KeepsItsLeftAndTopEdgesInASmallWorkArea) {
    // Set before the start, since the panel takes its place while opening. The area is 310 by 220
    // pixels; plain centring would push the edges of a larger panel out beyond 10 and 20, where
    // the caption could be lost. TearDown puts the usual screen back.
    tp::window::SetScreen(320, 240, RECT{10, 20, 320, 240});
    OpenPanel();
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(panel_->Dialog(), &rect));
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
}

TEST_F(PanelTest, EachWayOfClosingEndsTheProgram) {
    struct Way {
        const char* what;
        bool click;  // the EXIT button; else the close command
        int command;
    };
    const Way ways[] = {
        {"EXIT", true, IDOK},
        {"the caption's OK", false, IDOK},
        {"Esc or the close box", false, IDCANCEL},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        // A fresh driver starts its counts anew, so ClosedCount below is 1 in each round.
        NewPanel();
        OpenPanel();
        if (way.click) ASSERT_TRUE(panel_->Click(IDOK));
        else ASSERT_TRUE(panel_->Close(way.command));
        // Also joins the application thread, so m_pMainWnd is read below only after the program
        // has finished with it.
        EXPECT_EQ(WaitEnd(), 0);
        EXPECT_EQ(panel_->ClosedCount(), 1);
        EXPECT_TRUE(panel_->AllBoxes().empty());
        // The application object outlives the run in this process; a pointer left here would refer
        // to a dialog that is gone.
        EXPECT_EQ(AfxGetApp()->m_pMainWnd, nullptr);
    }
}

TEST_F(PanelTest, SocketFailureShowsString103AndNoPanel) {
    tp::testing::FailSocketInit(true);
    // Not OpenPanel, which would wait for a panel that never comes in this case.
    StartProgram();
    const auto box = panel_->WaitBox();
    ASSERT_TRUE(box.has_value());
    // No dialog exists yet that could own the box.
    EXPECT_FALSE(box->owned);
    EXPECT_EQ(box->text, u"Windows CE sockets initialization failed.");
    EXPECT_EQ(box->caption, std::u16string(tp::framework::ApplicationTitle()));
    EXPECT_EQ(box->type, MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
    ASSERT_TRUE(panel_->Answer(IDOK));
    // The program ends with 0 here too, so the exit code does not tell this failure from a normal
    // end.
    EXPECT_EQ(WaitEnd(), 0);
    EXPECT_EQ(panel_->OpenedCount(), 0);
    EXPECT_EQ(panel_->AllBoxes().size(), 1u);
}

TEST_F(PanelTest, ApplicationTitleIsTheProgramFileName) {
    // This suite's program file is panel_tests; the program's is testpanel.
    EXPECT_EQ(std::u16string(tp::framework::ApplicationTitle()), u"panel_tests");
}

TEST_F(PanelTest, ReportBufferFailureShowsTheErrorBoxThenAnEmptyReport) {
    // Requests of 1024 bytes and more fail while smaller ones still succeed, so the report's
    // buffer is hit and the panel itself can be built.
    tp::testing::FailAllocationsAbove(1023);
    StartProgram();
    const auto box = panel_->WaitBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_TRUE(box->owned);
    EXPECT_EQ(box->caption, u"ERROR");
    EXPECT_EQ(box->text, u"Cannot allocate memory\r\n");
    EXPECT_EQ(box->type, MB_OK);
    EXPECT_EQ(panel_->OpenedCount(), 0);  // the box comes before the panel shows
    // The start is held up by the box, so it must be answered before waiting for the panel.
    ASSERT_TRUE(panel_->Answer(IDOK));

    ASSERT_TRUE(panel_->WaitOpened());
    ASSERT_TRUE(panel_->WaitIdle());
    // The dialog's window thus existed, still hidden, when the box came up.
    EXPECT_EQ(box->owner, panel_->Dialog());
    EXPECT_EQ(panel_->Text(IDC_REPORT), u"");
    // Only the emptying is on record: after the failure the report is not set a second time, not
    // even to an empty text.
    EXPECT_EQ(panel_->History(IDC_REPORT), std::vector<std::u16string>{u""});
    // The panel then works: TEST still logs.
    debug_->Clear();
    ASSERT_TRUE(panel_->Click(IDC_TEST));
    ASSERT_TRUE(panel_->WaitIdle());
    EXPECT_EQ(Trail(), "Volume = 0xffffffff\r\n");
}

}  // namespace
}  // namespace panel_test
