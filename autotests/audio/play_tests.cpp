// PlayWaveFile on the virtual card: the trace line, every failure row, the
// wait's bound and what reaches the device.
#include <algorithm>

#include "audio/audio_fixture.h"

using namespace tp::test;

namespace {

class PlayWaveFileTest : public AudioTest {};

std::string Trace(const std::string& path, const char* fields)
{
    return "\"" + path + "\" " + fields + "\r\n";
}

TEST_F(PlayWaveFileTest, TraceLineFieldsAndPlayedBytes)
{
    struct Case {
        WORD channels;
        DWORD rate;
        WORD bits;
        std::size_t bytes;
        const char* fields;
    };
    const Case cases[] = {
        {2, 11025, 16, 220500, "S16 11025Hz 220500 bytes  5000 ms"},
        {1, 8000, 8, 80000, "M08  8000Hz  80000 bytes 10000 ms"},
        {2, 44100, 16, 1764000, "S16 44100Hz 1764000 bytes 10000 ms"},
        {1, 22050, 16, 4410, "M16 22050Hz   4410 bytes   100 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        trail.Clear();
        tp::testing::ClearPlayed();
        const WAVEFORMATEX format = PcmFormat(c.channels, c.rate, c.bits);
        const Bytes samples = Samples(c.bytes);
        const std::string path = PutWave("play.wav", format, samples);
        EXPECT_EQ(PlayWaveFile(Wide(path).c_str()), 0u);
        EXPECT_EQ(trail.Text(), Trace(path, c.fields) + "Volume = 0xffffffff\r\n");
        const auto played = tp::testing::PlayedOnOutput0();
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0].bytes, samples);
    }
}

// Any channel count but 2 prints M; the card refuses 3 channels, which also
// shows the refused open's row.
TEST_F(PlayWaveFileTest, RefusedFormatGivesTheOpensCode)
{
    WAVEFORMATEX format = PcmFormat(3, 8000, 8);
    const std::string path = PutWave("three.wav", format, Samples(240));
    EXPECT_EQ(PlayWaveFile(Wide(path).c_str()), WAVERR_BADFORMAT);
    EXPECT_EQ(trail.Text(), Trace(path, "M08  8000Hz    240 bytes    10 ms") +
                                Failed("waveOutOpen", WAVERR_BADFORMAT));
    EXPECT_TRUE(tp::testing::PlayedOnOutput0().empty());
}

TEST_F(PlayWaveFileTest, EachFailingCallHasItsRow)
{
    const WAVEFORMATEX format = PcmFormat(1, 8000, 8);
    const std::string path = PutWave("f.wav", format, Samples(800));
    const std::string trace = Trace(path, "M08  8000Hz    800 bytes   100 ms");
    const std::string volume = "Volume = 0xffffffff\r\n";
    struct Case {
        const char* call;
        MMRESULT code;
        std::string trail;
        MMRESULT result;
    };
    const Case cases[] = {
        {"waveOutOpen", MMSYSERR_ALLOCATED, trace + Failed("waveOutOpen", 4), 4},
        {"waveOutPrepareHeader", MMSYSERR_NOMEM,
         trace + volume + Failed("waveOutPrepareHeader", 7), 0},
        {"waveOutWrite", MMSYSERR_INVALPARAM, trace + volume + Failed("waveOutWrite", 11), 0},
        {"waveOutUnprepareHeader", MMSYSERR_ERROR,
         trace + volume + Failed("waveOutUnprepareHeader", 1), 0},
        {"waveOutClose", MMSYSERR_INVALHANDLE, trace + volume + Failed("waveOutClose", 5), 5},
        // A failed volume read prints the word as it was before: 0.
        {"waveOutGetVolume", MMSYSERR_ERROR, trace + "Volume = 0x0\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        trail.Clear();
        tp::testing::ClearFaults();
        ASSERT_TRUE(tp::testing::FailCall(c.call, c.code));
        EXPECT_EQ(PlayWaveFile(Wide(path).c_str()), c.result);
        EXPECT_EQ(trail.Text(), c.trail);
    }
    // After every row the device was closed again: a plain run opens it.
    tp::testing::ClearFaults();
    trail.Clear();
    EXPECT_EQ(PlayWaveFile(Wide(path).c_str()), 0u);
    EXPECT_EQ(trail.Text(), trace + volume);
}

TEST_F(PlayWaveFileTest, NoEventMeansNothingPrintedAndSeven)
{
    const std::string path = PutWave("e.wav", PcmFormat(1, 8000, 8), Samples(80));
    tp::testing::FailEventNumber(1);
    EXPECT_EQ(PlayWaveFile(Wide(path).c_str()), MMSYSERR_NOMEM);
    EXPECT_EQ(trail.Text(), "");
    EXPECT_TRUE(tp::testing::PlayedOnOutput0().empty());
}

TEST_F(PlayWaveFileTest, UnreadableFileNeverOpensTheDevice)
{
    const std::string path = folder.File("absent.wav");
    EXPECT_EQ(PlayWaveFile(Wide(path).c_str()), 1u);
    EXPECT_EQ(trail.Text(), "Error opening " + path + ". Error code = 0x00000002\n" +
                                Failed("ReadWaveFile", 1));
    EXPECT_TRUE(tp::testing::PlayedOnOutput0().empty());
}

// A device that never reports the block played: the wait ends after the
// duration plus 1000 ms of platform time, the block is taken back, and the
// device still closes cleanly.
TEST_F(PlayWaveFileTest, DeviceThatNeverSignalsTimesOut)
{
    tp::testing::SetNeverDone(false, true);
    const std::string path = PutWave("never.wav", PcmFormat(1, 8000, 8), Samples(4000));
    const DWORD start = GetTickCount();
    EXPECT_EQ(PlayWaveFile(Wide(path).c_str()), 0u);
    EXPECT_GE(GetTickCount() - start, 1500u);
    EXPECT_EQ(trail.Text(), Trace(path, "M08  8000Hz   4000 bytes   500 ms") +
                                "Volume = 0xffffffff\r\n" +
                                "Timeout waiting for playback to complete\r\n");
}

// A byte rate of 0 gives a duration of 0, without dividing by it. (The card
// takes only consistent PCM records, so the open then refuses the format.)
TEST_F(PlayWaveFileTest, ZeroByteRateGivesNoDuration)
{
    WAVEFORMATEX format = PcmFormat(1, 8000, 8);
    format.nAvgBytesPerSec = 0;
    const std::string path = PutWave("zero-rate.wav", format, Samples(4000));
    EXPECT_EQ(PlayWaveFile(Wide(path).c_str()), WAVERR_BADFORMAT);
    EXPECT_EQ(trail.Text(), Trace(path, "M08  8000Hz   4000 bytes     0 ms") +
                                Failed("waveOutOpen", WAVERR_BADFORMAT));
}

// Data size times 1000 overflows 32 bits above 4,294,967 bytes; the duration
// is still the whole block's.
TEST_F(PlayWaveFileTest, LongBlockGetsItsFullDuration)
{
    const WAVEFORMATEX format = PcmFormat(2, 44100, 16);
    const std::string path = PutWave("long.wav", format, Samples(5000000));
    EXPECT_EQ(PlayWaveFile(Wide(path).c_str()), 0u);
    EXPECT_EQ(trail.Text(),
              Trace(path, "S16 44100Hz 5000000 bytes 28344 ms") + "Volume = 0xffffffff\r\n");
}

// A 16-byte format chunk reaches the open as a whole record whose cbSize
// reads as 0.
TEST_F(PlayWaveFileTest, SixteenByteFormatChunkPlays)
{
    const WAVEFORMATEX format = PcmFormat(2, 11025, 16);
    const Bytes samples = Samples(4410);
    folder.Put("short-fmt.wav",
               Riff(Concat({Chunk("fmt ", FormatBody(format, 16)), Chunk("data", samples)})));
    const std::string path = folder.File("short-fmt.wav");
    EXPECT_EQ(PlayWaveFile(Wide(path).c_str()), 0u);
    EXPECT_EQ(trail.Text(),
              Trace(path, "S16 11025Hz   4410 bytes   100 ms") + "Volume = 0xffffffff\r\n");
    const auto played = tp::testing::PlayedOnOutput0();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].bytes, samples);
}

}  // namespace
