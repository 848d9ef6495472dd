// The analysis against captures made from the test sound with known answers:
// a delay, a gain, added noise, a gap, clipping, a silent channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "analysis/analysis.h"
#include "test_sound_signal.h"

namespace {

using analysis::Analyse;
using analysis::Analysis;
using analysis::Dropout;
using analysis::Signal;

constexpr unsigned kRate = 44100;

// Rounds to the nearest frame: 123.4 ms is 5441.94 frames and gives 5442. Placing a sound and
// checking its latency both go through here, so they round alike.
std::size_t Frames(double ms) { return static_cast<std::size_t>(std::llround(ms * kRate / 1000.0)); }

// Made on the first call and shared from then on. That call comes while kCases is being built,
// through PeakInNoise. Its samples are interleaved stereo, as the 2 * i indexing below relies on.
const Signal& Sound() {
    static const Signal sound = tp::testing::TestSoundSignal();
    return sound;
}

// A capture of `totalMs` holding the sound from `delayMs` on, at `gainDb`,
// mixed down to one channel or with its two channels scaled apart.
Signal Place(double delayMs, double totalMs, double gainDb = 0, unsigned channels = 2,
             double leftDb = 0, double rightDb = 0) {
    const Signal& sound = Sound();
    Signal capture;
    capture.rate = kRate;
    capture.channels = channels;
    capture.samples.assign(Frames(totalMs) * channels, 0.0f);
    const std::size_t at = Frames(delayMs);
    // Decibels of amplitude, hence the division by 20: -6 dB scales by about 0.501.
    const double gain = std::pow(10.0, gainDb / 20.0);
    const double side[2] = {gain * std::pow(10.0, leftDb / 20.0), gain * std::pow(10.0, rightDb / 20.0)};
    // The second condition cuts the sound off at the end of the capture: a delay of 1000 ms in
    // 2500 ms leaves 1500 ms of it.
    for (std::size_t i = 0; i < sound.Frames() && at + i < capture.Frames(); ++i) {
        const float l = sound.samples[2 * i], r = sound.samples[2 * i + 1];
        float* out = &capture.samples[(at + i) * channels];
        if (channels == 1) {
            // One channel gets the mean of both sides; leftDb and rightDb have no effect here.
            out[0] = static_cast<float>(gain * (l + r) / 2);
        } else {
            out[0] = static_cast<float>(side[0] * l);
            out[1] = static_cast<float>(side[1] * r);
        }
    }
    return capture;
}

// White noise of `dbfs` RMS (uniform, from a fixed seed) over frames [from, to).
void AddNoise(Signal& s, double dbfs, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    // Uniform noise between -a and a has an RMS of a / sqrt(3), so the amplitude is sqrt(3) times
    // the wanted RMS: -50 dBFS gives about 0.0055.
    const double amplitude = std::sqrt(3.0) * std::pow(10.0, dbfs / 20.0);
    // Starts afresh on each call, so a case yields the same capture on every run.
    std::uint32_t state = 12345;
    // Brings the default SIZE_MAX down to the length of the signal.
    to = std::min(to, s.Frames());
    // Counts samples, not frames, so each channel draws its own values and the noise differs
    // between left and right.
    for (std::size_t i = from * s.channels; i < to * s.channels; ++i) {
        state = state * 1664525u + 1013904223u;
        const double uniform = static_cast<double>(state >> 8) / static_cast<double>(1u << 23) - 1.0;
        s.samples[i] += static_cast<float>(amplitude * uniform);
    }
}

// Silences every channel over the range, which must lie within the signal since nothing is clamped
// here.
void Zero(Signal& s, double fromMs, double lengthMs) {
    const std::size_t from = Frames(fromMs), to = from + Frames(lengthMs);
    std::fill(s.samples.begin() + static_cast<std::ptrdiff_t>(from * s.channels),
              s.samples.begin() + static_cast<std::ptrdiff_t>(to * s.channels), 0.0f);
}

// What a 16-bit converter makes of it: rounded, held at full scale.
Signal Pcm16(const Signal& s) {
    std::vector<std::int16_t> pcm(s.samples.size());
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        // The hold at full scale is what makes an overdriven capture clip: +1.0 would be 32768 and
        // becomes 32767, while -1.0 fits as -32768.
        pcm[i] = static_cast<std::int16_t>(std::clamp(std::lround(s.samples[i] * 32768.0), -32768L, 32767L));
    }
    return analysis::SignalFromPcm16(pcm, s.rate, s.channels);
}

// The same through an 8-bit converter, whose step is 1/128 of full scale.
Signal Pcm8(const Signal& s) {
    std::vector<std::uint8_t> pcm(s.samples.size());
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        // Silence is 128, and anything smaller than 1/256 of full scale rounds to it, so a quiet
        // tail turns into a run of exact silence.
        pcm[i] = static_cast<std::uint8_t>(std::clamp(std::lround(s.samples[i] * 128.0) + 128, 0L, 255L));
    }
    return analysis::SignalFromPcm(pcm, 8, s.rate, s.channels);
}

// Times count from the start of the capture, not of the sound.
struct ExpectedDropout {
    Dropout::Kind kind;
    double startMs;
    double lengthMs;
};

// A capture and what the analysis must find in it; a figure left unset is
// not checked.
struct Case {
    // Takes a function rather than a signal, so that each capture is built when its test runs and
    // not while the table is set up.
    Case(const char* caseName, std::function<Signal()> make) : name(caseName), capture(std::move(make)) {}
    // Sets the field, then returns the case itself through the comma operator, so that calls can
    // be chained in the table. The setters below work the same way.
    Case& NotFound() { return found = false, *this; }
    Case& Latency(double ms) { return latencyMs = ms, *this; }
    Case& Peak(double correlation) { return peakCorrelation = correlation, *this; }
    Case& Gain(double db) { return gainDb = db, *this; }
    Case& NoiseFloor(double dbfs) { return noiseFloorDbfs = dbfs, *this; }
    Case& Clipped() { return clipped = true, *this; }
    Case& WithDropout(Dropout::Kind kind, double startMs, double lengthMs) {
        // Add these in order of time, as the test compares them with the results by index.
        dropouts.push_back({kind, startMs, lengthMs});
        return *this;
    }
    // Left over right in dB: a left channel turned down by 6 dB is -6, a silent right one a large
    // positive figure.
    Case& Balance(double db) { return balanceDb = db, *this; }

    const char* name;
    std::function<Signal()> capture;
    bool found = true;
    // Not optional, unlike the figures below: a case that sets no latency is expected at frame 0.
    double latencyMs = 0;
    std::optional<double> peakCorrelation;
    std::optional<double> gainDb;
    std::optional<double> noiseFloorDbfs;
    // Checked for every sound that is found, so clipping where none was asked for fails the case
    // as well.
    bool clipped = false;
    std::vector<ExpectedDropout> dropouts;
    std::optional<double> balanceDb;
};

// The correlation of the sound at `gainDb` with itself plus the noise of
// AddNoise, in the mix of the two channels (where the noise, independent
// on each, is 3 dB down).
double PeakInNoise(double gainDb, double noiseDbfs) {
    const Signal& sound = Sound();
    double energy = 0;
    for (std::size_t i = 0; i < sound.Frames(); ++i) {
        // Half the sum of both channels, the same mix that Place makes for one channel.
        const double mono = (sound.samples[2 * i] + sound.samples[2 * i + 1]) / 2.0;
        energy += mono * mono;
    }
    // Mean power, so the gain is divided by 10 here and not by 20.
    const double signal = energy / static_cast<double>(sound.Frames()) * std::pow(10.0, gainDb / 10.0);
    const double noise = std::pow(10.0, noiseDbfs / 10.0) / 2;
    // For a signal with independent noise added, the correlation with the clean signal is the root
    // of signal power over total power: equal powers would give about 0.707.
    return std::sqrt(signal / (signal + noise));
}

// Where a collapse is reported depends on where the windows fall: within a
// window either side of the gap.
constexpr double kWindowMs = analysis::Thresholds{}.windowMs;

// The names become part of the test names, so they must be unique and hold letters and digits
// alone.
const Case kCases[] = {
    Case("AtTheStart", [] { return Pcm16(Place(0, 3000)); }).Peak(1).Gain(0),
    Case("KnownDelay", [] { return Pcm16(Place(123.4, 4000)); })
        .Latency(123.4)
        .Peak(1)
        .Gain(0)
        .NoiseFloor(analysis::kSilenceDbfs),
    Case("Attenuated", [] { return Pcm16(Place(250, 4000, -30)); }).Latency(250).Peak(1).Gain(-30),
    Case("QuietInNoise",
         [] {
             // The noise covers the whole capture, so it lies under the sound as well as around
             // it; the expected peak comes from PeakInNoise for that reason.
             Signal s = Place(500, 4000, -30);
             AddNoise(s, -50);
             return Pcm16(s);
         })
        .Latency(500)
        .Peak(PeakInNoise(-30, -50))
        .Gain(-30)
        .NoiseFloor(-50),
    Case("DrownedInNoise",
         [] {
             // The noise has an RMS of -40 dBFS and the sound is turned down by 40 dB, so the
             // sound no longer stands out and must not be reported.
             Signal s = Place(500, 4000, -40);
             AddNoise(s, -40);
             return Pcm16(s);
         })
        .NotFound(),
    Case("NoisyRoom",
         [] {
             Signal s = Place(700, 4000, -6);
             AddNoise(s, -50);
             return Pcm16(s);
         })
        .Latency(700)
        .Peak(PeakInNoise(-6, -50))
        .Gain(-6)
        .NoiseFloor(-50),
    Case("MonoCapture", [] { return Pcm16(Place(40, 3000, 0, 1)); }).Latency(40).Gain(0),
    Case("CutOffByTheCaptureEnd", [] { return Pcm16(Place(1000, 2500)); }).Latency(1000).Gain(0),
    Case("EightBitsRoundTheTailToSilence", [] { return Pcm8(Place(150, 4000, -6, 1)); }).Latency(150),
    Case("EightBitZeroGap",
         [] {
             // The gap is cut before the conversion and becomes a run of the byte 128. The quiet
             // tail can round to the same byte, yet exactly one dropout is expected.
             Signal s = Place(150, 4000, -6, 1);
             Zero(s, 700, 30);
             return Pcm8(s);
         })
        .Latency(150)
        .WithDropout(Dropout::Kind::Zeros, 700, 30),
    Case("ZeroGap",
         [] {
             // Noise first, then the gap, so that the gap holds exact zeros. At -70 dBFS the noise
             // is about 10 steps of a 16-bit converter, so it survives the rounding elsewhere.
             Signal s = Place(300, 4000);
             AddNoise(s, -70);
             Zero(s, 800, 50);
             return Pcm16(s);
         })
        .Latency(300)
        .NoiseFloor(-70)
        .WithDropout(Dropout::Kind::Zeros, 800, 50),
    Case("GapFilledWithNoise",
         [] {
             // The reverse order of the case above: the sound is removed first and noise put in
             // its place. With no run of zeros left, the gap has to show as a collapse of the
             // sound.
             Signal s = Place(300, 4000);
             Zero(s, 1000, 60);
             AddNoise(s, -30, Frames(1000), Frames(1060));
             AddNoise(s, -80);
             return Pcm16(s);
         })
        .Latency(300)
        .NoiseFloor(-80)
        .WithDropout(Dropout::Kind::Collapse, 1000, 60),
    Case("Overdriven", [] { return Pcm16(Place(200, 3000, 12)); }).Latency(200).Clipped(),
    Case("SilentRightChannel", [] { return Pcm16(Place(100, 3000, 0, 2, 0, -400)); })
        .Latency(100)
        .Balance(200),
    Case("LeftSixDbDown", [] { return Pcm16(Place(100, 3000, 0, 2, -6, 0)); }).Latency(100).Balance(-6),
    Case("Inverted",
         [] {
             // Turning the sign round makes the correlation -1 but leaves the level alone, so the
             // gain stays 0 and the sound still counts as found.
             Signal s = Place(80, 3000);
             for (float& v : s.samples) v = -v;
             return Pcm16(s);
         })
        .Latency(80)
        .Peak(-1)
        .Gain(0),
    Case("FaintTailRoundsToZero", [] { return Pcm16(Place(250, 4000, -50)); }).Latency(250).Gain(-50),
    Case("PlayedTwice",
         [] {
             // The sound lasts about 2412 ms, so the copies at 100 and 3000 ms do not overlap and
             // both fit whole in 6000 ms. Two equal peaks leave no single answer for the delay.
             Signal s = Place(100, 6000);
             const Signal again = Place(3000, 6000);
             for (std::size_t i = 0; i < s.samples.size(); ++i) s.samples[i] += again.samples[i];
             return Pcm16(s);
         })
        .NotFound(),
    Case("OnlySilence", [] { return Pcm16(Signal{std::vector<float>(2 * Frames(3000)), kRate, 2}); })
        .NotFound(),
    Case("OnlyNoise",
         [] {
             // Loud noise without the sound: no chance peak in it may pass for a match.
             Signal s{std::vector<float>(2 * Frames(4000)), kRate, 2};
             AddNoise(s, -20);
             return Pcm16(s);
         })
        .NotFound(),
};

// GoogleTest finds this by argument lookup and prints the name of a case instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class AnalysisCase : public testing::TestWithParam<Case> {};

TEST_P(AnalysisCase, MeasuresWhatWasDoneToTheSound) {
    // The expected lengths and gaps rest on this sound, about 2412 ms long; another one stops the
    // test here.
    ASSERT_EQ(Sound().Frames(), 106355u);
    const Case& c = GetParam();
    const Signal capture = c.capture();
    const Analysis a = Analyse(Sound(), capture);
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(a.found, c.found) << "peak " << a.peakCorrelation << ", next " << a.nextBestCorrelation;
    // One value per lag, up to the last that still leaves the least overlap inside the capture.
    ASSERT_EQ(a.correlation.size(), capture.Frames() - Frames(analysis::Thresholds{}.minOverlapMs) + 1);
    // Without a match there is no place to measure from, so the figures that depend on it must be
    // absent and the rest is skipped.
    if (!c.found) {
        EXPECT_TRUE(a.dropouts.empty());
        EXPECT_FALSE(a.noiseFloorDbfs.has_value());
        return;
    }
    // Exact to the frame, even in noise.
    EXPECT_EQ(a.latencyFrames, static_cast<std::int64_t>(Frames(c.latencyMs)));
    // One frame, about 0.023 ms, is allowed because the delay was rounded to whole frames when the
    // sound was placed.
    EXPECT_NEAR(a.latencyMs, c.latencyMs, 1000.0 / kRate);
    if (c.peakCorrelation) {
        EXPECT_NEAR(a.peakCorrelation, *c.peakCorrelation, 0.01);
    }
    EXPECT_GE(a.peakRatio, analysis::Thresholds{}.minPeakRatio);
    // The part of the sound inside the capture: for 1000 ms of delay in 2500 ms it is 110250 -
    // 44100 = 66150 frames of the 106355.
    EXPECT_EQ(a.soundFrames, std::min(Sound().Frames(), capture.Frames() - Frames(c.latencyMs)));
    if (c.gainDb) {
        EXPECT_NEAR(a.gainDb, *c.gainDb, 0.2);
    }
    if (c.noiseFloorDbfs) {
        ASSERT_TRUE(a.noiseFloorDbfs.has_value());
        EXPECT_NEAR(*a.noiseFloorDbfs, *c.noiseFloorDbfs, 0.5);
    }
    // Compares two truth values, so a missing clip and an unexpected one both fail.
    EXPECT_EQ(a.clippedSamples > 0, c.clipped) << a.clippedSamples;
    if (c.clipped) {
        EXPECT_NEAR(a.peakDbfs, 0.0, 0.01);
    }
    if (c.balanceDb) {
        ASSERT_TRUE(a.balanceDb.has_value());
        // The sound's own balance comes on top of what was done to it.
        EXPECT_NEAR(*a.balanceDb, *c.balanceDb, c.balanceDb == 200.0 ? 20.0 : 1.5);
    }
    // Holds for every sound found, including the cases that name no balance: two channels have
    // one, a single channel has none.
    EXPECT_EQ(a.balanceDb.has_value(), capture.channels == 2);
    // Must stop the test on a mismatch, since the loop below indexes both lists. It also makes any
    // dropout fail a case that expects none.
    ASSERT_EQ(a.dropouts.size(), c.dropouts.size());
    for (std::size_t i = 0; i < c.dropouts.size(); ++i) {
        const Dropout& got = a.dropouts[i];
        const ExpectedDropout& want = c.dropouts[i];
        EXPECT_EQ(got.kind, want.kind);
        if (want.kind == Dropout::Kind::Zeros) {
            // Runs of zeros have sharp edges, so 0.1 ms, about 4 frames, is enough.
            EXPECT_NEAR(got.startMs, want.startMs, 0.1);
            EXPECT_NEAR(got.lengthMs, want.lengthMs, 0.1);
        } else {
            EXPECT_NEAR(got.startMs, want.startMs, kWindowMs);
            // The report may be longer than the gap but must reach its end: for 60 ms from 1000
            // ms, no earlier than 1060 ms.
            EXPECT_GE(got.startMs + got.lengthMs, want.startMs + want.lengthMs);
            EXPECT_LE(got.lengthMs, want.lengthMs + 2 * kWindowMs);
        }
    }
}

// Names each test after its case instead of its index in the table.
INSTANTIATE_TEST_SUITE_P(Captures, AnalysisCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

}  // namespace

namespace {

TEST(AnalysisInputs, RefusesWhatCannotBeCompared) {
    const Signal stereo{std::vector<float>(2000, 0.1f), kRate, 2};
    // Each row is meant to be refused for the reason in `what`. In the last one both rates are 0,
    // so that they agree and the missing rate is what remains.
    const struct {
        const char* what;
        Signal reference;
        Signal capture;
    } cases[] = {
        {"rates differ", stereo, Signal{std::vector<float>(2000, 0.1f), 48000, 2}},
        {"no channels", stereo, Signal{{}, kRate, 0}},
        {"empty reference", Signal{{}, kRate, 2}, stereo},
        {"empty capture", stereo, Signal{{}, kRate, 2}},
        {"no rate", Signal{std::vector<float>(2000), 0, 2}, Signal{std::vector<float>(2000), 0, 2}},
    };
    for (const auto& c : cases) {
        const Analysis a = Analyse(c.reference, c.capture);
        EXPECT_NE(a.error, "") << c.what;
        EXPECT_FALSE(a.found) << c.what;
        // A refusal also leaves no correlation behind that could be taken for a result.
        EXPECT_TRUE(a.correlation.empty()) << c.what;
    }
}

TEST(AnalysisInputs, CaptureShorterThanTheLeastOverlapIsMeasuredNotSearched) {
    // The capture holds the start of the sound, but at 200 ms it is shorter than the least
    // overlap, so there is no lag to try. That is no error.
    const Signal capture = Pcm16(Place(0, 200));
    const Analysis a = Analyse(Sound(), capture);
    EXPECT_EQ(a.error, "");
    EXPECT_FALSE(a.found);
    EXPECT_TRUE(a.correlation.empty());
    EXPECT_GT(a.rmsDbfs, -30.0);  // the levels of what is there
}

TEST(SignalFromPcm, DecodesBothWidthsWithTheirOwnFullScale) {
    // 8 bits: 0x00 and 0xFF are the extremes, 0x80 is silence.
    const std::uint8_t eight[] = {0x00, 0xFF, 0x80, 0xC0, 0x7F};
    // Five bytes make two stereo frames, and the fifth is dropped.
    Signal s = analysis::SignalFromPcm(eight, 8, 8000, 2);
    EXPECT_EQ(s.rate, 8000u);
    ASSERT_EQ(s.samples, (std::vector<float>{-1.0f, 127.0f / 128, 0.0f, 0.5f}));  // the odd byte is no frame
    // The highest positive code is one step short of 1.0, so the clip level depends on the width.
    EXPECT_FLOAT_EQ(s.clipLevel, 127.0f / 128);

    // 16 bits, little-endian: -32768, +32767, 0, +16384.
    const std::uint8_t sixteen[] = {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x40, 0x12};
    // Nine bytes make four samples, and the last byte is dropped in the same way.
    s = analysis::SignalFromPcm(sixteen, 16, 44100, 1);
    ASSERT_EQ(s.samples, (std::vector<float>{-1.0f, 32767.0f / 32768, 0.0f, 0.5f}));
    EXPECT_FLOAT_EQ(s.clipLevel, 32767.0f / 32768);

    // A width of 24 bits or a channel count of 0 gives an empty signal.
    EXPECT_TRUE(analysis::SignalFromPcm(sixteen, 24, 44100, 1).samples.empty());
    EXPECT_TRUE(analysis::SignalFromPcm(sixteen, 16, 44100, 0).samples.empty());
}

TEST(SignalFromPcm, BothExtremesOfEachWidthCountAsClipped) {
    // Not the sound: the levels then cover the whole capture.
    const std::uint8_t eight[] = {0x00, 0xFF, 0x80, 0x81, 0xFE, 0x01};
    const Analysis a8 = Analyse(Sound(), analysis::SignalFromPcm(eight, 8, kRate, 1));
    // 0x00 and 0xFF count; 0x01 and 0xFE, one step inside, do not. 0x01 decodes to -127/128, as
    // large as the clip level, so comparing magnitudes with that level would count it wrongly.
    EXPECT_EQ(a8.clippedSamples, 2u);
    EXPECT_NEAR(a8.peakDbfs, 0.0, 1e-9);
    const std::int16_t sixteen[] = {-32768, 32767, 0, 32766, -32767};
    const Analysis a16 = Analyse(Sound(), analysis::SignalFromPcm16(sixteen, kRate, 1));
    // The same rule at 16 bits: -32768 and 32767 count, -32767 and 32766 do not.
    EXPECT_EQ(a16.clippedSamples, 2u);
    ASSERT_EQ(a16.channels.size(), 1u);
    EXPECT_EQ(a16.channels[0].clippedSamples, 2u);
    EXPECT_FALSE(a16.balanceDb.has_value());
}

TEST(AnalysisThreads, AnalysesAtOnceAgreeWhileOthersWearOutThePlans) {
    // One thread analyses the same capture again and again while another
    // goes through more capture lengths than plans are kept for.
    const Signal capture = Pcm16(Place(321, 4000, -12));
    // The result without any other thread at work, against which the later ones are held.
    const Analysis alone = Analyse(Sound(), capture);
    ASSERT_TRUE(alone.found);
    EXPECT_EQ(alone.latencyFrames, static_cast<std::int64_t>(Frames(321)));
    // Filled by the other thread alone and read here after the join, so it needs no lock.
    std::vector<Analysis> others;
    std::thread other([&] {
        // Twelve captures of 3000 to 3110 ms, each of a different length.
        for (int k = 0; k < 12; ++k) others.push_back(Analyse(Sound(), Pcm16(Place(50, 3000 + 10.0 * k))));
    });
    for (int k = 0; k < 4; ++k) {
        const Analysis again = Analyse(Sound(), capture);
        // EXPECT and not ASSERT: an early return would destroy a thread that has not been joined,
        // which ends the whole program.
        EXPECT_EQ(again.latencyFrames, alone.latencyFrames);
        // Equal to the last bit, not merely close: other work going on at the same time may not
        // change a single value.
        EXPECT_EQ(again.correlation, alone.correlation);
    }
    other.join();
    for (const Analysis& a : others) {
        EXPECT_TRUE(a.found);
        EXPECT_EQ(a.latencyFrames, static_cast<std::int64_t>(Frames(50)));
    }
}

}  // namespace

namespace {

// The correlation is worked out a block of the capture at a time; these
// captures are long against a short sound, so that they span several
// blocks, and every lag is checked against the sums done directly.
constexpr unsigned kBlockRate = 8000;
// 0.15 s at kBlockRate.
constexpr std::size_t kBurstFrames = 1200;
// A lag counts while 100 ms (800 frames) of the burst is in the capture.
constexpr analysis::Thresholds kShortOverlap{.minOverlapMs = 100};
// Follows from the two constants it depends on, 100 ms * 8000 / 1000, and has to change with them.
constexpr std::size_t kLeastOverlap = 800;

// The seed is a copy that the loop advances, so the same arguments give the same noise.
Signal MonoNoise(std::size_t frames, double dbfs, std::uint32_t seed) {
    Signal s{std::vector<float>(frames), kBlockRate, 1};
    const double amplitude = std::sqrt(3.0) * std::pow(10.0, dbfs / 20.0);
    for (float& v : s.samples) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(amplitude * (static_cast<double>(seed >> 8) / static_cast<double>(1u << 23) - 1.0));
    }
    return s;
}

// A 0.15 s noise burst in quiet noise, from frame `at` on.
struct BurstCapture {
    // At -6 dBFS the samples stay within about 0.87 of full scale, 44 dB above the noise the burst
    // is laid over.
    Signal burst = MonoNoise(kBurstFrames, -6, 7);
    Signal capture;
    BurstCapture(std::size_t frames, std::size_t at) : capture(MonoNoise(frames, -50, 99)) {
        for (std::size_t i = 0; i < burst.samples.size() && at + i < frames; ++i) {
            // Added to the noise rather than replacing it; a burst too near the end is cut off
            // there.
            capture.samples[at + i] += burst.samples[i];
        }
    }
};

// The normalised correlation at `lag`, as the analysis defines it, summed
// directly.
double DirectCorrelation(const Signal& reference, const Signal& capture, std::size_t lag) {
    // Near the end the reference runs past the capture, and the sums cover just the common part:
    // at lag 19100 of 20000 frames that is 900 of the 1200. `lag` must be smaller than the
    // capture.
    const std::size_t overlap = std::min(reference.Frames(), capture.Frames() - lag);
    double dot = 0, referenceEnergy = 0, captureEnergy = 0;
    for (std::size_t i = 0; i < overlap; ++i) {
        const double r = reference.samples[i], c = capture.samples[lag + i];
        dot += r * c;
        // The energy of the reference is taken over the overlap too, so a burst that is cut off
        // can still come close to 1.
        referenceEnergy += r * r;
        captureEnergy += c * c;
    }
    return dot / std::sqrt(referenceEnergy * captureEnergy);
}

TEST(AnalysisBlocks, EveryLagAgreesWithTheDirectSums) {
    // Shorter than a block, several blocks long, and the burst cut off by the end.
    const struct {
        const char* what;
        // The last burst has 900 frames left before the end, still above the least overlap of 800,
        // so it must be found.
        std::size_t frames, at;
    } cases[] = {{"one block", 4000, 1000}, {"several blocks", 20000, 9017}, {"cut off", 20000, 19100}};
    for (const auto& c : cases) {
        const BurstCapture made(c.frames, c.at);
        const Analysis a = Analyse(made.burst, made.capture, kShortOverlap);
        ASSERT_EQ(a.error, "") << c.what;
        EXPECT_TRUE(a.found) << c.what;
        EXPECT_EQ(a.latencyFrames, static_cast<std::int64_t>(c.at)) << c.what;
        EXPECT_EQ(a.soundFrames, std::min(kBurstFrames, c.frames - c.at)) << c.what;
        // For 20000 frames that is 19201 lags, the last one with exactly 800 frames of overlap.
        ASSERT_EQ(a.correlation.size(), c.frames - kLeastOverlap + 1) << c.what;
        std::size_t wrong = 0, firstWrong = 0;
        for (std::size_t lag = 0; lag < a.correlation.size(); ++lag) {
            // The tolerance leaves room for the rounding of the transform. Misses are counted and
            // the first is kept, so a broken block gives one message and not thousands.
            if (std::fabs(a.correlation[lag] - DirectCorrelation(made.burst, made.capture, lag)) > 1e-4) {
                if (wrong++ == 0) firstWrong = lag;
            }
        }
        EXPECT_EQ(wrong, 0u) << c.what << ": first at lag " << firstWrong << ", "
                             << a.correlation[firstWrong] << " against "
                             << DirectCorrelation(made.burst, made.capture, firstWrong);
    }
}

TEST(AnalysisBlocks, TheSoundIsFoundWhereverItFallsAgainstTheBlocks) {
    // Steps of a third of the burst cover every way it can straddle the
    // edge between two blocks.
    for (std::size_t at = 0; at + kBurstFrames <= 20000; at += kBurstFrames / 3) {
        // Starts run from 0 to 18800 in steps of 400, so the burst is whole in each of the 48
        // captures.
        const BurstCapture made(20000, at);
        const Analysis a = Analyse(made.burst, made.capture, kShortOverlap);
        ASSERT_TRUE(a.found) << "at " << at;
        EXPECT_EQ(a.latencyFrames, static_cast<std::int64_t>(at));
        // The noise has about 1/25000 of the burst's power, which lowers the peak by roughly
        // 0.00002, well inside this limit.
        EXPECT_NEAR(a.peakCorrelation, 1.0, 1e-3) << "at " << at;
        EXPECT_NEAR(a.gainDb, 0.0, 0.01) << "at " << at;
        EXPECT_TRUE(a.dropouts.empty()) << "at " << at;
    }
}

TEST(AnalysisViews, PcmReadWhereItLiesGivesWhatItsDecodedSignalGives) {
    const Signal made = Place(400, 3000, -6);
    std::vector<std::int16_t> pcm16(made.samples.size());
    std::vector<std::uint8_t> bytes16(2 * made.samples.size()), bytes8(made.samples.size());
    for (std::size_t i = 0; i < made.samples.size(); ++i) {
        // No clamp is needed, as the sound was placed at half of full scale.
        pcm16[i] = static_cast<std::int16_t>(std::lround(made.samples[i] * 32767.0));
        // Low byte first, as the 16-bit decoder expects; the mask keeps the sign bits of a
        // negative sample out of the byte.
        bytes16[2 * i] = static_cast<std::uint8_t>(pcm16[i] & 0xFF);
        bytes16[2 * i + 1] = static_cast<std::uint8_t>((pcm16[i] >> 8) & 0xFF);
        bytes8[i] = static_cast<std::uint8_t>(std::lround(made.samples[i] * 127.0) + 128);
    }
    const struct {
        const char* what;
        Signal decoded;
        // Built on the same vectors as `decoded`, which stay alive and unchanged until the loop is
        // over.
        analysis::SignalView view;
    } cases[] = {
        {"int16", analysis::SignalFromPcm16(pcm16, kRate, 2), analysis::SignalView::Pcm16(pcm16, kRate, 2)},
        {"16-bit bytes", analysis::SignalFromPcm(bytes16, 16, kRate, 2), analysis::SignalView::Pcm(bytes16, 16, kRate, 2)},
        {"8-bit bytes", analysis::SignalFromPcm(bytes8, 8, kRate, 2), analysis::SignalView::Pcm(bytes8, 8, kRate, 2)},
    };
    for (const auto& c : cases) {
        // The same samples by both routes, so the results below are compared for exact equality
        // with no tolerance.
        const Analysis fromSignal = Analyse(Sound(), c.decoded), fromView = Analyse(Sound(), c.view);
        ASSERT_TRUE(fromView.found) << c.what;
        EXPECT_EQ(fromView.latencyFrames, fromSignal.latencyFrames) << c.what;
        EXPECT_EQ(fromView.correlation, fromSignal.correlation) << c.what;
        EXPECT_EQ(fromView.rmsDbfs, fromSignal.rmsDbfs) << c.what;
        EXPECT_EQ(fromView.clippedSamples, fromSignal.clippedSamples) << c.what;
        EXPECT_EQ(fromView.noiseFloorDbfs, fromSignal.noiseFloorDbfs) << c.what;
    }
}

}  // namespace
