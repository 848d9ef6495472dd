// sndPlaySoundW: a whole WAVE image from memory, played to its end on output
// device 0 through the wave API itself.
#include <cstdint>
#include <cstring>

#include "device/kernel.h"
#include "device/wave.h"
#include "wave/wave_image.h"

namespace {

// How long past the sound's own length the wait may run before the device
// counts as stuck.
constexpr std::uint64_t kMarginMs = 1000;

BOOL PlayImage(const tp::wave::WaveImage& image) {
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (done == nullptr) return FALSE;
    HWAVEOUT out = nullptr;
    MMRESULT result = waveOutOpen(&out, 0, &image.format, reinterpret_cast<DWORD_PTR>(done), 0,
                                  CALLBACK_EVENT);
    if (result != MMSYSERR_NOERROR) {
        CloseHandle(done);
        return FALSE;
    }
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(const_cast<BYTE*>(image.data));
    header.dwBufferLength = image.dataSize;
    bool played = false;
    if (waveOutPrepareHeader(out, &header, sizeof(header)) == MMSYSERR_NOERROR) {
        if (waveOutWrite(out, &header, sizeof(header)) == MMSYSERR_NOERROR) {
            std::uint64_t avg = image.format.nAvgBytesPerSec;
            std::uint64_t wait = (avg == 0 ? 0 : std::uint64_t{image.dataSize} * 1000 / avg) + kMarginMs;
            if (wait >= INFINITE) wait = INFINITE - 1;
            played = WaitForSingleObject(done, static_cast<DWORD>(wait)) == WAIT_OBJECT_0;
            // A stuck device gives the block back before it is let go.
            if (!played) waveOutReset(out);
        }
        if (waveOutUnprepareHeader(out, &header, sizeof(header)) != MMSYSERR_NOERROR) played = false;
    }
    if (waveOutClose(out) != MMSYSERR_NOERROR) played = false;
    CloseHandle(done);
    return played ? TRUE : FALSE;
}

}  // namespace

BOOL sndPlaySoundW(LPCWSTR sound, UINT flags) {
    if (sound == nullptr || (flags & SND_MEMORY) == 0 || (flags & SND_ASYNC) != 0) return FALSE;
    // Only the address is given: the image is as long as its RIFF header says,
    // and every chunk has to lie within that.
    const auto* image = reinterpret_cast<const BYTE*>(sound);
    if (std::memcmp(image, "RIFF", 4) != 0) return FALSE;
    std::size_t size = std::size_t{8} + tp::wave::RiffSizeOf(image);
    tp::wave::WaveImage parsed;
    if (!tp::wave::ParseWaveImage(image, size, &parsed)) return FALSE;
    return PlayImage(parsed);
}
