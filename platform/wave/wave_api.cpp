// The waveform audio interface over one driver. Handles and buffer headers
// are checked here, once, so that a driver only ever sees open streams and
// prepared blocks.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "device/kernel.h"
#include "device/wave.h"
#include "device/wave_stream_info.h"
#include "wave/driver_choice.h"
#include "wave/wave_driver.h"
#include "wave/wave_troubles.h"
#include "kernel/fault_countdown.h"
#include "kernel/utf.h"

namespace tp::wave {
namespace {

// Turns the C-style waveOut and waveIn calls into calls on a driver's streams. An open builds a
// WaveHandle around a new stream and files it in the table of its direction; later calls look the
// number up there and run under that handle's call lock. A block goes through prepare, queue,
// completion and unprepare, with its state held in the handle's header map and mirrored in the
// caller's flags. Completion comes back from the stream through BlockDone, which takes only the
// state lock, so it can arrive while another call is in progress. Lock order is callMutex_ first,
// then stateMutex_, and no stream call is made with stateMutex_ held.
constexpr DWORD kCallbackTypeMask = 0x00070000;

// One open wave device handle. It is the stream's listener, so it lives until
// the stream has been closed.
class WaveHandle final : public StreamListener {
public:
    WaveHandle(Direction direction, UINT device, const WAVEFORMATEX& format, HANDLE event,
               std::shared_ptr<Driver> driver)
        : direction_(direction), device_(device), format_(format), event_(event),
          driver_(std::move(driver)) {}

    // What the driver was given at prepare time. Queue compares the caller's header with it, and
    // Unprepare works from it, so later edits to the header cannot change which memory the driver
    // is told about.
    struct Prepared {
        BYTE* data = nullptr;
        DWORD length = 0;
        bool queued = false;
    };

    Direction direction_;
    UINT device_;
    WAVEFORMATEX format_;  // as opened
    // Null when the caller opened without an event; completion then shows only in the header's
    // flags.
    HANDLE event_;
    std::shared_ptr<Driver> driver_;
    // Declared after driver_, so it is destroyed first and the driver outlives its stream.
    std::unique_ptr<Stream> stream_;

    std::mutex callMutex_;   // one call at a time on this handle
    bool closed_ = false;    // guarded by callMutex_
    std::mutex stateMutex_;  // the headers and their flags, shared with BlockDone
    // Keyed by the address of the caller's header. Being in the map is what counts as prepared;
    // the WHDR_PREPARED bit is only set for the caller and is not read back here.
    std::map<WAVEHDR*, Prepared> headers_;

    void BlockDone(void* cookie, DWORD bytesDone) override {
        // The cookie is the header pointer that Queue passed to Submit.
        auto* header = static_cast<WAVEHDR*>(cookie);
        {
            std::lock_guard lock(stateMutex_);
            auto it = headers_.find(header);
            // A report for a header that is unknown or not queued is dropped, so a second report
            // of one block neither changes flags nor signals the event again.
            if (it == headers_.end() || !it->second.queued) return;
            it->second.queued = false;
            if (direction_ == Direction::Input) {
                // Clamped to the prepared length: 5000 bytes reported for a 4096-byte block are
                // recorded as 4096. The count is written before WHDR_DONE is set.
                header->dwBytesRecorded = std::min(bytesDone, it->second.length);
            }
            // One assignment swaps "in queue" for "done" and leaves the other bits, WHDR_PREPARED
            // among them, as they were.
            header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        }
        // Signalled after the flags are written and the lock is released, so a thread woken by the
        // event finds the block marked done and does not have to wait for stateMutex_.
        if (event_ != nullptr) SetEvent(event_);
    }

    // Close asks this before it stops the stream: a block still out with the driver forbids
    // closing.
    bool AnyQueued() {
        std::lock_guard lock(stateMutex_);
        return std::any_of(headers_.begin(), headers_.end(),
                           [](const auto& entry) { return entry.second.queued; });
    }
};

// Handle values are never reused, so a stale handle stays invalid.
class HandleTable {
public:
    // The two directions count separately: the first output and the first input are both 0x100,
    // the next ones 0x101. A value therefore has a meaning only together with its direction.
    UINT_PTR Add(std::shared_ptr<WaveHandle> handle) {
        std::lock_guard lock(mutex_);
        UINT_PTR value = next_++;
        handles_[value] = std::move(handle);
        return value;
    }
    // Returns a shared owner, so a call that has found its handle keeps it alive even if another
    // thread removes it from the table meanwhile.
    std::shared_ptr<WaveHandle> Find(UINT_PTR value) {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(value);
        return it == handles_.end() ? nullptr : it->second;
    }
    void Remove(UINT_PTR value) {
        // Declared before the lock so that it is destroyed after the unlock. If this was the last
        // owner, the handle's destructor runs without the table's mutex held.
        std::shared_ptr<WaveHandle> gone;
        std::lock_guard lock(mutex_);
        auto it = handles_.find(value);
        if (it == handles_.end()) return;
        gone = std::move(it->second);
        handles_.erase(it);
    }

private:
    std::mutex mutex_;
    std::map<UINT_PTR, std::shared_ptr<WaveHandle>> handles_;
    // Starts above zero, so that 0 can stand for "no handle" in WithHandle and OpenHandle.
    UINT_PTR next_ = 0x100;
};

// Never destroyed: a stream still open when the process ends keeps its
// pacing thread, which must not outlive the table it is reached from.
HandleTable& Outputs() {
    static auto* table = new HandleTable;
    return *table;
}
HandleTable& Inputs() {
    static auto* table = new HandleTable;
    return *table;
}
HandleTable& TableOf(Direction d) { return d == Direction::Output ? Outputs() : Inputs(); }

template <class H>
UINT_PTR ValueOf(H handle) {
    return reinterpret_cast<UINT_PTR>(handle);
}

// Runs `body` with the handle's call lock held, or answers INVALHANDLE.
template <class Body>
MMRESULT WithHandle(Direction direction, UINT_PTR value, Body body) {
    // The local owner is declared before the lock guard, so the mutex is released before the
    // handle can be destroyed.
    std::shared_ptr<WaveHandle> handle = value == 0 ? nullptr : TableOf(direction).Find(value);
    if (!handle) return MMSYSERR_INVALHANDLE;
    std::lock_guard lock(handle->callMutex_);
    // Needed for a call that found the handle before a close removed it and then waited for
    // callMutex_. By the time it gets the lock stream_ is null, and `body` would dereference it.
    if (handle->closed_) return MMSYSERR_INVALHANDLE;
    return body(*handle);
}

// The device whose volume a call means: the handle's, or output device 0
// when no handle is given.
template <class Body>
MMRESULT WithVolumeDevice(HWAVEOUT waveOut, Body body) {
    // Without a handle there is no call lock to take; the shared driver is asked directly, once it
    // is known to have an output device.
    if (waveOut == nullptr) {
        std::shared_ptr<Driver> driver = SharedDriver();
        if (driver->DeviceCount(Direction::Output) == 0) return MMSYSERR_BADDEVICEID;
        return body(*driver, UINT{0});
    }
    // With a handle, the volume goes to the driver the stream was opened on, not to whatever
    // SharedDriver() answers now.
    return WithHandle(Direction::Output, ValueOf(waveOut),
                      [&](WaveHandle& h) { return body(*h.driver_, h.device_); });
}

MMRESULT GetCaps(Direction direction, UINT deviceId, void* caps, UINT capsSize, UINT expected) {
    // The size must match exactly, unlike a header's size, which may be larger than the record.
    if (caps == nullptr || capsSize != expected) return MMSYSERR_INVALPARAM;
    std::shared_ptr<Driver> driver = SharedDriver();
    // Ids count from 0, so with two devices only 0 and 1 pass.
    if (deviceId >= driver->DeviceCount(direction)) return MMSYSERR_BADDEVICEID;
    DeviceInfo info;
    if (MMRESULT result = driver->GetDeviceInfo(direction, deviceId, &info)) return result;
    // Leaves room for the terminating zero that the memset in `fill` provides. With the usual
    // MAXPNAMELEN of 32, a name of 40 units is cut to 31.
    std::u16string name = info.name.substr(0, MAXPNAMELEN - 1);
    // Generic because the output and input records are different types that share these field
    // names. It clears the whole record first, so it must run before dwSupport is set.
    auto fill = [&](auto* record) {
        std::memset(record, 0, sizeof(*record));
        record->vDriverVersion = 0x0100;
        std::copy(name.begin(), name.end(), record->szPname);
        record->dwFormats = info.formats;
        record->wChannels = info.channels;
    };
    if (direction == Direction::Output) {
        auto* record = static_cast<WAVEOUTCAPS*>(caps);
        fill(record);
        record->dwSupport = 0x0004 | 0x0008;  // volume, separate left and right
    } else {
        fill(static_cast<WAVEINCAPS*>(caps));
    }
    return MMSYSERR_NOERROR;
}

// Checks run from the cheapest to the driver's own: flags, pointers, device, format, and only then
// the open itself. A null `handleOut` is accepted for a query, which yields no handle.
MMRESULT Open(Direction direction, UINT_PTR* handleOut, UINT deviceId, LPCWAVEFORMATEX format,
              DWORD_PTR callback, DWORD flags) {
    bool query = (flags & WAVE_FORMAT_QUERY) != 0;
    // A bit outside the callback type and the query flag is refused, not ignored, so a caller
    // learns that the option has no effect here.
    if ((flags & ~(kCallbackTypeMask | WAVE_FORMAT_QUERY)) != 0) return MMSYSERR_INVALFLAG;
    DWORD callbackType = flags & kCallbackTypeMask;
    // Completion can be announced by an event or not at all; function, window and thread callbacks
    // end here.
    if (callbackType != CALLBACK_NULL && callbackType != CALLBACK_EVENT) {
        return MMSYSERR_NOTSUPPORTED;
    }
    if (!query && handleOut == nullptr) return MMSYSERR_INVALPARAM;
    std::shared_ptr<Driver> driver = SharedDriver();
    // The id is unsigned, so one with all bits set (-1) fails this test like any other id beyond
    // the list.
    if (deviceId >= driver->DeviceCount(direction)) {
        // A query is only a question, so its refusal is not posted as trouble. The name is empty
        // because there is no device to ask for one.
        if (!query) PostOpenTrouble(direction, deviceId, "", MMSYSERR_BADDEVICEID);
        return MMSYSERR_BADDEVICEID;
    }
    // No format (the volume probe opens this way) cannot be opened.
    if (format == nullptr) return MMSYSERR_INVALPARAM;
    if (!query && callbackType == CALLBACK_EVENT && callback == 0) return MMSYSERR_INVALPARAM;

    // PCM has no cbSize, and a caller's record may be a bare 16-byte one:
    // nothing beyond wBitsPerSample is read.
    WAVEFORMATEX copy{};
    // The copy starts zeroed, so cbSize stays 0 whatever the caller's record holds.
    std::memcpy(&copy, format, 16);
    // Leaves before the fault countdown is consulted and before a handle is built, so probing
    // formats does not reach the injected open failure.
    if (query) return driver->QueryFormat(direction, deviceId, copy);

    const bool output = direction == Direction::Output;
    if (tp::kernel::CountdownFails(tp::kernel::FaultPoint::DeviceOpen, output ? "waveOutOpen" : "waveInOpen")) {
        return MMSYSERR_ERROR;
    }
    HANDLE event = callbackType == CALLBACK_EVENT ? reinterpret_cast<HANDLE>(callback) : nullptr;
    // The handle has to exist before the stream, because the driver receives it as the listener.
    // On a failed open this local is the only owner, and the handle goes away on return.
    auto handle = std::make_shared<WaveHandle>(direction, deviceId, copy, event, driver);
    if (MMRESULT result = driver->Open(direction, deviceId, copy, handle.get(), &handle->stream_)) {
        // The name is only decoration for the report; if it cannot be read, the trouble is posted
        // without it and the open's own result is still what the caller gets.
        DeviceInfo info;
        const std::string name =
            driver->GetDeviceInfo(direction, deviceId, &info) == MMSYSERR_NOERROR ? tp::kernel::ToUtf8(info.name) : "";
        PostOpenTrouble(direction, deviceId, name, result);
        return result;
    }
    // Later calls use stream_ without testing it, so a handle without a stream must not enter the
    // table.
    if (!handle->stream_) return MMSYSERR_ERROR;
    *handleOut = TableOf(direction).Add(std::move(handle));
    return MMSYSERR_NOERROR;
}

// waveOutOpen and waveInOpen: the caller's handle is written only once a
// stream has been opened.
template <class H>
MMRESULT OpenHandle(Direction direction, H* handleOut, UINT deviceId, LPCWAVEFORMATEX format,
                    DWORD_PTR callback, DWORD flags) {
    // Stays 0 unless a handle was added. A successful query also returns MMSYSERR_NOERROR, and the
    // zero is what keeps the caller's variable untouched then.
    UINT_PTR value = 0;
    // Null is passed on as null so that Open can tell a missing result pointer from a real one.
    MMRESULT result = Open(direction, handleOut == nullptr ? nullptr : &value, deviceId, format,
                           callback, flags);
    if (result == MMSYSERR_NOERROR && handleOut != nullptr && value != 0) {
        *handleOut = reinterpret_cast<H>(value);
    }
    return result;
}

// The full check, used when preparing. Queue and Unprepare test only the pointer and the size;
// Queue then compares lpData with the recorded address, which is not null.
bool BadHeader(LPWAVEHDR header, UINT headerSize) {
    return header == nullptr || headerSize < sizeof(WAVEHDR) || header->lpData == nullptr;
}

// Registers a header with the handle once the driver has accepted its memory. The state lock is
// dropped around the driver call; callMutex_ keeps other calls from adding or removing headers in
// that gap.
MMRESULT Prepare(Direction direction, UINT_PTR value, LPWAVEHDR header, UINT headerSize) {
    return WithHandle(direction, value, [&](WaveHandle& h) -> MMRESULT {
        if (BadHeader(header, headerSize)) return MMSYSERR_INVALPARAM;
        {
            std::lock_guard lock(h.stateMutex_);
            auto it = h.headers_.find(header);
            if (it != h.headers_.end()) {
                // Preparing twice succeeds without a second driver call and keeps the first
                // record. If 4096 bytes were prepared and the header now says 2048, the record
                // remains 4096 and Queue will answer MMSYSERR_INVALPARAM.
                return it->second.queued ? WAVERR_STILLPLAYING : MMSYSERR_NOERROR;
            }
        }
        auto* data = reinterpret_cast<BYTE*>(header->lpData);
        if (MMRESULT result = h.stream_->Prepare(data, header->dwBufferLength)) return result;
        std::lock_guard lock(h.stateMutex_);
        // Reached only after the driver's success, so a refused block leaves neither a map entry
        // nor a flag.
        h.headers_[header] = {data, header->dwBufferLength, false};
        header->dwFlags |= WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    });
}

// Hands a prepared block to the stream, for playing or for filling. The block is marked queued
// first and submitted second, and the marking is undone if the submit fails.
MMRESULT Queue(Direction direction, UINT_PTR value, LPWAVEHDR header, UINT headerSize) {
    return WithHandle(direction, value, [&](WaveHandle& h) -> MMRESULT {
        if (header == nullptr || headerSize < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
        BYTE* data;
        DWORD length;
        {
            std::lock_guard lock(h.stateMutex_);
            auto it = h.headers_.find(header);
            if (it == h.headers_.end()) return WAVERR_UNPREPARED;
            if (it->second.queued) return WAVERR_STILLPLAYING;
            // The block handed over is the one that was prepared.
            data = it->second.data;
            length = it->second.length;
            // The driver prepared that exact address and length, so a header changed since then is
            // refused before its flags are touched.
            if (reinterpret_cast<BYTE*>(header->lpData) != data || header->dwBufferLength != length) {
                return MMSYSERR_INVALPARAM;
            }
            // Set before Submit because the stream may report the block from another thread before
            // Submit has returned; BlockDone would drop a report for a block not yet marked.
            it->second.queued = true;
            header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
            // Clears the count of the previous round, so a reused header does not show old data as
            // recorded.
            if (direction == Direction::Input) header->dwBytesRecorded = 0;
        }
        const bool output = direction == Direction::Output;
        // An injected failure skips Submit but takes the same rollback as a driver's refusal.
        MMRESULT result = tp::kernel::CountdownFails(output ? tp::kernel::FaultPoint::DeviceWrite
                                                            : tp::kernel::FaultPoint::DeviceRead,
                                                     output ? "waveOutWrite" : "waveInAddBuffer")
                              ? MMSYSERR_ERROR
                              : h.stream_->Submit(data, length, header);
        if (result != MMSYSERR_NOERROR) {
            std::lock_guard lock(h.stateMutex_);
            auto it = h.headers_.find(header);
            // Makes the header usable again: it is still prepared and can be queued anew or
            // unprepared. WHDR_DONE, cleared above, is not restored.
            if (it != h.headers_.end()) it->second.queued = false;
            header->dwFlags &= ~WHDR_INQUEUE;
        }
        return result;
    });
}

// Undoes Prepare in the same pattern: check under the lock, call the driver without it, then
// update the map.
MMRESULT Unprepare(Direction direction, UINT_PTR value, LPWAVEHDR header, UINT headerSize) {
    return WithHandle(direction, value, [&](WaveHandle& h) -> MMRESULT {
        if (header == nullptr || headerSize < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
        WaveHandle::Prepared prepared;
        {
            std::lock_guard lock(h.stateMutex_);
            auto it = h.headers_.find(header);
            // A header that was not prepared, or was already unprepared, counts as success, so
            // cleanup code may call this more than once.
            if (it == h.headers_.end()) return MMSYSERR_NOERROR;
            if (it->second.queued) return WAVERR_STILLPLAYING;
            prepared = it->second;
        }
        // If the driver refuses, the entry and the flag stay, and the caller can try again.
        if (MMRESULT result = h.stream_->Unprepare(prepared.data, prepared.length)) return result;
        std::lock_guard lock(h.stateMutex_);
        h.headers_.erase(header);
        header->dwFlags &= ~WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    });
}

// Ends a stream in two steps: shut it down under the call lock, then take the handle out of the
// table.
MMRESULT Close(Direction direction, UINT_PTR value) {
    bool closed = false;
    MMRESULT result = WithHandle(direction, value, [&](WaveHandle& h) -> MMRESULT {
        // Refused while blocks are out, with the stream left running. The caller has to reset or
        // wait until they have been reported.
        if (h.AnyQueued()) return WAVERR_STILLPLAYING;
        h.stream_->Reset();  // stops a started input; its answer is not the close's
        MMRESULT answer = h.stream_->Close();
        h.stream_.reset();
        // Set whatever the driver's close answered: the stream is gone, so the handle is invalid
        // from here on even when the caller receives an error.
        h.closed_ = closed = true;
        return answer;
    });
    // Done after WithHandle has returned, so the table's mutex is not taken while callMutex_ is
    // held. A refused close leaves the handle in the table.
    if (closed) TableOf(direction).Remove(value);
    return result;
}

// The format as opened; the driver tells what it granted and counted.
MMRESULT StreamInfoOf(Direction direction, UINT_PTR value, StreamInfo* info) {
    // Tested before the handle, so a null `info` gives MMSYSERR_INVALPARAM even when the handle is
    // stale too.
    if (info == nullptr) return MMSYSERR_INVALPARAM;
    return WithHandle(direction, value, [&](WaveHandle& h) -> MMRESULT {
        *info = StreamInfo{};
        // Only 8 bits gives "U8"; any other width is reported as "S16_LE".
        info->sampleFormat = h.format_.wBitsPerSample == 8 ? "U8" : "S16_LE";
        info->rate = h.format_.nSamplesPerSec;
        info->channels = h.format_.nChannels;
        // Called last, on a record that already holds the opened format, so what the driver writes
        // stands.
        h.stream_->Info(info);
        return MMSYSERR_NOERROR;
    });
}

}  // namespace

// Overloaded on the handle type, which is what selects the table to search.
MMRESULT GetStreamInfo(HWAVEOUT waveOut, StreamInfo* info) {
    return StreamInfoOf(Direction::Output, ValueOf(waveOut), info);
}
MMRESULT GetStreamInfo(HWAVEIN waveIn, StreamInfo* info) {
    return StreamInfoOf(Direction::Input, ValueOf(waveIn), info);
}

}  // namespace tp::wave

using tp::wave::Direction;
using tp::wave::ValueOf;

// The program counts the devices when a test starts: the driver reads them
// again then, and the other calls keep what it found.
UINT waveOutGetNumDevs() {
    std::shared_ptr<tp::wave::Driver> driver = tp::wave::SharedDriver();
    driver->Refresh(Direction::Output);
    return driver->DeviceCount(Direction::Output);
}
UINT waveInGetNumDevs() {
    std::shared_ptr<tp::wave::Driver> driver = tp::wave::SharedDriver();
    driver->Refresh(Direction::Input);
    return driver->DeviceCount(Direction::Input);
}

MMRESULT waveOutGetDevCaps(UINT deviceId, LPWAVEOUTCAPS caps, UINT capsSize) {
    return tp::wave::GetCaps(Direction::Output, deviceId, caps, capsSize, sizeof(WAVEOUTCAPS));
}
MMRESULT waveInGetDevCaps(UINT deviceId, LPWAVEINCAPS caps, UINT capsSize) {
    return tp::wave::GetCaps(Direction::Input, deviceId, caps, capsSize, sizeof(WAVEINCAPS));
}

MMRESULT waveOutGetVolume(HWAVEOUT waveOut, LPDWORD volume) {
    // Checked before the device is looked up, so the driver is not called with a null pointer.
    if (volume == nullptr) return MMSYSERR_INVALPARAM;
    return tp::wave::WithVolumeDevice(waveOut, [&](tp::wave::Driver& driver, UINT device) {
        return driver.GetVolume(device, volume);
    });
}

MMRESULT waveOutSetVolume(HWAVEOUT waveOut, DWORD volume) {
    return tp::wave::WithVolumeDevice(waveOut, [&](tp::wave::Driver& driver, UINT device) {
        return driver.SetVolume(device, volume);
    });
}

// The unnamed parameter, the caller's instance value, is ignored: it only matters to callback
// kinds that Open refuses.
MMRESULT waveOutOpen(HWAVEOUT* waveOut, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                     DWORD_PTR, DWORD flags) {
    return tp::wave::OpenHandle(Direction::Output, waveOut, deviceId, format, callback, flags);
}

MMRESULT waveOutPrepareHeader(HWAVEOUT waveOut, LPWAVEHDR header, UINT headerSize) {
    return tp::wave::Prepare(Direction::Output, ValueOf(waveOut), header, headerSize);
}
MMRESULT waveOutWrite(HWAVEOUT waveOut, LPWAVEHDR header, UINT headerSize) {
    return tp::wave::Queue(Direction::Output, ValueOf(waveOut), header, headerSize);
}
MMRESULT waveOutUnprepareHeader(HWAVEOUT waveOut, LPWAVEHDR header, UINT headerSize) {
    return tp::wave::Unprepare(Direction::Output, ValueOf(waveOut), header, headerSize);
}
// Touches no header itself. A queued block becomes free only when the stream reports it through
// BlockDone, and until then Close and Unprepare answer WAVERR_STILLPLAYING.
MMRESULT waveOutReset(HWAVEOUT waveOut) {
    return tp::wave::WithHandle(Direction::Output, ValueOf(waveOut),
                                [](tp::wave::WaveHandle& h) { return h.stream_->Reset(); });
}
MMRESULT waveOutClose(HWAVEOUT waveOut) {
    return tp::wave::Close(Direction::Output, ValueOf(waveOut));
}

MMRESULT waveInOpen(HWAVEIN* waveIn, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                    DWORD_PTR, DWORD flags) {
    return tp::wave::OpenHandle(Direction::Input, waveIn, deviceId, format, callback, flags);
}

MMRESULT waveInPrepareHeader(HWAVEIN waveIn, LPWAVEHDR header, UINT headerSize) {
    return tp::wave::Prepare(Direction::Input, ValueOf(waveIn), header, headerSize);
}
MMRESULT waveInAddBuffer(HWAVEIN waveIn, LPWAVEHDR header, UINT headerSize) {
    return tp::wave::Queue(Direction::Input, ValueOf(waveIn), header, headerSize);
}
MMRESULT waveInUnprepareHeader(HWAVEIN waveIn, LPWAVEHDR header, UINT headerSize) {
    return tp::wave::Unprepare(Direction::Input, ValueOf(waveIn), header, headerSize);
}
// Starting is separate from queueing: waveInAddBuffer does not start the stream.
MMRESULT waveInStart(HWAVEIN waveIn) {
    return tp::wave::WithHandle(Direction::Input, ValueOf(waveIn),
                                [](tp::wave::WaveHandle& h) {
                                    // Consulted inside WithHandle, so a call on an invalid handle
                                    // does not reach the fault point.
                                    if (tp::kernel::CountdownFails(tp::kernel::FaultPoint::DeviceStart, "waveInStart")) {
                                        // Spelled as an MMRESULT because the lambda names no
                                        // return type, and its two returns must deduce the same
                                        // one.
                                        return MMRESULT{MMSYSERR_ERROR};
                                    }
                                    return h.stream_->Start();
                                });
}
MMRESULT waveInStop(HWAVEIN waveIn) {
    return tp::wave::WithHandle(Direction::Input, ValueOf(waveIn),
                                [](tp::wave::WaveHandle& h) { return h.stream_->Stop(); });
}
// As with output, blocks come back through BlockDone, which also records how many bytes each one
// holds.
MMRESULT waveInReset(HWAVEIN waveIn) {
    return tp::wave::WithHandle(Direction::Input, ValueOf(waveIn),
                                [](tp::wave::WaveHandle& h) { return h.stream_->Reset(); });
}
MMRESULT waveInClose(HWAVEIN waveIn) { return tp::wave::Close(Direction::Input, ValueOf(waveIn)); }
