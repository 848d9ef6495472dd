#include "audio/audio.h"

#include <cstring>

#include "device/kernel.h"
#include "wavefile/wavefile.h"

namespace {

constexpr DWORD kWaitMargin = 1000;
// The longest bounded wait; INFINITE itself would never end.
constexpr unsigned long long kLongestWait = INFINITE - 1ull;

// duration + 1000 ms, saturated instead of wrapping to a short wait.
DWORD WaitLimit(unsigned long long durationMs)
{
    const unsigned long long limit = durationMs + kWaitMargin;
    return static_cast<DWORD>(limit < kLongestWait ? limit : kLongestWait);
}

WCHAR ChannelLetter(WORD channels)
{
    return channels == 2 ? u'S' : u'M';
}

// A 64-bit duration for a %d field, kept from turning negative.
int AsField(unsigned long long value)
{
    return static_cast<int>(value < 0x7FFFFFFFull ? value : 0x7FFFFFFFull);
}

// Takes the queued buffer back from the device; a refusal is only a warning.
void TakeBackCapture(HWAVEIN waveIn)
{
    const MMRESULT reset = waveInReset(waveIn);
    if (reset != MMSYSERR_NOERROR) {
        NKDbgPrintfW(u"warning: waveInReset failed. mr=%08x\r\n", reset);
    }
}

}  // namespace

MMRESULT PlayWaveFile(LPCWSTR fileName)
{
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (done == nullptr) {
        return MMSYSERR_NOMEM;
    }

    WAVEFORMATEX* format = nullptr;
    DWORD dataSize = 0;
    BYTE* data = nullptr;
    MMRESULT result = ReadWaveFile(fileName, &format, &dataSize, &data);
    if (result != MMSYSERR_NOERROR) {
        NKDbgPrintfW(u"ReadWaveFile failed. mr=%08x\r\n", result);
        CloseHandle(done);
        return result;
    }

    // Formed in 64 bits so that long blocks get their whole wait; a format
    // without a byte rate gives no duration and the bare margin.
    const unsigned long long durationMs =
        format->nAvgBytesPerSec == 0
            ? 0
            : static_cast<unsigned long long>(dataSize) * 1000u / format->nAvgBytesPerSec;
    NKDbgPrintfW(u"\"%s\" %c%02d %5dHz %6d bytes %5d ms\r\n", fileName,
                 ChannelLetter(format->nChannels), static_cast<int>(format->wBitsPerSample),
                 static_cast<int>(format->nSamplesPerSec), static_cast<int>(dataSize),
                 AsField(durationMs));

    HWAVEOUT waveOut = nullptr;
    result = waveOutOpen(&waveOut, 0, format, reinterpret_cast<DWORD_PTR>(done), 0,
                         CALLBACK_EVENT);
    if (result != MMSYSERR_NOERROR) {
        NKDbgPrintfW(u"waveOutOpen failed. mr=%08x\r\n", result);
        LocalFree(data);
        LocalFree(format);
        CloseHandle(done);
        return result;
    }

    DWORD volume = 0;
    waveOutGetVolume(waveOut, &volume);
    NKDbgPrintfW(u"Volume = 0x%x\r\n", volume);

    WAVEHDR header;
    std::memset(&header, 0, sizeof header);
    header.lpData = reinterpret_cast<LPSTR>(data);
    header.dwBufferLength = dataSize;

    MMRESULT step = waveOutPrepareHeader(waveOut, &header, sizeof header);
    if (step != MMSYSERR_NOERROR) {
        NKDbgPrintfW(u"waveOutPrepareHeader failed. mr=%08x\r\n", step);
    } else if ((step = waveOutWrite(waveOut, &header, sizeof header)) != MMSYSERR_NOERROR) {
        NKDbgPrintfW(u"waveOutWrite failed. mr=%08x\r\n", step);
    } else {
        if (WaitForSingleObject(done, WaitLimit(durationMs)) != WAIT_OBJECT_0) {
            NKDbgPrintfW(u"Timeout waiting for playback to complete\r\n");
            // The block is still queued: take it back from the device before
            // it is unprepared and released.
            step = waveOutReset(waveOut);
            if (step != MMSYSERR_NOERROR) {
                NKDbgPrintfW(u"waveOutReset failed. mr=%08x\r\n", step);
            }
        }
        step = waveOutUnprepareHeader(waveOut, &header, sizeof header);
        if (step != MMSYSERR_NOERROR) {
            NKDbgPrintfW(u"waveOutUnprepareHeader failed. mr=%08x\r\n", step);
        }
    }

    result = waveOutClose(waveOut);
    if (result != MMSYSERR_NOERROR) {
        NKDbgPrintfW(u"waveOutClose failed. mr=%08x\r\n", result);
    }
    LocalFree(data);
    LocalFree(format);
    CloseHandle(done);
    return result;
}

MMRESULT RecordWaveBuffer(WAVEHDR* header, UINT deviceId, const WAVEFORMATEX* format,
                          DWORD durationMs)
{
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (done == nullptr) {
        NKDbgPrintfW(u"Unable to create completion event\r\n");
        return MMSYSERR_NOMEM;
    }

    HWAVEIN waveIn = nullptr;
    MMRESULT result = waveInOpen(&waveIn, deviceId, format, reinterpret_cast<DWORD_PTR>(done), 0,
                                 CALLBACK_EVENT);
    if (result != MMSYSERR_NOERROR) {
        NKDbgPrintfW(u"waveInOpen failed. mr=%08x\r\n", result);
        CloseHandle(done);
        return result;
    }

    MMRESULT failed = MMSYSERR_NOERROR;
    if ((failed = waveInPrepareHeader(waveIn, header, sizeof(WAVEHDR))) != MMSYSERR_NOERROR) {
        NKDbgPrintfW(u"waveInPrepareHeader failed. mr=%08x\r\n", failed);
    } else if ((failed = waveInAddBuffer(waveIn, header, sizeof(WAVEHDR))) != MMSYSERR_NOERROR) {
        NKDbgPrintfW(u"waveInAddBuffer failed. mr=%08x\r\n", failed);
    } else {
        NKDbgPrintfW(u"Starting capture...\r\n");
        if ((failed = waveInStart(waveIn)) != MMSYSERR_NOERROR) {
            NKDbgPrintfW(u"waveInStart failed. mr=%08x\r\n", failed);
            // The buffer is still queued: take it back before the close, so
            // that the device no longer holds it when the caller frees it.
            TakeBackCapture(waveIn);
        } else {
            if (WaitForSingleObject(done, WaitLimit(durationMs)) != WAIT_OBJECT_0) {
                NKDbgPrintfW(
                    u"Timeout waiting for capture to complete, writing partialy file.\r\n");
                TakeBackCapture(waveIn);
            }
            const MMRESULT unprepared = waveInUnprepareHeader(waveIn, header, sizeof(WAVEHDR));
            if (unprepared != MMSYSERR_NOERROR) {
                NKDbgPrintfW(u"waveInUnprepareHeader failed. mr=%08x\r\n", unprepared);
            }
        }
    }

    result = waveInClose(waveIn);
    if (result != MMSYSERR_NOERROR) {
        NKDbgPrintfW(u"warning: waveInClose failed. mr=%08x\r\n", result);
    }
    CloseHandle(done);
    return failed != MMSYSERR_NOERROR ? failed : result;
}

MMRESULT RecordWaveFile(LPCWSTR fileName, UINT deviceId, const WAVEFORMATEX* format,
                        DWORD durationMs)
{
    // Rate times duration in 64 bits (32 bits wrap above about 97 s at
    // 44100 Hz); the division comes before the frame size, so the buffer is
    // a whole number of frames.
    const unsigned long long frames =
        static_cast<unsigned long long>(format->nSamplesPerSec) * durationMs / 1000u;
    const unsigned long long limit = 0xFFFFFFFFull;
    const bool fits = format->nBlockAlign == 0 || frames <= limit / format->nBlockAlign;
    // A size beyond 32 bits cannot be a buffer: it is shown saturated and
    // takes the path of a failed allocation.
    const DWORD size = fits ? static_cast<DWORD>(frames * format->nBlockAlign) : 0xFFFFFFFFu;

    NKDbgPrintfW(u"Recording %5d ms to \"%s\": %c%02d %5dHz (%8d bytes)\r\n",
                 static_cast<int>(durationMs), fileName, ChannelLetter(format->nChannels),
                 static_cast<int>(format->wBitsPerSample),
                 static_cast<int>(format->nSamplesPerSec), static_cast<int>(size));

    BYTE* buffer = fits ? static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, size)) : nullptr;
    if (buffer == nullptr) {
        NKDbgPrintfW(u"Unable to allocate %d bytes for %d ms of audio data\r\n",
                     static_cast<int>(size), static_cast<int>(durationMs));
        return MMSYSERR_NOMEM;
    }

    WAVEHDR header;
    std::memset(&header, 0, sizeof header);
    header.lpData = reinterpret_cast<LPSTR>(buffer);
    header.dwBufferLength = size;

    MMRESULT result = RecordWaveBuffer(&header, deviceId, format, durationMs);
    if (result != MMSYSERR_NOERROR) {
        NKDbgPrintfW(u"RecordWaveBuffer failed. mr=%08x\r\n", result);
    } else {
        NKDbgPrintfW(u"Capture completed. Writing %s\r\n", fileName);
        result = WriteWaveFile(fileName, format, header.dwBytesRecorded, buffer);
        if (result != MMSYSERR_NOERROR) {
            NKDbgPrintfW(u"WriteWaveFile failed. mr=%08x\r\n", result);
        }
    }
    LocalFree(buffer);
    return result;
}
