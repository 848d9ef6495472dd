// The window front-end as a module (see window/frontend_module.h).
#include "window/frontend_module.h"

extern "C" __attribute__((visibility("default"))) const tp::window::FrontendEntry* testpanel_frontend_entry() {
    return &tp::window::kWindowFrontendEntry;
}
