/*
 * Reads and writes RIFF WAVE images held in memory. ParseWaveImage walks the chunks once and hands
 * back a pointer into the caller's bytes, so the image has to outlive the WaveImage;
 * BuildWaveImage lays out a fixed 46-byte header and copies the samples behind it into a vector of
 * its own. Size fields pass through the byte-wise helpers, which makes their alignment and the
 * machine's byte order irrelevant.
 */
#include "wave/wave_image.h"

#include <cstdint>
#include <cstring>

namespace tp::wave {
namespace {

DWORD ReadLe32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

void PutLe32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

bool IdIs(const BYTE* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

}  // namespace

DWORD RiffSizeOf(const BYTE* image) { return ReadLe32(image + 4); }

bool ParseWaveImage(const BYTE* image, std::size_t size, WaveImage* out) {
    if (image == nullptr || size < 12 || !IdIs(image, "RIFF") || !IdIs(image + 8, "WAVE")) {
        return false;
    }
    // The size field leaves out the 8 bytes before "WAVE": a field of 36 gives an extent of 44.
    // Where size_t has 32 bits the sum can wrap, but then it ends below 8 and the lower bound
    // refuses it.
    std::size_t extent = std::size_t{8} + ReadLe32(image + 4);
    if (extent > size || extent < 12) return false;

    WaveImage found;
    bool haveFormat = false;
    std::size_t offset = 12;
    while (extent - offset >= 8) {
        const BYTE* header = image + offset;
        std::size_t bodySize = ReadLe32(header + 4);
        std::size_t body = offset + 8;
        // Compared by subtraction, because body + bodySize could wrap a 32-bit size_t.
        if (bodySize > extent - body) return false;
        if (!haveFormat && IdIs(header, "fmt ")) {
            if (bodySize < 16) return false;
            std::memcpy(&found.format, image + body, 16);
            found.format.cbSize = 0;
            haveFormat = true;
        } else if (haveFormat && IdIs(header, "data")) {
            found.data = image + body;
            found.dataSize = static_cast<DWORD>(bodySize);
            *out = found;
            return true;
        }
        std::size_t next = body + bodySize + (bodySize & 1);
        if (next > extent) break;
        offset = next;
    }
    return false;
}

std::vector<BYTE> BuildWaveImage(const WAVEFORMATEX& format, const BYTE* data, std::size_t size) {
    // The RIFF size has to fit its 32 bits, and the image the address space
    // (on a 32-bit machine the header could wrap a size_t).
    if (size > 0xFFFFFFFFu - 38 || size > SIZE_MAX - 46) return {};
    std::vector<BYTE> out(46 + size);
    BYTE* p = out.data();
    std::memcpy(p, "RIFF", 4);
    // 38 is 4 for "WAVE", 26 for the "fmt " chunk with its header and 8 for the "data" header: 100
    // bytes of sound give 138 here and 146 in all.
    PutLe32(p + 4, static_cast<DWORD>(38 + size));
    std::memcpy(p + 8, "WAVEfmt ", 8);
    PutLe32(p + 16, 18);
    WAVEFORMATEX f = format;
    f.cbSize = 0;
    std::memcpy(p + 20, &f, sizeof(WAVEFORMATEX));
    std::memcpy(p + 38, "data", 4);
    PutLe32(p + 42, static_cast<DWORD>(size));
    if (size > 0) std::memcpy(p + 46, data, size);
    return out;
}

}  // namespace tp::wave
