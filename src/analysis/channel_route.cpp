/*
 * Projects each channel of a capture onto the mono mix of a reference, aligned by a latency the
 * caller supplies, to get one signed gain per channel. The gains pick the loudest channel and its
 * polarity, and their levels in dB give its isolation. A separate measure compares the two sides
 * of a stereo signal by energy, without a reference.
 */
#include "analysis/channel_route.h"

#include <algorithm>
#include <cmath>

namespace analysis {
namespace {

float MixAt(const Signal& s, std::size_t frame) {
    float sum = 0;
    for (unsigned c = 0; c < s.channels; ++c) sum += s.samples[frame * s.channels + c];
    return sum / static_cast<float>(s.channels);
}

double DbOf(double gain) {
    const double magnitude = std::fabs(gain);
    return magnitude > 0 ? std::max(kSilenceDbfs, 20.0 * std::log10(magnitude)) : kSilenceDbfs;
}

}  // namespace

ChannelRoute MeasureChannelRoute(const Signal& reference, SignalView capture, std::size_t latencyFrames) {
    ChannelRoute route;
    const unsigned channels = capture.Channels();
    if (reference.channels == 0 || channels == 0) return route;
    const std::size_t captureFrames = capture.Frames();
    // A latency at or past the capture's end leaves no frames; energy then stays 0 and the gains
    // below are set to 0.
    const std::size_t frames =
        latencyFrames < captureFrames ? std::min(reference.Frames(), captureFrames - latencyFrames) : 0;
    double energy = 0;
    std::vector<double> dots(channels, 0.0);
    for (std::size_t i = 0; i < frames; ++i) {
        const double r = MixAt(reference, i);
        energy += r * r;
        for (unsigned c = 0; c < channels; ++c) dots[c] += r * capture.At(latencyFrames + i, c);
    }
    for (unsigned c = 0; c < channels; ++c) {
        // A channel holding the mix at half level and turned over gives -0.5, which reads -6.02
        // dB.
        const double gain = energy > 0 ? dots[c] / energy : 0.0;
        route.inputs.push_back({gain, DbOf(gain)});
        // Magnitudes are compared, so an inverted channel can win; a tie keeps the lower index.
        if (std::fabs(gain) > std::fabs(route.inputs[route.loudest].gain)) route.loudest = c;
    }
    route.inverted = route.inputs[route.loudest].gain < 0;
    if (channels > 1) {
        double next = kSilenceDbfs;
        for (unsigned c = 0; c < channels; ++c) {
            if (c != route.loudest) next = std::max(next, route.inputs[c].gainDb);
        }
        route.isolationDb = route.inputs[route.loudest].gainDb - next;
    }
    return route;
}

std::optional<double> BalanceDb(const Signal& signal, std::size_t from, std::size_t to) {
    if (signal.channels != 2) return std::nullopt;
    to = std::min(to, signal.Frames());
    // Plain sums will do: the frame count is the same on both sides and cancels in the difference.
    double left = 0, right = 0;
    for (std::size_t f = from; f < to; ++f) {
        left += static_cast<double>(signal.samples[2 * f]) * signal.samples[2 * f];
        right += static_cast<double>(signal.samples[2 * f + 1]) * signal.samples[2 * f + 1];
    }
    // Energies, so half of 20 log10 of their ratio, each side kept to the silence level.
    return DbOf(std::sqrt(left)) - DbOf(std::sqrt(right));
}

}  // namespace analysis
