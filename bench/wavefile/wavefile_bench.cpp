// Writing and reading a recording with WriteWaveFile / ReadWaveFile, beside
// libsndfile and beside bare write() / read() calls that move the same bytes
// at the same file offsets as ours: the file header, the format chunk's
// header, the format, the data chunk's header, then the samples (data at
// offset 46), each in a call of its own. Every reader reads the file that
// WriteWaveFile wrote and puts the samples into a fresh, uninitialised block,
// as ReadWaveFile does.
//
// Writers replace their file as ours does (see ReplaceDurably): in the
// durable table each flushes the file and the folder to the disk; in the
// second table nobody does (fsync is made a no-op for all three alike, see
// below), which shows the code's own cost beside the disk's. Files go to the
// folder holding this program (the build folder's disk), or to $TMPDIR when
// it is set (TMPDIR=/dev/shm: in memory, where a flush is free).
//
// Like with like, also in time: each iteration runs the three ways once, in
// a shuffled order, each timed by the wall clock (a flush waits for the disk,
// which no CPU time shows). A repetition's ratio, ours against a peer, thus
// compares runs made moments apart; the table at the end gives each ratio's
// median over the repetitions and its spread.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "device/kernel.h"
#include "wave/pcm_format.h"
#include "wavefile/wavefile.h"

namespace {

// The panel's default recording, its longest, and a large one.
constexpr std::int64_t kSizes[] = {220500, 1764000, 100000000};
constexpr int kRepetitions = 21;

// The pieces before the samples, as WriteWaveFile writes them.
constexpr std::array<std::size_t, 4> kHeaderPieces = {12, 8, 18, 8};
constexpr std::size_t kHeaderBytes = 46;

enum Way { kOurs, kSndfile, kBare, kWays };
constexpr const char* kWayNames[kWays] = {"ours", "libsndfile", "bare"};

std::string Folder()
{
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && *tmp != '\0') {
        return tmp;
    }
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return ".";
    }
    const std::string path(self, static_cast<std::size_t>(length));
    return path.substr(0, path.find_last_of('/'));
}

// Whether fsync reaches the disk: the unsynced table turns it off for every
// writer at once, ours included.
bool g_syncing = true;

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

double WallSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void ReadExactly(int fd, void* into, std::size_t count)
{
    if (read(fd, into, count) != static_cast<ssize_t>(count)) {
        std::abort();
    }
}

void WriteExactly(int fd, const void* from, std::size_t count)
{
    if (write(fd, from, count) != static_cast<ssize_t>(count)) {
        std::abort();
    }
}

void WriteOurs(const std::string& path, const std::vector<std::uint8_t>& samples)
{
    const WAVEFORMATEX format = tp::wave::PcmWaveFormat(11025, 16, 2);
    const std::u16string name = Wide(path);
    if (WriteWaveFile(name.c_str(), &format, static_cast<DWORD>(samples.size()), samples.data()) != 0) {
        std::abort();
    }
}

// WriteWaveFile replaces the file whole: the bytes go to an unnamed file in
// the folder, which is flushed, named and renamed over the target, and the
// folder flushed. Both peers replace their file the same way, so the three
// differ only in how the bytes reach the descriptor.
template <typename Fill>
void ReplaceDurably(const std::string& path, Fill fill)
{
    const std::string folder = Folder();
    const int fd = open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::abort();
    }
    fill(fd);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const std::string named = path + ".tmp";
    if (fsync(fd) != 0 || linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) != 0 ||
        rename(named.c_str(), path.c_str()) != 0) {
        std::abort();
    }
    close(fd);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    fsync(dir);
    close(dir);
}

// libsndfile writes its own layout: a 44-byte header (16-byte format), then
// the samples in one call, then the header again.
void WriteSndfile(const std::string& path, const std::vector<std::uint8_t>& samples)
{
    ReplaceDurably(path, [&](int fd) {
        SF_INFO info{};
        info.samplerate = 11025;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
        if (file == nullptr) {
            std::abort();
        }
        const auto frames = static_cast<sf_count_t>(samples.size() / 4);
        if (sf_writef_short(file, reinterpret_cast<const short*>(samples.data()), frames) != frames) {
            std::abort();
        }
        sf_close(file);
    });
}

// WriteWaveFile's five writes: the header's four pieces, then the samples.
void WriteBare(const std::string& path, const std::array<std::uint8_t, kHeaderBytes>& header,
               const std::vector<std::uint8_t>& samples)
{
    ReplaceDurably(path, [&](int fd) {
        std::size_t at = 0;
        for (std::size_t piece : kHeaderPieces) {
            WriteExactly(fd, header.data() + at, piece);
            at += piece;
        }
        WriteExactly(fd, samples.data(), samples.size());
    });
}

void ReadOurs(const std::u16string& name)
{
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

void ReadSndfile(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        std::abort();
    }
    const auto count = static_cast<std::size_t>(info.frames * info.channels);
    auto* frames = static_cast<short*>(std::malloc(count * sizeof(short)));
    if (frames == nullptr || sf_readf_short(file, frames, info.frames) != info.frames) {
        std::abort();
    }
    benchmark::DoNotOptimize(frames);
    std::free(frames);
    sf_close(file);
}

void ReadBare(const std::string& path, std::size_t size)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::abort();
    }
    std::array<std::uint8_t, kHeaderBytes> header{};
    std::size_t at = 0;
    for (std::size_t piece : kHeaderPieces) {
        ReadExactly(fd, header.data() + at, piece);
        at += piece;
    }
    auto* samples = static_cast<std::uint8_t*>(std::malloc(size));
    if (samples == nullptr) {
        std::abort();
    }
    ReadExactly(fd, samples, size);
    benchmark::DoNotOptimize(samples);
    std::free(samples);
    close(fd);
}

// Runs the three ways once per iteration in a shuffled order and reports,
// per repetition, each way's rate and ours against each peer.
void Compare(benchmark::State& state, const std::array<std::function<void()>, kWays>& ways)
{
    std::array<double, kWays> spent{};
    std::array<int, kWays> order = {kOurs, kSndfile, kBare};
    // One sequence for the whole run: a repetition of one iteration (the
    // large file) must not get the same order as the one before it.
    static std::minstd_rand shuffle(2024);
    for (auto _ : state) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (int way : order) {
            const double start = WallSeconds();
            ways[way]();
            spent[way] += WallSeconds() - start;
        }
    }
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(state.range(0));
    for (int way = 0; way < kWays; ++way) {
        state.counters[std::string(kWayNames[way]) + "_MB/s"] = bytes / spent[way] / 1e6;
    }
    state.counters["ours/libsndfile"] = spent[kSndfile] / spent[kOurs];
    state.counters["ours/bare"] = spent[kBare] / spent[kOurs];
}

void BM_Write(benchmark::State& state)
{
    const auto samples = Samples(state.range(0));
    const std::string ours = PathFor("ours");
    const std::string sndfile = PathFor("sndfile");
    const std::string bare = PathFor("bare");
    // The bare writer's header: the bytes WriteWaveFile wrote, read back.
    WriteOurs(ours, samples);
    std::array<std::uint8_t, kHeaderBytes> header{};
    const int fd = open(ours.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::abort();
    }
    ReadExactly(fd, header.data(), header.size());
    close(fd);
    WriteBare(bare, header, samples);
    WriteSndfile(sndfile, samples);

    Compare(state, {[&] { WriteOurs(ours, samples); }, [&] { WriteSndfile(sndfile, samples); },
                    [&] { WriteBare(bare, header, samples); }});
    unlink(ours.c_str());
    unlink(sndfile.c_str());
    unlink(bare.c_str());
}

void BM_Read(benchmark::State& state)
{
    // All three read the one file that WriteWaveFile wrote.
    const std::string path = PathFor("read");
    WriteOurs(path, Samples(state.range(0)));
    const std::u16string name = Wide(path);
    const auto size = static_cast<std::size_t>(state.range(0));
    Compare(state, {[&] { ReadOurs(name); }, [&] { ReadSndfile(path); }, [&] { ReadBare(path, size); }});
    unlink(path.c_str());
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (std::int64_t n : kSizes) {
        b->Arg(n);
    }
    b->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(kRepetitions);
    b->DisplayAggregatesOnly(true);
}

void BM_WriteUnsynced(benchmark::State& state)
{
    g_syncing = false;
    BM_Write(state);
    g_syncing = true;
}

BENCHMARK(BM_Write)->Apply(Sizes);
BENCHMARK(BM_WriteUnsynced)->Apply(Sizes);
BENCHMARK(BM_Read)->Apply(Sizes);

// The console's table, then the ratios of ours to each peer: the median over
// the repetitions and the coefficient of variation.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name != "median" && run.aggregate_name != "cv") {
                continue;
            }
            Row& row = rows_[run.run_name.function_name][run.run_name.args];
            auto& into = run.aggregate_name == "median" ? row.median : row.cv;
            for (const auto& [name, counter] : run.counters) {
                into[name] = counter.value;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nMedians of %d repetitions (coefficient of variation), wall time, in %s\n", kRepetitions,
                    Folder().c_str());
        std::printf("%-15s %-10s %-18s %-18s %-18s %-14s %-14s\n", "", "bytes", "ours MB/s",
                    "libsndfile MB/s", "bare MB/s", "ours/libsndfile", "ours/bare");
        for (const auto& [function, sizes] : rows_) {
            for (const auto& [args, row] : sizes) {
                std::printf("%-15s %-10s %-18s %-18s %-18s %-14s %-14s\n",
                            function == "BM_Write" ? "write" : function == "BM_Read" ? "read" : "write, no sync",
                            args.substr(0, args.find('/')).c_str(), Cell(row, "ours_MB/s", "%.0f").c_str(),
                            Cell(row, "libsndfile_MB/s", "%.0f").c_str(),
                            Cell(row, "bare_MB/s", "%.0f").c_str(),
                            Cell(row, "ours/libsndfile", "%.2f").c_str(),
                            Cell(row, "ours/bare", "%.2f").c_str());
            }
        }
    }

private:
    struct Row {
        std::map<std::string, double> median;
        std::map<std::string, double> cv;
    };

    static std::string Cell(const Row& row, const std::string& name, const char* format)
    {
        const auto median = row.median.find(name);
        const auto cv = row.cv.find(name);
        if (median == row.median.end() || cv == row.cv.end()) {
            return "-";
        }
        char value[32];
        std::snprintf(value, sizeof value, format, median->second);
        char text[64];
        std::snprintf(text, sizeof text, "%s (%.0f %%)", value, cv->second * 100);
        return text;
    }

    // function name -> argument text -> row
    std::map<std::string, std::map<std::string, Row>> rows_;
};

}  // namespace

// Every fsync of this program, WriteWaveFile's among them, comes here.
extern "C" int fsync(int fd)
{
    return g_syncing ? static_cast<int>(syscall(SYS_fsync, fd)) : 0;
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
