// The virtual card as a driver entry, chosen only by TESTPANEL_AUDIO=virtual
// and shaped by TESTPANEL_VIRTUAL.
#include <cstdio>
#include <cstdlib>

#include "wave/driver_table.h"
#include "wave/virtual/virtual_card.h"

namespace tp::wave {
namespace {

// A malformed card description stops the program: running on a card other
// than the one described would make every result meaningless.
[[noreturn]] void Stop(const std::string& reason) {
    std::fprintf(stderr, "%s\n", reason.c_str());
    std::fflush(stderr);
    std::_Exit(2);
}

// The card that TESTPANEL_VIRTUAL describes (null: unset), or null with a reason.
std::unique_ptr<Driver> CardFromSetting(const char* setting, std::string* reason) {
    VirtualCardConfig config;
    if (setting != nullptr && !ParseVirtualSetting(setting, &config, reason)) return nullptr;
    return MakeVirtualCard(config, false, nullptr, reason);
}

InitResult Init(std::unique_ptr<Driver>* driver, std::string*) {
    std::string reason;
    std::unique_ptr<Driver> card = CardFromSetting(std::getenv("TESTPANEL_VIRTUAL"), &reason);
    if (!card) Stop(reason);
    *driver = std::move(card);
    return InitResult::Available;
}

}  // namespace

bool CheckVirtualSetting(const char* setting, std::string* error) {
    return CardFromSetting(setting, error) != nullptr;
}

const DriverEntry kVirtualDriverEntry = {"virtual", "the virtual sound card (TESTPANEL_VIRTUAL)",
                                         true, Init};

}  // namespace tp::wave
