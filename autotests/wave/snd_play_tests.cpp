// sndPlaySoundW on good and crafted images. Every image lives in a block of
// exactly its own size, so that a read beyond it is caught by the sanitizer.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "wave/wave_driver.h"
#include "wave_test_util.h"

using namespace wavetest;

namespace {

// An image built chunk by chunk; the RIFF size is right unless set.
class ImageBuilder {
public:
    // The size field holds the length of the body alone, even when a pad byte follows: a body of 3
    // bytes with pad set writes size 3 and then 4 bytes. Without pad, an odd body leaves the next
    // chunk at an odd offset.
    ImageBuilder& Chunk(const char* id, const std::vector<BYTE>& body, bool pad = false) {
        Id(id);
        Le32(static_cast<DWORD>(body.size()));
        bytes_.insert(bytes_.end(), body.begin(), body.end());
        if (pad && body.size() % 2 == 1) bytes_.push_back(0);
        return *this;
    }
    // Appends bytes with no header of their own, so a test can write a chunk size that does not
    // match what follows. They still count towards the default RIFF size.
    ImageBuilder& Raw(const std::vector<BYTE>& raw) {
        bytes_.insert(bytes_.end(), raw.begin(), raw.end());
        return *this;
    }
    // Changes only the number in the header; Build still returns as many bytes as were added.
    ImageBuilder& RiffSize(DWORD size) {
        riffSize_ = size;
        return *this;
    }
    // Keeps the pointer, not a copy, so the text must outlive the builder, as a literal does.
    // Build reads four characters from it.
    ImageBuilder& Form(const char* id) {
        form_ = id;
        return *this;
    }
    // The image in a heap block of exactly its size.
    std::vector<BYTE> Build() const {
        std::vector<BYTE> out(12 + bytes_.size());
        // The RIFF size counts the form type and the chunks, but not the 8 bytes before them. A
        // 16-byte format and 800 bytes of data give 4 + 24 + 808 = 836 in an image of 844 bytes.
        DWORD size = riffSize_.value_or(static_cast<DWORD>(4 + bytes_.size()));
        std::memcpy(out.data(), "RIFF", 4);
        for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<BYTE>(size >> (8 * i));
        std::memcpy(out.data() + 8, form_, 4);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!bytes_.empty()) std::memcpy(out.data() + 12, bytes_.data(), bytes_.size());
        return out;
    }

private:
    // Takes exactly four characters, so a shorter id needs its trailing space, as in "fmt ".
    void Id(const char* id) { bytes_.insert(bytes_.end(), id, id + 4); }
    void Le32(DWORD v) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<BYTE>(v >> (8 * i)));
    }
    std::vector<BYTE> bytes_;
    std::optional<DWORD> riffSize_;
    const char* form_ = "WAVE";
};

// Cuts the structure to size bytes, or fills up with zeros beyond it. 14 bytes stop before
// wBitsPerSample, 16 before cbSize, and 18 hold the whole structure.
std::vector<BYTE> FormatBody(const WAVEFORMATEX& f, std::size_t size) {
    std::vector<BYTE> body(size, 0);
    std::memcpy(body.data(), &f, std::min<std::size_t>(size, sizeof(WAVEFORMATEX)));
    return body;
}

// Copies into a block of exactly the image's size.
std::unique_ptr<BYTE[]> Exact(const std::vector<BYTE>& image) {
    auto block = std::make_unique<BYTE[]>(image.size());
    std::memcpy(block.get(), image.data(), image.size());
    return block;
}

// Passes the image's address where a sound name would go. The block is freed on return, so nothing
// may still be playing from it by then.
BOOL PlayImage(const std::vector<BYTE>& image, UINT flags = SND_RESOURCE | SND_NODEFAULT) {
    std::unique_ptr<BYTE[]> block = Exact(image);
    return sndPlaySoundW(reinterpret_cast<LPCWSTR>(block.get()), flags);
}

class SndPlaySound : public CardTest {};

// One output that plays at half speed: slow, but every block ends.
class HalfSpeedStream final : public tp::wave::Stream {
public:
    HalfSpeedStream(DWORD bytesPerSec, tp::wave::StreamListener* listener)
        : bytesPerSec_(bytesPerSec), listener_(listener), thread_([this] { Run(); }) {}
    ~HalfSpeedStream() override { Close(); }
    // Only queues the cookie and length; the samples are never read. The listener hears of the
    // block later, from the stream's own thread or from Reset.
    MMRESULT Submit(BYTE*, DWORD length, void* cookie) override {
        std::lock_guard lock(mutex_);
        blocks_.push_back({cookie, length});
        changed_.notify_all();
        return MMSYSERR_NOERROR;
    }
    MMRESULT Start() override { return MMSYSERR_NOERROR; }
    // Gives every queued block back with 0 bytes played, including the one Run is sleeping on,
    // because that one stays in the queue until its time is up.
    MMRESULT Reset() override {
        std::deque<Block> back;
        {
            std::lock_guard lock(mutex_);
            back.swap(blocks_);
        }
        // Called without the mutex, since a listener that submits again from here would otherwise
        // lock it twice and hang.
        for (const Block& b : back) listener_->BlockDone(b.cookie, 0);
        return MMSYSERR_NOERROR;
    }
    // May be called again, as the destructor does; the second call finds no thread to join. Blocks
    // still queued when Run stops are not reported, so Reset has to come first if they are wanted
    // back.
    MMRESULT Close() override {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            changed_.notify_all();
        }
        // The mutex must be free here: Run needs it to see closing_, and joining while holding it
        // would never end.
        if (thread_.joinable()) thread_.join();
        return MMSYSERR_NOERROR;
    }

private:
    struct Block {
        void* cookie;
        DWORD length;
    };
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return closing_ || !blocks_.empty(); });
            if (closing_) return;
            // Twice the block's natural length: 2000 bytes at 8000 bytes per second last 250 ms
            // and take 500 ms here. The 2ull makes the product 64 bits wide; in 32 bits it would
            // overflow from 2147484 bytes on.
            const DWORD ms = static_cast<DWORD>(2ull * blocks_.front().length * 1000 / bytesPerSec_);
            // Sleeping without the lock lets Submit, Reset and Close go on meanwhile. The block
            // stays at the front, so the queue has to be looked at again afterwards.
            lock.unlock();
            Sleep(ms);
            lock.lock();
            if (blocks_.empty()) continue;  // reset meanwhile
            const Block b = blocks_.front();
            blocks_.pop_front();
            lock.unlock();
            listener_->BlockDone(b.cookie, b.length);
            lock.lock();
        }
    }
    DWORD bytesPerSec_;
    tp::wave::StreamListener* listener_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> blocks_;
    bool closing_ = false;
    // Declared last because members are initialised in this order: the thread starts running at
    // once and uses all those above.
    std::thread thread_;
};

// Has one output and no input, and opens any format. The caller owns the stream, while the
// listener is only pointed to and must outlive it.
class HalfSpeedCard final : public tp::wave::Driver {
public:
    UINT DeviceCount(tp::wave::Direction d) override { return d == tp::wave::Direction::Output ? 1 : 0; }
    MMRESULT GetDeviceInfo(tp::wave::Direction, UINT, tp::wave::DeviceInfo* info) override {
        info->name = u"Half Speed";
        info->formats = 0xFFF;
        return MMSYSERR_NOERROR;
    }
    MMRESULT GetVolume(UINT, DWORD* volume) override {
        *volume = 0xFFFFFFFF;
        return MMSYSERR_NOERROR;
    }
    MMRESULT SetVolume(UINT, DWORD) override { return MMSYSERR_NOERROR; }
    MMRESULT Open(tp::wave::Direction, UINT, const WAVEFORMATEX& format, tp::wave::StreamListener* listener,
                  std::unique_ptr<tp::wave::Stream>* stream) override {
        *stream = std::make_unique<HalfSpeedStream>(format.nAvgBytesPerSec, listener);
        return MMSYSERR_NOERROR;
    }
};

TEST_F(SndPlaySound, SlowDeviceThatKeepsPlayingIsNotStuck) {
    // 2 s of sound take 4 s, beyond its length and the margin, but some of
    // it ends all the time.
    tp::wave::InstallDriver(std::make_unique<HalfSpeedCard>());
    const WAVEFORMATEX f = PcmWaveFormat(8000, 8, 1);
    const std::vector<BYTE> samples(BytesFor(f, 2000), 0x80);
    const std::vector<BYTE> image = tp::wave::BuildWaveImage(f, samples.data(), samples.size());
    const DWORD start = GetTickCount();
    EXPECT_EQ(PlayImage(image), TRUE);
    // 16000 bytes at 8000 per second are 2 s, doubled to 4000 ms. The unsigned difference stays
    // right even if the tick count wraps in between.
    EXPECT_GE(GetTickCount() - start, 4000u);
}

TEST_F(SndPlaySound, GoodImagesPlayTheirDataOnOutputZero) {
    const WAVEFORMATEX f = PcmWaveFormat(22050, 16, 2);
    const std::vector<BYTE> samples = Tone(f, 200, 300, 0.5);
    std::vector<BYTE> odd = {1, 2, 3};
    struct Case {
        const char* what;
        std::vector<BYTE> image;
    };
    const Case cases[] = {
        {"as written by the program", tp::wave::BuildWaveImage(f, samples.data(), samples.size())},
        {"16-byte format", ImageBuilder().Chunk("fmt ", FormatBody(f, 16)).Chunk("data", samples).Build()},
        {"odd chunks padded before and between",
         ImageBuilder().Chunk("LIST", odd, true).Chunk("fmt ", FormatBody(f, 16)).Chunk("fact", odd, true)
             .Chunk("data", samples).Build()},
        {"data before the format is passed over",
         ImageBuilder().Chunk("data", odd, true).Chunk("fmt ", FormatBody(f, 18)).Chunk("data", samples).Build()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record must hold this case alone, as exactly one stream is expected below.
        tp::testing::ClearPlayed();
        EXPECT_EQ(PlayImage(c.image), TRUE);
        std::vector<tp::testing::PlayedStream> played = tp::testing::PlayedOnOutput0();
        ASSERT_EQ(played.size(), 1u);
        // Equality also shows that no pad byte, foreign chunk or early data chunk got into the
        // sound.
        EXPECT_EQ(played[0].bytes, samples);
        EXPECT_EQ(played[0].format.nSamplesPerSec, 22050u);
    }
}

TEST_F(SndPlaySound, CraftedImagesGiveFalseAndPlayNothing) {
    const WAVEFORMATEX f = PcmWaveFormat(8000, 8, 1);
    const std::vector<BYTE> samples(800, 0x80);
    const std::vector<BYTE> format = FormatBody(f, 16);
    struct Case {
        const char* what;
        std::vector<BYTE> image;
    };
    std::vector<BYTE> wrongId = ImageBuilder().Chunk("fmt ", format).Chunk("data", samples).Build();
    std::memcpy(wrongId.data(), "RIFX", 4);
    // Two sizes are chosen closely. 0x0321 is 801, one more than the 800 bytes present. 0xFFFFFFF8
    // plus the 8-byte chunk header wraps to 0 in 32 bits, so a reader adding them that way would
    // never move on.
    const Case cases[] = {
        {"not RIFF", wrongId},
        {"not WAVE", ImageBuilder().Form("AVI ").Chunk("fmt ", format).Chunk("data", samples).Build()},
        {"RIFF size below the form type", ImageBuilder().RiffSize(3).Build()},
        {"no format", ImageBuilder().Chunk("data", samples).Build()},
        {"format of 14 bytes", ImageBuilder().Chunk("fmt ", FormatBody(f, 14)).Chunk("data", samples).Build()},
        {"no data", ImageBuilder().Chunk("fmt ", format).Build()},
        {"data only before the format", ImageBuilder().Chunk("data", samples).Chunk("fmt ", format).Build()},
        {"data size beyond the image",
         ImageBuilder().Chunk("fmt ", format).Raw({'d', 'a', 't', 'a', 0x21, 0x03, 0, 0}).Raw(samples).Build()},
        {"chunk size near 4 GiB", ImageBuilder().Raw({'L', 'I', 'S', 'T', 0xF8, 0xFF, 0xFF, 0xFF})
                                      .Chunk("fmt ", format).Chunk("data", samples).Build()},
        {"chunk header cut short", ImageBuilder().Chunk("fmt ", format).Raw({'d', 'a', 't', 'a', 0x20}).Build()},
        {"format the device refuses",
         ImageBuilder().Chunk("fmt ", FormatBody(PcmWaveFormat(8000, 12, 1), 16)).Chunk("data", samples).Build()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlayImage(c.image), FALSE);
    }
    // Nothing is cleared between the cases, so this one check covers them all.
    EXPECT_TRUE(tp::testing::PlayedOnOutput0().empty());

    // Handed only an address, the player has the RIFF size for the image's
    // length; the reader, given the length, refuses a RIFF size beyond it.
    std::vector<BYTE> overlong =
        ImageBuilder().Chunk("fmt ", format).Chunk("data", samples).RiffSize(4 + 24 + 808 + 1).Build();
    tp::wave::WaveImage parsed;
    // The RIFF size here is 837, but only 836 bytes follow the size field.
    EXPECT_FALSE(tp::wave::ParseWaveImage(overlong.data(), overlong.size(), &parsed));
}

TEST_F(SndPlaySound, OnlySynchronousPlaybackFromMemory) {
    const WAVEFORMATEX f = PcmWaveFormat(8000, 8, 1);
    const std::vector<BYTE> samples(80, 0x80);
    std::vector<BYTE> image = tp::wave::BuildWaveImage(f, samples.data(), samples.size());
    EXPECT_EQ(PlayImage(image, SND_NODEFAULT), FALSE);
    EXPECT_EQ(PlayImage(image, SND_MEMORY | SND_ASYNC), FALSE);
    EXPECT_EQ(sndPlaySoundW(nullptr, SND_MEMORY), FALSE);
    EXPECT_TRUE(tp::testing::PlayedOnOutput0().empty());
    // The same image plays with this flag alone, so the refusals above came from the flags. It
    // comes last because it adds to the record checked before it.
    EXPECT_EQ(PlayImage(image, SND_MEMORY), TRUE);
}

TEST_F(SndPlaySound, FailuresOfTheDeviceGiveFalseAndLeaveItClosed) {
    const WAVEFORMATEX f = PcmWaveFormat(8000, 8, 1);
    const std::vector<BYTE> samples(BytesFor(f, 2000), 0x80);
    std::vector<BYTE> image = tp::wave::BuildWaveImage(f, samples.data(), samples.size());
    for (const char* call : {"waveOutOpen", "waveOutPrepareHeader", "waveOutWrite", "waveOutUnprepareHeader",
                             "waveOutClose"}) {
        SCOPED_TRACE(call);
        ASSERT_TRUE(tp::testing::FailCall(call, MMSYSERR_ERROR));
        EXPECT_EQ(PlayImage(image), FALSE);
        // Must come before the check below, which calls waveOutOpen and waveOutClose itself and
        // would meet the same fault.
        tp::testing::ClearFaults();
        HWAVEOUT out = nullptr;
        EXPECT_EQ(waveOutOpen(&out, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR) << "left open";
        waveOutClose(out);
    }
    // A device that never finishes: the wait ends once no part of the
    // sound has ended for a part's length (250 ms) and the margin, and the
    // device is reset and closed.
    tp::testing::SetNeverDone(false, true);
    DWORD start = GetTickCount();
    EXPECT_EQ(PlayImage(image), FALSE);
    // 250 ms for the part plus a margin of 1000 ms. Only the lower bound is checked, so a slow
    // machine does not fail the test.
    EXPECT_GE(GetTickCount() - start, 1250u);
    HWAVEOUT out = nullptr;
    EXPECT_EQ(waveOutOpen(&out, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    waveOutClose(out);
}

}  // namespace
