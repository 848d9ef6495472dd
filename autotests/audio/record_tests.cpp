// RecordWaveFile and RecordWaveBuffer on the virtual card: buffer sizes and
// the trace line, every failure row, a device that never signals.
#include "audio/audio_fixture.h"

using namespace tp::test;

namespace {

class RecordWaveFileTest : public AudioTest {
protected:
    MMRESULT Record(const WAVEFORMATEX& format, DWORD ms)
    {
        return RecordWaveFile(Path("wavrec.wav").c_str(), 0, &format, ms);
    }
    std::string Recording(const char* fields) const
    {
        return std::string("Recording ") + fields + "\r\n";
    }
    std::string Quoted() const { return "\"" + folder.File("wavrec.wav") + "\""; }
    std::string Completed() const
    {
        return "Capture completed. Writing " + folder.File("wavrec.wav") + "\r\n";
    }
};

// The rate times the duration is divided by 1000 before the frame size, so
// the buffer is whole frames: 333 ms at 11025 Hz is 3671 frames, 14684 bytes.
// The sizes are read off the trace line and the failed allocation's line.
TEST_F(RecordWaveFileTest, BufferSizeAndTraceLine)
{
    struct Case {
        WORD channels;
        DWORD rate;
        WORD bits;
        DWORD ms;
        const char* before;  // up to the file name
        const char* after;   // behind it
        const char* unable;
    };
    const Case cases[] = {
        {2, 11025, 16, 5000, " 5000 ms to ", ": S16 11025Hz (  220500 bytes)",
         "Unable to allocate 220500 bytes for 5000 ms of audio data\r\n"},
        {2, 44100, 16, 10000, "10000 ms to ", ": S16 44100Hz ( 1764000 bytes)",
         "Unable to allocate 1764000 bytes for 10000 ms of audio data\r\n"},
        {2, 11025, 16, 333, "  333 ms to ", ": S16 11025Hz (   14684 bytes)",
         "Unable to allocate 14684 bytes for 333 ms of audio data\r\n"},
        {2, 22050, 16, 1, "    1 ms to ", ": S16 22050Hz (      88 bytes)",
         "Unable to allocate 88 bytes for 1 ms of audio data\r\n"},
        {1, 8000, 8, 250, "  250 ms to ", ": M08  8000Hz (    2000 bytes)",
         "Unable to allocate 2000 bytes for 250 ms of audio data\r\n"},
        {1, 48000, 16, 0, "    0 ms to ", ": M16 48000Hz (       0 bytes)",
         "Unable to allocate 0 bytes for 0 ms of audio data\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        trail.Clear();
        tp::testing::FailNextAllocation();
        EXPECT_EQ(Record(PcmFormat(c.channels, c.rate, c.bits), c.ms), MMSYSERR_NOMEM);
        EXPECT_EQ(trail.Text(), "Recording " + std::string(c.before) + Quoted() + c.after +
                                    "\r\n" + c.unable);
        EXPECT_FALSE(folder.Exists("wavrec.wav"));
    }
}

// Short recordings end to end: the whole trail, and a file of 46 bytes plus
// the buffer in the format recorded.
TEST_F(RecordWaveFileTest, RecordingsBecomeFiles)
{
    struct Case {
        WAVEFORMATEX format;
        DWORD ms;
        const char* line;
        std::size_t bytes;
    };
    const Case cases[] = {
        {PcmFormat(2, 22050, 16), 1, "    1 ms to %: S16 22050Hz (      88 bytes)", 88},
        {PcmFormat(1, 8000, 8), 250, "  250 ms to %: M08  8000Hz (    2000 bytes)", 2000},
        {PcmFormat(2, 11025, 16), 333, "  333 ms to %: S16 11025Hz (   14684 bytes)", 14684},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        trail.Clear();
        std::string line = c.line;
        line.replace(line.find('%'), 1, Quoted());
        EXPECT_EQ(Record(c.format, c.ms), 0u);
        EXPECT_EQ(trail.Text(), "Recording " + line + "\r\nStarting capture...\r\n" + Completed());
        const Bytes file = folder.Get("wavrec.wav");
        ASSERT_EQ(file.size(), 46 + c.bytes);
        EXPECT_EQ(WordAt(file, 42), c.bytes);
        EXPECT_EQ(Slice(file, 20, 38), FormatBody(c.format));
    }
}

// The panel's default recording: 5 s at 11025 Hz, 16 bits, stereo. The card
// fills a block when it is due, which takes real time; a slower clock keeps
// that well inside the 1000 ms margin under the sanitizers too.
TEST_F(RecordWaveFileTest, DefaultRecordingIsAFileOf220546Bytes)
{
    tp::testing::SetClockSpeed(2);
    EXPECT_EQ(Record(PcmFormat(2, 11025, 16), 5000), 0u);
    EXPECT_EQ(trail.Text(), "Recording  5000 ms to " + Quoted() +
                                ": S16 11025Hz (  220500 bytes)\r\n"
                                "Starting capture...\r\n" + Completed());
    const Bytes file = folder.Get("wavrec.wav");
    EXPECT_EQ(file.size(), 220546u);
    EXPECT_EQ(WordAt(file, 4), 220538u);
}

// 44100 Hz for 100 s: the 32-bit product would wrap and ask for 456,128
// bytes. A size beyond 32 bits takes the failed allocation's path at once.
TEST_F(RecordWaveFileTest, SizeFormedInSixtyFourBits)
{
    tp::testing::FailNextAllocation();
    EXPECT_EQ(Record(PcmFormat(2, 44100, 16), 100000), MMSYSERR_NOMEM);
    EXPECT_EQ(trail.Text(), "Recording 100000 ms to " + Quoted() +
                                ": S16 44100Hz (17640000 bytes)\r\n"
                                "Unable to allocate 17640000 bytes for 100000 ms of audio data\r\n");
    tp::testing::ResetHeapFailures();

    trail.Clear();
    WAVEFORMATEX huge = PcmFormat(2, 4000000000u, 16);
    EXPECT_EQ(Record(huge, 2000000), MMSYSERR_NOMEM);
    EXPECT_EQ(trail.Text(), "Recording 2000000 ms to " + Quoted() +
                                ": S16 -294967296Hz (      -1 bytes)\r\n"
                                "Unable to allocate -1 bytes for 2000000 ms of audio data\r\n");
    EXPECT_FALSE(folder.Exists("wavrec.wav"));
}

TEST_F(RecordWaveFileTest, EachFailingCallHasItsRow)
{
    const WAVEFORMATEX format = PcmFormat(1, 8000, 8);
    const std::string rec = "Recording   100 ms to " + Quoted() + ": M08  8000Hz (     800 bytes)\r\n";
    const std::string start = "Starting capture...\r\n";
    const std::string buffer = "RecordWaveBuffer failed. mr=";
    struct Case {
        const char* call;
        MMRESULT code;
        std::string trail;
        MMRESULT result;
        bool fileWritten;
    };
    const Case cases[] = {
        {"waveInOpen", WAVERR_BADFORMAT,
         rec + Failed("waveInOpen", 32) + Failed("RecordWaveBuffer", 32), 32, false},
        {"waveInPrepareHeader", MMSYSERR_NOMEM,
         rec + Failed("waveInPrepareHeader", 7) + Failed("RecordWaveBuffer", 7), 7, false},
        {"waveInAddBuffer", MMSYSERR_INVALPARAM,
         rec + Failed("waveInAddBuffer", 11) + Failed("RecordWaveBuffer", 11), 11, false},
        {"waveInStart", MMSYSERR_ERROR,
         rec + start + Failed("waveInStart", 1) + Failed("RecordWaveBuffer", 1), 1, false},
        {"waveInUnprepareHeader", MMSYSERR_ERROR,
         rec + start + Failed("waveInUnprepareHeader", 1) + Completed(), 0, true},
        {"waveInClose", MMSYSERR_INVALHANDLE,
         rec + start + "warning: " + Failed("waveInClose", 5) + Failed("RecordWaveBuffer", 5), 5,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // An earlier recording stays as it was when no file is written.
        folder.Put("wavrec.wav", Bytes{'o', 'l', 'd'});
        trail.Clear();
        tp::testing::ClearFaults();
        ASSERT_TRUE(tp::testing::FailCall(c.call, c.code));
        EXPECT_EQ(Record(format, 100), c.result);
        EXPECT_EQ(trail.Text(), c.trail);
        EXPECT_EQ(folder.Get("wavrec.wav").size(), c.fileWritten ? 846u : 3u);
    }
    // Every row left the device closed: a plain recording opens it again.
    tp::testing::ClearFaults();
    trail.Clear();
    EXPECT_EQ(Record(format, 100), 0u);
    EXPECT_EQ(trail.Text(), rec + start + Completed());
}

TEST_F(RecordWaveFileTest, RefusedFormatWritesNoFile)
{
    // 96000 Hz is outside what the card takes.
    EXPECT_EQ(Record(PcmFormat(2, 96000, 16), 10), WAVERR_BADFORMAT);
    EXPECT_EQ(trail.Text(), "Recording    10 ms to " + Quoted() + ": S16 96000Hz (    3840 bytes)\r\n" +
                                Failed("waveInOpen", 32) + Failed("RecordWaveBuffer", 32));
    EXPECT_FALSE(folder.Exists("wavrec.wav"));
}

TEST_F(RecordWaveFileTest, NoEventRecordsNothing)
{
    folder.Put("wavrec.wav", Bytes{'o', 'l', 'd'});
    tp::testing::FailEventNumber(1);
    EXPECT_EQ(Record(PcmFormat(1, 8000, 8), 100), MMSYSERR_NOMEM);
    EXPECT_EQ(trail.Text(), "Recording   100 ms to " + Quoted() + ": M08  8000Hz (     800 bytes)\r\n" +
                                "Unable to create completion event\r\n" +
                                Failed("RecordWaveBuffer", 7));
    EXPECT_EQ(folder.Get("wavrec.wav").size(), 3u);
}

TEST_F(RecordWaveFileTest, BufferAllocationFails)
{
    tp::testing::FailNextAllocation();
    EXPECT_EQ(Record(PcmFormat(2, 11025, 16), 5000), MMSYSERR_NOMEM);
    EXPECT_EQ(trail.Text(), "Recording  5000 ms to " + Quoted() +
                                ": S16 11025Hz (  220500 bytes)\r\n"
                                "Unable to allocate 220500 bytes for 5000 ms of audio data\r\n");
    EXPECT_FALSE(folder.Exists("wavrec.wav"));
}

TEST_F(RecordWaveFileTest, WriteFailureIsReturned)
{
    tp::testing::FailWriteNumber(1, ERROR_DISK_FULL);
    EXPECT_EQ(Record(PcmFormat(1, 8000, 8), 100), 1u);
    EXPECT_EQ(trail.Text(), "Recording   100 ms to " + Quoted() + ": M08  8000Hz (     800 bytes)\r\n" +
                                "Starting capture...\r\n" + Completed() +
                                "Error writing file header\r\n" + Failed("WriteWaveFile", 1));
}

// The device never reports the buffer full: after the duration plus 1000 ms
// of platform time the capture is cut short by the reset, and the file holds
// what was captured until then.
TEST_F(RecordWaveFileTest, DeviceThatNeverSignalsWritesPartialFile)
{
    tp::testing::SetNeverDone(true, false);
    const DWORD start = GetTickCount();
    EXPECT_EQ(Record(PcmFormat(2, 11025, 16), 2000), 0u);
    EXPECT_GE(GetTickCount() - start, 3000u);
    EXPECT_EQ(trail.Text(), "Recording  2000 ms to " + Quoted() +
                                ": S16 11025Hz (   88200 bytes)\r\n"
                                "Starting capture...\r\n"
                                "Timeout waiting for capture to complete, writing partialy file.\r\n" +
                                Completed());
    const Bytes file = folder.Get("wavrec.wav");
    ASSERT_GE(file.size(), 46u);
    EXPECT_LE(file.size(), 46u + 88200);
    EXPECT_EQ(WordAt(file, 42), file.size() - 46);
    EXPECT_EQ((file.size() - 46) % 4, 0u);
}

// A failed reset after the time-out is only a warning: the file is still
// written and the result is the close's.
TEST_F(RecordWaveFileTest, FailedResetAfterTimeOutIsAWarning)
{
    tp::testing::SetNeverDone(true, false);
    ASSERT_TRUE(tp::testing::FailCall("waveInReset", MMSYSERR_ERROR));
    EXPECT_EQ(Record(PcmFormat(1, 8000, 8), 100), 0u);
    EXPECT_EQ(trail.Text(), "Recording   100 ms to " + Quoted() +
                                ": M08  8000Hz (     800 bytes)\r\n"
                                "Starting capture...\r\n"
                                "Timeout waiting for capture to complete, writing partialy file.\r\n"
                                "warning: " + Failed("waveInReset", 1) + Completed());
    EXPECT_TRUE(folder.Exists("wavrec.wav"));
}

// RecordWaveBuffer alone: the header comes back with the bytes recorded and
// no longer prepared or queued.
TEST_F(RecordWaveFileTest, BufferComesBackFilled)
{
    const WAVEFORMATEX format = PcmFormat(2, 11025, 16);
    Bytes buffer(4400, 0xEE);
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(buffer.data());
    header.dwBufferLength = static_cast<DWORD>(buffer.size());
    EXPECT_EQ(RecordWaveBuffer(&header, 0, &format, 100), 0u);
    EXPECT_EQ(header.dwBytesRecorded, 4400u);
    EXPECT_EQ(header.dwFlags & (WHDR_PREPARED | WHDR_INQUEUE), 0u);
    EXPECT_EQ(trail.Text(), "Starting capture...\r\n");
}

}  // namespace

