/*
 * Parses the sound fault settings and computes what they do to a capture. ParseSoundFault collects
 * one key and value at a time into a VirtualSoundFaults; a capture then asks that struct for its
 * loopback gains, overdrive factor, hum and dropout, and NoiseSample for the noise. Hum and noise
 * are worked out from the frame's position, with no state between calls, so cutting a capture into
 * other blocks does not change them.
 */
#include "wave/virtual/sound_faults.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace tp::wave {
namespace {

struct Range {
    double min, max;
};
constexpr Range kDelayMs{0, 2000};
constexpr Range kGainDb{-60, 0};
constexpr Range kNoiseDbfs{-120, 0};
constexpr Range kOverdriveDb{0, 40};
constexpr Range kDropoutStartMs{0, 600000};
constexpr Range kDropoutLengthMs{1, 10000};
constexpr Range kCrosstalkDb{-120, 0};
constexpr Range kHumHz{1, 24000};
constexpr Range kHumDbfs{-120, 0};
constexpr Range kXrunAtMs{0, 600000};

// Takes the text only if all of it is one number within the range, both ends included; otherwise
// *value is left as it was. "12ms" and " 12" are refused.
bool ParseNumber(std::string_view text, Range range, double* value) {
    if (text.empty()) return false;
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    // Written as a negation so that NaN, which from_chars accepts and which fails both
    // comparisons, is refused too.
    if (!(v >= range.min && v <= range.max)) return false;
    *value = v;
    return true;
}

std::string RangeText(Range range) {
    auto number = [](double v) {
        char text[32];
        auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
        return std::string(text, end);
    };
    return "from " + number(range.min) + " to " + number(range.max);
}

// Amplitude, not power: -20 dB gives 0.1 and 0 dB gives 1.
float FactorOf(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

}  // namespace

float VirtualSoundFaults::OverdriveFactor() const { return FactorOf(overdriveDb); }

VirtualSoundFaults::Mix VirtualSoundFaults::LoopbackMix() const {
    const float gain = FactorOf(gainDb);
    // Without crosstalk the leak has to be a factor of 0; 0 dB would be a factor of 1.
    const float leak = crosstalkDb ? FactorOf(*crosstalkDb) : 0.0f;
    // From which output channel an input channel hears, and the other one's leak.
    auto side = [&](char from, bool inverted) {
        const float sign = inverted ? -gain : gain;
        // The pair is what is heard of output left, then of output right. With gain and crosstalk
        // both at -20 dB and map RL, the input's left gets (0.01, 0.1) and its right (0.1, 0.01);
        // inverting a side negates both of its factors.
        return from == 'L' ? std::pair(sign, sign * leak) : std::pair(sign * leak, sign);
    };
    const auto [ll, lr] = side(mapLeft, invertLeft);
    const auto [rl, rr] = side(mapRight, invertRight);
    return {ll, lr, rl, rr};
}

float VirtualSoundFaults::HumSample(std::uint64_t frame, unsigned rate) const {
    if (!humDbfs) return 0;
    // A sine's peak is the square root of 2 times its RMS: -20 dBFS gives an amplitude of about
    // 0.141.
    const double amplitude = std::numbers::sqrt2 * std::pow(10.0, *humDbfs / 20.0);
    // The phase from whole seconds and the frames past them, so that a long
    // run keeps its precision.
    const double cycles = std::fmod(static_cast<double>(frame / rate) * humHz, 1.0) +
                          static_cast<double>(frame % rate) * humHz / rate;
    return static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * cycles));
}

bool VirtualSoundFaults::InDropout(double ms) const {
    // The end is exclusive: a start of 100 and a length of 50 silence 100 up to, but not
    // including, 150.
    return dropoutLengthMs > 0 && ms >= dropoutStartMs && ms < dropoutStartMs + dropoutLengthMs;
}

// Has to list the same keys as the branches of ParseSoundFault.
bool IsSoundFaultKey(std::string_view key) {
    return key == "delay" || key == "gain" || key == "noise" || key == "clip" || key == "dropout" || key == "map" ||
           key == "invert" || key == "crosstalk" || key == "hum" || key == "xrun";
}

bool ParseSoundFault(std::string_view key, std::string_view value, VirtualSoundFaults* faults,
                     std::string* why) {
    // Work goes on in a copy, written back only at the end, so a dropout with a good start and a
    // bad length changes nothing in *faults.
    VirtualSoundFaults result = *faults;
    if (key == "delay") {
        if (!ParseNumber(value, kDelayMs, &result.delayMs)) {
            return *why = "expected milliseconds " + RangeText(kDelayMs), false;
        }
    } else if (key == "gain") {
        if (!ParseNumber(value, kGainDb, &result.gainDb)) {
            return *why = "expected dB " + RangeText(kGainDb), false;
        }
    } else if (key == "noise") {
        double level = 0;
        if (!ParseNumber(value, kNoiseDbfs, &level)) {
            return *why = "expected dBFS " + RangeText(kNoiseDbfs), false;
        }
        result.noiseDbfs = level;
    } else if (key == "clip") {
        if (!ParseNumber(value, kOverdriveDb, &result.overdriveDb)) {
            return *why = "expected dB of overdrive " + RangeText(kOverdriveDb), false;
        }
    } else if (key == "dropout") {
        const std::size_t colon = value.find(':');
        if (colon == std::string_view::npos ||
            !ParseNumber(value.substr(0, colon), kDropoutStartMs, &result.dropoutStartMs) ||
            !ParseNumber(value.substr(colon + 1), kDropoutLengthMs, &result.dropoutLengthMs)) {
            return *why = "expected START_MS:LEN_MS, START " + RangeText(kDropoutStartMs) + ", LEN " +
                          RangeText(kDropoutLengthMs),
                   false;
        }
    } else if (key == "map") {
        if (value.size() != 2 || (value[0] != 'L' && value[0] != 'R') || (value[1] != 'L' && value[1] != 'R')) {
            return *why = "expected LR, RL, LL or RR (what the input's left and right hear)", false;
        }
        result.mapLeft = value[0];
        result.mapRight = value[1];
    } else if (key == "invert") {
        if (value != "left" && value != "right" && value != "both") return *why = "expected left, right or both", false;
        // "both" passes this test and the next, while "left" and "right" each clear the other
        // side, even if an earlier pair had set it.
        result.invertLeft = value != "right";
        result.invertRight = value != "left";
    } else if (key == "crosstalk") {
        double level = 0;
        if (!ParseNumber(value, kCrosstalkDb, &level)) return *why = "expected dB " + RangeText(kCrosstalkDb), false;
        result.crosstalkDb = level;
    } else if (key == "hum") {
        const std::size_t colon = value.find(':');
        double level = 0;
        if (colon == std::string_view::npos || !ParseNumber(value.substr(0, colon), kHumHz, &result.humHz) ||
            !ParseNumber(value.substr(colon + 1), kHumDbfs, &level)) {
            return *why = "expected HZ:DBFS, HZ " + RangeText(kHumHz) + ", DBFS " + RangeText(kHumDbfs), false;
        }
        result.humDbfs = level;
    } else if (key == "xrun") {
        double at = 0;
        if (!ParseNumber(value, kXrunAtMs, &at)) {
            return *why = "expected milliseconds " + RangeText(kXrunAtMs), false;
        }
        result.xrunAtMs = at;
    } else {
        return *why = "unknown key", false;
    }
    *faults = result;
    return true;
}

float NoiseSample(std::uint64_t frame, unsigned channel, float rms) {
    // A 64-bit mix of the position (splitmix64's finaliser) gives independent
    // values with no state to carry between blocks.
    std::uint64_t z = frame * 2 + channel + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits fit a double exactly and give a value from -1 up to, but not including, 1.
    const double uniform = static_cast<double>(z >> 11) / static_cast<double>(1ull << 53) * 2.0 - 1.0;
    // A uniform value on that span has an RMS of 1 / sqrt(3), so the factor brings it to 1 before
    // rms scales it: an rms of 0.1 gives peaks of about 0.173.
    return static_cast<float>(uniform * std::sqrt(3.0)) * rms;
}

}  // namespace tp::wave
