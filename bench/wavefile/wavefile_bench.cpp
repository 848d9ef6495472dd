// Writing and reading a recording with WriteWaveFile / ReadWaveFile, with
// libsndfile on the same data, and with one bare write / read of the same
// bytes (the limit). WriteWaveFile replaces the file whole and flushes it to
// the disk, so its peer for that is one bare write to a temporary, fsync and
// rename. Files go to $TMPDIR (or /tmp).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/kernel.h"
#include "wave/pcm_format.h"
#include "wavefile/wavefile.h"

namespace {

// The panel's default recording, its longest, and a large one.
constexpr std::int64_t kSizes[] = {220500, 1764000, 100000000};

std::string Folder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

std::string PathFor(const char* who)
{
    return Folder() + "/wavefile-bench-" + std::to_string(getpid()) + "-" + who + ".wav";
}

std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

std::vector<std::uint8_t> Samples(std::int64_t n)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    return out;
}

void WriteOurs(const std::string& path, const std::vector<std::uint8_t>& samples)
{
    const WAVEFORMATEX format = tp::wave::PcmWaveFormat(11025, 16, 2);
    const std::u16string name = Wide(path);
    if (WriteWaveFile(name.c_str(), &format, static_cast<DWORD>(samples.size()), samples.data()) != 0) {
        std::abort();
    }
}

void BM_WriteWaveFile(benchmark::State& state)
{
    const auto samples = Samples(state.range(0));
    const std::string path = PathFor("ours");
    for (auto _ : state) {
        WriteOurs(path, samples);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    unlink(path.c_str());
}

void BM_ReadWaveFile(benchmark::State& state)
{
    const std::string path = PathFor("ours");
    WriteOurs(path, Samples(state.range(0)));
    const std::u16string name = Wide(path);
    for (auto _ : state) {
        WAVEFORMATEX* format = nullptr;
        DWORD size = 0;
        BYTE* data = nullptr;
        if (ReadWaveFile(name.c_str(), &format, &size, &data) != 0) {
            std::abort();
        }
        benchmark::DoNotOptimize(data);
        LocalFree(data);
        LocalFree(format);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    unlink(path.c_str());
}

SF_INFO SndfileInfo()
{
    SF_INFO info{};
    info.samplerate = 11025;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    return info;
}

void WriteSndfile(const std::string& path, const std::vector<std::uint8_t>& samples)
{
    SF_INFO info = SndfileInfo();
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        std::abort();
    }
    const auto frames = static_cast<sf_count_t>(samples.size() / 4);
    if (sf_writef_short(file, reinterpret_cast<const short*>(samples.data()), frames) != frames) {
        std::abort();
    }
    sf_close(file);
}

void BM_SndfileWrite(benchmark::State& state)
{
    const auto samples = Samples(state.range(0));
    const std::string path = PathFor("sndfile");
    for (auto _ : state) {
        WriteSndfile(path, samples);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    unlink(path.c_str());
}

void BM_SndfileRead(benchmark::State& state)
{
    const std::string path = PathFor("sndfile");
    WriteSndfile(path, Samples(state.range(0)));
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (file == nullptr) {
            std::abort();
        }
        std::vector<short> frames(static_cast<std::size_t>(info.frames * info.channels));
        if (sf_readf_short(file, frames.data(), info.frames) != info.frames) {
            std::abort();
        }
        benchmark::DoNotOptimize(frames.data());
        sf_close(file);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    unlink(path.c_str());
}

// The same 46 + N bytes in one write() and one read(): what the disk and the
// kernel allow at best.
void BM_BareWrite(benchmark::State& state)
{
    const auto bytes = Samples(state.range(0) + 46);
    const std::string path = PathFor("bare");
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            std::abort();
        }
        close(fd);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    unlink(path.c_str());
}

// The same bytes replaced the durable way, bare: a temporary beside the
// file, one write(), fsync, rename over the file, fsync of the folder.
void BM_BareDurableWrite(benchmark::State& state)
{
    const auto bytes = Samples(state.range(0) + 46);
    const std::string path = PathFor("durable");
    const std::string temporary = path + ".tmp";
    for (auto _ : state) {
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            fsync(fd) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
            std::abort();
        }
        close(fd);
        const int folder = open(Folder().c_str(), O_RDONLY | O_DIRECTORY);
        fsync(folder);
        close(folder);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    unlink(path.c_str());
}

void BM_BareRead(benchmark::State& state)
{
    const std::string path = PathFor("bare");
    WriteOurs(path, Samples(state.range(0)));
    const auto size = static_cast<std::size_t>(state.range(0) + 46);
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        auto* buffer = static_cast<std::uint8_t*>(std::malloc(size));
        if (fd < 0 || buffer == nullptr || read(fd, buffer, size) != static_cast<ssize_t>(size)) {
            std::abort();
        }
        benchmark::DoNotOptimize(buffer);
        std::free(buffer);
        close(fd);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    unlink(path.c_str());
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (std::int64_t n : kSizes) {
        b->Arg(n);
    }
    b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK(BM_WriteWaveFile)->Apply(Sizes);
BENCHMARK(BM_SndfileWrite)->Apply(Sizes);
BENCHMARK(BM_BareWrite)->Apply(Sizes);
BENCHMARK(BM_BareDurableWrite)->Apply(Sizes);
BENCHMARK(BM_ReadWaveFile)->Apply(Sizes);
BENCHMARK(BM_SndfileRead)->Apply(Sizes);
BENCHMARK(BM_BareRead)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
