// Feeds arbitrary bytes as a file to ReadWaveFile. Run with --make-seeds DIR
// first to write the seed corpus (valid files and near misses).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/kernel.h"
#include "testing/kernel_control.h"
#include "wave/pcm_format.h"
#include "wavefile/wavefile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string g_inputPath;
std::u16string g_inputName;
// Allocated once at start-up and never deleted, so the capture lasts as long as the process.
tp::testing::DebugCapture* g_trail = nullptr;

// Lowest byte first, as RIFF wants it: 0x01020304 goes out as 04 03 02 01.
void PutWord(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// The size field counts the body alone, without the pad byte: 11 bytes with pad take 8 + 11 + 1 =
// 20 bytes but say 11. An odd body with pad off gives a near miss. The id must have at least four
// characters.
void PutChunk(Bytes& out, const char* id, const Bytes& body, bool pad)
{
    out.insert(out.end(), id, id + 4);
    PutWord(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (pad && (body.size() & 1) != 0) {
        out.push_back(0);
    }
}

Bytes Riff(const Bytes& chunks)
{
    Bytes out = {'R', 'I', 'F', 'F'};
    // The RIFF size covers the WAVE tag and the chunks, but not the 8 bytes of "RIFF" and the size
    // itself.
    PutWord(out, static_cast<std::uint32_t>(chunks.size() + 4));
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

// Cuts the record to the wanted length: 16 drops cbSize, 17 keeps half of it, and 14 drops
// wBitsPerSample as well.
Bytes Format(std::size_t length)
{
    const WAVEFORMATEX f = tp::wave::PcmWaveFormat(11025, 16, 2);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&f);
    Bytes out(p, p + sizeof f);
    out.resize(length, 0);
    return out;
}

bool WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(data, 1, size, file) == size;
    // Closing comes first in the expression so that the file is closed even after a short write.
    // It also flushes, so it can fail when fwrite reported success.
    return std::fclose(file) == 0 && ok;
}

int MakeSeeds(const std::string& dir)
{
    const Bytes samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    std::vector<Bytes> seeds;
    Bytes chunks;
    PutChunk(chunks, "fmt ", Format(18), false);
    PutChunk(chunks, "data", samples, false);
    seeds.push_back(Riff(chunks));

    chunks.clear();
    // Five bytes need the pad to put the next chunk on an even offset. The reader has to get past
    // LIST and fact to reach the samples.
    PutChunk(chunks, "LIST", {'I', 'N', 'F', 'O', 'x'}, true);
    PutChunk(chunks, "fmt ", Format(16), false);
    PutChunk(chunks, "fact", {0, 1, 0, 0}, false);
    PutChunk(chunks, "data", samples, false);
    seeds.push_back(Riff(chunks));

    chunks.clear();
    // Here the samples come before a format of odd length.
    PutChunk(chunks, "data", samples, true);
    PutChunk(chunks, "fmt ", Format(17), false);
    seeds.push_back(Riff(chunks));

    chunks.clear();
    // A format that is too short, with no data chunk at all.
    PutChunk(chunks, "fmt ", Format(14), false);
    seeds.push_back(Riff(chunks));

    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = dir + "/seed-" + std::to_string(i) + ".wav";
        if (!WriteBytes(path, seeds[i].data(), seeds[i].size())) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (*argc == 3 && std::strcmp((*argv)[1], "--make-seeds") == 0) {
        std::exit(MakeSeeds((*argv)[2]));
    }
    // A memory-backed file where there is one: every input is written and read.
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    // The process id keeps fuzzers running side by side from overwriting each other's input.
    g_inputPath = std::string(dir) + "/wavefile-fuzz-" + std::to_string(getpid()) + ".wav";
    // Widening byte by byte is correct only because the path is pure ASCII.
    g_inputName.assign(g_inputPath.begin(), g_inputPath.end());
    // The reader's lines would flood standard error; keep them in the capture.
    g_trail = new tp::testing::DebugCapture;
    std::atexit([] { std::remove(g_inputPath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!WriteBytes(g_inputPath, data, size)) {
        std::abort();
    }
    WAVEFORMATEX* format = nullptr;
    DWORD dataSize = 0;
    BYTE* samples = nullptr;
    if (ReadWaveFile(g_inputName.c_str(), &format, &dataSize, &samples) == 0) {
        // Every byte handed out must be readable, the whole record included.
        volatile std::uint32_t sum = format->cbSize;
        // The sum is volatile so that these reads cannot be optimised away.
        for (DWORD i = 0; i < dataSize; ++i) {
            sum = sum + samples[i];
        }
        // On success both blocks belong to the caller; after a failure neither pointer is touched.
        LocalFree(samples);
        LocalFree(format);
    }
    // Emptied after each input, or the captured lines would pile up over the run.
    g_trail->Clear();
    return 0;
}
