// sndPlaySoundW: a whole WAVE image from memory, played to its end on output
// device 0 through the wave API itself.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "device/kernel.h"
#include "device/wave.h"
#include "wave/wave_image.h"

namespace {

// How long past a piece's own length the wait may run without any piece
// ending before the device counts as stuck.
constexpr std::uint64_t kMarginMs = 1000;
// The sound goes to the device in pieces of this length, so that its
// progress can be seen: a slow device that keeps playing is not stuck.
constexpr std::uint64_t kPieceMs = 250;

struct Piece {
    WAVEHDR header{};
    std::uint64_t lengthMs = 0;
};

std::vector<Piece> SplitIntoPieces(const tp::wave::WaveImage& image) {
    const std::uint64_t avg = image.format.nAvgBytesPerSec;
    const std::uint64_t align = image.format.nBlockAlign;
    std::uint64_t pieceBytes = avg * kPieceMs / 1000;
    if (align > 0) pieceBytes -= pieceBytes % align;
    // No byte rate or frame size to go by: one piece, as long as the margin.
    if (avg == 0 || align == 0 || pieceBytes == 0) pieceBytes = image.dataSize;
    std::vector<Piece> pieces;
    DWORD at = 0;
    do {
        const auto bytes = static_cast<DWORD>(std::min<std::uint64_t>(pieceBytes, image.dataSize - at));
        Piece piece;
        piece.header.lpData = reinterpret_cast<LPSTR>(const_cast<BYTE*>(image.data + at));
        piece.header.dwBufferLength = bytes;
        piece.lengthMs = avg == 0 ? 0 : std::uint64_t{bytes} * 1000 / avg;
        pieces.push_back(piece);
        at += bytes;
    } while (at < image.dataSize);
    return pieces;
}

DWORD WaitLimit(std::uint64_t ms) {
    return static_cast<DWORD>(std::min<std::uint64_t>(ms, INFINITE - 1));
}

BOOL PlayImage(const tp::wave::WaveImage& image) {
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (done == nullptr) return FALSE;
    HWAVEOUT out = nullptr;
    MMRESULT result = waveOutOpen(&out, 0, &image.format, reinterpret_cast<DWORD_PTR>(done), 0,
                                  CALLBACK_EVENT);
    if (result != MMSYSERR_NOERROR) {
        CloseHandle(done);
        SetLastError(result);
        return FALSE;
    }
    // The first call that failed is the one the caller is told of.
    MMRESULT failure = MMSYSERR_NOERROR;
    const auto failed = [&failure](MMRESULT code) {
        if (code != MMSYSERR_NOERROR && failure == MMSYSERR_NOERROR) failure = code;
        return code != MMSYSERR_NOERROR;
    };
    std::vector<Piece> pieces = SplitIntoPieces(image);
    std::size_t prepared = 0;
    std::size_t written = 0;
    bool played = true;
    for (Piece& piece : pieces) {
        if (failed(waveOutPrepareHeader(out, &piece.header, sizeof(WAVEHDR)))) break;
        ++prepared;
        if (failed(waveOutWrite(out, &piece.header, sizeof(WAVEHDR)))) break;
        ++written;
    }
    if (written < pieces.size()) played = false;
    // A piece that can be unprepared is done: the API answers that safely
    // however many completions one signal of the event stood for.
    std::size_t finished = 0;
    while (finished < written) {
        const bool signalled =
            WaitForSingleObject(done, WaitLimit(pieces[finished].lengthMs + kMarginMs)) == WAIT_OBJECT_0;
        const std::size_t before = finished;
        while (finished < written &&
               waveOutUnprepareHeader(out, &pieces[finished].header, sizeof(WAVEHDR)) ==
                   MMSYSERR_NOERROR) {
            ++finished;
        }
        if (finished == before && !signalled) break;  // no progress: the device is stuck
    }
    if (finished < written) {
        played = false;
        // A stuck device gives the pieces back before they are let go.
        waveOutReset(out);
    }
    for (std::size_t i = finished; i < prepared; ++i) {
        if (failed(waveOutUnprepareHeader(out, &pieces[i].header, sizeof(WAVEHDR)))) played = false;
    }
    if (failed(waveOutClose(out))) played = false;
    CloseHandle(done);
    if (failure != MMSYSERR_NOERROR) SetLastError(failure);
    return played ? TRUE : FALSE;
}

}  // namespace

// A call of the device that failed leaves its result code as the last error;
// a sound that could not be played for another reason leaves 0.
BOOL sndPlaySoundW(LPCWSTR sound, UINT flags) {
    SetLastError(ERROR_SUCCESS);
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
