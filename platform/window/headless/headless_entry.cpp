/*
 * Defines the table entry "headless", whose Create builds the front-end on descriptors 0 and 1 and
 * reports Available without checking them.
 */
#include "window/frontend_table.h"
#include "window/headless/headless_frontend.h"

namespace tp::window {
namespace {
FrontendInit Create(std::unique_ptr<Frontend>* frontend, std::string*) {
    *frontend = MakeHeadlessFrontend(0, 1);
    return FrontendInit::Available;
}
}  // namespace

const FrontendEntry kHeadlessFrontendEntry = {
    "headless", "no screen: driven by a line protocol on standard input and output", true, Create};

}  // namespace tp::window
