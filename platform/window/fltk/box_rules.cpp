#include "window/fltk/box_rules.h"

#include "device/window.h"

namespace tp::window::fltk {
namespace {

// Button sets of the low four bits of the type.
constexpr UINT kAbortRetryIgnore = 2;
constexpr UINT kRetryCancel = 5;
constexpr UINT kButtonMask = 0x0000000F;
constexpr UINT kIconMask = 0x000000F0;

}  // namespace

std::vector<BoxButton> BoxButtons(UINT type) {
    switch (type & kButtonMask) {
    case MB_OKCANCEL:
        return {{"OK", IDOK}, {"Cancel", IDCANCEL}};
    case kAbortRetryIgnore:
        return {{"Abort", IDABORT}, {"Retry", IDRETRY}, {"Ignore", IDIGNORE}};
    case MB_YESNOCANCEL:
        return {{"Yes", IDYES}, {"No", IDNO}, {"Cancel", IDCANCEL}};
    case MB_YESNO:
        return {{"Yes", IDYES}, {"No", IDNO}};
    case kRetryCancel:
        return {{"Retry", IDRETRY}, {"Cancel", IDCANCEL}};
    default:
        return {{"OK", IDOK}};
    }
}

BoxIcon BoxIconOf(UINT type) {
    switch (type & kIconMask) {
    case MB_ICONHAND:
        return BoxIcon::Error;
    case MB_ICONQUESTION:
        return BoxIcon::Question;
    case MB_ICONEXCLAMATION:
        return BoxIcon::Exclamation;
    case MB_ICONASTERISK:
        return BoxIcon::Information;
    default:
        return BoxIcon::Plain;
    }
}

int BoxEscapeResult(UINT type) {
    for (const BoxButton& button : BoxButtons(type)) {
        if (button.result == IDCANCEL) return IDCANCEL;
    }
    const std::vector<BoxButton> buttons = BoxButtons(type);
    return buttons.size() == 1 && buttons[0].result == IDOK ? IDOK : 0;
}

}  // namespace tp::window::fltk
