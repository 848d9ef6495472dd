// Byte images of RIFF files for tests, and a temporary folder to put them in.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/types.h"
#include "file_bytes.h"

namespace tp::test {

using Bytes = std::vector<std::uint8_t>;

inline void AppendWord(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

inline void AppendId(Bytes& out, const char* id)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(id[i]));
    }
}

inline std::uint32_t WordAt(const Bytes& bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(bytes.at(offset)) |
           (static_cast<std::uint32_t>(bytes.at(offset + 1)) << 8) |
           (static_cast<std::uint32_t>(bytes.at(offset + 2)) << 16) |
           (static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24);
}

// A chunk: id, size field (the body's length unless given), body, and a pad
// byte when asked for.
inline Bytes Chunk(const char* id, const Bytes& body, bool pad = false)
{
    Bytes out;
    AppendId(out, id);
    AppendWord(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (pad) {
        out.push_back(0);
    }
    return out;
}

// A chunk header that claims `size` bytes, with no body behind it.
inline Bytes ChunkHeader(const char* id, std::uint32_t size)
{
    Bytes out;
    AppendId(out, id);
    AppendWord(out, size);
    return out;
}

inline Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// "RIFF", the size field (the true one unless given), "WAVE", the chunks.
inline Bytes Riff(const Bytes& chunks, std::int64_t riffSize = -1)
{
    Bytes out;
    AppendId(out, "RIFF");
    AppendWord(out, riffSize < 0 ? static_cast<std::uint32_t>(chunks.size() + 4)
                                 : static_cast<std::uint32_t>(riffSize));
    AppendId(out, "WAVE");
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

inline WAVEFORMATEX PcmFormat(WORD channels, DWORD rate, WORD bits)
{
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.wBitsPerSample = bits;
    f.cbSize = 0;
    return f;
}

inline Bytes FormatBody(const WAVEFORMATEX& f, std::size_t length = sizeof(WAVEFORMATEX))
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&f);
    Bytes out(p, p + sizeof f);
    out.resize(length, 0);
    return out;
}

// Samples whose bytes differ from their neighbours, so that a shift shows.
inline Bytes Samples(std::size_t n)
{
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    }
    return out;
}

inline std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// A fresh folder under the system's temporary folder, removed at the end.
class TempFolder {
public:
    TempFolder()
    {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("testpanel-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string File(const std::string& name) const { return (path_ / name).string(); }

    void Put(const std::string& name, const Bytes& bytes) const
    {
        std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    Bytes Get(const std::string& name) const
    {
        return tp::testing::ReadFileBytes<Bytes>(File(name));
    }

    bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }

private:
    std::filesystem::path path_;
};

}  // namespace tp::test
