// The virtual sound card: a complete driver with no hardware. Playback and
// capture run in real time on the platform clock; input device 0 hears what
// output device 0 plays at that moment, plus a background source.
#pragma once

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

// Makes a card. `keepPlayed`: remember every stream of output device 0 for
// the controls (tests); otherwise only the stream in progress is held, for
// the tap. Gives null with a one-line reason when the source file cannot be
// read.
std::unique_ptr<Driver> MakeVirtualCard(const VirtualCardConfig& config, bool keepPlayed,
                                        std::shared_ptr<VirtualCardControls>* controls,
                                        std::string* error);

}  // namespace tp::wave
