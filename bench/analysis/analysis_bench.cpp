// The analysis behind audiocheck on one capture of SECONDS seconds (44.1 kHz,
// 16-bit stereo, the test sound 1.5 s in (a short capture: a tenth in),
// 6 dB down, over a little noise):
// Analyse reading the 16-bit samples where they lie, as audiocheck does,
// timed, with the memory it takes beyond the capture's own samples (the
// peak resident size, reset just before, less the size just before). Also writes the capture and the test
// sound as wave files into FOLDER, for the peer (peer.py) to read the same
// inputs.
//
// Usage: analysis_bench SECONDS FOLDER
// Prints: seconds frames analysis_s bytes_per_frame found latency_ms
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "test_sound_signal.h"

namespace {

constexpr unsigned kRate = 44100;
constexpr unsigned kChannels = 2;

std::vector<std::int16_t> Capture(const analysis::Signal& sound, std::size_t frames) {
    std::vector<std::int16_t> capture(frames * kChannels);
    // 1.5 s in, or a tenth of a shorter capture in (the sound then runs
    // past its end, which the analysis allows).
    const std::size_t at = std::min<std::size_t>(3 * kRate / 2, frames / 10) * kChannels;
    std::uint32_t state = 1;
    for (std::size_t i = 0; i < capture.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        float v = static_cast<float>(state >> 8) / static_cast<float>(1u << 23) * 1e-3f - 1e-3f;
        if (i >= at && i - at < sound.samples.size()) v += sound.samples[i - at] / 2;
        capture[i] = static_cast<std::int16_t>(v * 32767.0f);
    }
    return capture;
}

void WriteWave(const std::string& path, const std::vector<std::int16_t>& samples, unsigned channels) {
    auto le32 = [](std::ofstream& out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i)));
    };
    auto le16 = [](std::ofstream& out, std::uint16_t v) {
        out.put(static_cast<char>(v));
        out.put(static_cast<char>(v >> 8));
    };
    std::ofstream out(path, std::ios::binary);
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    le32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    le32(out, 16);
    le16(out, 1);
    le16(out, static_cast<std::uint16_t>(channels));
    le32(out, kRate);
    le32(out, kRate * channels * 2);
    le16(out, static_cast<std::uint16_t>(channels * 2));
    le16(out, 16);
    out.write("data", 4);
    le32(out, bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
}

// A field of /proc/self/status, in bytes.
long StatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string name;
    long kb = 0;
    while (status >> name) {
        if (name == field) {
            status >> kb;
            return kb * 1024;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: analysis_bench SECONDS FOLDER\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const std::string folder = argv[2];
    const analysis::Signal sound = tp::testing::TestSoundSignal();
    if (seconds <= 0 || sound.samples.empty()) return 2;
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    {
        std::vector<std::int16_t> reference(sound.samples.size());
        for (std::size_t i = 0; i < reference.size(); ++i) {
            reference[i] = static_cast<std::int16_t>(sound.samples[i] * 32767.0f);
        }
        WriteWave(folder + "/reference.wav", reference, sound.channels);
    }
    const std::vector<std::int16_t> capture = Capture(sound, frames);
    WriteWave(folder + "/capture-" + argv[1] + ".wav", capture, kChannels);

    // The peak from here on: 5 resets the peak resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusBytes("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    const analysis::Analysis a = analysis::Analyse(sound, analysis::SignalView::Pcm16(capture, kRate, kChannels));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak = StatusBytes("VmHWM:");
    if (!a.error.empty()) {
        std::fprintf(stderr, "analysis_bench: %s\n", a.error.c_str());
        return 1;
    }
    std::printf("%g %zu %.4f %.1f %d %.2f\n", seconds, frames, took,
                static_cast<double>(peak - before) / static_cast<double>(frames), a.found ? 1 : 0, a.latencyMs);
    return 0;
}
