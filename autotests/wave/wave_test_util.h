// Shared pieces of the wave suite: formats, events, a fresh card per test on
// a sped-up clock, and signal checks.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "device/kernel.h"
#include "device/wave.h"
#include "testing/kernel_control.h"
#include "testing/wave_control.h"
#include "wave/pcm_format.h"
#include "wave/wave_image.h"

namespace wavetest {

using tp::wave::PcmWaveFormat;

// Bytes for `ms` milliseconds of `f`.
inline DWORD BytesFor(const WAVEFORMATEX& f, DWORD ms) {
    return static_cast<DWORD>(std::uint64_t{f.nSamplesPerSec} * ms / 1000) * f.nBlockAlign;
}

// A header over `bytes`, not yet prepared.
inline WAVEHDR HeaderOver(std::vector<BYTE>& bytes) {
    WAVEHDR h{};
    h.lpData = reinterpret_cast<LPSTR>(bytes.data());
    h.dwBufferLength = static_cast<DWORD>(bytes.size());
    return h;
}

// A tone of `hz` at `amplitude` (of full scale) on the channels asked for.
inline std::vector<BYTE> Tone(const WAVEFORMATEX& f, DWORD ms, double hz, double amplitude,
                              bool left = true, bool right = true) {
    std::vector<BYTE> bytes(BytesFor(f, ms));
    std::size_t frames = bytes.size() / f.nBlockAlign;
    for (std::size_t i = 0; i < frames; ++i) {
        double v = amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / f.nSamplesPerSec);
        for (int c = 0; c < f.nChannels; ++c) {
            bool on = f.nChannels == 1 || (c == 0 ? left : right);
            double s = on ? v : 0.0;
            BYTE* p = bytes.data() + i * f.nBlockAlign + c * (f.wBitsPerSample / 8);
            if (f.wBitsPerSample == 8) {
                p[0] = static_cast<BYTE>(std::lround(s * 127) + 128);
            } else {
                auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s * 32767)));
                p[0] = static_cast<BYTE>(u & 0xFF);
                p[1] = static_cast<BYTE>(u >> 8);
            }
        }
    }
    return bytes;
}

// One channel of PCM bytes as values in [-1, 1].
inline std::vector<double> Channel(const WAVEFORMATEX& f, const BYTE* bytes, std::size_t size,
                                   int channel) {
    std::vector<double> out;
    for (std::size_t i = 0; i + f.nBlockAlign <= size; i += f.nBlockAlign) {
        const BYTE* p = bytes + i + channel * (f.wBitsPerSample / 8);
        if (f.wBitsPerSample == 8) {
            out.push_back((p[0] - 128) / 128.0);
        } else {
            out.push_back(static_cast<std::int16_t>(p[0] | (p[1] << 8)) / 32768.0);
        }
    }
    return out;
}

// What a stretch of a signal looks like: its peak, and its frequency counted
// from rising zero crossings.
struct Shape {
    double peak = 0;
    double hz = 0;
};

inline Shape ShapeOf(const std::vector<double>& v, std::size_t from, std::size_t to, DWORD rate) {
    Shape s;
    int rising = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = from; i < to && i < v.size(); ++i) {
        s.peak = std::max(s.peak, std::fabs(v[i]));
        if (i > from && v[i - 1] < 0 && v[i] >= 0) {
            if (rising == 0) first = i;
            last = i;
            ++rising;
        }
    }
    if (rising > 1) s.hz = (rising - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
    return s;
}

// Indices of the first and one past the last sample louder than `floor`.
inline std::pair<std::size_t, std::size_t> LoudSpan(const std::vector<double>& v, double floor) {
    std::size_t first = v.size(), last = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (std::fabs(v[i]) > floor) {
            first = std::min(first, i);
            last = i + 1;
        }
    }
    return {first, last};
}

// Keeps a failed check's recording for a person to listen to.
inline std::string SaveForListening(const std::string& name, const WAVEFORMATEX& f,
                                    const std::vector<BYTE>& bytes) {
    std::string path = testing::TempDir() + name + ".wav";
    std::vector<BYTE> image = tp::wave::BuildWaveImage(f, bytes.data(), bytes.size());
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(image.data(), 1, image.size(), file);
        std::fclose(file);
    }
    return path;
}

// An auto-reset completion event, as the program makes it.
class Event {
public:
    Event() : handle_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~Event() { CloseHandle(handle_); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    HANDLE get() const { return handle_; }
    DWORD_PTR callback() const { return reinterpret_cast<DWORD_PTR>(handle_); }
    bool IsSet() const { return WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0; }
    bool WaitMs(DWORD ms) const { return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }

private:
    HANDLE handle_;
};

// Every test starts on a fresh default card with the clock running fast.
class CardTest : public testing::Test {
protected:
    static constexpr double kSpeed = 20;

    void SetUp() override {
        tp::testing::ResetKernelControls();
        tp::testing::SetClockSpeed(kSpeed);
        ASSERT_TRUE(tp::testing::UseVirtualCard(Config()));
    }
    void TearDown() override {
        tp::testing::ClearFaults();
        tp::testing::ResetKernelControls();
    }
    virtual tp::testing::VirtualCardConfig Config() { return {}; }
};

}  // namespace wavetest
