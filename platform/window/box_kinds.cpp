/*
 * Decodes the type word of a message box: the low four bits select the buttons, the next four the
 * icon, and higher bits are masked off. BoxOffers and BoxEscapeResult derive their answers from
 * the list BoxChoices returns, so a new button set is added there alone. For example 0x24 is Yes
 * and No with the question icon.
 */
#include "window/box_kinds.h"

#include <algorithm>

#include "device/window.h"

namespace tp::window {
namespace {

// Button sets of the low four bits of the type.
constexpr UINT kAbortRetryIgnore = 2;
constexpr UINT kRetryCancel = 5;
constexpr UINT kButtonMask = 0x0000000F;
constexpr UINT kIconMask = 0x000000F0;

}  // namespace

std::vector<BoxChoice> BoxChoices(UINT type) {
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
    // Type 0 (MB_OK) ends here, and so do values without a case, so that a box has at least one
    // button to answer it with.
    default:
        return {{"OK", IDOK}};
    }
}

bool BoxOffers(UINT type, int result) {
    const std::vector<BoxChoice> choices = BoxChoices(type);
    return std::any_of(choices.begin(), choices.end(), [result](const BoxChoice& c) { return c.result == result; });
}

int BoxEscapeResult(UINT type) {
    if (BoxOffers(type, IDCANCEL)) return IDCANCEL;
    const std::vector<BoxChoice> choices = BoxChoices(type);
    return choices.size() == 1 && choices[0].result == IDOK ? IDOK : 0;
}

BoxIcon BoxIconOf(UINT type) {
    // The icon field is compared as a whole, not bit by bit: 0x30 (exclamation) contains the bits
    // of 0x10 (hand) and 0x20 (question).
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

}  // namespace tp::window
