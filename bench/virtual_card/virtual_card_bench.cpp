// Seconds of capture the virtual card fills per second of wall time: silence
// (written at once), the loopback of a playing output, and a tone source.
// The clock runs so fast that waiting costs nothing; what is measured is the
// card's own work.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "device/kernel.h"
#include "device/wave.h"
#include "testing/kernel_control.h"
#include "testing/wave_control.h"
#include "wave/pcm_format.h"

namespace {

using tp::wave::PcmWaveFormat;

// The values double as the benchmark's arguments, so their order must match the numbers spelled
// out in the ArgName below.
enum Kind { kSilence, kLoopback, kTone };

// One capture of `seconds` at 44100 Hz, 16-bit stereo.
void Capture(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    const DWORD seconds = 10;
    tp::testing::VirtualCardConfig config;
    if (kind == kTone) config.source = {tp::testing::VirtualSource::Kind::Tone, 1000, {}};
    tp::testing::UseVirtualCard(config);
    tp::testing::SetClockSpeed(1e6);
    const WAVEFORMATEX f = PcmWaveFormat(44100, 16, 2);
    // At 4 bytes a frame this is 176400 bytes a second, 1764000 for the ten seconds.
    std::vector<BYTE> buffer(f.nAvgBytesPerSec * seconds);
    // A second longer than the capture, so that the loopback still has sound to give when the
    // capture's buffer fills up.
    std::vector<BYTE> played(f.nAvgBytesPerSec * (seconds + 1));
    for (std::size_t i = 0; i + 1 < played.size(); i += 2) {
        auto v = static_cast<std::int16_t>(8000 * std::sin(static_cast<double>(i) * 0.01));
        played[i] = static_cast<BYTE>(v & 0xFF);
        played[i + 1] = static_cast<BYTE>((v >> 8) & 0xFF);
    }
    // Auto-reset: the wait it releases also clears it, so one event serves all iterations.
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    for (auto _ : state) {
        HWAVEOUT out = nullptr;
        WAVEHDR outHeader{};
        // The output is started before the input, so that the capture has something playing from
        // its start.
        if (kind == kLoopback) {
            outHeader.lpData = reinterpret_cast<LPSTR>(played.data());
            outHeader.dwBufferLength = static_cast<DWORD>(played.size());
            waveOutOpen(&out, 0, &f, 0, 0, CALLBACK_NULL);
            waveOutPrepareHeader(out, &outHeader, sizeof(WAVEHDR));
            waveOutWrite(out, &outHeader, sizeof(WAVEHDR));
        }
        HWAVEIN in = nullptr;
        WAVEHDR header{};
        header.lpData = reinterpret_cast<LPSTR>(buffer.data());
        header.dwBufferLength = static_cast<DWORD>(buffer.size());
        waveInOpen(&in, 0, &f, reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT);
        waveInPrepareHeader(in, &header, sizeof(WAVEHDR));
        waveInAddBuffer(in, &header, sizeof(WAVEHDR));
        waveInStart(in);
        WaitForSingleObject(done, INFINITE);
        waveInUnprepareHeader(in, &header, sizeof(WAVEHDR));
        waveInClose(in);
        // Only the loopback opened an output. Its longer buffer may still be queued, and the reset
        // hands it back; a header still in the queue cannot be unprepared.
        if (out != nullptr) {
            waveOutReset(out);
            waveOutUnprepareHeader(out, &outHeader, sizeof(WAVEHDR));
            waveOutClose(out);
        }
        tp::testing::ClearPlayed();
    }
    CloseHandle(done);
    tp::testing::ResetKernelControls();
    // Each iteration counts 441000 frames, a stereo pair being one; at 10 ms an iteration that
    // reads 44.1 million a second.
    state.counters["frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * seconds * 44100, benchmark::Counter::kIsRate);
}
// Wall time, because this thread's CPU time would leave out what passes while it waits for the
// event.
BENCHMARK(Capture)->ArgName("silence0_loopback1_tone2")->Arg(kSilence)->Arg(kLoopback)->Arg(kTone)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
