// What a message box of a given MB_* type offers: its buttons and the kind
// of its icon. The window system takes only these answers, and every
// front-end draws these buttons.
#pragma once

#include <vector>

#include "device/types.h"

namespace tp::window {

struct BoxChoice {
    const char* label;  // "Yes"
    int result;         // IDYES
};

// The buttons, left to right (the low four bits of the type).
std::vector<BoxChoice> BoxChoices(UINT type);
// True when `result` is one of the box's buttons.
bool BoxOffers(UINT type, int result);

// The answer of Esc and of a close box: Cancel where the box has one, OK in a
// box with OK alone, none (0) where it must be answered with a button (Yes/No).
int BoxEscapeResult(UINT type);

enum class BoxIcon { Plain, Error, Question, Exclamation, Information };
BoxIcon BoxIconOf(UINT type);

}  // namespace tp::window
