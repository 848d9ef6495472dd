// Which channel hears a sound, and the stepped tones' figures, against
// captures with known answers: a swap, crosstalk, a turned-over polarity, a
// gain, noise, a clock a little off, clipping, a roll-off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "analysis/channel_route.h"
#include "analysis/stepped_tones.h"
#include "test_sound_signal.h"

namespace {

using analysis::Signal;

constexpr unsigned kToneRate = 44100;

double Factor(double db) { return std::pow(10.0, db / 20.0); }

// Uniform white noise of `dbfs` RMS on every channel, from a fixed seed.
void AddWhiteNoise(Signal& s, double dbfs) {
    std::uint32_t state = 777;
    const double amplitude = std::sqrt(3.0) * Factor(dbfs);
    for (float& v : s.samples) {
        state = state * 1664525u + 1013904223u;
        v += static_cast<float>(amplitude * (static_cast<double>(state >> 8) / (1u << 23) - 1.0));
    }
}

// The test sound (its mix) `delay` frames into a stereo capture, heard by
// each input channel at its own signed gain.
Signal Heard(const Signal& sound, std::size_t delay, double left, double right) {
    Signal capture;
    capture.rate = sound.rate;
    capture.channels = 2;
    capture.samples.assign((sound.Frames() + delay + 1000) * 2, 0.0f);
    for (std::size_t i = 0; i < sound.Frames(); ++i) {
        const float v = (sound.samples[2 * i] + sound.samples[2 * i + 1]) / 2;
        capture.samples[2 * (delay + i)] = static_cast<float>(left * v);
        capture.samples[2 * (delay + i) + 1] = static_cast<float>(right * v);
    }
    return capture;
}

struct RouteCase {
    const char* what;
    double leftGain, rightGain;
    unsigned loudest;
    double isolationDb;  // the other channel hearing noise alone: at least this
    bool inverted;
    bool atLeast = false;
};

class ChannelRouteCase : public ::testing::TestWithParam<RouteCase> {};

TEST_P(ChannelRouteCase, FindsTheHearingChannelItsIsolationAndPolarity) {
    const RouteCase& c = GetParam();
    const Signal sound = tp::testing::TestSoundSignal();
    Signal capture = Heard(sound, 2000, c.leftGain, c.rightGain);
    AddWhiteNoise(capture, -70);
    const analysis::ChannelRoute route = analysis::MeasureChannelRoute(sound, capture, 2000);
    ASSERT_EQ(route.inputs.size(), 2u);
    EXPECT_EQ(route.loudest, c.loudest);
    EXPECT_EQ(route.inverted, c.inverted);
    ASSERT_TRUE(route.isolationDb.has_value());
    if (c.atLeast) {
        EXPECT_GT(*route.isolationDb, c.isolationDb);
    } else {
        EXPECT_NEAR(*route.isolationDb, c.isolationDb, 0.5);
    }
    EXPECT_NEAR(route.inputs[c.loudest].gainDb, 20 * std::log10(std::max(std::fabs(c.leftGain), std::fabs(c.rightGain))),
                0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Captures, ChannelRouteCase,
    ::testing::Values(RouteCase{"left alone", 0.5, 0.0, 0, 60.0, false, true},
                      RouteCase{"swapped", 0.0, 0.5, 1, 60.0, false, true},
                      RouteCase{"crosstalk at -12 dB", 0.5, 0.125, 0, 12.04, false},
                      RouteCase{"inverted", -0.5, 0.005, 0, 40.0, true},
                      RouteCase{"inverted crosstalk", 0.5, -0.05, 0, 20.0, false}),
    [](const ::testing::TestParamInfo<RouteCase>& param) {
        std::string name = param.param.what;
        for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(ChannelRoute, AMonoCaptureHasNoIsolationAndAShortOneNoGain) {
    const Signal sound = tp::testing::TestSoundSignal();
    Signal mono{{}, sound.rate, 1};
    for (std::size_t i = 0; i < sound.Frames(); ++i) mono.samples.push_back(-(sound.samples[2 * i] + sound.samples[2 * i + 1]) / 4);
    const analysis::ChannelRoute route = analysis::MeasureChannelRoute(sound, mono, 0);
    ASSERT_EQ(route.inputs.size(), 1u);
    EXPECT_FALSE(route.isolationDb.has_value());
    EXPECT_TRUE(route.inverted);
    EXPECT_NEAR(route.inputs[0].gainDb, -6.02, 0.01);
    // A latency beyond the capture's end measures nothing, and says so by a silent gain.
    const analysis::ChannelRoute beyond = analysis::MeasureChannelRoute(sound, Heard(sound, 0, 1, 1), 10'000'000);
    EXPECT_EQ(beyond.inputs[0].gainDb, analysis::kSilenceDbfs);
}

TEST(ResponseFrequencies, OctavesFrom100HzBelow045TimesTheRateAnd1kHz) {
    EXPECT_EQ(analysis::ResponseFrequencies(44100),
              (std::vector<double>{100, 200, 400, 800, 1000, 1600, 3200, 6400, 12800}));
    EXPECT_EQ(analysis::ResponseFrequencies(8000), (std::vector<double>{100, 200, 400, 800, 1000, 1600, 3200}));
    // 0.45 x 7111 is 3200 (less a little): the bound is kept out.
    EXPECT_EQ(analysis::ResponseFrequencies(7112).back(), 3200);
    EXPECT_EQ(analysis::ResponseFrequencies(7111).back(), 1600);
}

std::vector<float> Sine(double hz, double amplitude, std::size_t frames, double clip = 2.0) {
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kToneRate + 0.3);
        x[i] = static_cast<float>(std::clamp(v, -clip, clip));
    }
    return x;
}

TEST(FitTone, LevelAndThdnOfACleanANoisyAClippedAndAnOffClockSine) {
    const analysis::ToneFit clean = analysis::FitTone(Sine(1000, 0.5, 7500), kToneRate, 1000);
    EXPECT_NEAR(clean.rmsDbfs, -9.03, 0.01);
    EXPECT_LT(clean.ThdnDb(), -120);  // float rounding only

    Signal noisy{Sine(1000, 0.5, 7500), kToneRate, 1};
    AddWhiteNoise(noisy, -60);
    const analysis::ToneFit withNoise = analysis::FitTone(noisy.samples, kToneRate, 1000);
    EXPECT_NEAR(withNoise.ThdnDb(), -60 + 9.03, 0.3);

    // Cut at 0.4 of a peak of 0.5: a THD+N of about -17 dB.
    const analysis::ToneFit clipped = analysis::FitTone(Sine(1000, 0.5, 7500, 0.4), kToneRate, 1000);
    EXPECT_GT(clipped.ThdnDb(), -25);
    EXPECT_LT(clipped.ThdnDb(), -10);

    // 0.1 % off (a clock of another crystal): found and fitted as clean.
    const analysis::ToneFit off = analysis::FitTone(Sine(1001, 0.5, 7500), kToneRate, 1000);
    EXPECT_NEAR(off.frequencyHz, 1001, 0.01);
    EXPECT_LT(off.ThdnDb(), -90);
}

// The played tones `delay` frames into a capture, through `filter` on each sample.
template <class Filter>
Signal Through(const analysis::SteppedTones& tones, std::size_t delay, Filter filter) {
    Signal capture;
    capture.rate = tones.sound.rate;
    capture.channels = tones.sound.channels;
    capture.samples.assign((tones.sound.Frames() + delay + 500) * capture.channels, 0.0f);
    for (std::size_t i = 0; i < tones.sound.samples.size(); ++i) {
        capture.samples[delay * capture.channels + i] = filter(static_cast<unsigned>(i % capture.channels), tones.sound.samples[i]);
    }
    return capture;
}

TEST(MeasureResponse, FlatGainedNoisyAndRolledOffCaptures) {
    const analysis::SteppedTones tones = analysis::MakeSteppedTones(kToneRate, 2, 0.5);
    ASSERT_EQ(tones.steps.size(), 9u);
    EXPECT_EQ(tones.marker.Frames(), 8820u);

    Signal quiet = Through(tones, 1234, [](unsigned, float v) { return v * 0.5f; });
    AddWhiteNoise(quiet, -80);
    const analysis::Response flat = analysis::MeasureResponse(tones, quiet, 1234);
    ASSERT_EQ(flat.error, "");
    ASSERT_EQ(flat.channels.size(), 2u);
    for (const analysis::ChannelResponse& channel : flat.channels) {
        for (const analysis::ToneLevel& t : channel.tones) {
            EXPECT_NEAR(t.relativeDb, 0, 0.05) << t.frequencyHz;
            EXPECT_NEAR(t.levelDbfs, -15.05, 0.05) << t.frequencyHz;
        }
        EXPECT_NEAR(channel.noiseDbfs, -80, 0.5);
        EXPECT_NEAR(channel.snrDb, 80 - 15.05, 0.5);
        EXPECT_NEAR(channel.thdnDb, -80 + 15.05, 0.5);
    }

    // A one-pole low-pass at about 3 kHz on the right channel alone.
    float state = 0;
    const float k = static_cast<float>(1 - std::exp(-2 * std::numbers::pi * 3000.0 / kToneRate));
    const Signal dull = Through(tones, 0, [&](unsigned c, float v) { return c == 0 ? v : state += k * (v - state); });
    const analysis::Response rolled = analysis::MeasureResponse(tones, dull, 0);
    ASSERT_EQ(rolled.error, "");
    EXPECT_NEAR(rolled.channels[0].tones.back().relativeDb, 0, 0.05);
    EXPECT_LT(rolled.channels[1].tones.back().relativeDb, -10);  // 12.8 kHz
    // 100 Hz stands above the 1 kHz tone by what the filter takes of 1 kHz.
    EXPECT_NEAR(rolled.channels[1].tones.front().relativeDb, 0.45, 0.1);

    EXPECT_NE(analysis::MeasureResponse(tones, quiet, 5000).error, "");  // its end is cut off
}

}  // namespace
