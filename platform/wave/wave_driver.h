// The seam between the wave API and a sound driver.
//
// What the wave API above guarantees to a driver:
//  - every handle and header rule is checked before the driver is called: a
//    driver only ever sees open streams, prepared blocks, one Close per stream,
//    and device numbers below its own DeviceCount;
//  - a block handed to Submit stays valid until the driver has reported it
//    done through the listener (or Reset has returned);
//  - calls on one stream come from one caller at a time (the API serialises
//    them), but may come from any thread.
//
// What a driver must still do itself:
//  - refuse a format it cannot take exactly (WAVERR_BADFORMAT) and a device
//    already in use (MMSYSERR_ALLOCATED);
//  - report every submitted block done exactly once, in submission order, on
//    any thread, including the blocks that Reset hands back;
//  - never call the listener after Reset or Close have returned, and never
//    call it while holding a lock that Submit/Reset/Close take;
//  - pace playback and capture in real time, without busy-waiting;
//  - take BufferSizesToAsk() at Open as the nearest it can, and count
//    each xrun it recovers from in the stream's Info and with CountUnderrun
//    or CountOverrun.
#pragma once

#include <memory>
#include <string>

#include "device/sound_devices.h"
#include "device/wave.h"
#include "device/wave_stream_info.h"

namespace tp::wave {

enum class Direction { Output, Input };

// What a driver says about one device.
struct DeviceInfo {
    std::u16string name;  // cut to 31 characters by the API
    DWORD formats = 0;    // WAVE_FORMAT_* bits
    WORD channels = 2;
};

// Told when a submitted block is done: played to its last sample, filled,
// or handed back by Reset with the bytes done so far.
class StreamListener {
public:
    virtual ~StreamListener() = default;
    virtual void BlockDone(void* cookie, DWORD bytesDone) = 0;
};

// One open stream on one device in one format.
class Stream {
public:
    virtual ~Stream() = default;
    // Called for waveOut/InPrepareHeader and UnprepareHeader; most drivers
    // have nothing to do.
    virtual MMRESULT Prepare(BYTE* data, DWORD length) { (void)data; (void)length; return MMSYSERR_NOERROR; }
    virtual MMRESULT Unprepare(BYTE* data, DWORD length) { (void)data; (void)length; return MMSYSERR_NOERROR; }
    // Output: queue a block, which plays at once (blocks play in order).
    // Input: queue a block to be filled once the stream is started.
    virtual MMRESULT Submit(BYTE* data, DWORD length, void* cookie) = 0;
    // Input only: start filling the queued blocks.
    virtual MMRESULT Start() = 0;
    // Input only (waveInStop): stop filling; the block being filled is
    // reported done with the bytes so far, the others stay queued. Drivers
    // that cannot do this leave the default.
    virtual MMRESULT Stop() { return MMSYSERR_NOTSUPPORTED; }
    // Stop at once; every queued block is reported done (with the bytes done
    // so far) before Reset returns.
    virtual MMRESULT Reset() = 0;
    // The API resets before closing (the reset's answer is not used); Close
    // releases the device whatever it answers: a nonzero answer is reported
    // to the caller, and the stream is destroyed either way.
    virtual MMRESULT Close() = 0;
    // What the driver granted and counted (device/wave_stream_info.h); the
    // API fills nothing else in. Drivers that know nothing leave the default.
    virtual void Info(StreamInfo* info) { (void)info; }
};

// The period and buffer a driver asks the device for, in microseconds: those
// requested (RequestBufferSizes), the one not requested at four periods to
// the buffer, or periods of `defaultPeriodUs` when nothing was requested.
BufferRequest BufferSizesToAsk(unsigned defaultPeriodUs);

// Every underrun and overrun a driver recovers from is also counted here, for
// the process's totals (ProcessXrunCounts).
void CountUnderrun();
void CountOverrun();

class Driver {
public:
    virtual ~Driver() = default;
    virtual UINT DeviceCount(Direction direction) = 0;
    virtual MMRESULT GetDeviceInfo(Direction direction, UINT device, DeviceInfo* info) = 0;
    // Device-wide output volume (low word left, high word right).
    virtual MMRESULT GetVolume(UINT outputDevice, DWORD* volume) = 0;
    virtual MMRESULT SetVolume(UINT outputDevice, DWORD volume) = 0;
    // `format` is never null here. On success *stream holds the new stream.
    virtual MMRESULT Open(Direction direction, UINT device, const WAVEFORMATEX& format,
                          StreamListener* listener, std::unique_ptr<Stream>* stream) = 0;
    // WAVE_FORMAT_QUERY: would Open take this format? Nothing is opened. The
    // default opens and closes a stream, which also answers MMSYSERR_ALLOCATED
    // for a device in use; drivers that can tell without opening override it.
    virtual MMRESULT QueryFormat(Direction direction, UINT device, const WAVEFORMATEX& format) {
        std::unique_ptr<Stream> stream;
        MMRESULT result = Open(direction, device, format, nullptr, &stream);
        if (result == MMSYSERR_NOERROR && stream) {
            stream->Close();
        }
        return result;
    }

    // The program counts the devices (waveOutGetNumDevs, waveInGetNumDevs)
    // when a test starts: a driver whose devices come and go (a card put
    // back, a device another program let go) reads them again here. Other
    // calls keep the devices as last read.
    virtual void Refresh(Direction direction) { (void)direction; }

    // What sound_devices.h tells; drivers that cannot tell keep these.
    virtual MMRESULT GetDetails(Direction, UINT, devices::DeviceDetails*) { return MMSYSERR_NOTSUPPORTED; }
    virtual MMRESULT ReadMixer(Direction, UINT, devices::Mixer*) { return MMSYSERR_NOTSUPPORTED; }
    virtual MMRESULT UnmuteMixer(Direction, UINT, devices::Mixer*) { return MMSYSERR_NOTSUPPORTED; }
    virtual void RestoreMixers() {}
    virtual std::string NoDeviceNotice() { return {}; }
};

// Outcome of a driver entry's init, after SDL's drivers: Unavailable means
// "try the next entry", Failed is a real error that is reported as such.
enum class InitResult { Available, Unavailable, Failed };

struct DriverEntry {
    const char* name;         // value of TESTPANEL_AUDIO
    const char* description;  // one line for the README and errors
    bool byNameOnly;          // never chosen by the walk (the virtual card)
    InitResult (*init)(std::unique_ptr<Driver>* driver, std::string* error);
};

// Puts a driver in place of the current one (tests, and the start-up choice).
// Open streams of the old driver must have been closed.
void InstallDriver(std::unique_ptr<Driver> driver);
// The driver in use; chosen from the settings at first use when none was installed.
Driver& CurrentDriver();

}  // namespace tp::wave
