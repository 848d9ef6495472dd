/*
 * Closing a box yields IDCANCEL if offered, IDOK if OK is the sole button, otherwise 0.
 */
#include "window/fltk/box_rules.h"

#include "device/window.h"

namespace tp::window::fltk {

int BoxEscapeResult(UINT type) {
    if (BoxOffers(type, IDCANCEL)) return IDCANCEL;
    const std::vector<BoxButton> buttons = BoxButtons(type);
    return buttons.size() == 1 && buttons[0].result == IDOK ? IDOK : 0;
}

}  // namespace tp::window::fltk
