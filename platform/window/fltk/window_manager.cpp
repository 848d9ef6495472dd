/*
 * Asks the X server whether the default screen's manager selection, WM_S0 for screen 0, has an
 * owner; a null display counts as no manager.
 */
#include "window/fltk/window_manager.h"

#include <X11/Xlib.h>

#include <string>

namespace tp::window::fltk {

bool WindowManagerRuns(XDisplay* display) {
    if (display == nullptr) return false;
    const std::string selection = "WM_S" + std::to_string(DefaultScreen(display));
    const Atom atom = XInternAtom(display, selection.c_str(), False);
    return XGetSelectionOwner(display, atom) != None;
}

}  // namespace tp::window::fltk
