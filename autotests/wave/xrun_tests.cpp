// What the virtual card tells of its streams: the sizes it granted, when
// the first frame met the card, and the xrun of TESTPANEL_VIRTUAL's `xrun`
// key, counted per stream and for the process, with the sound it loses.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/wave_stream_info.h"
#include "kernel/clock.h"
#include "wave_test_util.h"

using namespace wavetest;
using tp::testing::VirtualCardConfig;
using tp::wave::StreamInfo;

namespace {

// Buffer sizes asked for while it lives.
struct AskedSizes {
    AskedSizes(unsigned periodUs, unsigned bufferUs) { tp::wave::RequestBufferSizes({periodUs, bufferUs}); }
    ~AskedSizes() { tp::wave::RequestBufferSizes({}); }
};

// 16-bit samples that count up by one per frame (both channels alike), so
// that a frame lost or added shows as a step other than one. 22050 Hz keeps
// 1.5 s of it in range.
std::vector<BYTE> Ramp(const WAVEFORMATEX& f, DWORD ms) {
    std::vector<BYTE> bytes(BytesFor(f, ms));
    for (std::size_t i = 0; i * f.nBlockAlign < bytes.size(); ++i) {
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(-16000 + static_cast<int>(i)));
        for (int c = 0; c < f.nChannels; ++c) {
            bytes[i * f.nBlockAlign + c * 2] = static_cast<BYTE>(v & 0xFF);
            bytes[i * f.nBlockAlign + c * 2 + 1] = static_cast<BYTE>(v >> 8);
        }
    }
    return bytes;
}

std::vector<int> LeftSamples(const WAVEFORMATEX& f, const std::vector<BYTE>& bytes) {
    std::vector<int> out;
    for (std::size_t i = 0; i + f.nBlockAlign <= bytes.size(); i += f.nBlockAlign) {
        out.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    return out;
}

// One stream of each direction on the card, with the calls' times.
struct Duplex {
    std::vector<BYTE> captured;
    StreamInfo played, recorded;
    double beforeStart = 0, afterStart = 0, beforeWrite = 0, afterWrite = 0;
};

// The sound is written `playAfterMs` after the capture's start.
Duplex PlayWhileRecording(const WAVEFORMATEX& f, const std::vector<BYTE>& sound, DWORD recordMs,
                          DWORD playAfterMs = 0) {
    Duplex d;
    Event recordedEvent, playedEvent;
    HWAVEIN in = nullptr;
    HWAVEOUT out = nullptr;
    EXPECT_EQ(waveInOpen(&in, 0, &f, recordedEvent.callback(), 0, CALLBACK_EVENT), 0u);
    EXPECT_EQ(waveOutOpen(&out, 0, &f, playedEvent.callback(), 0, CALLBACK_EVENT), 0u);
    d.captured.resize(BytesFor(f, recordMs));
    WAVEHDR inHeader = HeaderOver(d.captured);
    std::vector<BYTE> samples = sound;
    WAVEHDR outHeader = HeaderOver(samples);
    EXPECT_EQ(waveInPrepareHeader(in, &inHeader, sizeof(WAVEHDR)), 0u);
    EXPECT_EQ(waveInAddBuffer(in, &inHeader, sizeof(WAVEHDR)), 0u);
    EXPECT_EQ(waveOutPrepareHeader(out, &outHeader, sizeof(WAVEHDR)), 0u);
    EXPECT_EQ(tp::wave::GetStreamInfo(in, &d.recorded), 0u);
    EXPECT_LT(d.recorded.firstFrameMs, 0) << "not started: no first frame yet";
    d.beforeStart = tp::kernel::PlatformNowMs();
    EXPECT_EQ(waveInStart(in), 0u);
    d.afterStart = tp::kernel::PlatformNowMs();
    if (playAfterMs > 0) Sleep(playAfterMs);
    d.beforeWrite = tp::kernel::PlatformNowMs();
    EXPECT_EQ(waveOutWrite(out, &outHeader, sizeof(WAVEHDR)), 0u);
    d.afterWrite = tp::kernel::PlatformNowMs();
    EXPECT_TRUE(playedEvent.WaitMs(60000));
    EXPECT_TRUE(recordedEvent.WaitMs(60000));
    EXPECT_EQ(tp::wave::GetStreamInfo(out, &d.played), 0u);
    EXPECT_EQ(tp::wave::GetStreamInfo(in, &d.recorded), 0u);
    EXPECT_EQ(waveOutUnprepareHeader(out, &outHeader, sizeof(WAVEHDR)), 0u);
    EXPECT_EQ(waveOutClose(out), 0u);
    EXPECT_EQ(waveInUnprepareHeader(in, &inHeader, sizeof(WAVEHDR)), 0u);
    EXPECT_EQ(waveInClose(in), 0u);
    return d;
}

// Where a ramp does not step by one: each place (steps within a few frames
// of each other are one place, as the loopback's interpolation spreads an
// edge) with the frame it begins at and its steps summed.
std::vector<std::pair<std::size_t, int>> Jumps(const std::vector<int>& v, std::size_t from) {
    std::vector<std::pair<std::size_t, int>> jumps;
    std::size_t last = 0;
    for (std::size_t i = from + 1; i < v.size(); ++i) {
        const int step = v[i] - v[i - 1];
        if (step == 1) continue;
        if (!jumps.empty() && i - last <= 3) {
            jumps.back().second += step - 1;
        } else {
            jumps.emplace_back(i, step - 1);
        }
        last = i;
    }
    return jumps;
}

class StreamInfoCard : public CardTest {
protected:
    static VirtualCardConfig Setting(const char* text) {
        VirtualCardConfig config;
        std::string error;
        EXPECT_TRUE(tp::wave::ParseVirtualSetting(text, &config, &error)) << error;
        return config;
    }
};

TEST_F(StreamInfoCard, GrantsTheSizesAskedForInWholeFrames) {
    const WAVEFORMATEX f = PcmWaveFormat(44100, 16, 2);
    const struct {
        unsigned periodUs, bufferUs;
        unsigned period, buffer;
    } cases[] = {
        {10000, 40000, 441, 1764},
        {0, 0, 2205, 8820},      // the card's own: 50 ms periods, four to the buffer
        {20000, 0, 882, 3528},   // the buffer not asked for: four periods
        {0, 100000, 1103, 4410}, // the period not asked for: a quarter of the buffer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.periodUs << " us period, " << c.bufferUs << " us buffer");
        AskedSizes asked(c.periodUs, c.bufferUs);
        HWAVEOUT out = nullptr;
        Event done;
        ASSERT_EQ(waveOutOpen(&out, 0, &f, done.callback(), 0, CALLBACK_EVENT), 0u);
        StreamInfo info;
        ASSERT_EQ(tp::wave::GetStreamInfo(out, &info), 0u);
        EXPECT_EQ(info.periodFrames, c.period);
        EXPECT_EQ(info.bufferFrames, c.buffer);
        EXPECT_EQ(info.sampleFormat, "S16_LE");
        EXPECT_EQ(info.rate, 44100u);
        EXPECT_EQ(info.channels, 2u);
        EXPECT_EQ(info.underruns, 0u);
        EXPECT_EQ(waveOutClose(out), 0u);
        EXPECT_EQ(tp::wave::GetStreamInfo(out, &info), MMSYSERR_INVALHANDLE);
    }
    EXPECT_EQ(tp::wave::GetStreamInfo(static_cast<HWAVEIN>(nullptr), nullptr), MMSYSERR_INVALPARAM);
}

TEST_F(StreamInfoCard, FirstFramesAreTimedAtTheStartAndTheWrite) {
    const WAVEFORMATEX f = PcmWaveFormat(44100, 16, 2);
    const Duplex d = PlayWhileRecording(f, Ramp(f, 300), 600);
    EXPECT_GE(d.recorded.firstFrameMs, d.beforeStart);
    EXPECT_LE(d.recorded.firstFrameMs, d.afterStart);
    EXPECT_GE(d.played.firstFrameMs, d.beforeWrite);
    EXPECT_LE(d.played.firstFrameMs, d.afterWrite);
    EXPECT_EQ(d.played.underruns + d.recorded.overruns, 0u);
}

// The xrun key loses one period of sound in each stream at its moment, and
// each stream counts it: played, a period of silence goes in; recorded, a
// period of what was heard is missing. A stream whose moment never comes
// (shorter than it) counts none.
TEST_F(StreamInfoCard, AnXrunLosesAPeriodAndIsCountedByEachStream) {
    const WAVEFORMATEX f = PcmWaveFormat(22050, 16, 2);
    AskedSizes asked(10000, 40000);
    ASSERT_TRUE(tp::testing::UseVirtualCard(Setting("xrun=500")));
    const tp::wave::XrunCounts before = tp::wave::ProcessXrunCounts();
    const std::vector<BYTE> ramp = Ramp(f, 1000);
    const Duplex d = PlayWhileRecording(f, ramp, 1500, 200);
    EXPECT_EQ(d.played.periodFrames, 221u);
    EXPECT_EQ(d.played.underruns, 1u);
    EXPECT_EQ(d.played.overruns, 0u);
    EXPECT_EQ(d.recorded.overruns, 1u);
    EXPECT_EQ(d.recorded.underruns, 0u);
    const tp::wave::XrunCounts after = tp::wave::ProcessXrunCounts();
    EXPECT_EQ(after.underruns - before.underruns, 1u);
    EXPECT_EQ(after.overruns - before.overruns, 1u);

    // Played: the ramp up to 500 ms, a period of silence, the rest.
    const std::vector<tp::testing::PlayedStream> played = tp::testing::PlayedOnOutput0();
    ASSERT_EQ(played.size(), 1u);
    const std::vector<int> tap = LeftSamples(f, played[0].bytes);
    const std::vector<int> sent = LeftSamples(f, ramp);
    ASSERT_EQ(tap.size(), sent.size() + 221);
    const std::size_t at = 11025;
    EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + at, tap.begin()));
    EXPECT_TRUE(std::all_of(tap.begin() + at, tap.begin() + at + 221, [](int v) { return v == 0; }));
    EXPECT_TRUE(std::equal(sent.begin() + at, sent.end(), tap.begin() + at + 221));

    // Streams shorter than the moment.
    ASSERT_TRUE(tp::testing::UseVirtualCard(Setting("xrun=5000")));
    const Duplex short_ = PlayWhileRecording(f, Ramp(f, 300), 600);
    EXPECT_EQ(short_.played.underruns + short_.recorded.overruns, 0u);
    EXPECT_EQ(tp::testing::PlayedOnOutput0().at(0).bytes.size(), BytesFor(f, 300));

    // Recorded: the overrun at 500 ms of the capture skips a period of the
    // ramp; later the silence the output played is heard. Behind the
    // cross-build's emulator on a busy machine the card's loop is not kept
    // in real time, and what it hears is not the played stream's frame for
    // frame: there the counts and the played sound are judged, not this.
    if (TP_TARGET_EMULATOR[0] != '\0') return;
    const std::vector<int> heard = LeftSamples(f, d.captured);
    const double playedFrom = (d.played.firstFrameMs - d.recorded.firstFrameMs) * 22.05;
    const auto jumps = Jumps(heard, static_cast<std::size_t>(playedFrom) + 2);
    ASSERT_EQ(jumps.size(), 3u) << "the overrun, then into the output's silence and out of it";
    EXPECT_NEAR(static_cast<double>(jumps[0].first), 11025.0, 2.0);
    EXPECT_NEAR(jumps[0].second, 221, 1) << "a period lost";
    EXPECT_NEAR(static_cast<double>(jumps[1].first), playedFrom + 11025 - 221, 3.0)
        << "the output's 500 ms, heard a period early after the overrun";
}

TEST(XrunSetting, TakesAMomentInItsRange) {
    VirtualCardConfig c;
    std::string error;
    ASSERT_TRUE(tp::wave::ParseVirtualSetting("xrun=600000", &c, &error)) << error;
    EXPECT_EQ(c.sound.xrunAtMs, 600000);
    EXPECT_FALSE(VirtualCardConfig{}.sound.xrunAtMs.has_value());
    for (const char* bad : {"xrun=-1", "xrun=600001", "xrun=", "xrun=soon"}) {
        VirtualCardConfig d;
        EXPECT_FALSE(tp::wave::ParseVirtualSetting(bad, &d, &error)) << bad;
        EXPECT_EQ(error, std::string("TESTPANEL_VIRTUAL: bad pair \"") + bad +
                             "\": expected milliseconds from 0 to 600000");
    }
}

}  // namespace
