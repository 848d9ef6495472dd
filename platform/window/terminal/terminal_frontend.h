// The panel in a terminal of at least 80 x 24 characters, drawn with ncurses
// on a thread of the front-end's own.
//
// The window system's notifications are copied into a queue and a byte on a
// pipe wakes the thread; the thread also wakes for keys and for a change of
// the terminal's size. While the panel is on the terminal, debug output meant
// for that same terminal (standard error) is held back in an unnamed file and
// written out when the panel goes, so that it does not tear the screen. The
// terminal is put back, and the held output written, on Stop and on any
// fatal signal.
#pragma once

#include <memory>
#include <string>

#include "window/frontend.h"
#include "window/terminal/controller.h"

namespace tp::window::terminal {

// Whether this process may put the panel on its terminal; `why` when not.
bool TerminalUsable(std::string* why);

// A front-end whose input goes to `sink` (the window system's when omitted).
std::unique_ptr<Frontend> MakeTerminalFrontend(InputLink& sink = WindowSystemInput());

}  // namespace tp::window::terminal
