// What a message box of a given MB_* type shows and answers.
#pragma once

#include <vector>

#include "device/types.h"

namespace tp::window::fltk {

struct BoxButton {
    const char* label;
    int result;  // IDOK, IDCANCEL, IDYES, ...
};

enum class BoxIcon { Plain, Error, Question, Exclamation, Information };

// The buttons, left to right; the first one takes the focus.
std::vector<BoxButton> BoxButtons(UINT type);
BoxIcon BoxIconOf(UINT type);
// The answer of Esc and of the close box: Cancel where there is one, OK for
// a box with OK alone, none (0) where the box must be answered with a button.
int BoxEscapeResult(UINT type);

}  // namespace tp::window::fltk
