// RIFF WAVE files: the recording's file as the capture writes it and the
// playback reads it back, and the chunk scanner beneath the reader.
#pragma once

#include "device/kernel.h"
#include "device/types.h"

// Chunk ids as the reader compares them: four ASCII characters in file order,
// read as one little-endian word.
constexpr DWORD kRiffId = 0x46464952;  // "RIFF"
constexpr DWORD kWaveId = 0x45564157;  // "WAVE"
constexpr DWORD kFmtId = 0x20746D66;   // "fmt "
constexpr DWORD kDataId = 0x61746164;  // "data"

// Every block ReadChunk hands out holds at least this many bytes, the bytes
// behind the chunk's body zero, so that a short format block can still be
// read as a whole WAVEFORMATEX.
constexpr DWORD kMinimumChunkBlock = sizeof(WAVEFORMATEX);

// Writes one file of a "fmt " chunk (the record with its cbSize field and the
// cbSize bytes behind it) and a "data" chunk. 0 when the file is complete on
// disk, 1 on any failure (already reported on the debug output); a file of
// that name from before is then left as it was.
MMRESULT WriteWaveFile(LPCWSTR fileName, const WAVEFORMATEX* waveFormat, DWORD dataSize,
                       const BYTE* sampleData);

// Reads one file into a format block and a data block from the local heap;
// the caller releases both with LocalFree. 0 on success; 1 on failure, with
// nothing allocated and no out argument touched.
MMRESULT ReadWaveFile(LPCWSTR fileName, WAVEFORMATEX** formatOut, DWORD* dataSizeOut,
                      BYTE** dataOut);

// Finds the next chunk of `chunkId` from the current position and reads its
// body into a new block. 1 when found and read; 0 on failure, with nothing
// handed back and nothing left allocated. `budget` is the bytes of the RIFF
// body still unread; it is decreased as the scan goes.
int ReadChunk(HANDLE file, DWORD chunkId, BYTE** blockOut, DWORD* blockSizeOut, DWORD* budget);
