// Faults in the sound that the card's inputs hear, so that a check which
// listens to its loopback can be tried on each: the loopback of output 0
// arrives late and quieter, its channels swapped, mapped wrong, inverted or
// leaking into each other; the input stage adds noise or a hum, is
// overdriven into clipping, or loses a stretch of the capture; a stream xruns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tp::wave {

struct VirtualSoundFaults {
    double delayMs = 0;               // delay=MS: the loopback is heard this much later
    double gainDb = 0;                // gain=DB: the loopback's level at the input
    std::optional<double> noiseDbfs;  // noise=DBFS: white noise of this RMS on every input
    double overdriveDb = 0;           // clip=DB: the input stage's gain before full scale
    double dropoutStartMs = 0;        // dropout=START_MS:LEN_MS: from each capture's start,
    double dropoutLengthMs = 0;       // this stretch reads as silence (length 0: none)
    // map=XY: the input's left channel hears output channel X, its right Y (L or R).
    char mapLeft = 'L', mapRight = 'R';
    bool invertLeft = false, invertRight = false;  // invert=left|right|both: polarity turned over
    std::optional<double> crosstalkDb;  // crosstalk=DB: each input channel also hears the other output channel
    double humHz = 0;                   // hum=HZ:DBFS: a sine of this RMS on every input
    std::optional<double> humDbfs;
    // xrun=MS: each stream, this long after it started, loses one period of
    // its sound as a starved host makes it: an output runs dry (an underrun:
    // a period of silence, the rest later), an input overflows (an overrun:
    // a period of what it heard is lost).
    std::optional<double> xrunAtMs;

    // How each input channel hears the two output channels, the gain included.
    struct Mix {
        float leftFromLeft, leftFromRight, rightFromLeft, rightFromRight;
    };
    Mix LoopbackMix() const;
    // The input stage's gain on everything it hears, as a factor.
    float OverdriveFactor() const;
    bool Noisy() const { return noiseDbfs.has_value() || humDbfs.has_value(); }
    // The hum at the frame heard `frame` frames into the platform clock at `rate`.
    float HumSample(std::uint64_t frame, unsigned rate) const;
    // Whether the frame heard `ms` after its capture started falls in the dropout.
    bool InDropout(double ms) const;
};

// Whether `key` is one of the pairs above.
bool IsSoundFaultKey(std::string_view key);

// Parses one of those pairs into *faults; on a bad value gives false and
// the reason, with the key's range.
bool ParseSoundFault(std::string_view key, std::string_view value, VirtualSoundFaults* faults,
                     std::string* why);

// The noise of one sample: white, uniform, of RMS `rms`, the same for the
// same frame (counted on the platform clock at the stream's rate) and
// channel however the capture is cut into blocks.
float NoiseSample(std::uint64_t frame, unsigned channel, float rms);

}  // namespace tp::wave
