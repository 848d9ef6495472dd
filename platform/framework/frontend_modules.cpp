#include "framework/frontend_modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "window/frontend_module.h"

namespace tp::framework {
namespace {

using tp::window::Frontend;
using tp::window::FrontendEntry;
using tp::window::FrontendInit;

// The modules lie at TP_MODULE_DIR from the program's own folder, in the
// build tree as when installed.
std::string ModulePath(const char* name) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string();
    folder = folder.substr(0, folder.find_last_of('/') + 1);
    return folder + TP_MODULE_DIR "/testpanel-" + name + ".so";
}

// Opens the module once; its entry, or null with `why` saying what failed.
const FrontendEntry* ModuleEntry(const char* name, std::string* why) {
    const std::string path = ModulePath(name);
    // Kept open for the rest of the process: the front-end's code runs until
    // the end.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* error = dlerror();
        *why = "its module does not load: " + std::string(error != nullptr ? error : path);
        return nullptr;
    }
    auto function = reinterpret_cast<TpFrontendEntryFunction>(dlsym(module, TP_FRONTEND_MODULE_FUNCTION));
    const FrontendEntry* entry = function != nullptr ? function() : nullptr;
    if (entry == nullptr || entry->create == nullptr) {
        *why = "its module " + path + " holds no front-end";
        return nullptr;
    }
    return entry;
}

template <const char* kName>
FrontendInit CreateFromModule(std::unique_ptr<Frontend>* frontend, std::string* why) {
    const FrontendEntry* entry = ModuleEntry(kName, why);
    if (entry == nullptr) return FrontendInit::Failed;
    return entry->create(frontend, why);
}

constexpr char kWindow[] = "window";
constexpr char kTerminal[] = "terminal";

}  // namespace

const FrontendEntry kWindowModuleEntry = {kWindow, "a real window (FLTK)", false, CreateFromModule<kWindow>};
const FrontendEntry kTerminalModuleEntry = {kTerminal, "the panel in a terminal (ncurses)", false,
                                            CreateFromModule<kTerminal>};

}  // namespace tp::framework
