// The virtual sound card: a complete driver with no hardware. Playback and
// capture run in real time on the platform clock; input device 0 hears what
// output device 0 plays at that moment, plus a background source.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "wave/virtual/virtual_config.h"
#include "wave/wave_driver.h"

namespace tp::wave {

struct CardState;

// Reaches a card after it was handed to the wave API; safe from any thread,
// and harmless after the card is gone.
class VirtualCardControls {
public:
    explicit VirtualCardControls(std::shared_ptr<CardState> state) : state_(std::move(state)) {}
    bool SetFault(const std::string& call, MMRESULT code);
    void ClearFaults();
    void SetNeverDone(bool input, bool output);
    std::vector<PlayedStream> Played() const;
    void ClearPlayed();
    DWORD Volume() const;
    void SetVolume(DWORD volume);

private:
    std::shared_ptr<CardState> state_;
};

// The largest background source file read: a minute and a half of CD sound.
inline constexpr std::uint64_t kMaxSourceFileBytes = 16 * 1024 * 1024;

// Makes a card. `keepPlayed`: remember every stream of output device 0 for
// the controls (tests); otherwise only the stream in progress is held, for
// the tap. Gives null with a one-line reason when the source file is not a
// readable regular PCM WAVE file of at most kMaxSourceFileBytes.
std::unique_ptr<Driver> MakeVirtualCard(const VirtualCardConfig& config, bool keepPlayed,
                                        std::shared_ptr<VirtualCardControls>* controls,
                                        std::string* error);

// Checks a TESTPANEL_VIRTUAL value (null: unset) as the card's start would
// take it, its source file read included. False with a one-line reason.
bool CheckVirtualSetting(const char* setting, std::string* error);

}  // namespace tp::wave
