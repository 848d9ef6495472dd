// Placeholder until the front-end exists: it is never available.
#include "window/frontend_table.h"

namespace tp::window {
namespace {
FrontendInit Create(std::unique_ptr<Frontend>*, std::string* why) {
    *why = "the terminal front-end is not built yet";
    return FrontendInit::Unavailable;
}
}  // namespace

const FrontendEntry kTerminalFrontendEntry = {"terminal", "the panel in a terminal (ncurses)", false, Create};

}  // namespace tp::window
