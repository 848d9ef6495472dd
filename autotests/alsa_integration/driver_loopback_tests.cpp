// The ALSA driver on real sound: a private PulseAudio (started by
// pulse-start.sh) with a null sink, whose monitor gives the loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "loopback.h"
#include "wave/alsa/alsa_driver.h"
#include "wave/wave_troubles.h"
#include "wave/alsa/alsa_faults.h"
#include "wave/alsa/alsa_format.h"
#include "wave/alsa/alsa_stream.h"
#include "wave/pcm_format.h"

namespace {

using tp::wave::Direction;
using tp::wave::PcmWaveFormat;
using tp::wave::alsa::AlsaDriver;

// Records the blocks reported done, and in which order.
class Listener : public tp::wave::StreamListener {
public:
    // Takes the driver's report of a finished block. The tests wait on another thread while the
    // driver works, so both containers change under one lock. A cookie reported twice keeps its
    // latest byte count in the map but appears twice in the order, so a block handed back twice
    // shows up there.
    void BlockDone(void* cookie, DWORD bytes) override {
        std::lock_guard lock(mutex_);
        done_[cookie] = bytes;
        order_.push_back(cookie);
        changed_.notify_all();
    }
    // A safety limit against hangs only; the sound itself sets the pace.
    bool WaitFor(void* cookie, std::chrono::seconds limit = std::chrono::seconds(20)) {
        // The predicate is checked before the first wait, so a block that ended earlier returns
        // true at once. False means the cookie was still unreported at the limit.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return done_.count(cookie) != 0; });
    }
    bool IsDone(void* cookie) {
        std::lock_guard lock(mutex_);
        return done_.count(cookie) != 0;
    }
    // Throws std::out_of_range for a cookie not yet reported, so callers first wait for the block
    // or check that it is done.
    DWORD Bytes(void* cookie) {
        std::lock_guard lock(mutex_);
        return done_.at(cookie);
    }
    // Returns a copy made under the lock, so the comparison in a test cannot race with a later
    // report.
    std::vector<void*> Order() {
        std::lock_guard lock(mutex_);
        return order_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Entries are never removed: a cookie used again on the same listener counts as done from its
    // first report on.
    std::map<void*, DWORD> done_;
    std::vector<void*> order_;
};

// Turns a small number into an opaque block tag. It is only compared and stored here, never
// dereferenced.
void* Cookie(int n) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(n)); }

class AlsaLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so no test meets the driver_ that is
        // still null then.
        const std::string state = tp::loopback::ServerState();
        if (state != "ready") GTEST_SKIP() << "no private sound server: " << state;
        tp::loopback::UseTestServer();
        driver_ = std::make_unique<AlsaDriver>("default");
    }

    // Opens device 0. A failed open is recorded without ending the test and gives back a null
    // stream, so callers must check the pointer before using it.
    std::unique_ptr<tp::wave::Stream> Open(Direction d, const WAVEFORMATEX& f, Listener* l) {
        std::unique_ptr<tp::wave::Stream> s;
        const MMRESULT mr = driver_->Open(d, 0, f, l, &s);
        EXPECT_EQ(mr, MMSYSERR_NOERROR);
        return s;
    }

    std::unique_ptr<AlsaDriver> driver_;
};

TEST_F(AlsaLoopback, ServerIsDeviceZeroInBothDirectionsWithEveryStandardFormat) {
    for (Direction d : {Direction::Output, Direction::Input}) {
        // Fatal, because devices[0] below would read past an empty list.
        ASSERT_GE(driver_->DeviceCount(d), 1u);
        const auto devices = driver_->Devices(d);
        EXPECT_EQ(devices[0].pcmName, "default");
        tp::wave::DeviceInfo info;
        ASSERT_EQ(driver_->GetDeviceInfo(d, 0, &info), MMSYSERR_NOERROR);
        // A description, not the bare PCM name.
        EXPECT_FALSE(info.name.empty());
        EXPECT_NE(info.name, u"default");
        // The classic wave capability structures hold a name of 32 characters, the terminating
        // zero included, which leaves 31 for the text.
        EXPECT_LE(info.name.size(), 31u);
        // The server converts any rate and channel count itself.
        EXPECT_EQ(info.formats, 0xFFFu);
        EXPECT_EQ(info.channels, 2);
        // The name is UTF-16; each unit is narrowed to one char, which is good enough for a log
        // line but not for comparing names.
        std::printf("device 0 (%s): \"%s\", formats %03X\n", d == Direction::Output ? "out" : "in",
                    std::string(info.name.begin(), info.name.end()).c_str(), info.formats);
    }
}

// A query sets nothing up on the server, yet answers as an open does.
TEST_F(AlsaLoopback, FormatQueryAnswersAsOpenInBothDirections) {
    WAVEFORMATEX twelve = PcmWaveFormat(44100, 12, 1);
    // Twelve bits do not fit in one byte, so the mono frame is set to two bytes by hand.
    twelve.nBlockAlign = 2;
    std::vector<WAVEFORMATEX> formats = {twelve};
    for (const auto& f : tp::wave::alsa::kStandardFormats) {
        formats.push_back(PcmWaveFormat(f.rate, static_cast<WORD>(f.bits), static_cast<WORD>(f.channels)));
    }
    for (Direction d : {Direction::Output, Direction::Input}) {
        for (const WAVEFORMATEX& f : formats) {
            const std::string what = std::string(d == Direction::Output ? "out " : "in ") +
                                     std::to_string(f.nSamplesPerSec) + " Hz " +
                                     std::to_string(f.wBitsPerSample) + " bits " +
                                     std::to_string(f.nChannels) + " ch";
            std::unique_ptr<tp::wave::Stream> stream;
            const MMRESULT opened = driver_->Open(d, 0, f, nullptr, &stream);
            // A refused format leaves the pointer null. An accepted one is closed before the
            // query, so the query is not asked while this stream still holds the device.
            if (stream) {
                EXPECT_EQ(stream->Close(), MMSYSERR_NOERROR) << what;
            }
            EXPECT_EQ(opened, f.wBitsPerSample == 12 ? WAVERR_BADFORMAT : MMSYSERR_NOERROR) << what;
            // Compared with what the open really answered, not with a constant, so the two paths
            // cannot drift apart unnoticed, for refusals as well as for successes.
            EXPECT_EQ(driver_->QueryFormat(d, 0, f), opened) << what;
        }
        // Valid numbers run from 0 to the count less one, so the count itself is the first number
        // that names no device.
        EXPECT_EQ(driver_->QueryFormat(d, driver_->DeviceCount(d), PcmWaveFormat(44100, 16, 2)),
                  MMSYSERR_BADDEVICEID);
    }
}

// The index of the server's newest stream of a kind ("sink-inputs",
// "source-outputs"), as pactl lists them; the server never gives an index
// twice. -1 when pactl cannot tell.
long NewestServerStream(const char* kind) {
    // The kind goes into a shell command as it is, so pass only fixed words such as the two used
    // below.
    const std::string command = std::string("pactl list short ") + kind + " 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (!out) return -1;
    // Each line of the short list begins with the index, and strtol stops at the first character
    // after it. An empty list leaves -1, the same answer as a failure.
    long newest = -1;
    char line[512];
    while (std::fgets(line, sizeof line, out)) newest = std::max(newest, std::strtol(line, nullptr, 10));
    // The exit status is known only at pclose. A missing pactl makes the shell exit with a
    // non-zero status, so whatever was read is dropped for -1.
    return pclose(out) == 0 ? newest : -1;
}

// Through the server's plugin a PCM that is set up is a stream on the
// server: a query must make none, or asking about the twelve formats would
// make a dozen.
TEST_F(AlsaLoopback, FormatQueryMakesNoStreamOnTheServer) {
    for (Direction d : {Direction::Output, Direction::Input}) {
        const char* kind = d == Direction::Output ? "sink-inputs" : "source-outputs";
        const WAVEFORMATEX format = PcmWaveFormat(44100, 16, 2);
        // All three streams stay open until the last comparison. The server lists only living
        // streams, so closing one early could lower the newest index and spoil the differences.
        auto first = Open(d, format, nullptr);
        const long afterFirst = NewestServerStream(kind);
        if (afterFirst < 0) GTEST_SKIP() << "pactl cannot list the server's streams";
        auto second = Open(d, format, nullptr);
        // The step from the first to the second open is the measure of what one open costs. With
        // indices 4 and 5 the third open must give 6; twelve queries that each made a stream would
        // push it to 18, a step of 13 instead of 1.
        const long afterSecond = NewestServerStream(kind);
        for (const auto& f : tp::wave::alsa::kStandardFormats) {
            const WAVEFORMATEX query =
                PcmWaveFormat(f.rate, static_cast<WORD>(f.bits), static_cast<WORD>(f.channels));
            EXPECT_EQ(driver_->QueryFormat(d, 0, query), MMSYSERR_NOERROR) << kind;
        }
        auto third = Open(d, format, nullptr);
        // The third open made what the second did, and the queries nothing.
        EXPECT_EQ(NewestServerStream(kind) - afterSecond, afterSecond - afterFirst) << kind;
        for (auto* s : {&first, &second, &third}) {
            // Open may have returned null after a recorded failure, so each pointer is checked
            // before the close.
            if (*s) {
                EXPECT_EQ((*s)->Close(), MMSYSERR_NOERROR) << kind;
            }
        }
    }
}

// Plays a known signal and finds it again in what the monitor recorded.
TEST_F(AlsaLoopback, PlayedSignalComesBackWithEachChannelAtItsVolume) {
    struct Case {
        const char* what;
        WAVEFORMATEX format;
        // The low word is the left channel's level and the high word the right's, so 0x0000FFFF
        // plays the left in full and mutes the right.
        DWORD volume;
    };
    const Case cases[] = {
        {"44100 Hz 16-bit stereo, right channel muted", PcmWaveFormat(44100, 16, 2), 0x0000FFFF},
        {"22050 Hz 8-bit mono, full volume", PcmWaveFormat(22050, 8, 1), 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WAVEFORMATEX& f = c.format;
        // The volume is set on the device, not on a stream, and the driver serves both cases, so
        // each case sets its own instead of inheriting the previous one.
        ASSERT_EQ(driver_->SetVolume(0, c.volume), MMSYSERR_NOERROR);
        // Declared before the streams that keep a pointer to it, so it is destroyed after them
        // even when an ASSERT leaves the test early.
        Listener listener;

        // For 44100 Hz 16-bit stereo this is 176400 * 3 / 2 = 264600 bytes, or 66150 whole frames.
        std::vector<BYTE> recording(f.nAvgBytesPerSec * 3 / 2);  // 1.5 s
        auto in = Open(Direction::Input, f, &listener);
        ASSERT_TRUE(in);
        ASSERT_EQ(in->Submit(recording.data(), static_cast<DWORD>(recording.size()), Cookie(1)), MMSYSERR_NOERROR);
        // Recording runs before the output is even opened, so the start of the signal cannot be
        // missed. The 0.4 s of sound leaves 1.1 s of the recording for the open and the server's
        // delay.
        ASSERT_EQ(in->Start(), MMSYSERR_NOERROR);

        const auto reference = tp::loopback::TestNoise(f.nSamplesPerSec * 4 / 10, 7);  // 0.4 s
        auto played = tp::loopback::ToPcm(reference, f.nChannels, f.wBitsPerSample);
        auto out = Open(Direction::Output, f, &listener);
        ASSERT_TRUE(out);
        // Playback needs no Start: the submitted block sets it going. The buffer must stay in
        // place until the block is reported done.
        ASSERT_EQ(out->Submit(played.data(), static_cast<DWORD>(played.size()), Cookie(2)), MMSYSERR_NOERROR);

        ASSERT_TRUE(listener.WaitFor(Cookie(2))) << "playback never reported done";
        EXPECT_EQ(listener.Bytes(Cookie(2)), played.size());
        ASSERT_TRUE(listener.WaitFor(Cookie(1))) << "capture never reported done";
        EXPECT_EQ(listener.Bytes(Cookie(1)), recording.size()) << "a block is done only when full";
        EXPECT_EQ(out->Reset(), MMSYSERR_NOERROR);
        EXPECT_EQ(out->Close(), MMSYSERR_NOERROR);
        EXPECT_EQ(in->Reset(), MMSYSERR_NOERROR);
        EXPECT_EQ(in->Close(), MMSYSERR_NOERROR);

        const auto left = tp::loopback::FromPcm(recording.data(), recording.size(), f.nChannels,
                                                f.wBitsPerSample, 0);
        // The delay through the server is unknown, so the signal is searched for at every offset
        // the helper tries; the best offset comes back as the lag in samples.
        const auto match = tp::loopback::FindInRecording(left, reference);
        std::printf("%s: signal found %.1f ms into the recording, correlation %.3f (next %.3f)\n",
                    c.what, 1000.0 * static_cast<double>(match.lag) / f.nSamplesPerSec, match.peak,
                    match.nextBest);
        // The peak must be high and also stand out. A peak of 0.95 beside 0.10 passes, while 0.85
        // beside 0.30 fails, since three times 0.30 is 0.90.
        const bool found = match.peak > 0.8 && match.peak > 3 * match.nextBest;
        if (!found) {
            const std::string path = tp::loopback::ServerDir() + "/failed-loopback.wav";
            tp::loopback::SaveWave(path, recording.data(), recording.size(), f.nChannels,
                                   f.nSamplesPerSec, f.wBitsPerSample);
            // Not fatal, so the channel check and the next case still run after a miss.
            ADD_FAILURE() << "the played signal is not in the recording (saved as " << path << ")";
        }
        if (f.nChannels == 2) {
            const auto right = tp::loopback::FromPcm(recording.data(), recording.size(), 2,
                                                     f.wBitsPerSample, 1);
            // Strictly less, so a recording that is silent on both channels fails here too,
            // instead of passing as a well muted right channel.
            EXPECT_LT(tp::loopback::Rms(right), 0.01 * tp::loopback::Rms(left))
                << "the right channel's level of the volume word was not applied";
        }
    }
}

TEST_F(AlsaLoopback, PlaybackResetStopsAtOnceAndHandsEveryBlockBack) {
    const WAVEFORMATEX f = PcmWaveFormat(44100, 16, 2);
    Listener listener;
    auto out = Open(Direction::Output, f, &listener);
    ASSERT_TRUE(out);
    const auto signal = tp::loopback::TestNoise(f.nSamplesPerSec * 5, 3);  // 5 s
    auto first = tp::loopback::ToPcm(signal, 2, 16);
    // A buffer of its own, because both blocks are queued at the same time.
    auto second = first;
    ASSERT_EQ(out->Submit(first.data(), static_cast<DWORD>(first.size()), Cookie(1)), MMSYSERR_NOERROR);
    ASSERT_EQ(out->Submit(second.data(), static_cast<DWORD>(second.size()), Cookie(2)), MMSYSERR_NOERROR);
    ASSERT_EQ(out->Reset(), MMSYSERR_NOERROR);
    // Both are back before Reset returned, in order, with far less than 5 s
    // of sound handed to the card.
    ASSERT_EQ(listener.Order(), (std::vector<void*>{Cookie(1), Cookie(2)}));
    // The block is 220500 frames of 4 bytes, 882000 in all, so fewer than 441000 bytes, or 2.5 s,
    // may have been taken when the reset came.
    EXPECT_LT(listener.Bytes(Cookie(1)), first.size() / 2);
    // Playback takes the blocks in turn, and the first was not finished, so nothing of the second
    // can have been used.
    EXPECT_EQ(listener.Bytes(Cookie(2)), 0u);

    // The stream plays again after a reset.
    auto shortSound = tp::loopback::ToPcm(tp::loopback::TestNoise(4410, 5), 2, 16);
    ASSERT_EQ(out->Submit(shortSound.data(), static_cast<DWORD>(shortSound.size()), Cookie(3)), MMSYSERR_NOERROR);
    ASSERT_TRUE(listener.WaitFor(Cookie(3)));
    EXPECT_EQ(listener.Bytes(Cookie(3)), shortSound.size());
    EXPECT_EQ(out->Close(), MMSYSERR_NOERROR);
}

TEST_F(AlsaLoopback, CaptureResetHandsBackTheBytesSoFar) {
    const WAVEFORMATEX f = PcmWaveFormat(11025, 16, 1);
    Listener listener;
    auto in = Open(Direction::Input, f, &listener);
    ASSERT_TRUE(in);
    // At 22050 bytes a second this is 4410 bytes, or 2205 whole frames.
    std::vector<BYTE> small(f.nAvgBytesPerSec / 5);  // 0.2 s
    std::vector<BYTE> large(f.nAvgBytesPerSec * 5);   // 5 s
    ASSERT_EQ(in->Submit(small.data(), static_cast<DWORD>(small.size()), Cookie(1)), MMSYSERR_NOERROR);
    ASSERT_EQ(in->Submit(large.data(), static_cast<DWORD>(large.size()), Cookie(2)), MMSYSERR_NOERROR);
    EXPECT_FALSE(listener.IsDone(Cookie(1))) << "nothing is recorded before Start";
    ASSERT_EQ(in->Start(), MMSYSERR_NOERROR);
    ASSERT_TRUE(listener.WaitFor(Cookie(1)));
    EXPECT_EQ(listener.Bytes(Cookie(1)), small.size());
    ASSERT_EQ(in->Reset(), MMSYSERR_NOERROR);
    // Checked without waiting, since the reset must have reported the block before it returned. It
    // is fatal because Bytes would throw for an unreported cookie.
    ASSERT_TRUE(listener.IsDone(Cookie(2))) << "Reset returned before handing the block back";
    EXPECT_LT(listener.Bytes(Cookie(2)), large.size());
    // A block cut short must still end on a whole frame. Zero bytes passes as well, for a reset
    // that came before any sound reached this block.
    EXPECT_EQ(listener.Bytes(Cookie(2)) % f.nBlockAlign, 0u);
    EXPECT_EQ(listener.Order(), (std::vector<void*>{Cookie(1), Cookie(2)}));
    EXPECT_EQ(in->Close(), MMSYSERR_NOERROR);
}

TEST_F(AlsaLoopback, CaptureStopEndsTheBlockBeingFilledAndKeepsTheRest) {
    const WAVEFORMATEX f = PcmWaveFormat(22050, 16, 2);
    Listener listener;
    auto in = Open(Direction::Input, f, &listener);
    ASSERT_TRUE(in);
    std::vector<BYTE> first(f.nAvgBytesPerSec * 5);   // 5 s
    std::vector<BYTE> second(f.nAvgBytesPerSec / 5);  // 0.2 s
    ASSERT_EQ(in->Submit(first.data(), static_cast<DWORD>(first.size()), Cookie(1)), MMSYSERR_NOERROR);
    ASSERT_EQ(in->Submit(second.data(), static_cast<DWORD>(second.size()), Cookie(2)), MMSYSERR_NOERROR);
    ASSERT_EQ(in->Start(), MMSYSERR_NOERROR);
    // A Stop before any sound arrived has no block being filled: it ends
    // nothing, and the test starts again and stops a little later.
    while (!listener.IsDone(Cookie(1))) {
        // If sound has reached the first block, Stop hands it back before returning, which is why
        // the next line can look without waiting.
        ASSERT_EQ(in->Stop(), MMSYSERR_NOERROR);
        // Leaves the stream stopped, so the second block cannot begin to fill before the checks
        // that follow the loop.
        if (listener.IsDone(Cookie(1))) break;
        ASSERT_EQ(in->Start(), MMSYSERR_NOERROR);  // nothing had been recorded yet
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Never zero: a Stop that found no sound in the block would have left it queued and sent the
    // loop round again.
    EXPECT_GT(listener.Bytes(Cookie(1)), 0u);
    EXPECT_LT(listener.Bytes(Cookie(1)), first.size());
    EXPECT_FALSE(listener.IsDone(Cookie(2))) << "Stop ends only the block being filled";
    // The second block is not submitted again; it stayed queued through the Stop and is filled
    // from here.
    ASSERT_EQ(in->Start(), MMSYSERR_NOERROR);
    ASSERT_TRUE(listener.WaitFor(Cookie(2)));
    EXPECT_EQ(listener.Bytes(Cookie(2)), second.size());
    EXPECT_EQ(in->Reset(), MMSYSERR_NOERROR);
    EXPECT_EQ(in->Close(), MMSYSERR_NOERROR);
}

TEST_F(AlsaLoopback, UnderrunIsRecoveredCountedAndTheBlockStillEnds) {
    const WAVEFORMATEX f = PcmWaveFormat(44100, 16, 2);
    Listener listener;
    auto out = Open(Direction::Output, f, &listener);
    ASSERT_TRUE(out);
    auto sound = tp::loopback::ToPcm(tp::loopback::TestNoise(f.nSamplesPerSec, 11), 2, 16);  // 1 s
    // The process's counts carry on from earlier tests, so only the difference from this point
    // says anything.
    const tp::wave::XrunCounts before = tp::wave::ProcessXrunCounts();
    // Three times the card's buffer without feeding it.
    tp::wave::alsa::StallNextPlaybackRound(600);
    // Submitted after the stall is armed, because the stall takes the next playback round, and
    // this block has to be the one that meets it.
    ASSERT_EQ(out->Submit(sound.data(), static_cast<DWORD>(sound.size()), Cookie(1)), MMSYSERR_NOERROR);
    ASSERT_TRUE(listener.WaitFor(Cookie(1))) << "the block never ended after the underrun";
    EXPECT_EQ(listener.Bytes(Cookie(1)), sound.size());
    tp::wave::StreamInfo info;
    out->Info(&info);
    EXPECT_GE(info.underruns, 1u);
    EXPECT_EQ(info.overruns, 0u);
    // Holds because this is the only stream running between the two readings; a second stream with
    // xruns would break the equality.
    EXPECT_EQ(tp::wave::ProcessXrunCounts().underruns - before.underruns, info.underruns)
        << "the process's count takes every stream's";
    EXPECT_EQ(out->Close(), MMSYSERR_NOERROR);
}

// Starts a stream in `d` on a block far longer than any wait of the test, so
// that only the driver's answer can bring the block back in time.
std::unique_ptr<tp::wave::Stream> StartLongBlock(AlsaDriver& driver, Direction d, const WAVEFORMATEX& f,
                                                 Listener* listener, std::vector<BYTE>* block) {
    // For 44100 Hz 16-bit stereo this is 10584000 bytes, three times as long in sound as the
    // listener's 20 s limit. The caller owns the buffer and must not resize or free it while the
    // stream holds it.
    block->assign(f.nAvgBytesPerSec * 60, 0);  // 60 s
    std::unique_ptr<tp::wave::Stream> stream;
    EXPECT_EQ(driver.Open(d, 0, f, listener, &stream), MMSYSERR_NOERROR);
    // The failed expectation above does not stop the function, so a null stream is handed on for
    // the caller to assert on.
    if (!stream) return nullptr;
    EXPECT_EQ(stream->Submit(block->data(), static_cast<DWORD>(block->size()), Cookie(1)), MMSYSERR_NOERROR);
    // Playback runs from the submit, while capture records nothing until it is started.
    if (d == Direction::Input) {
        EXPECT_EQ(stream->Start(), MMSYSERR_NOERROR);
    }
    return stream;
}

// A short block through a fresh stream: the device works.
void PlaysOrRecordsAgain(AlsaDriver& driver, Direction d, const WAVEFORMATEX& f) {
    // A listener of its own, so no earlier report can be mistaken for this block's. The ASSERTs
    // here leave only this helper; the calling test carries on after a failure.
    Listener listener;
    std::vector<BYTE> block(f.nAvgBytesPerSec / 5);  // 0.2 s
    std::unique_ptr<tp::wave::Stream> stream;
    ASSERT_EQ(driver.Open(d, 0, f, &listener, &stream), MMSYSERR_NOERROR);
    ASSERT_EQ(stream->Submit(block.data(), static_cast<DWORD>(block.size()), Cookie(2)), MMSYSERR_NOERROR);
    if (d == Direction::Input) {
        ASSERT_EQ(stream->Start(), MMSYSERR_NOERROR);
    }
    ASSERT_TRUE(listener.WaitFor(Cookie(2)));
    EXPECT_EQ(listener.Bytes(Cookie(2)), block.size());
    EXPECT_EQ(stream->Close(), MMSYSERR_NOERROR);
}

const char* NameOf(Direction d) { return d == Direction::Output ? "playback" : "capture"; }

TEST_F(AlsaLoopback, RemovedCardHandsItsBlocksBackAtOnceAndACardThatCameBackWorks) {
    const WAVEFORMATEX f = PcmWaveFormat(44100, 16, 2);
    for (Direction d : {Direction::Output, Direction::Input}) {
        SCOPED_TRACE(NameOf(d));
        Listener listener;
        std::vector<BYTE> block;
        auto stream = StartLongBlock(*driver_, d, f, &listener, &block);
        ASSERT_TRUE(stream);
        // Gives the stream time to be well under way, so the removal meets a card in use.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Acts on the cards open now. One opened afterwards works, which the last step of the loop
        // relies on.
        tp::wave::alsa::RemoveOpenCards();
        ASSERT_TRUE(listener.WaitFor(Cookie(1))) << "the removed card kept its block";
        EXPECT_LT(listener.Bytes(Cookie(1)), block.size());
        // Four bytes are one whole stereo frame, so the block is well formed and the refusal comes
        // from the missing card.
        EXPECT_EQ(stream->Submit(block.data(), 4, Cookie(3)), MMSYSERR_NODRIVER);
        EXPECT_EQ(stream->Reset(), MMSYSERR_NOERROR);
        // Close reports the lost card, yet must still let go of the device: the next line opens it
        // afresh.
        EXPECT_EQ(stream->Close(), MMSYSERR_NODRIVER);
        PlaysOrRecordsAgain(*driver_, d, f);
    }
}

// The suspended card's waits happen outside the stream's lock, so a reset
// and a close are served while it sleeps; after the resume it plays again.
TEST_F(AlsaLoopback, SuspendedCardIsResetAndClosedWithoutWaitingForItsResume) {
    const WAVEFORMATEX f = PcmWaveFormat(22050, 16, 1);
    for (Direction d : {Direction::Output, Direction::Input}) {
        SCOPED_TRACE(NameOf(d));
        Listener listener;
        std::vector<BYTE> block;
        auto stream = StartLongBlock(*driver_, d, f, &listener, &block);
        ASSERT_TRUE(stream);
        // Read before the suspend, so a stream that meets it immediately still raises the count
        // above this value.
        const unsigned before = tp::wave::alsa::SuspendsMet();
        tp::wave::alsa::SuspendCards();
        // Waits until the driver has really run into the sleeping card. Without this the reset
        // could arrive first and prove nothing about a suspended stream.
        while (tp::wave::alsa::SuspendsMet() == before) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(stream->Reset(), MMSYSERR_NOERROR);
        EXPECT_TRUE(listener.IsDone(Cookie(1))) << "Reset returned before handing the block back";
        std::vector<BYTE> second(f.nAvgBytesPerSec / 5);
        // Queued while the card is still asleep: the submit has to be taken now, and the sound
        // follows after the resume.
        ASSERT_EQ(stream->Submit(second.data(), static_cast<DWORD>(second.size()), Cookie(2)), MMSYSERR_NOERROR);
        if (d == Direction::Input) {
            ASSERT_EQ(stream->Start(), MMSYSERR_NOERROR);
        }
        tp::wave::alsa::ResumeCards();
        ASSERT_TRUE(listener.WaitFor(Cookie(2))) << "the stream did not go on after the resume";
        EXPECT_EQ(listener.Bytes(Cookie(2)), second.size());
        // The buffer can be used again because the reset handed it back. This second stream is
        // there to be closed while the card sleeps.
        auto sleeping = StartLongBlock(*driver_, d, f, &listener, &block);
        ASSERT_TRUE(sleeping);
        // There is no wait for the suspend to be met this time, so the close may come before or
        // after the driver notices it and must succeed either way.
        tp::wave::alsa::SuspendCards();
        EXPECT_EQ(sleeping->Close(), MMSYSERR_NOERROR);
        EXPECT_EQ(stream->Close(), MMSYSERR_NOERROR);
        // Wakes the cards for the next direction, whose open would otherwise wait on a sleeping
        // card.
        tp::wave::alsa::ResumeCards();
    }
}

TEST_F(AlsaLoopback, OpenDuringASuspendWaitsForTheResumeOrFails) {
    const WAVEFORMATEX f = PcmWaveFormat(44100, 16, 2);
    for (Direction d : {Direction::Output, Direction::Input}) {
        SCOPED_TRACE(NameOf(d));
        tp::wave::alsa::SuspendCards();
        const unsigned before = tp::wave::alsa::SuspendsMet();
        MMRESULT opened = MMSYSERR_ERROR;
        std::unique_ptr<tp::wave::Stream> stream;
        // Open blocks until the resume, so it needs a thread of its own while this one wakes the
        // card. The result and the stream belong to that thread until the join.
        std::thread opener([&] { opened = driver_->Open(d, 0, f, nullptr, &stream); });
        // The resume must not come before the open has met the suspend, or the open would succeed
        // without having waited.
        while (tp::wave::alsa::SuspendsMet() == before) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        tp::wave::alsa::ResumeCards();
        opener.join();
        EXPECT_EQ(opened, MMSYSERR_NOERROR) << "the open did not wait for the resume";
        if (stream) {
            EXPECT_EQ(stream->Close(), MMSYSERR_NOERROR);
        }
    }
    // A card that does not wake within the open's wait fails it (one
    // direction: the wait is the same).
    tp::wave::alsa::SuspendCards();
    std::unique_ptr<tp::wave::Stream> stream;
    // Nothing resumes the cards here, so the call can run on this thread: it ends by itself when
    // the driver's own wait runs out.
    EXPECT_EQ(driver_->Open(Direction::Output, 0, f, nullptr, &stream), MMSYSERR_ERROR);
    EXPECT_FALSE(stream);
    // Must come before the replay, which would otherwise fail on the same sleeping card. The
    // replay then shows that the failed open left the device usable.
    tp::wave::alsa::ResumeCards();
    PlaysOrRecordsAgain(*driver_, Direction::Output, f);
}

TEST(AlsaWithoutServer, DefaultPointedAtNoServerHasNoDeviceAndSaysSo) {
    tp::loopback::UseMissingServer();
    // The notice may already have been given in this process, so it is reset to make this test's
    // driver give it again.
    tp::wave::alsa::ResetNoDeviceNotice();
    ::testing::internal::CaptureStderr();
    AlsaDriver driver("default");
    const UINT outputs = driver.DeviceCount(Direction::Output);
    const UINT inputs = driver.DeviceCount(Direction::Input);
    // Taken before the skip below, so that the capture of stderr ends on both paths.
    const std::string err = ::testing::internal::GetCapturedStderr();
    int card = -1;
    // Starting from -1, the call moves to the first card's number, or leaves -1 when there is
    // none. A real card could supply devices even with no server, so the zero counts could not be
    // expected.
    if (snd_card_next(&card) >= 0 && card >= 0) GTEST_SKIP() << "this machine has a sound card";
    EXPECT_EQ(outputs, 0u);
    EXPECT_EQ(inputs, 0u);
    // One line, ALSA's own complaints silenced.
    const std::string cause = tp::wave::SoundDevicesTrouble();
    // Both counts were asked for, yet the text must hold the line just once. The cause is
    // optional: when empty, the bracket follows "found" directly; otherwise a colon and the cause
    // come between.
    EXPECT_EQ(err, "testpanel: no ALSA sound device found" + (cause.empty() ? "" : ": " + cause) +
                       " (TESTPANEL_ALSA_DEVICE names the PCM); TESTPANEL_AUDIO=virtual selects the virtual sound card\n");
}

}  // namespace
