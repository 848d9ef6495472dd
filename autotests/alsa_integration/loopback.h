// Helpers of the loopback tests: where the private sound server lives, a
// known test signal, and finding it again in a recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/types.h"

namespace tp::loopback {

// The folder of the private sound server under test: TP_SOUND_SERVER_DIR,
// which CTest sets for each server, else the PulseAudio server's folder.
std::string ServerDir();
// "ready", or "unavailable: why" (written by the server's start script).
std::string ServerState();
// Points ALSA's "default" at the private server (before ALSA's first use, or
// between uses with no PCM open).
void UseTestServer();
// Points ALSA's "default" at a server that is not there.
void UseMissingServer();
// Runs pactl with `args` on the private server; true when it succeeded.
bool Pactl(const std::string& args);

// Deterministic low-passed noise, about a quarter of full scale at most.
std::vector<double> TestNoise(std::size_t frames, std::uint32_t seed);

// Interleaved PCM bytes with `signal` in every channel.
std::vector<BYTE> ToPcm(const std::vector<double>& signal, unsigned channels, unsigned bits);
// One channel of interleaved PCM bytes, as -1..1.
std::vector<double> FromPcm(const BYTE* data, std::size_t bytes, unsigned channels, unsigned bits,
                            unsigned channel);

struct Match {
    std::size_t lag = 0;     // frames into the recording where the reference starts
    double peak = 0;         // normalised correlation at that lag (1 = identical)
    double nextBest = 0;     // best normalised correlation away from the peak
};
// Cross-correlates (FFT) the reference with the recording.
Match FindInRecording(const std::vector<double>& recording, const std::vector<double>& reference);

double Rms(const std::vector<double>& samples);

// Writes a RIFF WAVE file, for a person to listen to when a check fails.
bool SaveWave(const std::string& path, const BYTE* data, std::size_t bytes, unsigned channels,
              unsigned rate, unsigned bits);

}  // namespace tp::loopback
