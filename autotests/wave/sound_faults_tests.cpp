// The virtual card's faults in what its inputs hear (delay, gain, noise,
// overdrive, dropout), set as TESTPANEL_VIRTUAL pairs and found again by the
// analysis in the loopback of the test sound.
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "kernel/clock.h"
#include "test_sound_signal.h"
#include "wave_test_util.h"

using namespace wavetest;
using tp::testing::VirtualCardConfig;

namespace {

// The result of one run. The bounds are kept beside the analysis because the moment the sound
// starts within the capture cannot be known exactly; the caller adds them to the configured delay,
// so a slow machine widens the accepted latency instead of failing the test.
struct Heard {
    analysis::Analysis analysis;
    // When the sound started playing, from the capture's start: known to
    // within the time the two calls took.
    double earliestMs = 0, latestMs = 0;
};

// Records `captureMs` in `f` on input 0 while output 0 plays the test sound
// from the capture's start on, and analyses what came back.
Heard PlayAndAnalyse(const WAVEFORMATEX& f, DWORD captureMs) {
    Heard heard;
    // EXPECT and not ASSERT is used here and below, because a gtest ASSERT returns without a value
    // and would not compile in a function that returns something. The lambda, called at once, lets
    // the image be const although ParseWaveImage fills it through a pointer.
    const tp::wave::WaveImage sound = [] {
        tp::wave::WaveImage image;
        EXPECT_TRUE(tp::wave::ParseWaveImage(kTestSoundImage, kTestSoundImageSize, &image));
        return image;
    }();
    Event recorded, played;
    HWAVEIN in = nullptr;
    HWAVEOUT out = nullptr;
    EXPECT_EQ(waveInOpen(&in, 0, &f, recorded.callback(), 0, CALLBACK_EVENT), 0u);
    EXPECT_EQ(waveOutOpen(&out, 0, &sound.format, played.callback(), 0, CALLBACK_EVENT), 0u);
    // The headers point into these vectors, so neither vector may be resized or destroyed until
    // its header is unprepared.
    std::vector<BYTE> capture(BytesFor(f, captureMs));
    WAVEHDR inHeader = HeaderOver(capture);
    std::vector<BYTE> samples(sound.data, sound.data + sound.dataSize);
    WAVEHDR outHeader = HeaderOver(samples);
    EXPECT_EQ(waveInPrepareHeader(in, &inHeader, sizeof(WAVEHDR)), 0u);
    // The buffer is queued before waveInStart so that the capture has somewhere to put its very
    // first samples.
    EXPECT_EQ(waveInAddBuffer(in, &inHeader, sizeof(WAVEHDR)), 0u);
    EXPECT_EQ(waveOutPrepareHeader(out, &outHeader, sizeof(WAVEHDR)), 0u);

    // The two clock readings enclose both calls. The sound thus starts no earlier than the capture
    // and at most writeTo - startFrom after it, which gives the two bounds.
    const double startFrom = tp::kernel::PlatformNowMs();
    EXPECT_EQ(waveInStart(in), 0u);
    EXPECT_EQ(waveOutWrite(out, &outHeader, sizeof(WAVEHDR)), 0u);
    const double writeTo = tp::kernel::PlatformNowMs();
    heard.earliestMs = 0;  // the write came after the start
    heard.latestMs = writeTo - startFrom;

    EXPECT_TRUE(played.WaitMs(60000));
    EXPECT_TRUE(recorded.WaitMs(60000));
    EXPECT_EQ(inHeader.dwBytesRecorded, capture.size());
    // Each header is unprepared before its stream is closed, in the order the wave API asks for.
    EXPECT_EQ(waveOutUnprepareHeader(out, &outHeader, sizeof(WAVEHDR)), 0u);
    EXPECT_EQ(waveOutClose(out), 0u);
    EXPECT_EQ(waveInUnprepareHeader(in, &inHeader, sizeof(WAVEHDR)), 0u);
    EXPECT_EQ(waveInClose(in), 0u);

    const analysis::Signal captured =
        analysis::SignalFromPcm(capture, f.wBitsPerSample, f.nSamplesPerSec, f.nChannels);
    heard.analysis = analysis::Analyse(tp::testing::TestSoundSignal(), captured);
    // HasFailure looks at the whole running test, so once one case has failed, the later cases
    // keep their recordings too. ADD_FAILURE does not end the function, and the caller still gets
    // the analysis.
    if (!heard.analysis.found || testing::Test::HasFailure()) {
        ADD_FAILURE() << "recording kept in " << SaveForListening("sound-fault", f, capture);
    }
    return heard;
}

// One row of the table. An empty gainDb or noiseFloorDbfs means that the value is not checked. The
// defaults of clipped and dropoutStartMs do check something: that there are no clipped samples and
// no dropouts.
struct FaultCase {
    const char* setting;
    WAVEFORMATEX capture;
    double delayMs = 0;
    std::optional<double> gainDb;  // not when the sound is clipped or cut
    std::optional<double> noiseFloorDbfs;
    bool clipped = false;
    std::optional<double> dropoutStartMs;  // a run of zeros, with its length
    double dropoutLengthMs = 0;
};

class SoundFaultCard : public CardTest {};

TEST_F(SoundFaultCard, EachFaultIsMeasuredInTheLoopback) {
    const WAVEFORMATEX cd = PcmWaveFormat(44100, 16, 2);
    const FaultCase cases[] = {
        // setting, capture format, delay, gain, noise floor, clipped, dropout start, length
        {"", cd, 0, 0, {}, false, {}, 0},
        {"delay=250", cd, 250, 0, analysis::kSilenceDbfs, false, {}, 0},
        {"delay=1000;gain=-20", cd, 1000, -20, {}, false, {}, 0},
        {"delay=100;noise=-50", cd, 100, 0, -50, false, {}, 0},
        {"delay=100;noise=-50", PcmWaveFormat(44100, 16, 1), 100, 0, -50, false, {}, 0},
        {"delay=200;clip=12", cd, 200, {}, {}, true, {}, 0},
        {"delay=100;dropout=1000:40", cd, 100, {}, {}, false, 1000, 40},
        {"delay=150;gain=-6", PcmWaveFormat(44100, 8, 1), 150, -6, {}, false, {}, 0},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "TESTPANEL_VIRTUAL=" << c.setting << ", " << c.capture.nChannels
                                        << " channels of " << c.capture.wBitsPerSample << " bits");
        VirtualCardConfig config;
        std::string error;
        ASSERT_TRUE(tp::wave::ParseVirtualSetting(c.setting, &config, &error)) << error;
        ASSERT_TRUE(tp::testing::UseVirtualCard(config));
        // The capture length is the same for each row and includes the delay, so the row with
        // delay=1000 leaves at most 3000 ms for the sound itself. A longer delay in a new row may
        // need a longer capture.
        const Heard heard = PlayAndAnalyse(c.capture, 4000);
        const analysis::Analysis& a = heard.analysis;
        ASSERT_TRUE(a.found);
        // With delay=250 and 3 ms spent in the two calls, the latency may lie between 249.9 and
        // 253.1 ms.
        EXPECT_GE(a.latencyMs, c.delayMs + heard.earliestMs - 0.1);
        EXPECT_LE(a.latencyMs, c.delayMs + heard.latestMs + 0.1);
        // This asks whether the optional holds a value, not whether it is non-zero: the rows with
        // a gain of 0 are checked as well.
        if (c.gainDb) {
            EXPECT_NEAR(a.gainDb, *c.gainDb, 0.2);
        }
        if (!c.clipped) {
            EXPECT_EQ(a.clippedSamples, 0u);
        } else {
            EXPECT_GT(a.clippedSamples, 1000u);
            EXPECT_EQ(a.peakDbfs, 0.0);
        }
        if (c.noiseFloorDbfs) {
            ASSERT_TRUE(a.noiseFloorDbfs.has_value());
            EXPECT_NEAR(*a.noiseFloorDbfs, *c.noiseFloorDbfs, 0.5);
        }
        if (c.dropoutStartMs) {
            // An ASSERT, since the next lines index the first element. The start is compared with
            // the configured one as it stands, without adding the delay of 100 ms.
            ASSERT_EQ(a.dropouts.size(), 1u);
            EXPECT_EQ(a.dropouts[0].kind, analysis::Dropout::Kind::Zeros);
            EXPECT_NEAR(a.dropouts[0].startMs, *c.dropoutStartMs, 0.05);
            EXPECT_NEAR(a.dropouts[0].lengthMs, c.dropoutLengthMs, 0.05);
        } else {
            EXPECT_TRUE(a.dropouts.empty()) << a.dropouts.size() << " dropouts, the first at "
                                            << (a.dropouts.empty() ? 0 : a.dropouts[0].startMs) << " ms";
        }
    }
}

TEST(VirtualSetting, SoundFaultsWithTheirRanges) {
    VirtualCardConfig c;
    std::string error;
    // Apart from the delay, whose fraction shows that whole milliseconds are not required, each
    // value sits on a limit of its range, so the limits themselves must be accepted.
    ASSERT_TRUE(tp::wave::ParseVirtualSetting("delay=12.5;gain=-60;noise=-120;clip=40;dropout=600000:10000",
                                              &c, &error))
        << error;
    EXPECT_EQ(c.sound.delayMs, 12.5);
    EXPECT_EQ(c.sound.gainDb, -60);
    EXPECT_EQ(c.sound.noiseDbfs, -120);
    EXPECT_EQ(c.sound.overdriveDb, 40);
    EXPECT_EQ(c.sound.dropoutStartMs, 600000);
    EXPECT_EQ(c.sound.dropoutLengthMs, 10000);

    c = {};
    ASSERT_TRUE(tp::wave::ParseVirtualSetting("map=RL;invert=right;crosstalk=-120;hum=24000:-120", &c, &error))
        << error;
    EXPECT_EQ(c.sound.mapLeft, 'R');
    EXPECT_EQ(c.sound.mapRight, 'L');
    EXPECT_FALSE(c.sound.invertLeft);
    EXPECT_TRUE(c.sound.invertRight);
    EXPECT_EQ(c.sound.crosstalkDb, -120);
    EXPECT_EQ(c.sound.humHz, 24000);
    EXPECT_EQ(c.sound.humDbfs, -120);
    // Swapped, the right side inverted, each leaking at -120 dB into the other.
    const tp::wave::VirtualSoundFaults::Mix mix = c.sound.LoopbackMix();
    // A level of -120 dB is a factor of 10^(-120/20) = 1e-6. With the sides swapped, the full
    // signal comes from the opposite side and the leak from the same side. The inversion applies
    // to both parts of the right side, hence -1 and -1e-6.
    EXPECT_FLOAT_EQ(mix.leftFromLeft, 1e-6f);
    EXPECT_FLOAT_EQ(mix.leftFromRight, 1.0f);
    EXPECT_FLOAT_EQ(mix.rightFromLeft, -1.0f);
    EXPECT_FLOAT_EQ(mix.rightFromRight, -1e-6f);

    const VirtualCardConfig defaults;
    EXPECT_EQ(defaults.sound.mapLeft, 'L');
    EXPECT_EQ(defaults.sound.mapRight, 'R');
    EXPECT_FALSE(defaults.sound.invertLeft || defaults.sound.invertRight);
    // An empty optional means that the fault is off. A value of 0 could not say so, because 0 dB
    // is itself a valid setting.
    EXPECT_FALSE(defaults.sound.crosstalkDb.has_value());
    EXPECT_FALSE(defaults.sound.humDbfs.has_value());
    EXPECT_EQ(defaults.sound.delayMs, 0);
    EXPECT_EQ(defaults.sound.gainDb, 0);
    EXPECT_FALSE(defaults.sound.noiseDbfs.has_value());
    EXPECT_EQ(defaults.sound.overdriveDb, 0);
    EXPECT_EQ(defaults.sound.dropoutLengthMs, 0);

    // Several rows lie just past a limit, such as 2000.5, -60.1 and 41. The row with nan is there
    // because nan compares false with both limits, so a test for "below or above" alone would let
    // it through.
    const struct {
        const char* pair;
        const char* why;
    } bad[] = {
        {"delay=-1", "expected milliseconds from 0 to 2000"},
        {"delay=2000.5", "expected milliseconds from 0 to 2000"},
        {"delay=", "expected milliseconds from 0 to 2000"},
        {"gain=1", "expected dB from -60 to 0"},
        {"gain=-60.1", "expected dB from -60 to 0"},
        {"gain=nan", "expected dB from -60 to 0"},
        {"noise=-121", "expected dBFS from -120 to 0"},
        {"noise=loud", "expected dBFS from -120 to 0"},
        {"clip=-3", "expected dB of overdrive from 0 to 40"},
        {"clip=41", "expected dB of overdrive from 0 to 40"},
        {"dropout=1000", "expected START_MS:LEN_MS, START from 0 to 600000, LEN from 1 to 10000"},
        {"dropout=1000:0", "expected START_MS:LEN_MS, START from 0 to 600000, LEN from 1 to 10000"},
        {"dropout=:40", "expected START_MS:LEN_MS, START from 0 to 600000, LEN from 1 to 10000"},
        {"dropout=1000:40:5", "expected START_MS:LEN_MS, START from 0 to 600000, LEN from 1 to 10000"},
        {"map=LRR", "expected LR, RL, LL or RR (what the input's left and right hear)"},
        {"map=lr", "expected LR, RL, LL or RR (what the input's left and right hear)"},
        {"invert=up", "expected left, right or both"},
        {"crosstalk=1", "expected dB from -120 to 0"},
        {"hum=50", "expected HZ:DBFS, HZ from 1 to 24000, DBFS from -120 to 0"},
        {"hum=0:-40", "expected HZ:DBFS, HZ from 1 to 24000, DBFS from -120 to 0"},
        {"hum=50:3", "expected HZ:DBFS, HZ from 1 to 24000, DBFS from -120 to 0"},
    };
    for (const auto& b : bad) {
        VirtualCardConfig d;
        // The gain of -3 marks the state before the call. The valid delay=5 stands ahead of the
        // bad pair, so a parser that stored pairs as it went would leave 5 in delayMs.
        d.sound.gainDb = -3;
        EXPECT_FALSE(tp::wave::ParseVirtualSetting(std::string("delay=5;") + b.pair, &d, &error)) << b.pair;
        EXPECT_EQ(error, std::string("TESTPANEL_VIRTUAL: bad pair \"") + b.pair + "\": " + b.why);
        EXPECT_EQ(d.sound.gainDb, -3) << "a refused setting changes nothing";
        EXPECT_EQ(d.sound.delayMs, 0);
    }
}

}  // namespace
