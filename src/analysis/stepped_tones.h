// Signal quality from stepped sine tones: the level of each tone against
// 1 kHz (frequency response), the distortion and noise of the 1 kHz tone
// (THD+N), and the 1 kHz tone against the capture's own silence (SNR).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "analysis/analysis.h"

namespace analysis {

// The tones a rate allows: octaves from 100 Hz up to the highest below
// 0.45 x rate, and 1 kHz, in ascending order.
std::vector<double> ResponseFrequencies(unsigned rate);

// A sine fitted by least squares to one channel's stretch, its frequency
// refined from the stretch itself (a device's clock may run a little off).
struct ToneFit {
    double frequencyHz = 0;
    double rmsDbfs = kSilenceDbfs;       // the sine's level
    double residualDbfs = kSilenceDbfs;  // what is left without the sine and the DC offset
    double ThdnDb() const { return residualDbfs - rmsDbfs; }
};
ToneFit FitTone(std::span<const float> samples, unsigned rate, double frequencyHz);

// The sound the response is measured with: a noise burst to find it by,
// silence, then each tone in turn, every channel alike.
struct SteppedTones {
    struct Stretch {
        std::size_t from = 0, to = 0;  // frames of the sound; the part that is judged
    };
    struct Step {
        double frequencyHz = 0;
        Stretch judged;
    };
    Signal sound;
    Signal marker;    // the noise burst alone, to find the sound in a capture
    Stretch silence;  // where the noise of the capture is measured
    std::vector<Step> steps;
};
// Tones of peak `amplitude` (full scale 1) at `rate` on `channels` channels.
SteppedTones MakeSteppedTones(unsigned rate, unsigned channels, double amplitude);

struct ToneLevel {
    double frequencyHz = 0;
    double levelDbfs = kSilenceDbfs;
    double relativeDb = 0;  // against the 1 kHz tone
};

struct ChannelResponse {
    std::vector<ToneLevel> tones;  // in the order of the steps
    double thdnDb = 0;             // of the 1 kHz tone
    double noiseDbfs = kSilenceDbfs;
    double snrDb = 0;              // the 1 kHz tone against the silence
};

struct Response {
    std::string error;  // not empty when the capture does not hold the whole sound
    std::vector<ChannelResponse> channels;
};

// Measures each channel of `capture`, in which `played` starts at
// `latencyFrames` (where its marker was found).
Response MeasureResponse(const SteppedTones& played, SignalView capture, std::size_t latencyFrames);

}  // namespace analysis
