// Whether a window manager runs on the display. One that does frames each
// top-level window with its own caption (title, close box) and keeps a box
// above the window it is transient for; without one the front-end draws the
// caption bars and keeps the boxes above their panel itself.
#pragma once

#include "window/fltk/display_connection.h"

namespace tp::window::fltk {

// A manager holds the ICCCM selection WM_S<screen> of the default screen.
bool WindowManagerRuns(XDisplay* display);

}  // namespace tp::window::fltk
