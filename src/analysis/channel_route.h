// Where a sound played on one output channel came back: which input channel
// hears it, how loud, how well the others are kept apart from it, and
// whether its polarity was turned over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/analysis.h"

namespace analysis {

// How one input channel heard the sound.
struct ChannelHearing {
    // The least-squares gain of the channel on the sound at its latency:
    // negative when the polarity was turned over.
    double gain = 0;
    double gainDb = kSilenceDbfs;  // 20 log10 |gain|
};

struct ChannelRoute {
    std::vector<ChannelHearing> inputs;  // one per capture channel
    unsigned loudest = 0;                // the input channel that hears it best
    // The loudest channel's gain less the next loudest's, in dB; empty with
    // a single input channel.
    std::optional<double> isolationDb;
    bool inverted = false;  // the loudest channel hears it with its polarity turned over
};

// Measures `reference` (the sound as played on its one channel; a reference
// of several channels counts as their mix) in each channel of `capture`,
// the sound starting `latencyFrames` into the capture (Analysis::latencyFrames
// of a sound that was found). Rates must agree.
ChannelRoute MeasureChannelRoute(const Signal& reference, SignalView capture, std::size_t latencyFrames);

// Left less right RMS in dB of frames [from, to) of a stereo signal (to is
// cut at its end); empty for any other count of channels.
std::optional<double> BalanceDb(const Signal& signal, std::size_t from = 0, std::size_t to = SIZE_MAX);

}  // namespace analysis
