// Message maps: a class's own entries come first, then its base's; only a
// matching id and notification code calls a handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/framework.h"

namespace {

// Records which handler ran, so the tests can see how OnCmdMsg searches the message maps. A
// command goes to the target's own map first and then along the base links until an entry matches
// both id and code. BaseTarget and DerivedTarget each handle id 2 to show which of the two wins,
// and the log is shared by all handlers, so it is cleared before each command.
std::vector<std::string> g_calls;

class BaseTarget : public CCmdTarget {
    DECLARE_MESSAGE_MAP()
protected:
    void OnOne() { g_calls.push_back("base one"); }
    void OnTwo() { g_calls.push_back("base two"); }
};

class DerivedTarget : public BaseTarget {
    DECLARE_MESSAGE_MAP()
private:
    // Hides the base's OnTwo without overriding it, as neither is virtual. That this one runs is
    // therefore due to the order of the maps alone.
    void OnTwo() { g_calls.push_back("derived two"); }
    void OnThree() { g_calls.push_back("derived three"); }
};

BEGIN_MESSAGE_MAP(BaseTarget, CCmdTarget)
    ON_BN_CLICKED(1, OnOne)
    ON_BN_CLICKED(2, OnTwo)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(DerivedTarget, BaseTarget)
    ON_BN_CLICKED(2, OnTwo)
    ON_BN_CLICKED(3, OnThree)
END_MESSAGE_MAP()

TEST(MessageMap, DerivedEntriesWinAndTheBaseIsSearchedAfter) {
    struct Case {
        UINT id;
        UINT code;
        bool handled;
        const char* call;
    };
    // Id 3 appears twice: with BN_CLICKED it reaches its handler, with CBN_SELCHANGE the id
    // matches but the code does not, so the command stays unhandled.
    const Case cases[] = {
        {1, BN_CLICKED, true, "base one"},
        {2, BN_CLICKED, true, "derived two"},
        {3, BN_CLICKED, true, "derived three"},
        {3, CBN_SELCHANGE, false, nullptr},
        {4, BN_CLICKED, false, nullptr},
    };
    DerivedTarget target;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        g_calls.clear();
        EXPECT_EQ(target.OnCmdMsg(c.id, c.code), c.handled ? TRUE : FALSE);
        if (c.handled) EXPECT_EQ(g_calls, std::vector<std::string>{c.call});
        else EXPECT_TRUE(g_calls.empty());
    }
}

TEST(MessageMap, MapsChainToTheirBaseClasses) {
    EXPECT_EQ(DerivedTarget::GetThisMessageMap()->base(), BaseTarget::GetThisMessageMap());
    EXPECT_EQ(BaseTarget::GetThisMessageMap()->base(), CCmdTarget::GetThisMessageMap());
    // Here the link itself is compared, not the result of calling it: CCmdTarget is the root, its
    // link is null, and the search ends there.
    EXPECT_EQ(CCmdTarget::GetThisMessageMap()->base, nullptr);
    EXPECT_EQ(CDialog::GetThisMessageMap()->base(), CWnd::GetThisMessageMap());
}

// Has no message map of its own, and its overrides only take notes instead of ending the dialog.
class ClosingDialog : public CDialog {
public:
    ClosingDialog() : CDialog(1) {}
    void OnOK() override { ended.push_back(IDOK); }
    void OnCancel() override { ended.push_back(IDCANCEL); }
    std::vector<int> ended;
};

TEST(MessageMap, DialogRoutesOkAndCancelToItsOverrides) {
    ClosingDialog dialog;
    // No window is opened: the entry is found in a base class's map, and the virtual call brings
    // it to the override here.
    EXPECT_TRUE(dialog.OnCmdMsg(IDOK, BN_CLICKED));
    EXPECT_TRUE(dialog.OnCmdMsg(IDCANCEL, BN_CLICKED));
    EXPECT_EQ(dialog.ended, (std::vector<int>{IDOK, IDCANCEL}));
}

}  // namespace
