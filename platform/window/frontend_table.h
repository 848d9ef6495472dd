// The front-ends, in the order the start-up walk tries them (after SDL's
// video drivers): the window when a display is reachable, else the terminal
// when standard input and output are a terminal. The headless front-end is
// only chosen by name (TESTPANEL_UI=headless).
#pragma once

#include <memory>
#include <string>

#include "window/frontend.h"

namespace tp::window {

enum class FrontendInit { Available, Unavailable, Failed };

struct FrontendEntry {
    const char* name;         // value of TESTPANEL_UI
    const char* description;  // one line for the README and errors
    bool byNameOnly;          // never chosen by the walk
    // Unavailable: try the next entry, with `why` saying what is missing.
    FrontendInit (*create)(std::unique_ptr<Frontend>* frontend, std::string* why);
};

extern const FrontendEntry kWindowFrontendEntry;    // window/fltk
extern const FrontendEntry kTerminalFrontendEntry;  // window/terminal
extern const FrontendEntry kHeadlessFrontendEntry;  // window/headless

}  // namespace tp::window
