// The start-up table's entries for the front-ends that are modules: each
// opens its module from the program's module folder when it is tried, and
// goes on with the module's own entry. A module that does not open is a
// failure of the installation, told in one line.
#pragma once

#include "window/frontend_table.h"

namespace tp::framework {

extern const tp::window::FrontendEntry kWindowModuleEntry;    // testpanel-window.so
extern const tp::window::FrontendEntry kTerminalModuleEntry;  // testpanel-terminal.so

}  // namespace tp::framework
