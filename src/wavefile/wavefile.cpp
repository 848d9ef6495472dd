#include "wavefile/wavefile.h"

#include <cstring>

namespace {

DWORD LoadWord(const BYTE* bytes)
{
    return static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) |
           (static_cast<DWORD>(bytes[2]) << 16) | (static_cast<DWORD>(bytes[3]) << 24);
}

void StoreWord(BYTE* bytes, DWORD value)
{
    bytes[0] = static_cast<BYTE>(value);
    bytes[1] = static_cast<BYTE>(value >> 8);
    bytes[2] = static_cast<BYTE>(value >> 16);
    bytes[3] = static_cast<BYTE>(value >> 24);
}

// One piece of the file in one call. A call that stores fewer bytes than
// asked (a full disk) fails like a refused one: the file would be cut short.
bool WritePiece(HANDLE file, const void* bytes, DWORD count)
{
    DWORD written = 0;
    return WriteFile(file, bytes, count, &written, nullptr) && written == count;
}

// The bytes from the current position to the end of the file, or false when
// the file will not say.
bool BytesLeftInFile(HANDLE file, unsigned long long* left)
{
    LONG high = 0;
    SetLastError(ERROR_SUCCESS);
    const DWORD low = SetFilePointer(file, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
        return false;
    }
    const unsigned long long position =
        (static_cast<unsigned long long>(static_cast<DWORD>(high)) << 32) | low;

    DWORD sizeHigh = 0;
    SetLastError(ERROR_SUCCESS);
    const DWORD sizeLow = GetFileSize(file, &sizeHigh);
    if (sizeLow == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
        return false;
    }
    const unsigned long long size = (static_cast<unsigned long long>(sizeHigh) << 32) | sizeLow;
    *left = size > position ? size - position : 0;
    return true;
}

}  // namespace

MMRESULT WriteWaveFile(LPCWSTR fileName, const WAVEFORMATEX* waveFormat, DWORD dataSize,
                       const BYTE* sampleData)
{
    const DWORD formatSize = 18u + waveFormat->cbSize;
    const DWORD riffSize = 4u + (8u + formatSize) + (8u + dataSize);

    HANDLE file = CreateFileW(fileName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        NKDbgPrintfW(u"Error opening %s. Error code = 0x%08x\n", fileName, GetLastError());
        return 1;
    }

    BYTE fileHeader[12];
    StoreWord(fileHeader, kRiffId);
    StoreWord(fileHeader + 4, riffSize);
    StoreWord(fileHeader + 8, kWaveId);
    BYTE formatHeader[8];
    StoreWord(formatHeader, kFmtId);
    StoreWord(formatHeader + 4, formatSize);
    BYTE dataHeader[8];
    StoreWord(dataHeader, kDataId);
    StoreWord(dataHeader + 4, dataSize);

    MMRESULT result = 1;
    if (!WritePiece(file, fileHeader, sizeof fileHeader)) {
        NKDbgPrintfW(u"Error writing file header\r\n");
    } else if (!WritePiece(file, formatHeader, sizeof formatHeader)) {
        NKDbgPrintfW(u"Error writing wave header\r\n");
    } else if (!WritePiece(file, waveFormat, formatSize)) {
        NKDbgPrintfW(u"Error writing wave format\r\n");
    } else if (!WritePiece(file, dataHeader, sizeof dataHeader)) {
        NKDbgPrintfW(u"Error writing PCM data header\r\n");
    } else if (!WritePiece(file, sampleData, dataSize)) {
        NKDbgPrintfW(u"Error writing PCM data\r\n");
    } else {
        result = 0;
    }
    // The file takes its name only at the close, once it is on the disk: a
    // close that cannot store it leaves the earlier file, and is a failure.
    if (!CloseHandle(file) && result == 0) {
        NKDbgPrintfW(u"Error closing file\r\n");
        result = 1;
    }
    return result;
}

int ReadChunk(HANDLE file, DWORD chunkId, BYTE** blockOut, DWORD* blockSizeOut, DWORD* budget)
{
    if (budget == nullptr || *budget == 0 || blockSizeOut == nullptr || blockOut == nullptr) {
        NKDbgPrintfW(u"Invalid parameter to ReadChunk()\r\n");
        return 0;
    }

    DWORD chunkSize = 0;
    for (;;) {
        BYTE header[8];
        DWORD got = 0;
        if (!ReadFile(file, header, sizeof header, &got, nullptr) || got < sizeof header) {
            NKDbgPrintfW(u"Error reading chunk header\n");
            return 0;
        }
        *budget -= got;
        chunkSize = LoadWord(header + 4);
        if (LoadWord(header) == chunkId) {
            break;
        }

        // An odd chunk is followed by a pad byte that its size does not count.
        // When the budget ends with the chunk itself, the pad lies outside the
        // RIFF body: nothing more is taken, and the budget reaches zero below.
        const DWORD pad = ((chunkSize & 1u) != 0 && *budget != chunkSize) ? 1u : 0u;
        // The distance is unsigned and forward only: sizes of 2^31 and more
        // (and 2^32 with the pad) must not turn into a move backward.
        const unsigned long long distance = static_cast<unsigned long long>(chunkSize) + pad;
        LONG high = static_cast<LONG>(distance >> 32);
        SetLastError(ERROR_SUCCESS);
        const DWORD moved = SetFilePointer(file, static_cast<LONG>(static_cast<DWORD>(distance)),
                                           &high, FILE_CURRENT);
        if (moved == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
            NKDbgPrintfW(u"Error setting file pointer while scanning for chunk\n");
            return 0;
        }
        *budget -= chunkSize;
        *budget -= pad;
        if (*budget == 0) {
            NKDbgPrintfW(u"Unable to read chunk data\r\n");
            return 0;
        }
    }

    // A body longer than the rest of the file can never be read whole; it is
    // refused before a block of its claimed size is asked for.
    unsigned long long left = 0;
    if (BytesLeftInFile(file, &left) && left < chunkSize) {
        NKDbgPrintfW(u"Unable to read chunk data\r\n");
        return 0;
    }

    const SIZE_T blockSize = chunkSize < kMinimumChunkBlock ? kMinimumChunkBlock : chunkSize;
    BYTE* block = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, blockSize));
    if (block == nullptr) {
        NKDbgPrintfW(u"Unable to allocate chunk buffer\r\n");
        return 0;
    }
    std::memset(block + chunkSize, 0, blockSize - chunkSize);

    DWORD got = 0;
    if (!ReadFile(file, block, chunkSize, &got, nullptr) || got < chunkSize) {
        LocalFree(block);
        NKDbgPrintfW(u"Unable to read chunk data\r\n");
        return 0;
    }
    *budget -= got;
    *blockOut = block;
    *blockSizeOut = chunkSize;
    return 1;
}

MMRESULT ReadWaveFile(LPCWSTR fileName, WAVEFORMATEX** formatOut, DWORD* dataSizeOut,
                      BYTE** dataOut)
{
    HANDLE file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        NKDbgPrintfW(u"Error opening %s. Error code = 0x%08x\n", fileName, GetLastError());
        return 1;
    }

    BYTE* format = nullptr;
    DWORD formatSize = 0;
    BYTE* data = nullptr;
    DWORD dataSize = 0;
    bool ok = false;

    BYTE header[12];
    DWORD got = 0;
    if (!ReadFile(file, header, sizeof header, &got, nullptr) || got < sizeof header) {
        NKDbgPrintfW(u"Error reading file header\n");
    } else if (LoadWord(header) != kRiffId || LoadWord(header + 8) != kWaveId) {
        NKDbgPrintfW(u"Invalid wave file header\n");
    } else {
        DWORD budget = LoadWord(header + 4);
        if (!ReadChunk(file, kFmtId, &format, &formatSize, &budget)) {
            NKDbgPrintfW(u"Unable to read format chunk\r\n");
        } else if (formatSize < 16) {
            NKDbgPrintfW(u"Format record too small\r\n");
        } else if (ReadChunk(file, kDataId, &data, &dataSize, &budget)) {
            ok = true;
        }
    }

    CloseHandle(file);
    if (!ok) {
        LocalFree(format);  // a data block is only ever read last, on success
        return 1;
    }
    *formatOut = reinterpret_cast<WAVEFORMATEX*>(format);
    *dataSizeOut = dataSize;
    *dataOut = data;
    return 0;
}
