// The terminal front-end as an entry of the front-end table.
#include "window/frontend_table.h"
#include "window/terminal/terminal_frontend.h"

namespace tp::window {
namespace {
FrontendInit Create(std::unique_ptr<Frontend>* frontend, std::string* why) {
    if (!terminal::TerminalUsable(why)) {
        return FrontendInit::Unavailable;
    }
    *frontend = terminal::MakeTerminalFrontend();
    return FrontendInit::Available;
}
}  // namespace

const FrontendEntry kTerminalFrontendEntry = {"terminal", "the panel in a terminal (ncurses)", false, Create};

}  // namespace tp::window
