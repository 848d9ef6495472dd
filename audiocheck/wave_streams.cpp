/*
 * Drives one playback or recording from open to close and reports how it went. PlayBuffer and
 * RecordBuffer both end in RunStream, which takes a table of calls for its direction, cuts the
 * caller's buffer into blocks, queues them all, and then collects them in order until the last is
 * back or the time limit passes. Results gather in a StreamRun, where the first refused call is
 * kept and later ones do not replace it. Whatever was prepared is unprepared before the handle is
 * closed, and the caller's buffer must stay in place until the function returns.
 */
#include "wave_streams.h"

#include <cstdio>
#include <memory>

#include "device/kernel.h"
#include "wave/alsa/bounded_pcm.h"
#include "kernel/utf.h"
#include "wave/wave_troubles.h"

namespace audiocheck {

// Entry i carries bit 1 << i of the capability word: index 0 is 1M08 (0x001) and index 11 is 4S16
// (0x800). Within a rate the order is 8-bit mono, 8-bit stereo, 16-bit mono, 16-bit stereo.
const StandardFormat kStandardFormats[12] = {
    {WAVE_FORMAT_1M08, 11025, 8, 1, "1M08"},  {WAVE_FORMAT_1S08, 11025, 8, 2, "1S08"},
    {WAVE_FORMAT_1M16, 11025, 16, 1, "1M16"}, {WAVE_FORMAT_1S16, 11025, 16, 2, "1S16"},
    {WAVE_FORMAT_2M08, 22050, 8, 1, "2M08"},  {WAVE_FORMAT_2S08, 22050, 8, 2, "2S08"},
    {WAVE_FORMAT_2M16, 22050, 16, 1, "2M16"}, {WAVE_FORMAT_2S16, 22050, 16, 2, "2S16"},
    {WAVE_FORMAT_4M08, 44100, 8, 1, "4M08"},  {WAVE_FORMAT_4S08, 44100, 8, 2, "4S08"},
    {WAVE_FORMAT_4M16, 44100, 16, 1, "4M16"}, {WAVE_FORMAT_4S16, 44100, 16, 2, "4S16"},
};

// The derived fields follow from the three arguments: 44100 Hz, 16 bits and 2 channels give a
// frame of 2 * 16 / 8 = 4 bytes and 44100 * 4 = 176400 bytes a second.
WAVEFORMATEX PcmFormat(unsigned rate, unsigned bits, unsigned channels) {
    WAVEFORMATEX format{};
    format.wFormatTag = 1;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = static_cast<WORD>(bits);
    format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    format.cbSize = 0;
    return format;
}

std::string FormatLabel(const WAVEFORMATEX& format) {
    return std::to_string(format.nSamplesPerSec) + " Hz " + std::to_string(format.wBitsPerSample) +
           "-bit " + (format.nChannels == 1 ? "mono" : format.nChannels == 2 ? "stereo" :
                      std::to_string(format.nChannels) + " channels");
}

// Dividing before multiplying by the frame size is what keeps the result on a frame boundary: 10
// ms of 11025 Hz 16-bit mono is 110.25 frames, cut to 110, so 220 bytes. The 64-bit `ms` widens
// the product, so a long time does not overflow before the division.
DWORD BytesOf(const WAVEFORMATEX& format, unsigned long long ms) {
    return static_cast<DWORD>(format.nSamplesPerSec * ms / 1000 * format.nBlockAlign);
}

// A format without a byte rate gives 0 instead of a division by zero.
double MillisecondsOf(const WAVEFORMATEX& format, unsigned long long bytes) {
    return format.nAvgBytesPerSec == 0 ? 0.0 : 1000.0 * static_cast<double>(bytes) / format.nAvgBytesPerSec;
}

// The order goes from the cause that explains most to the one that explains least, since several
// can be set at once: a failed open sets both `trouble` and `failedCall`, and the fuller text
// wins. An empty string means that none of them was set.
std::string StreamRun::Failure() const {
    if (stoppedAnswering) return "the device stopped answering";
    if (removed) return "the device was removed";
    if (!trouble.empty()) return trouble;
    if (!failedCall.empty()) {
        char text[80];
        std::snprintf(text, sizeof text, "%s failed. mr=%08x", failedCall.c_str(), result);
        return text;
    }
    if (timedOut) return "the device did not give its blocks back in time";
    return {};
}

namespace {

constexpr DWORD kProgressStepMs = 100;

// The platform's line for a failed open, the device named as it is listed.
std::string OpenTroubleOf(bool input, UINT device, MMRESULT result) {
    // Stays empty when the capabilities cannot be read; the message is then made from the number
    // and the code.
    std::u16string name;
    if (input) {
        WAVEINCAPS caps{};
        if (waveInGetDevCaps(device, &caps, sizeof caps) == MMSYSERR_NOERROR) name = caps.szPname;
    } else {
        WAVEOUTCAPS caps{};
        if (waveOutGetDevCaps(device, &caps, sizeof caps) == MMSYSERR_NOERROR) name = caps.szPname;
    }
    return tp::wave::OpenTrouble(input ? tp::wave::Direction::Input : tp::wave::Direction::Output, device,
                                 tp::kernel::ToUtf8(name), result);
}

// The calls of one direction, so that playback and capture share one loop.
struct Direction {
    // Handles pass as void* so that both handle types fit the same signatures; the lambdas in the
    // tables cast them back. The names go into StreamRun::failedCall.
    bool input;
    MMRESULT (*prepare)(void* handle, WAVEHDR* header);
    MMRESULT (*queue)(void* handle, WAVEHDR* header);
    MMRESULT (*unprepare)(void* handle, WAVEHDR* header);
    MMRESULT (*reset)(void* handle);
    MMRESULT (*close)(void* handle);
    MMRESULT (*info)(void* handle, tp::wave::StreamInfo* info);
    const char *prepareName, *queueName, *unprepareName, *resetName, *closeName;
};

HWAVEOUT Out(void* h) { return static_cast<HWAVEOUT>(h); }
HWAVEIN In(void* h) { return static_cast<HWAVEIN>(h); }

const Direction kOutput = {
    false,
    [](void* h, WAVEHDR* hdr) { return waveOutPrepareHeader(Out(h), hdr, sizeof *hdr); },
    [](void* h, WAVEHDR* hdr) { return waveOutWrite(Out(h), hdr, sizeof *hdr); },
    [](void* h, WAVEHDR* hdr) { return waveOutUnprepareHeader(Out(h), hdr, sizeof *hdr); },
    [](void* h) { return waveOutReset(Out(h)); },
    [](void* h) { return waveOutClose(Out(h)); },
    [](void* h, tp::wave::StreamInfo* info) { return tp::wave::GetStreamInfo(Out(h), info); },
    "waveOutPrepareHeader", "waveOutWrite", "waveOutUnprepareHeader", "waveOutReset", "waveOutClose"};

const Direction kInput = {
    true,
    [](void* h, WAVEHDR* hdr) { return waveInPrepareHeader(In(h), hdr, sizeof *hdr); },
    [](void* h, WAVEHDR* hdr) { return waveInAddBuffer(In(h), hdr, sizeof *hdr); },
    [](void* h, WAVEHDR* hdr) { return waveInUnprepareHeader(In(h), hdr, sizeof *hdr); },
    [](void* h) { return waveInReset(In(h)); },
    [](void* h) { return waveInClose(In(h)); },
    [](void* h, tp::wave::StreamInfo* info) { return tp::wave::GetStreamInfo(In(h), info); },
    "waveInPrepareHeader", "waveInAddBuffer", "waveInUnprepareHeader", "waveInReset", "waveInClose"};

// The completion event, closed on every way out.
struct Event {
    // Auto-reset and not signalled at first, so a wait that returns on it also clears it.
    HANDLE handle = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ~Event() { if (handle != nullptr) CloseHandle(handle); }
};

StreamRun RunStream(const Direction& calls, UINT device, const WAVEFORMATEX& format, BYTE* data,
                    DWORD size, DWORD blockBytes, DWORD marginMs, const StreamProgress& progress,
                    const std::function<void()>& started) {
    StreamRun run;
    run.capture = calls.input;
    // A sound server that freezes is told apart from a device that fails.
    const unsigned stuckBefore = tp::wave::alsa::PcmCallsUnanswered();
    bool open = false;
    // Returns true when the call went well, despite its name, so callers write `if (!fail(...))`
    // for the refusal.
    auto fail = [&run, &open](const char* call, MMRESULT result) {
        if (run.failedCall.empty() && result != MMSYSERR_NOERROR) {
            run.failedCall = call;
            run.result = result;
        }
        // An open device says it has no driver only when it went away.
        if (open && result == MMSYSERR_NODRIVER) run.removed = true;
        return result == MMSYSERR_NOERROR;
    };
    Event done;
    if (done.handle == nullptr) {
        fail("CreateEventW", MMSYSERR_NOMEM);
        return run;
    }
    void* handle = nullptr;
    const auto callback = reinterpret_cast<DWORD_PTR>(done.handle);
    if (calls.input) {
        HWAVEIN in = nullptr;
        if (!fail("waveInOpen", waveInOpen(&in, device, &format, callback, 0, CALLBACK_EVENT))) {
            run.trouble = OpenTroubleOf(true, device, run.result);
            run.stoppedAnswering = tp::wave::alsa::PcmCallsUnanswered() != stuckBefore;
            return run;
        }
        handle = in;
    } else {
        HWAVEOUT out = nullptr;
        if (!fail("waveOutOpen", waveOutOpen(&out, device, &format, callback, 0, CALLBACK_EVENT))) {
            run.trouble = OpenTroubleOf(false, device, run.result);
            run.stoppedAnswering = tp::wave::alsa::PcmCallsUnanswered() != stuckBefore;
            return run;
        }
        handle = out;
    }
    open = true;

    // Blocks hold whole frames: 1001 bytes with 4-byte frames become 1000. A block smaller than a
    // frame comes out as 0, and the whole buffer then goes as a single block.
    blockBytes -= blockBytes % (format.nBlockAlign == 0 ? 1 : format.nBlockAlign);
    if (blockBytes == 0) blockBytes = size;
    // Rounded up, so a remainder gets its own block: 10000 bytes in blocks of 4096 make 3 headers,
    // the last with 10000 - 8192 = 1808 bytes. The vector must not grow later, because the driver
    // keeps pointers to the headers.
    std::vector<WAVEHDR> headers((size + blockBytes - 1) / blockBytes);
    std::size_t prepared = 0;
    // A refusal breaks out before the increment, so `prepared` counts just the headers that have
    // to be unprepared again.
    for (std::size_t i = 0; i < headers.size(); ++i, ++prepared) {
        headers[i] = WAVEHDR{};
        headers[i].lpData = reinterpret_cast<LPSTR>(data + i * blockBytes);
        headers[i].dwBufferLength = std::min<DWORD>(blockBytes, size - static_cast<DWORD>(i * blockBytes));
        if (!fail(calls.prepareName, calls.prepare(handle, &headers[i]))) break;
    }
    std::size_t queued = 0;
    bool running = prepared == headers.size();
    // An output starts with its first write.
    run.startMs = GetTickCount();
    for (; running && queued < headers.size(); ++queued) {
        if (!fail(calls.queueName, calls.queue(handle, &headers[queued]))) running = false;
    }
    // All buffers are queued before the start, so the recording has somewhere to go from its first
    // sample.
    if (running && calls.input) {
        running = fail("waveInStart", waveInStart(In(handle)));
        run.startMs = GetTickCount();
        if (running && started) started();
    }

    // Blocks come back in order. The device writes a header's flags on its
    // own thread, so a block counts as back when the API lets it be
    // unprepared (it refuses a queued one), not when its flag is read.
    std::size_t unprepared = 0;
    if (running) {
        // The limit is the sound's own length plus the margin: one second of sound with a margin
        // of 2000 ms gives 3000 ms.
        const DWORD limit = static_cast<DWORD>(MillisecondsOf(format, size)) + marginMs;
        while (unprepared < headers.size()) {
            const DWORD now = GetTickCount();
            // Unsigned subtraction stays right when the tick count wraps around to 0 during the
            // run.
            if (now - run.startMs >= limit) break;
            // The result of the wait does not matter: after a signal or a timeout alike the
            // headers are tried, and progress is told.
            WaitForSingleObject(done.handle, std::min(kProgressStepMs, limit - (now - run.startMs)));
            const DWORD at = GetTickCount();
            // Several blocks may finish behind one signal, so this takes back as many as are
            // ready; they share the time `at`.
            while (unprepared < headers.size()) {
                const MMRESULT result = calls.unprepare(handle, &headers[unprepared]);
                if (result == WAVERR_STILLPLAYING) break;
                // A refusal other than "still playing" is noted and the block counts as back, so
                // the loop moves on instead of trying it until the limit.
                fail(calls.unprepareName, result);
                run.bytesDone += calls.input ? headers[unprepared].dwBytesRecorded : headers[unprepared].dwBufferLength;
                run.blockDoneMs.push_back(at);
                run.blockDoneBytes.push_back(run.bytesDone);
                ++unprepared;
            }
            if (progress) progress(at - run.startMs, run.bytesDone);
        }
        run.timedOut = unprepared < headers.size();
        run.elapsedMs = (unprepared > 0 ? run.blockDoneMs.back() : GetTickCount()) - run.startMs;
    }
    // Blocks still out come back before they are unprepared; a refusal here
    // is the run's failure only when nothing failed before.
    if (queued > 0 && (!running || run.timedOut)) fail(calls.resetName, calls.reset(handle));
    for (std::size_t i = unprepared; i < prepared; ++i) fail(calls.unprepareName, calls.unprepare(handle, &headers[i]));
    if (run.timedOut && calls.input) {
        // A capture cut short keeps what was recorded until the reset.
        run.bytesDone = 0;
        // Blocks that came back in time are in this sum as well, which is why it starts again from
        // 0.
        for (const WAVEHDR& h : headers) run.bytesDone += h.dwBytesRecorded;
    }
    tp::wave::StreamInfo info;
    if (calls.info(handle, &info) == MMSYSERR_NOERROR) run.info = info;
    fail(calls.closeName, calls.close(handle));
    // Compared after the close, so that calls from the open through the close are covered.
    run.stoppedAnswering = tp::wave::alsa::PcmCallsUnanswered() != stuckBefore;
    return run;
}

}  // namespace

StreamRun PlayBuffer(UINT device, const WAVEFORMATEX& format, const BYTE* data, DWORD size,
                     DWORD blockBytes, DWORD marginMs, const StreamProgress& progress) {
    // The output only reads the blocks.
    return RunStream(kOutput, device, format, const_cast<BYTE*>(data), size, blockBytes, marginMs,
                     progress, {});
}

StreamRun RecordBuffer(UINT device, const WAVEFORMATEX& format, BYTE* data, DWORD size,
                       DWORD blockBytes, DWORD marginMs, const StreamProgress& progress,
                       const std::function<void()>& started) {
    return RunStream(kInput, device, format, data, size, blockBytes, marginMs, progress, started);
}

}  // namespace audiocheck
