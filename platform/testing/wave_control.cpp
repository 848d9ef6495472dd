/*
 * Installs a virtual sound card as the driver and keeps a shared handle to its controls, through
 * which the other functions set faults and volume and read what was played. Before a card is
 * installed, they do nothing or return false, zero or an empty list.
 */
#include "testing/wave_control.h"

#include <memory>
#include <mutex>

#include "wave/virtual/virtual_card.h"
#include "wave/wave_driver.h"

namespace tp::testing {
namespace {

std::mutex g_mutex;
std::shared_ptr<wave::VirtualCardControls> g_card;

// Returns a copy of the pointer, so the controls stay alive for the caller even if UseVirtualCard
// replaces them meanwhile, and the lock is not held during the card's own work.
std::shared_ptr<wave::VirtualCardControls> Card() {
    std::lock_guard lock(g_mutex);
    return g_card;
}

}  // namespace

bool UseVirtualCard(const VirtualCardConfig& config, std::string* error) {
    std::shared_ptr<wave::VirtualCardControls> controls;
    std::string reason;
    // Made before anything is replaced, so a failure leaves the earlier driver and controls in
    // place.
    std::unique_ptr<wave::Driver> card = wave::MakeVirtualCard(config, true, &controls, &reason);
    if (!card) {
        if (error != nullptr) *error = reason;
        return false;
    }
    wave::InstallDriver(std::move(card));
    std::lock_guard lock(g_mutex);
    g_card = std::move(controls);
    return true;
}

bool FailCall(const std::string& call, MMRESULT code) {
    auto card = Card();
    return card && card->SetFault(call, code);
}

void ClearFaults() {
    if (auto card = Card()) card->ClearFaults();
}

void SetNeverDone(bool input, bool output) {
    if (auto card = Card()) card->SetNeverDone(input, output);
}

std::vector<PlayedStream> PlayedOnOutput0() {
    auto card = Card();
    return card ? card->Played() : std::vector<PlayedStream>{};
}

void ClearPlayed() {
    if (auto card = Card()) card->ClearPlayed();
}

DWORD VirtualVolume() {
    auto card = Card();
    return card ? card->Volume() : 0;
}

void SetVirtualVolume(DWORD volume) {
    if (auto card = Card()) card->SetVolume(volume);
}

}  // namespace tp::testing
