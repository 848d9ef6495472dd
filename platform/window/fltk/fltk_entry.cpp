// The window front-end's entry in the start-up table: available when an X
// display can be opened.
#include "window/fltk/fltk_frontend.h"
#include "window/frontend_table.h"

namespace tp::window {
namespace {

FrontendInit Create(std::unique_ptr<Frontend>* frontend, std::string* why) {
    const std::string problem = fltk::DisplayProblem();
    if (!problem.empty()) {
        *why = problem;
        return FrontendInit::Unavailable;
    }
    *frontend = std::make_unique<fltk::FltkFrontend>(fltk::MakeSystemLink());
    return FrontendInit::Available;
}

}  // namespace

const FrontendEntry kWindowFrontendEntry = {"window", "a real window (FLTK)", false, Create};

}  // namespace tp::window
