// Writing and reading a recording with WriteWaveFile / ReadWaveFile, beside
// libsndfile and beside bare write() / read() calls that move the same bytes
// at the same file offsets as ours: the file header, the format chunk's
// header, the format, the data chunk's header, then the samples (data at
// offset 46), each in a call of its own. Every reader reads the file that
// WriteWaveFile wrote and puts the samples into a fresh, uninitialised block,
// as ReadWaveFile does. Files go to $TMPDIR, else to /dev/shm: in memory the
// figures are those of the code and the kernel's page cache, not of a disk
// shared with other work (TMPDIR=/tmp measures the disk's file system).
//
// Each case runs several times, the repetitions of all cases shuffled among
// each other so that a busy spell of the machine does not fall on one of them
// alone; after the usual table comes one of ratios, ours against each peer,
// from the medians of this one run. Rates are from the CPU time of the
// calling thread: on a file in memory, writing and reading are that thread's
// own work in the kernel, and CPU time leaves out the spells in which other
// work on the machine has the processor (the wall time is in the table too).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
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

std::string Folder()
{
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && *tmp != '\0') {
        return tmp;
    }
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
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

// The file's bytes before the samples, exactly as WriteWaveFile made them.
std::array<std::uint8_t, kHeaderBytes> HeaderOf(const std::string& path)
{
    std::array<std::uint8_t, kHeaderBytes> header{};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || read(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size())) {
        std::abort();
    }
    close(fd);
    return header;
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

// libsndfile writes its own layout: a 44-byte header (16-byte format), then
// the samples in one call.
void BM_SndfileWrite(benchmark::State& state)
{
    const auto samples = Samples(state.range(0));
    const std::string path = PathFor("sndfile");
    for (auto _ : state) {
        SF_INFO info{};
        info.samplerate = 11025;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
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
    state.SetBytesProcessed(state.iterations() * state.range(0));
    unlink(path.c_str());
}

// Opens the existing file, cuts it, then writes the pieces: what the file
// layer does for CREATE_ALWAYS and WriteWaveFile's five writes.
void BM_BareWrite(benchmark::State& state)
{
    const auto samples = Samples(state.range(0));
    const std::string path = PathFor("bare");
    WriteOurs(path, samples);
    const auto header = HeaderOf(path);
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0 || ftruncate(fd, 0) != 0) {
            std::abort();
        }
        std::size_t at = 0;
        for (std::size_t piece : kHeaderPieces) {
            WriteExactly(fd, header.data() + at, piece);
            at += piece;
        }
        WriteExactly(fd, samples.data(), samples.size());
        close(fd);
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

void BM_SndfileRead(benchmark::State& state)
{
    const std::string path = PathFor("sndfile");
    WriteOurs(path, Samples(state.range(0)));
    for (auto _ : state) {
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
    state.SetBytesProcessed(state.iterations() * state.range(0));
    unlink(path.c_str());
}

void BM_BareRead(benchmark::State& state)
{
    const std::string path = PathFor("bare");
    WriteOurs(path, Samples(state.range(0)));
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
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
    state.SetBytesProcessed(state.iterations() * state.range(0));
    unlink(path.c_str());
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (std::int64_t n : kSizes) {
        b->Arg(n);
    }
    b->Unit(benchmark::kMicrosecond)->MinTime(0.2)->Repetitions(kRepetitions);
    b->DisplayAggregatesOnly(true);
}

BENCHMARK(BM_WriteWaveFile)->Apply(Sizes);
BENCHMARK(BM_SndfileWrite)->Apply(Sizes);
BENCHMARK(BM_BareWrite)->Apply(Sizes);
BENCHMARK(BM_ReadWaveFile)->Apply(Sizes);
BENCHMARK(BM_SndfileRead)->Apply(Sizes);
BENCHMARK(BM_BareRead)->Apply(Sizes);

// The console's table, then the ratios of ours to each peer from this run's
// medians, with each median's spread (coefficient of variation).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            Figure& figure = figures_[run.run_name.function_name][run.run_name.args];
            if (run.aggregate_name == "median") {
                figure.medianUs = run.GetAdjustedCPUTime();
            } else if (run.aggregate_name == "cv") {
                figure.cv = run.cpu_accumulated_time;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nRatios of rates (CPU time) from the medians of %d runs, ours / peer "
                    "(spread: coefficient of variation of ours, the peer)\n",
                    kRepetitions);
        std::printf("%-10s %-12s %-26s %-26s\n", "operation", "bytes", "ours / libsndfile",
                    "ours / bare");
        PrintRow("write", "BM_WriteWaveFile", "BM_SndfileWrite", "BM_BareWrite");
        PrintRow("read", "BM_ReadWaveFile", "BM_SndfileRead", "BM_BareRead");
    }

private:
    struct Figure {
        double medianUs = 0;
        double cv = 0;
    };

    void PrintRow(const char* operation, const char* ours, const char* sndfile, const char* bare)
    {
        for (const auto& [args, mine] : figures_[ours]) {
            std::printf("%-10s %-12s %-26s %-26s\n", operation, SizeOf(args).c_str(),
                        Ratio(mine, figures_[sndfile][args]).c_str(),
                        Ratio(mine, figures_[bare][args]).c_str());
        }
    }

    static std::string SizeOf(const std::string& args)
    {
        // The argument is "N/real_time" or "N".
        return args.substr(0, args.find('/'));
    }

    static std::string Ratio(const Figure& ours, const Figure& peer)
    {
        if (ours.medianUs <= 0 || peer.medianUs <= 0) {
            return "-";
        }
        char text[64];
        std::snprintf(text, sizeof text, "%.2f (%.0f %%, %.0f %%)", peer.medianUs / ours.medianUs,
                      ours.cv * 100, peer.cv * 100);
        return text;
    }

    // function name -> argument text -> figure
    std::map<std::string, std::map<std::string, Figure>> figures_;
};

}  // namespace

int main(int argc, char** argv)
{
    // Shuffled repetitions unless the command line says otherwise (a later
    // flag wins).
    std::vector<char*> args(argv, argv + argc + 1);  // with the closing null
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
