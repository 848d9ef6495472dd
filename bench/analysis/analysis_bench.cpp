// Analyse on a 10 s, 44.1 kHz stereo capture holding the test sound, beside
// the floor of any FFT correlation of that capture: one forward transform of
// each signal and one back, at the next power of two.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "analysis/analysis.h"
#include "test_sound_signal.h"

namespace {

constexpr unsigned kRate = 44100;
constexpr std::size_t kCaptureFrames = 10 * kRate;

// The sound 1.5 s in, 6 dB down, over a little noise.
analysis::Signal Capture(const analysis::Signal& sound) {
    analysis::Signal capture{std::vector<float>(kCaptureFrames * 2), kRate, 2};
    const std::size_t at = 3 * kRate / 2;
    for (std::size_t i = 0; i < sound.samples.size(); ++i) capture.samples[2 * at + i] = sound.samples[i] / 2;
    std::uint32_t state = 1;
    for (float& v : capture.samples) {
        state = state * 1664525u + 1013904223u;
        v += static_cast<float>(state >> 8) / static_cast<float>(1u << 23) * 1e-3f - 1e-3f;
    }
    return capture;
}

void BM_Analyse(benchmark::State& state) {
    const analysis::Signal sound = tp::testing::TestSoundSignal();
    const analysis::Signal capture = Capture(sound);
    for (auto _ : state) {
        analysis::Analysis a = analysis::Analyse(sound, capture);
        if (!a.found) state.SkipWithError("the sound was not found");
        benchmark::DoNotOptimize(a);
    }
}

void BM_BareTransforms(benchmark::State& state) {
    std::size_t length = 1;
    while (length < kCaptureFrames + 106355) length *= 2;
    const std::size_t bins = length / 2 + 1;
    float* real = fftwf_alloc_real(length);
    fftwf_complex* a = fftwf_alloc_complex(bins);
    fftwf_complex* b = fftwf_alloc_complex(bins);
    const int n = static_cast<int>(length);
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, real, a, FFTW_ESTIMATE);
    fftwf_plan backward = fftwf_plan_dft_c2r_1d(n, a, real, FFTW_ESTIMATE);
    for (std::size_t i = 0; i < length; ++i) real[i] = static_cast<float>(std::sin(0.001 * static_cast<double>(i)));
    for (auto _ : state) {
        fftwf_execute_dft_r2c(forward, real, a);
        fftwf_execute_dft_r2c(forward, real, b);
        fftwf_execute_dft_c2r(backward, a, real);
        benchmark::DoNotOptimize(real[0]);
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(backward);
    fftwf_free(real);
    fftwf_free(a);
    fftwf_free(b);
}

}  // namespace

BENCHMARK(BM_Analyse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTransforms)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
