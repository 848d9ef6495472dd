// What a message box of a given MB_* type shows and answers.
#pragma once

#include <vector>

#include "device/types.h"
#include "window/box_kinds.h"

namespace tp::window::fltk {

using BoxButton = tp::window::BoxChoice;
using tp::window::BoxIcon;
using tp::window::BoxIconOf;

// The buttons, left to right; the first one takes the focus.
inline std::vector<BoxButton> BoxButtons(UINT type) { return BoxChoices(type); }
using tp::window::BoxEscapeResult;

}  // namespace tp::window::fltk
