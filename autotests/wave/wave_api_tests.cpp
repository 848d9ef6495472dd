// The wave API's own rules: counts, capability records, handles, opens and
// the buffer headers' flags, on the virtual card.
#include <cstring>
#include <initializer_list>

#include "wave_test_util.h"

using namespace wavetest;
using tp::testing::VirtualCardConfig;

namespace {

// Checks the wave API by its return codes, capability fields, header flags, byte counts and event
// signals. The fixture installs a fresh default card before each test body runs, and tests that
// need another card replace it with UseVirtualCard while no handle is open. A streaming test opens
// a device, prepares headers, queues them, waits or resets, then unprepares and closes, so later
// steps depend on earlier ones having worked. Completion is seen through an auto-reset event, so a
// successful look at it also consumes the signal, and the order of those looks matters.
class WaveApi : public CardTest {};

// Prepares and queues input buffers in order; the first failure is the answer.
MMRESULT PrepareAndAdd(HWAVEIN in, std::initializer_list<WAVEHDR*> headers) {
    // List order is queue order, which callers rely on when they expect the first header to fill
    // first. On a failure the headers already handled stay queued, and the failing one may be left
    // prepared, so callers assert on the result.
    for (WAVEHDR* h : headers) {
        // MMSYSERR_NOERROR is zero, so the condition holds only for a failure code.
        if (MMRESULT r = waveInPrepareHeader(in, h, sizeof(WAVEHDR))) return r;
        if (MMRESULT r = waveInAddBuffer(in, h, sizeof(WAVEHDR))) return r;
    }
    return MMSYSERR_NOERROR;
}

TEST_F(WaveApi, CountsAndCapabilityRecords) {
    struct Case {
        int inputs, outputs;
        std::u16string name;
        std::u16string reported;
    };
    // These are 36 characters. szPname has room for 32 units including the terminator, so 31
    // survive and the reported name ends at "u".
    const std::u16string longName = u"0123456789abcdefghijklmnopqrstuvwxyz";
    const Case cases[] = {
        {1, 1, u"Virtual Sound Card", u"Virtual Sound Card"},
        {0, 2, u"Card", u"Card"},
        {3, 0, u"Card", u"Card"},
        {1, 1, longName, longName.substr(0, 31)},
    };
    for (const Case& c : cases) {
        VirtualCardConfig config;
        config.inputs = c.inputs;
        config.outputs = c.outputs;
        config.name = c.name;
        config.formats = 0x0A5;
        ASSERT_TRUE(tp::testing::UseVirtualCard(config));
        EXPECT_EQ(waveInGetNumDevs(), static_cast<UINT>(c.inputs));
        EXPECT_EQ(waveOutGetNumDevs(), static_cast<UINT>(c.outputs));

        WAVEOUTCAPS out;
        // The non-zero fill means the terminator that ends the name read below must have been
        // written by the call. For the long name that is the 32nd unit, which a truncating copy
        // could easily leave unset.
        std::memset(&out, 0xCC, sizeof(out));
        if (c.outputs > 0) {
            // Ids run from 0 to the count less one, so this asks for the last output. 84 is
            // written out rather than taken from sizeof, which pins the record's size with 16-bit
            // characters: 8 bytes of ids and version, 64 of name and 12 of formats, channels,
            // padding and support flags.
            ASSERT_EQ(waveOutGetDevCaps(static_cast<UINT>(c.outputs - 1), &out, 84), MMSYSERR_NOERROR);
            EXPECT_EQ(std::u16string(out.szPname), c.reported);
            EXPECT_EQ(out.dwFormats, 0x0A5u);
        }
        // The count itself is the first id out of range. With no outputs that is id 0, so the
        // empty direction is covered by the same line.
        EXPECT_EQ(waveOutGetDevCaps(static_cast<UINT>(c.outputs), &out, 84), MMSYSERR_BADDEVICEID);
        WAVEINCAPS in;
        if (c.inputs > 0) {
            // The input record has no support field at its end, hence 80 bytes and not 84.
            ASSERT_EQ(waveInGetDevCaps(0, &in, 80), MMSYSERR_NOERROR);
            EXPECT_EQ(std::u16string(in.szPname), c.reported);
        }
        EXPECT_EQ(waveInGetDevCaps(static_cast<UINT>(c.inputs), &in, 80), MMSYSERR_BADDEVICEID);
    }
}

TEST_F(WaveApi, DevicesMayReportNamesAndFormatsOfTheirOwn) {
    VirtualCardConfig config;
    config.outputs = 3;
    // Only two entries for three outputs: device 2 has none of its own and must fall back to the
    // card's name and format mask, as the last expected row below says.
    config.outputDevices = {{u"Speaker", 0x001}, {u"Headset", 0x800}};
    config.inputDevices = {{u"Microphone", 0x00F}};
    ASSERT_TRUE(tp::testing::UseVirtualCard(config));
    const std::pair<std::u16string, DWORD> outputs[] = {
        {u"Speaker", 0x001}, {u"Headset", 0x800}, {u"Virtual Sound Card", 0xFFF}};
    for (UINT i = 0; i < 3; ++i) {
        WAVEOUTCAPS caps;
        ASSERT_EQ(waveOutGetDevCaps(i, &caps, sizeof(caps)), MMSYSERR_NOERROR);
        EXPECT_EQ(std::u16string(caps.szPname), outputs[i].first);
        EXPECT_EQ(caps.dwFormats, outputs[i].second);
    }
    WAVEINCAPS caps;
    ASSERT_EQ(waveInGetDevCaps(0, &caps, sizeof(caps)), MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(caps.szPname), u"Microphone");
    EXPECT_EQ(caps.dwFormats, 0x00Fu);
}

TEST_F(WaveApi, CapabilityRecordOfWrongSizeIsRefusedUntouched) {
    WAVEOUTCAPS out;
    WAVEINCAPS in;
    // 80 is the size of the input record, 83 and 85 miss the right size by one, and 168 is two
    // records. The size must match exactly; a larger buffer is refused as well.
    for (UINT size : {0u, 80u, 83u, 85u, 168u}) {
        // Filled again on each pass, so a write made by one refused call can't be hidden by the
        // pass before it.
        std::memset(&out, 0xCC, sizeof(out));
        EXPECT_EQ(waveOutGetDevCaps(0, &out, size), MMSYSERR_INVALPARAM) << size;
        EXPECT_EQ(out.dwFormats, 0xCCCCCCCCu);
    }
    for (UINT size : {0u, 79u, 81u, 84u}) {
        EXPECT_EQ(waveInGetDevCaps(0, &in, size), MMSYSERR_INVALPARAM) << size;
    }
    EXPECT_EQ(waveOutGetDevCaps(0, nullptr, 84), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveInGetDevCaps(0, nullptr, 80), MMSYSERR_INVALPARAM);
}

TEST_F(WaveApi, UnknownAndClosedHandlesAreRefused) {
    Event done;
    WAVEFORMATEX f = PcmWaveFormat(8000, 8, 1);
    HWAVEOUT out = nullptr;
    HWAVEIN in = nullptr;
    ASSERT_EQ(waveOutOpen(&out, 0, &f, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInOpen(&in, 0, &f, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    // Both are closed at once, but the variables keep their old values, which serve below as
    // handles that were valid before.
    ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInClose(in), MMSYSERR_NOERROR);

    // Null is left out here because the volume calls accept it as the device itself. It is tried
    // separately below on calls that do need an open handle.
    const HWAVEOUT badOut[] = {out, reinterpret_cast<HWAVEOUT>(0x12345678)};
    const HWAVEIN badIn[] = {nullptr, in, reinterpret_cast<HWAVEIN>(0x12345678)};
    std::vector<BYTE> data(16);
    WAVEHDR h{};
    h.lpData = reinterpret_cast<LPSTR>(data.data());
    h.dwBufferLength = 16;
    DWORD volume = 0;
    for (HWAVEOUT o : badOut) {
        EXPECT_EQ(waveOutPrepareHeader(o, &h, sizeof(h)), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveOutWrite(o, &h, sizeof(h)), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveOutUnprepareHeader(o, &h, sizeof(h)), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveOutReset(o), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveOutClose(o), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveOutGetVolume(o, &volume), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveOutSetVolume(o, 0), MMSYSERR_INVALHANDLE);
    }
    EXPECT_EQ(waveOutPrepareHeader(nullptr, &h, sizeof(h)), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutClose(nullptr), MMSYSERR_INVALHANDLE);
    for (HWAVEIN i : badIn) {
        EXPECT_EQ(waveInPrepareHeader(i, &h, sizeof(h)), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveInAddBuffer(i, &h, sizeof(h)), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveInUnprepareHeader(i, &h, sizeof(h)), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveInStart(i), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveInStop(i), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveInReset(i), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveInClose(i), MMSYSERR_INVALHANDLE);
    }
    // One header went through all the refused calls, so a flag set by any of them and not cleared
    // would show here.
    EXPECT_EQ(h.dwFlags, 0u);

    // An output handle is no input handle, even while it is open.
    ASSERT_EQ(waveOutOpen(&out, 0, &f, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInStart(reinterpret_cast<HWAVEIN>(out)), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(WaveApi, OpenArgumentsAndFormats) {
    Event done;
    const WAVEFORMATEX good = PcmWaveFormat(11025, 16, 2);
    HWAVEOUT out = nullptr;
    // No format, as the volume probe opens: refused, so the probe skips its close.
    EXPECT_EQ(waveOutOpen(&out, 0, nullptr, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_INVALPARAM);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(waveOutOpen(nullptr, 0, &good, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutOpen(&out, 1, &good, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveOutOpen(&out, 0, &good, 0, 0, CALLBACK_EVENT), MMSYSERR_INVALPARAM);
    // An extra bit beside a valid callback type is refused as a bad flag, not ignored.
    EXPECT_EQ(waveOutOpen(&out, 0, &good, done.callback(), 0, CALLBACK_EVENT | 0x8), MMSYSERR_INVALFLAG);
    // None of the refused opens above may have stored a handle.
    EXPECT_EQ(out, nullptr);

    // Works on a copy of the good format, so a case that sets one field differs from an accepted
    // format in that field alone.
    auto with = [&](auto change) {
        WAVEFORMATEX f = good;
        change(f);
        return f;
    };
    // The rates 7999 and 48001 lie just outside the accepted range, whose ends 8000 and 48000 are
    // opened below. The last two cases contradict their own fields: 16-bit stereo needs a block of
    // 2 * 2 = 4 bytes, and 11025 such blocks a second make 44100 bytes, not 0.
    const WAVEFORMATEX refused[] = {
        with([](WAVEFORMATEX& f) { f.wFormatTag = 3; }),
        with([](WAVEFORMATEX& f) { f = PcmWaveFormat(11025, 12, 2); }),
        with([](WAVEFORMATEX& f) { f = PcmWaveFormat(11025, 16, 3); }),
        with([](WAVEFORMATEX& f) { f = PcmWaveFormat(7999, 16, 2); }),
        with([](WAVEFORMATEX& f) { f = PcmWaveFormat(48001, 16, 2); }),
        with([](WAVEFORMATEX& f) { f.nBlockAlign = 2; }),
        with([](WAVEFORMATEX& f) { f.nAvgBytesPerSec = 0; }),
    };
    for (const WAVEFORMATEX& f : refused) {
        EXPECT_EQ(waveOutOpen(&out, 0, &f, done.callback(), 0, CALLBACK_EVENT), WAVERR_BADFORMAT);
        // A query opens nothing, so it needs neither a place for the handle nor a callback.
        EXPECT_EQ(waveInOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
    }
    for (const WAVEFORMATEX& f :
         {PcmWaveFormat(8000, 8, 1), PcmWaveFormat(48000, 16, 2), PcmWaveFormat(22050, 8, 2)}) {
        EXPECT_EQ(waveOutOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
        // This open also proves that the query before it did not hold the device, since an
        // unshared card would answer MMSYSERR_ALLOCATED.
        ASSERT_EQ(waveOutOpen(&out, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    }
    EXPECT_FALSE(done.IsSet());
}

TEST_F(WaveApi, FormatBlockIsReadOnlyUpToItsBitsField) {
    // A 16-byte format record, as a "fmt " chunk of 16 bytes holds it.
    WAVEFORMATEX full = PcmWaveFormat(22050, 16, 1);
    // The block ends exactly where wBitsPerSample does. The cbSize field would be bytes 16 and 17,
    // so code that reads it, or copies a whole WAVEFORMATEX, runs past the allocation, which a
    // memory checker can report.
    std::vector<BYTE> block(16);
    std::memcpy(block.data(), &full, 16);
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, 0, reinterpret_cast<const WAVEFORMATEX*>(block.data()), 0, 0,
                          CALLBACK_NULL),
              MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(WaveApi, SecondOpenOfADirectionIsRefusedUnlessShared) {
    WAVEFORMATEX f = PcmWaveFormat(8000, 8, 1);
    HWAVEOUT out1 = nullptr, out2 = nullptr;
    HWAVEIN in1 = nullptr, in2 = nullptr;
    ASSERT_EQ(waveOutOpen(&out1, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutOpen(&out2, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    // The output is still open here, so this shows that the two directions are claimed
    // independently.
    ASSERT_EQ(waveInOpen(&in1, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInOpen(&in2, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    EXPECT_EQ(waveOutClose(out1), MMSYSERR_NOERROR);
    // Closing the first handle releases the direction for the next open.
    EXPECT_EQ(waveOutOpen(&out2, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(out2), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(in1), MMSYSERR_NOERROR);

    VirtualCardConfig config;
    config.shared = true;
    ASSERT_TRUE(tp::testing::UseVirtualCard(config));
    ASSERT_EQ(waveOutOpen(&out1, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutOpen(&out2, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_NE(out1, out2);
    EXPECT_EQ(waveOutClose(out1), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(out2), MMSYSERR_NOERROR);
}

TEST_F(WaveApi, PlaybackHeaderFlagsAndTheirRules) {
    Event done;
    WAVEFORMATEX f = PcmWaveFormat(8000, 8, 1);
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, 0, &f, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    // Long enough on the fast clock that the calls made while it plays are
    // made before it ends, also behind an emulator on a busy machine.
    std::vector<BYTE> data(BytesFor(f, 10000), 0x80);
    WAVEHDR h = HeaderOver(data);

    EXPECT_EQ(waveOutWrite(out, &h, sizeof(h)), WAVERR_UNPREPARED);
    EXPECT_EQ(waveOutPrepareHeader(out, &h, sizeof(h) - 1), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutPrepareHeader(out, nullptr, sizeof(h)), MMSYSERR_INVALPARAM);
    EXPECT_EQ(h.dwFlags, 0u);
    ASSERT_EQ(waveOutPrepareHeader(out, &h, sizeof(h)), MMSYSERR_NOERROR);
    EXPECT_EQ(h.dwFlags, WHDR_PREPARED);
    EXPECT_EQ(waveOutWrite(out, &h, sizeof(h) - 1), MMSYSERR_INVALPARAM);

    ASSERT_EQ(waveOutWrite(out, &h, sizeof(h)), MMSYSERR_NOERROR);
    // This call and the next two must run while the buffer is still playing. Each is refused
    // without disturbing playback, which then completes normally.
    EXPECT_EQ(waveOutWrite(out, &h, sizeof(h)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(out, &h, sizeof(h)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutClose(out), WAVERR_STILLPLAYING);
    // A successful wait resets the event, so the last check of this test can tell whether
    // unpreparing or closing signals it again.
    ASSERT_TRUE(done.WaitMs(30000));
    EXPECT_EQ(h.dwFlags, WHDR_PREPARED | WHDR_DONE);

    ASSERT_EQ(waveOutUnprepareHeader(out, &h, sizeof(h)), MMSYSERR_NOERROR);
    // Unpreparing clears only the prepared flag; the done flag stays.
    EXPECT_EQ(h.dwFlags, WHDR_DONE);
    // Unpreparing a header that is not prepared succeeds and is no error.
    EXPECT_EQ(waveOutUnprepareHeader(out, &h, sizeof(h)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(out, &h, sizeof(h)), WAVERR_UNPREPARED);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    EXPECT_FALSE(done.IsSet());
}

TEST_F(WaveApi, CloseOverAQueuedBufferLeavesTheHandleUsable) {
    Event done;
    WAVEFORMATEX f = PcmWaveFormat(8000, 16, 2);
    HWAVEIN in = nullptr;
    ASSERT_EQ(waveInOpen(&in, 0, &f, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    // A minute at 32000 bytes a second is 1920000 bytes, so the buffer can't fill before the close
    // is tried.
    std::vector<BYTE> data(BytesFor(f, 60000));
    WAVEHDR h = HeaderOver(data);
    ASSERT_EQ(waveInPrepareHeader(in, &h, sizeof(h)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(in, &h, sizeof(h)), MMSYSERR_NOERROR);
    EXPECT_EQ(h.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(in), WAVERR_STILLPLAYING);
    // The refused close left the handle open. The reset hands the queued buffer back, which is
    // what allows the second close to succeed.
    EXPECT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    EXPECT_TRUE(done.IsSet());
    EXPECT_EQ(h.dwFlags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(waveInUnprepareHeader(in, &h, sizeof(h)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

TEST_F(WaveApi, EventIsSetOnlyWhenABufferIsDone) {
    Event done;
    WAVEFORMATEX f = PcmWaveFormat(8000, 8, 1);
    HWAVEIN in = nullptr;
    ASSERT_EQ(waveInOpen(&in, 0, &f, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    EXPECT_FALSE(done.IsSet()) << "set at open";
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    // The reset also leaves capture stopped, so the buffers queued next stay untouched until the
    // second start.
    EXPECT_FALSE(done.IsSet()) << "set by a reset without buffers";

    // The second buffer is far longer, so that each completion is seen alone.
    std::vector<BYTE> a(BytesFor(f, 100)), b(BytesFor(f, 3000));
    WAVEHDR ha = HeaderOver(a), hb = HeaderOver(b);
    ASSERT_EQ(PrepareAndAdd(in, {&ha, &hb}), MMSYSERR_NOERROR);
    EXPECT_FALSE(done.IsSet()) << "set before the capture started";
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    // Buffers come back in order, each with an event of its own.
    ASSERT_TRUE(done.WaitMs(2500));
    EXPECT_EQ(ha.dwFlags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(ha.dwBytesRecorded, a.size());
    ASSERT_TRUE(done.WaitMs(5000));
    EXPECT_EQ(hb.dwFlags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(hb.dwBytesRecorded, b.size());
    for (WAVEHDR* h : {&ha, &hb}) EXPECT_EQ(waveInUnprepareHeader(in, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    // Both completions were consumed by the waits, so a signal found here could only come from
    // unpreparing or closing.
    EXPECT_FALSE(done.IsSet()) << "set at close";
}

TEST_F(WaveApi, ResetReturnsQueuedBuffersWithTheBytesSoFar) {
    Event done;
    WAVEFORMATEX f = PcmWaveFormat(11025, 16, 2);
    HWAVEIN in = nullptr;
    ASSERT_EQ(waveInOpen(&in, 0, &f, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    std::vector<BYTE> a(BytesFor(f, 5000)), b(BytesFor(f, 5000));
    WAVEHDR ha = HeaderOver(a), hb = HeaderOver(b);
    ASSERT_EQ(PrepareAndAdd(in, {&ha, &hb}), MMSYSERR_NOERROR);
    // Read before the start and again after the reset, so the elapsed time covers the whole
    // capture and can serve as its upper limit.
    DWORD started = GetTickCount();
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    Sleep(1000);
    ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    DWORD elapsed = GetTickCount() - started;
    EXPECT_TRUE(done.IsSet());
    EXPECT_EQ(ha.dwFlags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(hb.dwFlags, WHDR_PREPARED | WHDR_DONE);
    // About a second of whole frames in the first, nothing in the second.
    EXPECT_EQ(ha.dwBytesRecorded % f.nBlockAlign, 0u);
    // The lower limit leaves 10 ms of slack: 11025 * 990 / 1000 gives 10914 whole frames of 4
    // bytes, or 43656 bytes. The upper limit follows the measured time because a sleep may run
    // long.
    EXPECT_GE(ha.dwBytesRecorded, BytesFor(f, 990));
    EXPECT_LE(ha.dwBytesRecorded, BytesFor(f, elapsed + 10));
    // The second buffer is marked done although it holds no data, so readers must go by the byte
    // count and not by the flag.
    EXPECT_EQ(hb.dwBytesRecorded, 0u);
    for (WAVEHDR* h : {&ha, &hb}) EXPECT_EQ(waveInUnprepareHeader(in, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

TEST_F(WaveApi, StopReturnsTheBufferBeingFilled) {
    Event done;
    WAVEFORMATEX f = PcmWaveFormat(8000, 8, 1);
    HWAVEIN in = nullptr;
    ASSERT_EQ(waveInOpen(&in, 0, &f, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    std::vector<BYTE> a(BytesFor(f, 5000)), b(BytesFor(f, 5000));
    WAVEHDR ha = HeaderOver(a), hb = HeaderOver(b);
    ASSERT_EQ(PrepareAndAdd(in, {&ha, &hb}), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    Sleep(500);
    ASSERT_EQ(waveInStop(in), MMSYSERR_NOERROR);
    EXPECT_TRUE(done.IsSet());
    EXPECT_EQ(ha.dwFlags, WHDR_PREPARED | WHDR_DONE);
    // 490 ms at 8000 one-byte frames a second is 3920 bytes, again 10 ms below the time slept.
    EXPECT_GE(ha.dwBytesRecorded, BytesFor(f, 490));
    // A stop gives back only the buffer in progress; the one behind it keeps its place in the
    // queue, unlike after a reset.
    EXPECT_EQ(hb.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
    // Needed before the cleanup: the second buffer is still queued, and closing over a queued
    // buffer is refused.
    ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    EXPECT_EQ(hb.dwBytesRecorded, 0u);
    for (WAVEHDR* h : {&ha, &hb}) EXPECT_EQ(waveInUnprepareHeader(in, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

TEST_F(WaveApi, VolumeOfTheDeviceAndOfAnOpenHandle) {
    DWORD volume = 0;
    // A null handle stands for the device itself, so no open is needed. The default card starts
    // with both 16-bit channel halves at full.
    ASSERT_EQ(waveOutGetVolume(nullptr, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0xFFFFFFFFu);
    ASSERT_EQ(waveOutSetVolume(nullptr, 0x55555555), MMSYSERR_NOERROR);
    EXPECT_EQ(tp::testing::VirtualVolume(), 0x55555555u);

    WAVEFORMATEX f = PcmWaveFormat(8000, 8, 1);
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // The value set through the null handle is read back through the open one, so both reach the
    // same volume.
    ASSERT_EQ(waveOutGetVolume(out, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0x55555555u);
    ASSERT_EQ(waveOutSetVolume(out, 0x12345678), MMSYSERR_NOERROR);
    EXPECT_EQ(tp::testing::VirtualVolume(), 0x12345678u);
    EXPECT_EQ(waveOutGetVolume(out, nullptr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);

    VirtualCardConfig config;
    config.outputs = 0;
    config.volume = 0xAAAA5555;
    ASSERT_TRUE(tp::testing::UseVirtualCard(config));
    // An arbitrary marker, which shows that the refused call leaves the caller's variable alone.
    volume = 7;
    // Null is accepted as a handle, but with no outputs there is no device behind it, so the
    // answer is a bad device id and not a bad handle.
    EXPECT_EQ(waveOutGetVolume(nullptr, &volume), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(volume, 7u);
    // The same configuration with one output now reports its own starting volume. Its two halves
    // differ, so swapped channels would show.
    config.outputs = 1;
    ASSERT_TRUE(tp::testing::UseVirtualCard(config));
    ASSERT_EQ(waveOutGetVolume(nullptr, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0xAAAA5555u);
}

}  // namespace
