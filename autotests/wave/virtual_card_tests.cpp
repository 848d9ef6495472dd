// The virtual sound card: pacing on the platform clock, loopback with format
// conversion, background sources, volume, tap file, faults and never-done.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>

#include "wave/driver_choice.h"
#include "wave/virtual/virtual_card.h"
#include "wave_test_util.h"
#include "file_bytes.h"
#include "testing/kernel_control.h"

using namespace wavetest;
using tp::testing::VirtualCardConfig;
using tp::testing::VirtualSource;

namespace {

// A name of this process's own in the temporary folder: the same suite of
// another build (sanitizers, the cross-build under QEMU) runs beside it.
std::string OwnTempPath(const std::string& stem, const std::string& extension) {
    return testing::TempDir() + stem + "." + std::to_string(::getpid()) + extension;
}

// One open stream with one buffer, as the program uses the card.
struct OneBuffer {
    explicit OneBuffer(DWORD bytes) : OneBuffer(std::vector<BYTE>(bytes)) {}
    // Members are built in the order of their declaration, so data must stay ahead of header:
    // HeaderOver then sees the bytes already moved in. The header points into data, so a copy of
    // this struct would still point at the original's bytes.
    explicit OneBuffer(std::vector<BYTE> bytes) : data(std::move(bytes)), header(HeaderOver(data)) {}
    std::vector<BYTE> data;
    WAVEHDR header;
};

// Records `ms` from input `device` in `f`; `whilePlaying` runs once the capture has started.
template <class During>
std::vector<BYTE> Record(const WAVEFORMATEX& f, DWORD ms, During whilePlaying, UINT device = 0) {
    // The callback runs on this thread while the capture goes on, so the time it takes is part of
    // the `ms` recorded. What it plays must start and end within that time to be heard whole.
    // EXPECT is used throughout, since ASSERT cannot be used in a function that returns a value.
    Event done;
    HWAVEIN in = nullptr;
    EXPECT_EQ(waveInOpen(&in, device, &f, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    OneBuffer buffer(BytesFor(f, ms));
    EXPECT_EQ(waveInPrepareHeader(in, &buffer.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInAddBuffer(in, &buffer.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    whilePlaying();
    EXPECT_TRUE(done.WaitMs(ms + 60000));  // a guard against hangs only
    // A buffer that comes back by itself must be full; a shorter count would mean that the capture
    // was cut off.
    EXPECT_EQ(buffer.header.dwBytesRecorded, buffer.data.size());
    EXPECT_EQ(waveInUnprepareHeader(in, &buffer.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    return buffer.data;
}

std::vector<BYTE> RecordFrom(const WAVEFORMATEX& f, DWORD ms, UINT device = 0) {
    return Record(f, ms, [] {}, device);
}

// Plays `bytes` on output 0 to their end.
void Play(const WAVEFORMATEX& f, std::vector<BYTE> bytes) {
    // The call blocks until the card hands the buffer back, so the stream is finished and closed
    // when it returns. A failed ASSERT leaves only this function, and the calling test goes on.
    Event done;
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, 0, &f, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    OneBuffer buffer(std::move(bytes));
    ASSERT_EQ(waveOutPrepareHeader(out, &buffer.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out, &buffer.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_TRUE(done.WaitMs(60000));
    EXPECT_EQ(waveOutUnprepareHeader(out, &buffer.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

class VirtualCard : public CardTest {};

TEST_F(VirtualCard, BuffersCompleteAfterTheirLengthOnThePlatformClock) {
    for (bool output : {true, false}) {
        SCOPED_TRACE(output ? "playback" : "capture");
        Event done;
        WAVEFORMATEX f = PcmWaveFormat(11025, 16, 2);
        HWAVEOUT out = nullptr;
        HWAVEIN in = nullptr;
        // At 11025 Hz, 16 bits and two channels a second takes 44100 bytes, so 5000 ms are 220500
        // bytes.
        OneBuffer buffer(BytesFor(f, 5000));
        DWORD start = GetTickCount();
        if (output) {
            ASSERT_EQ(waveOutOpen(&out, 0, &f, done.callback(), 0, CALLBACK_EVENT), 0u);
            ASSERT_EQ(waveOutPrepareHeader(out, &buffer.header, sizeof(WAVEHDR)), 0u);
            ASSERT_EQ(waveOutWrite(out, &buffer.header, sizeof(WAVEHDR)), 0u);
        } else {
            ASSERT_EQ(waveInOpen(&in, 0, &f, done.callback(), 0, CALLBACK_EVENT), 0u);
            ASSERT_EQ(waveInPrepareHeader(in, &buffer.header, sizeof(WAVEHDR)), 0u);
            ASSERT_EQ(waveInAddBuffer(in, &buffer.header, sizeof(WAVEHDR)), 0u);
            ASSERT_EQ(waveInStart(in), 0u);
        }
        // Never early: a wait short of the length may only end by its time-out
        // (or, woken late, after the length); then done within a generous wait.
        bool signalled = done.WaitMs(4900);
        DWORD at = GetTickCount() - start;
        if (!signalled) {
            ASSERT_TRUE(done.WaitMs(30000));
            at = GetTickCount() - start;
        }
        // A buffer that came back after 4800 ms would end the first wait and fail here with 4800.
        // When the first wait times out, the time has been read again after the second one.
        EXPECT_GE(at, 5000u);
        if (output) {
            EXPECT_EQ(waveOutUnprepareHeader(out, &buffer.header, sizeof(WAVEHDR)), 0u);
            EXPECT_EQ(waveOutClose(out), 0u);
        } else {
            EXPECT_EQ(buffer.header.dwBytesRecorded, buffer.data.size());
            EXPECT_EQ(waveInUnprepareHeader(in, &buffer.header, sizeof(WAVEHDR)), 0u);
            EXPECT_EQ(waveInClose(in), 0u);
        }
    }
}

TEST_F(VirtualCard, PlaybackIsRecordedAsPlayed) {
    WAVEFORMATEX f = PcmWaveFormat(22050, 16, 2);
    std::vector<BYTE> tone = Tone(f, 300, 440, 0.5);
    Play(f, tone);
    std::vector<tp::testing::PlayedStream> played = tp::testing::PlayedOnOutput0();
    // The stream is looked up after Play has closed it. The byte-for-byte comparison holds because
    // this test leaves the volume at its full default; the volume test shows that the stored bytes
    // are those after scaling.
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].format.nSamplesPerSec, 22050u);
    EXPECT_EQ(played[0].bytes, tone);
}

TEST_F(VirtualCard, CaptureHearsOutputZeroConvertedToItsFormat) {
    // Played: 1000 ms of 500 Hz on the left only, 44100 Hz stereo 16 bits.
    const WAVEFORMATEX played = PcmWaveFormat(44100, 16, 2);
    struct Case {
        WAVEFORMATEX capture;
        double leftPeak, rightPeak;  // what each captured channel should show
    };
    const Case cases[] = {
        {PcmWaveFormat(11025, 16, 2), 0.6, 0.0},
        {PcmWaveFormat(8000, 8, 2), 0.6, 0.0},
        {PcmWaveFormat(22050, 16, 1), 0.3, 0.3},  // mono: the mean of both sides
        {PcmWaveFormat(48000, 8, 1), 0.3, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.capture.nSamplesPerSec << " Hz, " << c.capture.wBitsPerSample
                                        << " bits, " << c.capture.nChannels << " channels");
        // The event, the handle and the buffer live outside the lambda because it returns right
        // after waveOutWrite, while the card is still playing from them. They are waited for and
        // released once Record is done.
        Event playDone;
        HWAVEOUT out = nullptr;
        OneBuffer signal(Tone(played, 1000, 500, 0.6, true, false));
        // Long enough to hold the whole tone however late the playback starts.
        std::vector<BYTE> recording = Record(c.capture, 6000, [&] {
            // The pause puts silence ahead of the tone, which the checks on the lag and on the
            // quiet part before the tone need. An ASSERT that fails in here leaves only the
            // lambda.
            Sleep(200);
            ASSERT_EQ(waveOutOpen(&out, 0, &played, playDone.callback(), 0, CALLBACK_EVENT), 0u);
            ASSERT_EQ(waveOutPrepareHeader(out, &signal.header, sizeof(WAVEHDR)), 0u);
            ASSERT_EQ(waveOutWrite(out, &signal.header, sizeof(WAVEHDR)), 0u);
        });
        ASSERT_TRUE(playDone.WaitMs(10000));
        EXPECT_EQ(waveOutUnprepareHeader(out, &signal.header, sizeof(WAVEHDR)), 0u);
        EXPECT_EQ(waveOutClose(out), 0u);

        const DWORD rate = c.capture.nSamplesPerSec;
        std::vector<double> left = Channel(c.capture, recording.data(), recording.size(), 0);
        // The threshold of 0.05 lies well under the smallest expected peak, 0.3, and above the
        // 0.01 that the checks below accept as silence.
        auto [first, last] = LoudSpan(left, 0.05);
        std::string saved;
        // Keeps the recording at most once per case and gives the same name again afterwards. The
        // streamed operands of a gtest check are evaluated only when it fails, so a passing case
        // writes no file.
        auto keep = [&] { return saved.empty() ? saved = SaveForListening("loopback", c.capture, recording) : saved; };
        ASSERT_LT(first, last) << "no signal found; recording kept in " << keep();
        // The tone starts about 200 ms in (the lag) and lasts 1000 ms.
        double lagMs = 1000.0 * static_cast<double>(first) / rate;
        double lengthMs = 1000.0 * static_cast<double>(last - first) / rate;
        // Only a lower limit is set for the lag, as a busy machine may start the playback later.
        // How late is bounded by the next check, which needs the tone to end inside the recording.
        EXPECT_GE(lagMs, 195.0) << keep();
        ASSERT_LT(last, left.size()) << "the tone runs past the recording; kept in " << keep();
        EXPECT_NEAR(lengthMs, 1000.0, 5.0) << keep();
        Shape shape = ShapeOf(left, first, last, rate);
        EXPECT_NEAR(shape.hz, 500.0, 5.0) << keep();
        EXPECT_NEAR(shape.peak, c.leftPeak, 0.03) << keep();
        if (c.capture.nChannels == 2) {
            // Channel 1 exists only in the stereo captures. It is checked over its whole length,
            // as the tone was played on the left alone and must not leak across at any point.
            std::vector<double> right = Channel(c.capture, recording.data(), recording.size(), 1);
            EXPECT_LT(ShapeOf(right, 0, right.size(), rate).peak, 0.01) << keep();
        }
        // Silence before and after.
        EXPECT_LT(ShapeOf(left, 0, first > 5 ? first - 5 : 0, rate).peak, 0.01);
        // Five samples on each side of the span are left out: the span is cut at 0.05, so a sample
        // just outside it may still be louder than the 0.01 allowed here.
        EXPECT_LT(ShapeOf(left, last + 5, left.size(), rate).peak, 0.01);
    }
}

TEST_F(VirtualCard, SixteenBitLoopbackInTheSameFormatKeepsTheSamples) {
    const WAVEFORMATEX f = PcmWaveFormat(8000, 16, 1);
    // A slow ramp: linear interpolation between samples changes it by less than a step.
    std::vector<BYTE> ramp(BytesFor(f, 500));
    // 500 ms at 8000 Hz are 4000 samples, so the ramp ends at 3999 * 4 = 15996 and does not
    // overflow 16 bits. The samples are stored low byte first, as PCM wave data needs.
    for (std::size_t i = 0; i < ramp.size() / 2; ++i) {
        auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(i * 4));
        ramp[2 * i] = static_cast<BYTE>(v & 0xFF);
        ramp[2 * i + 1] = static_cast<BYTE>(v >> 8);
    }
    std::vector<BYTE> recording = Record(f, 3000, [&] { Play(f, ramp); });
    std::vector<double> heard = Channel(f, recording.data(), recording.size(), 0);
    // The threshold lies between silence at 0 and the ramp's first step of 4, so the span covers
    // nearly the whole ramp.
    auto [first, last] = LoudSpan(heard, 3.5 / 32768);
    ASSERT_LT(first, last);
    // The steps at both ends of the span are skipped, because they may mix the ramp with the
    // silence around it. In between, rounding moves each of two neighbours by up to half a step,
    // so their difference may be 3 to 5 instead of 4; the extra 0.01 is for the floating-point
    // arithmetic.
    for (std::size_t i = first + 1; i + 1 < last; ++i) {
        ASSERT_NEAR((heard[i] - heard[i - 1]) * 32768, 4.0, 1.01) << "at " << i;
    }
}

TEST_F(VirtualCard, VolumeScalesWhatIsPlayedAndHeard) {
    // The low word is the left side and the high word the right. The null handle sets the volume
    // without an open stream, and the stream that Play opens afterwards must take it over.
    ASSERT_EQ(waveOutSetVolume(nullptr, 0x40008000), 0u);  // left half, right a quarter
    const WAVEFORMATEX f = PcmWaveFormat(11025, 16, 2);
    std::vector<BYTE> tone = Tone(f, 500, 300, 0.8);
    std::vector<BYTE> recording = Record(f, 3000, [&] { Play(f, tone); });

    std::vector<tp::testing::PlayedStream> played = tp::testing::PlayedOnOutput0();
    ASSERT_EQ(played.size(), 1u);
    const auto& bytes = played[0].bytes;
    std::vector<double> left = Channel(f, bytes.data(), bytes.size(), 0);
    std::vector<double> right = Channel(f, bytes.data(), bytes.size(), 1);
    // 0x8000 / 0xFFFF is almost exactly one half and 0x4000 / 0xFFFF one quarter, so a peak of 0.8
    // becomes 0.4 on the left and 0.2 on the right. The same two values are then expected in the
    // loopback.
    EXPECT_NEAR(ShapeOf(left, 0, left.size(), 11025).peak, 0.8 * 0x8000 / 0xFFFF, 0.005);
    EXPECT_NEAR(ShapeOf(right, 0, right.size(), 11025).peak, 0.8 * 0x4000 / 0xFFFF, 0.005);

    std::vector<double> heardLeft = Channel(f, recording.data(), recording.size(), 0);
    std::vector<double> heardRight = Channel(f, recording.data(), recording.size(), 1);
    EXPECT_NEAR(ShapeOf(heardLeft, 0, heardLeft.size(), 11025).peak, 0.4, 0.01);
    EXPECT_NEAR(ShapeOf(heardRight, 0, heardRight.size(), 11025).peak, 0.2, 0.01);

    ASSERT_EQ(waveOutSetVolume(nullptr, 0), 0u);
    // Without this the first stream would still be in the list, and the check for exactly one
    // stream would fail.
    tp::testing::ClearPlayed();
    Play(f, tone);
    played = tp::testing::PlayedOnOutput0();
    ASSERT_EQ(played.size(), 1u);
    // A frame of 16-bit stereo takes 4 bytes, so a quarter of the byte count is the number of
    // samples per channel. At volume 0 the peak must be exactly 0, not merely small.
    EXPECT_EQ(ShapeOf(Channel(f, played[0].bytes.data(), played[0].bytes.size(), 0), 0,
                      played[0].bytes.size() / 4, 11025).peak, 0.0);
}

// A card with two inputs that hear a steady background tone. The second input is there for
// comparison, as it must hear the source but not output 0.
class SourceCard : public CardTest {
protected:
    VirtualCardConfig Config() override {
        VirtualCardConfig config;
        config.inputs = 2;
        config.source.kind = VirtualSource::Kind::Tone;
        config.source.toneHz = 1000;
        return config;
    }
};

TEST_F(SourceCard, EveryInputHearsTheToneAndOnlyInputZeroHearsTheOutput) {
    const WAVEFORMATEX f = PcmWaveFormat(22050, 16, 1);
    std::vector<BYTE> recording = RecordFrom(f, 500);
    Shape tone = ShapeOf(Channel(f, recording.data(), recording.size(), 0), 0, recording.size() / 2, 22050);
    EXPECT_NEAR(tone.hz, 1000, 5);
    EXPECT_NEAR(tone.peak, 0.75, 0.01);

    // A constant offset on output 0 lifts input 0 only. It plays far longer
    // than both recordings take, however slowly the test runs.
    const WAVEFORMATEX playedFormat = PcmWaveFormat(8000, 8, 1);
    // Samples of 8 bits are unsigned with silence at 128, so the byte 144 stands for (144 - 128) /
    // 128 = 0.125. At 8000 bytes a second the buffer is 960000 bytes long.
    std::vector<BYTE> offset(BytesFor(playedFormat, 120000), 128 + 16);  // 0.125
    Event done;
    HWAVEOUT out = nullptr;
    OneBuffer buffer(offset);
    ASSERT_EQ(waveOutOpen(&out, 0, &playedFormat, done.callback(), 0, CALLBACK_EVENT), 0u);
    ASSERT_EQ(waveOutPrepareHeader(out, &buffer.header, sizeof(WAVEHDR)), 0u);
    ASSERT_EQ(waveOutWrite(out, &buffer.header, sizeof(WAVEHDR)), 0u);
    std::vector<BYTE> zero = RecordFrom(f, 500, 0);
    std::vector<BYTE> one = RecordFrom(f, 500, 1);
    // The reset hands the block back at once; without it the unprepare would have to wait for the
    // rest of the two minutes.
    ASSERT_EQ(waveOutReset(out), 0u);
    EXPECT_EQ(waveOutUnprepareHeader(out, &buffer.header, sizeof(WAVEHDR)), 0u);
    EXPECT_EQ(waveOutClose(out), 0u);
    // The mean separates the offset from the tone: 500 ms at 1000 Hz are 500 whole periods, which
    // cancel out to about 0, while a constant offset stays. Input 0 is therefore left with 0.125
    // and input 1 with 0.
    auto mean = [&](const std::vector<BYTE>& r) {
        std::vector<double> v = Channel(f, r.data(), r.size(), 0);
        double sum = 0;
        for (double x : v) sum += x;
        return sum / static_cast<double>(v.size());
    };
    EXPECT_NEAR(mean(zero), 0.125, 0.01);
    EXPECT_NEAR(mean(one), 0.0, 0.01);
}

TEST_F(VirtualCard, NoiseReachesEveryInputIndependentlyOnEachSide) {
    VirtualCardConfig config;
    config.inputs = 2;
    config.sound.noiseDbfs = -40;
    // Replaces the card that the fixture set up by one with two inputs and noise. Input 1 is then
    // recorded, since input 0 alone would not show that the noise reaches the others.
    ASSERT_TRUE(tp::testing::UseVirtualCard(config));
    const WAVEFORMATEX f = PcmWaveFormat(22050, 16, 2);
    const std::vector<BYTE> second = RecordFrom(f, 500, 1);
    const std::vector<double> left = Channel(f, second.data(), second.size(), 0);
    const std::vector<double> right = Channel(f, second.data(), second.size(), 1);
    // The energies give each side's level and the product shows how alike the sides are. A level
    // of -40 dBFS is a mean square of 0.0001, as 10 * log10(0.0001) = -40.
    double leftEnergy = 0, rightEnergy = 0, product = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        leftEnergy += left[i] * left[i];
        rightEnergy += right[i] * right[i];
        product += left[i] * right[i];
    }
    const auto n = static_cast<double>(left.size());
    EXPECT_NEAR(10 * std::log10(leftEnergy / n), -40.0, 0.5);
    EXPECT_NEAR(10 * std::log10(rightEnergy / n), -40.0, 0.5);
    // This is the correlation of the two sides: 1 if both carried the same noise, near 0 if they
    // are independent. With 11025 samples, chance alone gives about 1 / sqrt(11025), or 0.01, so
    // 0.05 leaves ample room.
    EXPECT_LT(std::fabs(product) / std::sqrt(leftEnergy * rightEnergy), 0.05);
}

TEST_F(VirtualCard, FileSourceIsPlayedInALoopAndABadFileIsRefused) {
    const WAVEFORMATEX f = PcmWaveFormat(8000, 16, 1);
    std::vector<BYTE> tone = Tone(f, 100, 200, 0.5);  // 20 whole periods: loops seamlessly
    std::vector<BYTE> image = tp::wave::BuildWaveImage(f, tone.data(), tone.size());
    std::string path = OwnTempPath("virtual_source", ".wav");
    {
        // The inner block closes the stream, which writes out its buffer, before the card is told
        // to use the file.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    VirtualCardConfig config;
    config.source = {VirtualSource::Kind::File, 0, path};
    ASSERT_TRUE(tp::testing::UseVirtualCard(config));
    const WAVEFORMATEX heardFormat = PcmWaveFormat(16000, 16, 2);
    // The recording of 1000 ms is ten times as long as the file, so a gap or a jump at the loop
    // point would show in the frequency or the peak. The capture differs from the file in rate and
    // channels, so the conversion is covered too.
    std::vector<BYTE> recording = RecordFrom(heardFormat, 1000);
    std::remove(path.c_str());
    // The right channel is measured to show that a mono file reaches both sides. Dividing by 4
    // turns bytes into frames of 16-bit stereo.
    Shape heard = ShapeOf(Channel(heardFormat, recording.data(), recording.size(), 1), 0,
                          recording.size() / 4, 16000);
    EXPECT_NEAR(heard.hz, 200, 2);
    EXPECT_NEAR(heard.peak, 0.5, 0.01);

}

TEST_F(VirtualCard, SourceThatIsNoBoundedRegularWaveFileIsRefusedAtOnce) {
    const std::string dir = testing::TempDir();
    const std::string fifo = OwnTempPath("virtual_source", ".fifo");
    ::unlink(fifo.c_str());
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. A card that simply opened its source would hang this test. The unlink before it
    // matters because mkfifo fails on a name that exists.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = OwnTempPath("virtual_source_huge", ".wav");
    {
        std::ofstream file(huge, std::ios::binary);
        file << "RIFF";
    }
    // Truncating upwards makes the file one byte larger than the limit without writing that much
    // data, as the file system can leave the rest as a hole.
    ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(tp::wave::kMaxSourceFileBytes + 1)), 0);
    const std::string text = OwnTempPath("virtual_source", ".txt");
    {
        std::ofstream file(text, std::ios::binary);
        file << "not a wave file";
    }
    struct Case {
        std::string path;
        const char* why;
    };
    // The devices are in the table because a plain read would mislead: /dev/zero has no end and
    // /dev/null gives an empty file. The two missing paths differ in whether the folder exists,
    // and the message must tell them apart.
    const Case cases[] = {
        {dir + "no_such_source.wav", "cannot be read (no such file)"},
        {dir + "no_such_folder/source.wav", "cannot be read (no such folder)"},
        {"/", "cannot be read (not a regular file, or access denied)"},
        {"/dev/zero", "cannot be read (not a regular file, or access denied)"},
        {"/dev/null", "cannot be read (not a regular file, or access denied)"},
        {fifo, "cannot be read (not a regular file, or access denied)"},
        {huge, "cannot be read (larger than 16 MiB)"},
        {text, "not a readable PCM WAVE file"},
    };
    for (const Case& c : cases) {
        VirtualCardConfig config;
        config.source = {VirtualSource::Kind::File, 0, c.path};
        std::string error;
        EXPECT_FALSE(tp::testing::UseVirtualCard(config, &error)) << c.path;
        // Calling rfind with position 0 can match only at the start, so this checks for a prefix.
        // The message must name the whole path first and give the reason after it.
        EXPECT_EQ(error.rfind("TESTPANEL_VIRTUAL: source=file:" + c.path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    ::unlink(fifo.c_str());
    ::unlink(huge.c_str());
    ::unlink(text.c_str());
}

TEST_F(VirtualCard, TapFileHoldsTheLastStreamOfOutputZero) {
    std::string path = OwnTempPath("virtual_tap", ".wav");
    std::remove(path.c_str());
    VirtualCardConfig config;
    config.tapPath = path;
    config.volume = 0x80008000;
    ASSERT_TRUE(tp::testing::UseVirtualCard(config));
    const WAVEFORMATEX f = PcmWaveFormat(11025, 8, 1);
    // The first stream differs from the second in rate, sample size, channels and length, so a tap
    // file that kept the old header or appended to the old data would fail the checks below.
    Play(PcmWaveFormat(8000, 16, 2), Tone(PcmWaveFormat(8000, 16, 2), 100, 100, 0.5));
    Play(f, Tone(f, 250, 400, 0.9));

    std::vector<BYTE> bytes = tp::testing::ReadFileBytes<std::vector<BYTE>>(path);
    tp::wave::WaveImage image;
    ASSERT_TRUE(tp::wave::ParseWaveImage(bytes.data(), bytes.size(), &image));
    EXPECT_EQ(bytes.size(), 46u + BytesFor(f, 250));
    EXPECT_EQ(image.format.nSamplesPerSec, 11025u);
    EXPECT_EQ(image.format.wBitsPerSample, 8u);
    std::vector<tp::testing::PlayedStream> played = tp::testing::PlayedOnOutput0();
    ASSERT_EQ(played.size(), 2u);
    // The tap must hold the same bytes as the card's own record of the second stream, so both are
    // taken after the volume has been applied.
    EXPECT_EQ(std::vector<BYTE>(image.data, image.data + image.dataSize), played[1].bytes);
    // After the volume: half of 0.9.
    EXPECT_NEAR(ShapeOf(Channel(f, image.data, image.dataSize, 0), 0, image.dataSize, 11025).peak, 0.45, 0.02);
    std::remove(path.c_str());
}

// The tap is written as the program's own files are: when a name is no
// regular file, or a write fails, what was there stays, the card says so on
// standard error, and nothing blocks.
TEST_F(VirtualCard, ATapThatCannotBeWrittenLeavesWhatWasThere) {
    const std::string folder = OwnTempPath("virtual_tap_fault", "");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/played.wav";
    for (bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a failed write");
        // Clears what the round before left: mkfifo needs a free name, and writing the earlier tap
        // to the FIFO would block for want of a reader.
        std::filesystem::remove(path);
        if (fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
        } else {
            std::ofstream(path, std::ios::binary) << "earlier tap";
        }
        VirtualCardConfig config;
        config.tapPath = path;
        ASSERT_TRUE(tp::testing::UseVirtualCard(config));
        // Armed just before the playback, so that the first write to fail is the tap's own. The
        // FIFO round needs no injected failure, because the kind of file is reason enough to
        // refuse it.
        if (!fifo) tp::testing::FailWriteNumber(1, ERROR_DISK_FULL);
        const WAVEFORMATEX f = PcmWaveFormat(8000, 8, 1);
        // Only the playback runs while standard error is captured, so the text can be compared as
        // a whole: one message, and nothing else.
        testing::internal::CaptureStderr();
        Play(f, Tone(f, 50, 400, 0.5));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "TESTPANEL_VIRTUAL: tap=" + path + ": the file cannot be written\n");
        tp::testing::ResetFileFailures();
        if (fifo) {
            EXPECT_TRUE(std::filesystem::is_fifo(path));
        } else {
            EXPECT_EQ(tp::testing::ReadFileBytes(path), "earlier tap");
        }
        // The folder must hold the one name it had before, which also shows that a failed write
        // leaves no temporary file behind.
        EXPECT_EQ(tp::testing::NamesIn(folder), std::vector<std::string>{"played.wav"});
    }
    std::filesystem::remove_all(folder);
}

// Each faultable call answers its injected code; a refused call changes
// nothing, and a failing reset or close still does its work so that no
// block stays with the card.
TEST_F(VirtualCard, EveryFaultIsInjectable) {
    const WAVEFORMATEX f = PcmWaveFormat(8000, 8, 1);
    const MMRESULT code = 0x2A;
    // What one case works on, made anew for each row. The buffer lasts 60000 ms, far longer than a
    // case takes, so it does not finish by itself: a queued block stays queued until a reset
    // returns it.
    struct Stage {
        Event done;
        HWAVEOUT out = nullptr;
        HWAVEIN in = nullptr;
        Stage() : buffer(BytesFor(PcmWaveFormat(8000, 8, 1), 60000)) {}
        OneBuffer buffer;
        UINT size = sizeof(WAVEHDR);
    };
    using Step = std::function<MMRESULT(Stage&)>;
    struct Case {
        const char* call;
        Step before;  // brings the stream to the call
        Step call_;
        Step check;   // after the refused call: gives 0 when all is well
    };
    // These helpers build on one another: open, then prepare, then queue, then start. Each stops
    // at the first call that fails and passes its code on, so a broken preparation shows up as a
    // non-zero result of `before`.
    auto openOut = [&](Stage& s) { return waveOutOpen(&s.out, 0, &f, s.done.callback(), 0, CALLBACK_EVENT); };
    auto openIn = [&](Stage& s) { return waveInOpen(&s.in, 0, &f, s.done.callback(), 0, CALLBACK_EVENT); };
    auto prepOut = [&](Stage& s) {
        MMRESULT r = openOut(s);
        return r ? r : waveOutPrepareHeader(s.out, &s.buffer.header, s.size);
    };
    auto prepIn = [&](Stage& s) {
        MMRESULT r = openIn(s);
        return r ? r : waveInPrepareHeader(s.in, &s.buffer.header, s.size);
    };
    auto queuedOut = [&](Stage& s) {
        MMRESULT r = prepOut(s);
        return r ? r : waveOutWrite(s.out, &s.buffer.header, s.size);
    };
    auto queuedIn = [&](Stage& s) {
        MMRESULT r = prepIn(s);
        return r ? r : waveInAddBuffer(s.in, &s.buffer.header, s.size);
    };
    auto startedIn = [&](Stage& s) {
        MMRESULT r = queuedIn(s);
        return r ? r : waveInStart(s.in);
    };
    // The flags are compared for equality, so an unexpected extra bit fails as well as a missing
    // one.
    auto flags = [](Stage& s, DWORD want) -> MMRESULT { return s.buffer.header.dwFlags == want ? 0 : 1; };
    // The last function of each row tells what the failed call must leave behind. A refused open
    // leaves the handle null, and a refused write leaves the block prepared but not queued. The
    // resets are the exception and must have marked the block done despite the error code. A
    // failing close must really have closed, which a second close shows by answering
    // MMSYSERR_INVALHANDLE.
    const Case cases[] = {
        {"waveOutOpen", [](Stage&) { return 0u; }, openOut, [](Stage& s) -> MMRESULT { return s.out != nullptr; }},
        {"waveInOpen", [](Stage&) { return 0u; }, openIn, [](Stage& s) -> MMRESULT { return s.in != nullptr; }},
        {"waveOutPrepareHeader", openOut, [](Stage& s) { return waveOutPrepareHeader(s.out, &s.buffer.header, s.size); },
         [&](Stage& s) { return flags(s, 0); }},
        {"waveInPrepareHeader", openIn, [](Stage& s) { return waveInPrepareHeader(s.in, &s.buffer.header, s.size); },
         [&](Stage& s) { return flags(s, 0); }},
        {"waveOutWrite", prepOut, [](Stage& s) { return waveOutWrite(s.out, &s.buffer.header, s.size); },
         [&](Stage& s) { return flags(s, WHDR_PREPARED); }},
        {"waveInAddBuffer", prepIn, [](Stage& s) { return waveInAddBuffer(s.in, &s.buffer.header, s.size); },
         [&](Stage& s) { return flags(s, WHDR_PREPARED); }},
        {"waveInStart", queuedIn, [](Stage& s) { return waveInStart(s.in); },
         [&](Stage& s) { return flags(s, WHDR_PREPARED | WHDR_INQUEUE); }},
        {"waveOutReset", queuedOut, [](Stage& s) { return waveOutReset(s.out); },
         [&](Stage& s) { return flags(s, WHDR_PREPARED | WHDR_DONE); }},
        {"waveInReset", startedIn, [](Stage& s) { return waveInReset(s.in); },
         [&](Stage& s) { return flags(s, WHDR_PREPARED | WHDR_DONE); }},
        {"waveOutUnprepareHeader", prepOut, [](Stage& s) { return waveOutUnprepareHeader(s.out, &s.buffer.header, s.size); },
         [&](Stage& s) { return flags(s, WHDR_PREPARED); }},
        {"waveInUnprepareHeader", prepIn, [](Stage& s) { return waveInUnprepareHeader(s.in, &s.buffer.header, s.size); },
         [&](Stage& s) { return flags(s, WHDR_PREPARED); }},
        {"waveOutClose", openOut, [](Stage& s) { return waveOutClose(s.out); },
         [&](Stage& s) -> MMRESULT { return waveOutClose(s.out) == MMSYSERR_INVALHANDLE ? 0 : 1; }},
        {"waveInClose", openIn, [](Stage& s) { return waveInClose(s.in); },
         [&](Stage& s) -> MMRESULT { return waveInClose(s.in) == MMSYSERR_INVALHANDLE ? 0 : 1; }},
        {"waveInStop", startedIn, [](Stage& s) { return waveInStop(s.in); },
         [&](Stage& s) { return flags(s, WHDR_PREPARED | WHDR_INQUEUE); }},
        {"waveOutGetVolume", [](Stage&) { return 0u; },
         [](Stage&) { DWORD v = 0; return waveOutGetVolume(nullptr, &v); }, [](Stage&) { return 0u; }},
        {"waveOutSetVolume", [](Stage&) { return 0u; }, [](Stage&) { return waveOutSetVolume(nullptr, 0); },
         [](Stage&) -> MMRESULT { return tp::testing::VirtualVolume() == 0xFFFFFFFF ? 0 : 1; }},
        {"waveOutGetDevCaps", [](Stage&) { return 0u; },
         [](Stage&) { WAVEOUTCAPS c; return waveOutGetDevCaps(0, &c, sizeof(c)); }, [](Stage&) { return 0u; }},
        {"waveInGetDevCaps", [](Stage&) { return 0u; },
         [](Stage&) { WAVEINCAPS c; return waveInGetDevCaps(0, &c, sizeof(c)); }, [](Stage&) { return 0u; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_TRUE(tp::testing::UseVirtualCard());
        Stage s;
        ASSERT_EQ(c.before(s), 0u);
        // The fault is armed only after `before` has run, so the preparation meets a card that
        // works. The ASSERT also catches a misspelt name in the table, because FailCall answers
        // false to a call it does not know.
        ASSERT_TRUE(tp::testing::FailCall(c.call, code));
        EXPECT_EQ(c.call_(s), code);
        // The fault must be gone before the check: the close rows call the same function again and
        // would otherwise get the injected code instead of MMSYSERR_INVALHANDLE. The clean-up
        // below needs working calls too.
        tp::testing::ClearFaults();
        EXPECT_EQ(c.check(s), 0u);
        // Whatever is left, it ends cleanly: reset, unprepare, close.
        if (s.out != nullptr && waveOutReset(s.out) == 0) {
            // In the close rows the handle is no longer valid, so the reset fails and this block
            // is skipped. In other rows the header may never have been prepared; unpreparing such
            // a header does nothing and returns 0.
            EXPECT_EQ(waveOutUnprepareHeader(s.out, &s.buffer.header, s.size), 0u);
            EXPECT_EQ(waveOutClose(s.out), 0u);
        }
        if (s.in != nullptr && waveInReset(s.in) == 0) {
            EXPECT_EQ(waveInUnprepareHeader(s.in, &s.buffer.header, s.size), 0u);
            EXPECT_EQ(waveInClose(s.in), 0u);
        }
        // The device is free again.
        HWAVEOUT out = nullptr;
        HWAVEIN in = nullptr;
        EXPECT_EQ(waveOutOpen(&out, 0, &f, 0, 0, CALLBACK_NULL), 0u);
        EXPECT_EQ(waveInOpen(&in, 0, &f, 0, 0, CALLBACK_NULL), 0u);
        waveOutClose(out);
        waveInClose(in);
    }
    // An unknown name is reported and not silently accepted, which is what the ASSERT in the loop
    // relies on.
    EXPECT_FALSE(tp::testing::FailCall("waveOutOpn", 1));
}

TEST_F(VirtualCard, NeverDoneBuffersComeBackOnlyByReset) {
    for (bool output : {true, false}) {
        SCOPED_TRACE(output ? "playback" : "capture");
        // The first argument is for capture and the second for playback, so each round holds back
        // only the direction it tests.
        tp::testing::SetNeverDone(!output, output);
        Event done;
        const WAVEFORMATEX f = PcmWaveFormat(11025, 16, 2);
        OneBuffer buffer(BytesFor(f, 300));
        HWAVEOUT out = nullptr;
        HWAVEIN in = nullptr;
        if (output) {
            ASSERT_EQ(waveOutOpen(&out, 0, &f, done.callback(), 0, CALLBACK_EVENT), 0u);
            ASSERT_EQ(waveOutPrepareHeader(out, &buffer.header, sizeof(WAVEHDR)), 0u);
            ASSERT_EQ(waveOutWrite(out, &buffer.header, sizeof(WAVEHDR)), 0u);
        } else {
            ASSERT_EQ(waveInOpen(&in, 0, &f, done.callback(), 0, CALLBACK_EVENT), 0u);
            ASSERT_EQ(waveInPrepareHeader(in, &buffer.header, sizeof(WAVEHDR)), 0u);
            ASSERT_EQ(waveInAddBuffer(in, &buffer.header, sizeof(WAVEHDR)), 0u);
            ASSERT_EQ(waveInStart(in), 0u);
        }
        // The buffer lasts 300 ms, so after 1300 ms it would long have come back if the setting
        // had no effect.
        EXPECT_FALSE(done.WaitMs(1300));
        if (output) {
            EXPECT_EQ(waveOutReset(out), 0u);
        } else {
            EXPECT_EQ(waveInReset(in), 0u);
            // The whole buffer had time to fill.
            EXPECT_EQ(buffer.header.dwBytesRecorded, buffer.data.size());
        }
        // The event is looked at without waiting: the reset itself must hand the block back and
        // signal before it returns.
        EXPECT_TRUE(done.IsSet());
        EXPECT_EQ(buffer.header.dwFlags, WHDR_PREPARED | WHDR_DONE);
        if (output) {
            EXPECT_EQ(waveOutUnprepareHeader(out, &buffer.header, sizeof(WAVEHDR)), 0u);
            EXPECT_EQ(waveOutClose(out), 0u);
        } else {
            EXPECT_EQ(waveInUnprepareHeader(in, &buffer.header, sizeof(WAVEHDR)), 0u);
            EXPECT_EQ(waveInClose(in), 0u);
        }
    }
    // A reset part-way through playback keeps only what had played.
    tp::testing::SetNeverDone(false, false);
    // Drops the stream from the first round, so that at(0) below is the one about to be played. If
    // nothing was recorded, at() throws instead of reading past the end.
    tp::testing::ClearPlayed();
    Event done;
    const WAVEFORMATEX f = PcmWaveFormat(8000, 8, 1);
    OneBuffer buffer(BytesFor(f, 10000));
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, 0, &f, done.callback(), 0, CALLBACK_EVENT), 0u);
    ASSERT_EQ(waveOutPrepareHeader(out, &buffer.header, sizeof(WAVEHDR)), 0u);
    ASSERT_EQ(waveOutWrite(out, &buffer.header, sizeof(WAVEHDR)), 0u);
    Sleep(1000);
    ASSERT_EQ(waveOutReset(out), 0u);
    std::size_t playedBytes = tp::testing::PlayedOnOutput0().at(0).bytes.size();
    // At 8000 bytes a second, a sleep of 1000 ms must have played at least 8000 bytes. The upper
    // limit of 72000 out of 80000 leaves room for a slow machine and still shows that the buffer
    // was cut short.
    EXPECT_GE(playedBytes, BytesFor(f, 1000));
    EXPECT_LT(playedBytes, BytesFor(f, 9000));
    EXPECT_EQ(waveOutUnprepareHeader(out, &buffer.header, sizeof(WAVEHDR)), 0u);
    EXPECT_EQ(waveOutClose(out), 0u);
}

TEST(VirtualSetting, GoodDescriptions) {
    VirtualCardConfig c;
    std::string error;
    // One text covers most keys, and with them some freedoms of the format: codes in decimal or
    // hexadecimal, a key such as fail given more than once for different calls, and a semicolon
    // after the last pair.
    ASSERT_TRUE(tp::wave::ParseVirtualSetting(
        "inputs=0;outputs=3;name=Test Card \xC3\xA9;formats=0x00F;volume=0xAAAA5555;"
        "source=tone:440;tap=/tmp/t.wav;fail=waveInOpen:32;fail=waveOutWrite:0x0B;"
        "never-done=in;shared=1;",
        &c, &error))
        << error;
    EXPECT_EQ(c.inputs, 0);
    EXPECT_EQ(c.outputs, 3);
    // The name comes in as UTF-8 and is kept as UTF-16: the two bytes C3 A9 become the single unit
    // U+00E9.
    EXPECT_EQ(c.name, u"Test Card \u00e9");
    EXPECT_EQ(c.formats, 0xFu);
    EXPECT_EQ(c.volume, 0xAAAA5555u);
    EXPECT_EQ(c.source.kind, VirtualSource::Kind::Tone);
    EXPECT_EQ(c.source.toneHz, 440u);
    EXPECT_EQ(c.tapPath, "/tmp/t.wav");
    // The faults keep the order in which they were written, and the code 0x0B is read as 11.
    ASSERT_EQ(c.faults.size(), 2u);
    EXPECT_EQ(c.faults[0].call, "waveInOpen");
    EXPECT_EQ(c.faults[0].code, 32u);
    EXPECT_EQ(c.faults[1].call, "waveOutWrite");
    EXPECT_EQ(c.faults[1].code, 11u);
    EXPECT_TRUE(c.neverDoneIn);
    EXPECT_FALSE(c.neverDoneOut);
    EXPECT_TRUE(c.shared);

    VirtualCardConfig d;
    // An empty setting is valid and leaves the defaults as they are: one input, one output, full
    // volume.
    ASSERT_TRUE(tp::wave::ParseVirtualSetting("", &d, &error));
    EXPECT_EQ(d.inputs, 1);
    EXPECT_EQ(d.outputs, 1);
    EXPECT_EQ(d.formats, 0xFFFu);
    EXPECT_EQ(d.volume, 0xFFFFFFFFu);
    ASSERT_TRUE(tp::wave::ParseVirtualSetting("source=file:/a/b=c.wav;never-done=out", &d, &error));
    // Only the first equals sign separates key from value, so a path may contain others.
    EXPECT_EQ(d.source.filePath, "/a/b=c.wav");
    EXPECT_TRUE(d.neverDoneOut);

    // One device's own record, whatever the order of the pairs.
    VirtualCardConfig e;
    ASSERT_TRUE(tp::wave::ParseVirtualSetting("out1.name=Headset;out1.formats=0x800;in0.formats=0x1;name=Card",
                                              &e, &error))
        << error;
    // The highest index named sets the length of the list. Naming only out1 gives two entries, and
    // entry 0 stays blank, with an empty name and no formats of its own.
    ASSERT_EQ(e.outputDevices.size(), 2u);
    EXPECT_EQ(e.outputDevices[0].name, u"");
    EXPECT_FALSE(e.outputDevices[0].formats.has_value());
    EXPECT_EQ(e.outputDevices[1].name, u"Headset");
    EXPECT_EQ(e.outputDevices[1].formats, 0x800u);
    ASSERT_EQ(e.inputDevices.size(), 1u);
    EXPECT_EQ(e.inputDevices[0].formats, 0x1u);
    EXPECT_EQ(e.name, u"Card");
}

TEST(VirtualSetting, MalformedPairsAreNamed) {
    // Some of these look almost right. The name \xC3 is the first byte of a two-byte UTF-8
    // character without its second, 0xFFFFFFFFF has nine digits and does not fit 32 bits, and
    // out64 is one past the last index when 64 devices are allowed.
    const char* const bad[] = {
        "inputs",          "inputs=",          "inputs=-1",        "inputs=65",
        "outputs=two",     "name=",            "name=\xC3",        "formats=0xFFFFFFFFF",
        "formats=xyz",     "volume=",          "source=noise",     "source=tone:0",
        "source=tone:",    "source=file:",     "tap=",             "fail=waveInOpen",
        "fail=waveInOpen:", "fail=waveInOpne:32", "fail=waveInOpen:x", "never-done=sideways",
        "shared=yes",      "speed=2",          "out64.name=x",     "outx.name=x",
        "in0.colour=red",  "out.name=x",       "in1.formats=0xZ",
        // A fault that changes nothing is surely a mistake.
        "fail=waveInOpen:0", "fail=waveOutWrite:0x0",
    };
    for (const char* pair : bad) {
        VirtualCardConfig c;
        c.inputs = 5;
        std::string error;
        // The bad pair stands between two good ones. Neither may take effect: inputs keeps the 5
        // set above, and outputs its default of 1.
        std::string text = std::string("outputs=2;") + pair + ";inputs=3";
        EXPECT_FALSE(tp::wave::ParseVirtualSetting(text, &c, &error)) << pair;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(error.rfind("TESTPANEL_VIRTUAL: bad pair \"" + std::string(pair) + "\"", 0), 0u) << error;
        EXPECT_EQ(c.inputs, 5) << "a refused setting changes nothing";
        EXPECT_EQ(c.outputs, 1);
    }
}

TEST(VirtualSetting, RangesAndDuplicatesAreRefusedWithTheirReason) {
    struct Case {
        std::string text;
        const char* error;  // empty: taken
    };
    // The limits come in pairs, the last value taken and the first one refused, such as 255 and
    // 256 bytes for a name. For duplicates, fail counts per call, never-done per direction and
    // device names per device. The device index is compared as a number, so out01 repeats out1.
    const Case cases[] = {
        {"inputs=64;outputs=0", ""},
        {"inputs=65", "TESTPANEL_VIRTUAL: bad pair \"inputs=65\": expected a device count from 0 to 64"},
        {"name=" + std::string(255, 'n'), ""},
        {"name=" + std::string(256, 'n'), "expected a UTF-8 product name of 1 to 255 bytes"},
        {"source=tone:24000", ""},
        {"source=tone:24001", "expected silence, tone:HZ with HZ from 1 to 24000, or file:PATH"},
        {"fail=waveInOpen:0xFFFFFFFF", ""},
        {"fail=waveInOpen:0", "expected CALL:CODE with a CODE from 1 to 0xFFFFFFFF"},
        {"tap=" + std::string(4095, 't'), ""},
        {"tap=" + std::string(4096, 't'), "expected a file path of 1 to 4095 bytes"},
        {"inputs=1;outputs=1;inputs=2", "TESTPANEL_VIRTUAL: bad pair \"inputs=2\": inputs is given twice"},
        {"fail=waveInOpen:32;fail=waveInStart:1;fail=waveInOpen:4",
         "bad pair \"fail=waveInOpen:4\": fail waveInOpen is given twice"},
        {"never-done=in;never-done=out", ""},
        {"never-done=in;never-done=in", "never-done in is given twice"},
        {"out1.name=A;out01.name=B", "bad pair \"out01.name=B\": out1.name is given twice"},
        {"out1.name=A;in1.name=B;out0.name=C", ""},
        {"source=silence;source=tone:440", "source is given twice"},
        {"shared=1;shared=1", "shared is given twice"},
        {"delay=10;gain=-6;delay=20", "bad pair \"delay=20\": delay is given twice"},
        // The error stays one line whatever the pair holds.
        {"sou\nrce=x", "TESTPANEL_VIRTUAL: bad pair \"sou\\x0arce=x\": unknown key"},
    };
    for (const Case& c : cases) {
        VirtualCardConfig config;
        std::string error;
        const bool taken = tp::wave::ParseVirtualSetting(c.text, &config, &error);
        // An empty expected error means that the text must be taken. Only the first 60 characters
        // are printed, as some rows are thousands of bytes long.
        EXPECT_EQ(taken, *c.error == '\0') << c.text.substr(0, 60) << ": " << error;
        if (!taken) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

TEST(DriverChoice, UnknownOrUnavailableDriverGivesNoDevicesAndANamedError) {
    std::string error;
    // Even for an unknown name a driver comes back, one without devices, so the calls below need
    // no check for null. The reason is given in the error text.
    std::shared_ptr<tp::wave::Driver> driver = tp::wave::ChooseDriver("virtal", &error);
    EXPECT_EQ(driver->DeviceCount(tp::wave::Direction::Output), 0u);
    EXPECT_EQ(driver->DeviceCount(tp::wave::Direction::Input), 0u);
    EXPECT_EQ(error.rfind("TESTPANEL_AUDIO=virtal", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);

    ::setenv("TESTPANEL_VIRTUAL", "inputs=2;outputs=3;name=From Setting", 1);
    driver = tp::wave::ChooseDriver("virtual", &error);
    ::unsetenv("TESTPANEL_VIRTUAL");
    // The same string still held the message of the first call, so this also shows that a
    // successful choice empties it.
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(driver->DeviceCount(tp::wave::Direction::Input), 2u);
    EXPECT_EQ(driver->DeviceCount(tp::wave::Direction::Output), 3u);
    tp::wave::DeviceInfo info;
    ASSERT_EQ(driver->GetDeviceInfo(tp::wave::Direction::Output, 0, &info), 0u);
    EXPECT_EQ(info.name, u"From Setting");
}

}  // namespace

namespace {

TEST(VirtualSettingDeathTest, MalformedSettingStopsTheProgramNamingThePair) {
    GTEST_FLAG_SET(death_test_style, TP_DEATH_TEST_STYLE);
    // The block runs in a child process, so neither the exit nor the changed environment touches
    // the other tests. Unlike an unknown driver name, a malformed setting does not return: the
    // process must end with code 2. The last argument is a pattern looked for in the child's
    // standard error.
    EXPECT_EXIT(
        {
            ::setenv("TESTPANEL_VIRTUAL", "outputs=1;inputs=x", 1);
            std::string error;
            tp::wave::ChooseDriver("virtual", &error);
        },
        testing::ExitedWithCode(2), "TESTPANEL_VIRTUAL: bad pair \"inputs=x\"");
}

}  // namespace
