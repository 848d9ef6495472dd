// The window and terminal front-ends are modules of their own, opened only
// when the start chooses one, so that a headless run, --help and --version
// load neither FLTK and X11 nor ncurses. A module gives its table entry
// through one C function; the program that opens it provides the window
// system it draws.
#pragma once

#include "window/frontend_table.h"

// The name of the function each front-end module defines.
#define TP_FRONTEND_MODULE_FUNCTION "testpanel_frontend_entry"

extern "C" {
using TpFrontendEntryFunction = const tp::window::FrontendEntry* (*)();
}
