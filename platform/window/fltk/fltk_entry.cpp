// The window front-end's entry in the start-up table: available when an X
// display can be opened. The connection made to find out is the one the
// front-end goes on with.
#include "window/fltk/fltk_frontend.h"
#include "window/frontend_table.h"

namespace tp::window {
namespace {

FrontendInit Create(std::unique_ptr<Frontend>* frontend, std::string* why) {
    fltk::FltkFrontend::Options options;
    options.display = fltk::ConnectDisplay(why);
    if (!options.display) return FrontendInit::Unavailable;
    *frontend = std::make_unique<fltk::FltkFrontend>(fltk::MakeSystemLink(), options);
    return FrontendInit::Available;
}

}  // namespace

const FrontendEntry kWindowFrontendEntry = {"window", "a real window (FLTK)", false, Create};

}  // namespace tp::window
