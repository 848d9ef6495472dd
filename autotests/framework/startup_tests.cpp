// The start-up choice of the front-end: by name when TESTPANEL_UI is set,
// else the walk over the entries that are not by-name-only; every refusal is
// one line that names the setting.
#include <gtest/gtest.h>

#include <string>

#include "framework/startup.h"

namespace {

using tp::window::FrontendEntry;
using tp::window::FrontendInit;

// Stands in for a real front-end so that ChooseFrontend can be tested without a screen or
// terminal. Each test builds a table of entries whose start functions report a fixed outcome,
// passes it with a setting, and looks at what comes back. On success that is a FakeFrontend, whose
// name tells which entry was taken; on refusal it is no front-end and an error text.
class FakeFrontend : public tp::window::Frontend {
public:
    explicit FakeFrontend(std::string name) : name_(std::move(name)) {}
    bool Start(std::string*) override { return true; }
    void Stop() override {}
    void DialogOpened(const tp::window::WindowState&, const std::vector<tp::window::WindowState>&) override {}
    void DialogClosed(HWND) override {}
    void WindowChanged(const tp::window::WindowState&, tp::window::Change) override {}
    void BoxOpened(const tp::window::BoxInfo&) override {}
    void BoxClosed(int, int) override {}
    std::string name_;
};

// The outcome is a template argument because an entry holds a plain function pointer, which cannot
// carry data along. The small functions below fix the outcome and the name for each entry.
template <FrontendInit kResult>
FrontendInit Make(std::unique_ptr<tp::window::Frontend>* frontend, std::string* why, const char* name) {
    // Only one output is filled: the front-end when it is available, otherwise the reason. The two
    // reasons differ, "broke" for Failed and "has no screen" for Unavailable, so a test can tell
    // from the error which of them was passed on.
    if (kResult == FrontendInit::Available) *frontend = std::make_unique<FakeFrontend>(name);
    else *why = std::string(name) + (kResult == FrontendInit::Failed ? " broke" : " has no screen");
    return kResult;
}

FrontendInit WindowAvailable(std::unique_ptr<tp::window::Frontend>* f, std::string* w) {
    return Make<FrontendInit::Available>(f, w, "window");
}
FrontendInit WindowMissing(std::unique_ptr<tp::window::Frontend>* f, std::string* w) {
    return Make<FrontendInit::Unavailable>(f, w, "window");
}
FrontendInit WindowFailed(std::unique_ptr<tp::window::Frontend>* f, std::string* w) {
    return Make<FrontendInit::Failed>(f, w, "window");
}
FrontendInit TerminalAvailable(std::unique_ptr<tp::window::Frontend>* f, std::string* w) {
    return Make<FrontendInit::Available>(f, w, "terminal");
}
FrontendInit TerminalMissing(std::unique_ptr<tp::window::Frontend>* f, std::string* w) {
    return Make<FrontendInit::Unavailable>(f, w, "terminal");
}
FrontendInit HeadlessAvailable(std::unique_ptr<tp::window::Frontend>* f, std::string* w) {
    return Make<FrontendInit::Available>(f, w, "headless");
}

// Gives an empty string when there is no front-end or it is not a fake, which matches none of the
// expected names.
std::string Chosen(const std::unique_ptr<tp::window::Frontend>& frontend) {
    auto* fake = dynamic_cast<FakeFrontend*>(frontend.get());
    return fake != nullptr ? fake->name_ : "";
}

TEST(FrontendChoice, ChoosesByNameOrByTheWalk) {
    struct Case {
        const char* what;
        const char* setting;
        FrontendInit (*window)(std::unique_ptr<tp::window::Frontend>*, std::string*);
        FrontendInit (*terminal)(std::unique_ptr<tp::window::Frontend>*, std::string*);
        const char* chosen;
    };
    // An empty setting counts as unset. A name is followed even when an earlier entry could run:
    // "terminal" is taken although the window is available.
    const Case cases[] = {
        {"walk takes the window first", nullptr, WindowAvailable, TerminalAvailable, "window"},
        {"walk falls to the terminal", nullptr, WindowMissing, TerminalAvailable, "terminal"},
        {"empty setting walks", "", WindowMissing, TerminalAvailable, "terminal"},
        {"headless by name", "headless", WindowAvailable, TerminalAvailable, "headless"},
        {"terminal by name", "terminal", WindowAvailable, TerminalAvailable, "terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The third value marks an entry as by-name-only; here it is true for headless alone.
        const FrontendEntry window = {"window", "w", false, c.window};
        const FrontendEntry terminal = {"terminal", "t", false, c.terminal};
        const FrontendEntry headless = {"headless", "h", true, HeadlessAvailable};
        // The walk follows the order of this array, which is why the window comes before the
        // terminal.
        const FrontendEntry* const entries[] = {&window, &terminal, &headless};
        std::unique_ptr<tp::window::Frontend> frontend;
        std::string error;
        ASSERT_TRUE(tp::framework::ChooseFrontend(c.setting, entries, 3, &frontend, &error)) << error;
        EXPECT_EQ(Chosen(frontend), c.chosen);
    }
}

TEST(FrontendChoice, RefusalsAreOneLineNamingTheSetting) {
    struct Case {
        const char* what;
        const char* setting;
        FrontendInit (*window)(std::unique_ptr<tp::window::Frontend>*, std::string*);
        const char* mentions;
    };
    // Unavailable lets the walk go on, while Failed stops it and its reason is reported. A name is
    // never replaced by another choice: "window" is refused with its own reason, built from the
    // text of Make, and the unknown "screen" is refused although the window could run.
    const Case cases[] = {
        // The headless entry is never taken by the walk, though it could run.
        {"nothing can run", nullptr, WindowMissing, "TESTPANEL_UI=window|terminal|headless"},
        {"a failure ends the walk", nullptr, WindowFailed, "window broke"},
        {"named entry cannot run", "window", WindowMissing, "TESTPANEL_UI=window cannot be used: window has no screen"},
        {"unknown name", "screen", WindowAvailable, "TESTPANEL_UI=window|terminal|headless"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FrontendEntry window = {"window", "w", false, c.window};
        // The terminal can never run in this test, so a front-end could only come from the window,
        // or from headless if the walk wrongly took it.
        const FrontendEntry terminal = {"terminal", "t", false, TerminalMissing};
        const FrontendEntry headless = {"headless", "h", true, HeadlessAvailable};
        const FrontendEntry* const entries[] = {&window, &terminal, &headless};
        std::unique_ptr<tp::window::Frontend> frontend;
        std::string error;
        EXPECT_FALSE(tp::framework::ChooseFrontend(c.setting, entries, 3, &frontend, &error));
        // A refusal must leave the caller's pointer empty as well as return false.
        EXPECT_EQ(frontend, nullptr);
        // Only a part of the text is compared, so the wording around it may change as long as the
        // setting or the reason is still named.
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(AudioSetting, OnlyKnownDriverNamesPass) {
    std::string error;
    // No setting and an empty one both pass, as they do for the front-end. Unlike ChooseFrontend,
    // this call hands back no driver, only whether the name is accepted.
    EXPECT_TRUE(tp::framework::CheckAudioSetting(nullptr, &error));
    EXPECT_TRUE(tp::framework::CheckAudioSetting("", &error));
    EXPECT_TRUE(tp::framework::CheckAudioSetting("virtual", &error));
    EXPECT_TRUE(tp::framework::CheckAudioSetting("alsa", &error));
    EXPECT_FALSE(tp::framework::CheckAudioSetting("pulse", &error));
    // The refusal of "pulse" has to list the names that would be accepted.
    EXPECT_NE(error.find("TESTPANEL_AUDIO=alsa|virtual"), std::string::npos) << error;
}

}  // namespace
