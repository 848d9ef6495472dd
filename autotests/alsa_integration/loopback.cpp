/*
 * Points this process's ALSA and PulseAudio client at a private sound server, and makes, converts
 * and locates the signals sent through it. The folder from ServerDir ties the server side
 * together: its state line, socket path and configuration files are read from there. Both ways of
 * choosing a server end in UseConfig, which changes the process environment and drops ALSA's
 * cached configuration, so the choice holds for what is opened afterwards. On the signal side,
 * sound is handled as doubles and turned to or from interleaved PCM at the edges, and
 * FindInRecording correlates two such signals through an FFT.
 */
#include "loopback.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>

#include "wave/pcm_format.h"
#include "wave/wave_image.h"

namespace tp::loopback {

std::string ServerDir() {
    const char* dir = std::getenv("TP_SOUND_SERVER_DIR");
    // A variable that is set but empty counts as unset, so the paths built from it do not start at
    // the root.
    return dir != nullptr && *dir != '\0' ? dir : TP_PULSE_DIR;
}

std::string ServerState() {
    std::ifstream in(ServerDir() + "/state");
    std::string line;
    // A missing file and an empty one both end here, as getline fails for either.
    if (!std::getline(in, line)) return "unavailable: the server's start script did not run (run the tests through ctest)";
    return line;
}

namespace {
// Takes the place of ALSA's own error handler and drops its messages.
void Silent(const char*, int, const char*, int, const char*, ...) {}

void UseConfig(const std::string& file, const std::string& server) {
    // ALSA reads the colon-separated files in order, so the stock definitions come first and
    // `file` can override them.
    const std::string path = std::string(snd_config_topdir()) + "/alsa.conf:" + file;
    setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    setenv("PULSE_SERVER", server.c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (ServerDir() + "/client.conf").c_str(), 1);
    unsetenv("TESTPANEL_ALSA_DEVICE");
    snd_lib_error_set_handler(Silent);
    // Frees the configuration ALSA has cached; without this, a process that has already used ALSA
    // could go on with the old "default".
    snd_config_update_free_global();
}
}  // namespace

void UseTestServer() {
    std::ifstream in(ServerDir() + "/socket");
    std::string socket;
    std::getline(in, socket);
    UseConfig(ServerDir() + "/asound.conf", "unix:" + socket);
}

void UseMissingServer() {
    const std::string file = ServerDir() + "/missing.conf";
    const std::string socket = ServerDir() + "/no-server-here";
    // The "!" replaces the whole earlier definition instead of merging into it. The unnamed stream
    // closes at the end of this statement, so the file is complete before UseConfig names it.
    std::ofstream(file) << "pcm.!default { type pulse server \"unix:" << socket << "\" }\n"
                        << "ctl.!default { type pulse server \"unix:" << socket << "\" }\n";
    UseConfig(file, "unix:" + socket);
}

bool Pactl(const std::string& args) {
    std::ifstream in(ServerDir() + "/socket");
    std::string socket;
    std::getline(in, socket);
    // `args` stays unquoted so that the shell splits it: "set-sink-mute @DEFAULT_SINK@ 1" reaches
    // pactl as three arguments.
    const std::string command = "PULSE_CLIENTCONFIG='" + ServerDir() + "/client.conf' pactl -s 'unix:" + socket +
                                "' " + args + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::vector<double> TestNoise(std::size_t frames, std::uint32_t seed) {
    // White noise through an 8-tap moving average: its sound lies well
    // below half the rate, so a resampler's fraction of a sample of delay
    // costs the correlation little.
    constexpr std::size_t kTaps = 8;
    std::vector<double> white(frames + kTaps);
    std::uint32_t x = seed;
    for (double& w : white) {
        x = x * 1664525u + 1013904223u;
        // The top 24 bits of the state, 0 to 16777215, become a value from -1 up to just under 1.
        w = (static_cast<double>(x >> 8) / 8388608.0) - 1.0;
    }
    std::vector<double> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double sum = 0;
        for (std::size_t k = 0; k < kTaps; ++k) sum += white[i + k];
        out[i] = 0.9 * sum / static_cast<double>(kTaps);
    }
    return out;
}

std::vector<BYTE> ToPcm(const std::vector<double>& signal, unsigned channels, unsigned bits) {
    std::vector<BYTE> out;
    out.reserve(signal.size() * channels * bits / 8);
    for (double s : signal) {
        for (unsigned c = 0; c < channels; ++c) {
            if (bits == 8) {
                // Silence is 128 here: 1.0 gives 255, 0 gives 128 and -1.0 gives 1.
                out.push_back(static_cast<BYTE>(std::lround(std::clamp(s, -1.0, 1.0) * 127) + 128));
            } else {
                // Any width other than 8 is written as 16 bits, low byte first: -1.0 gives -32767,
                // the bytes 01 80.
                const auto v = static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0, 1.0) * 32767));
                out.push_back(static_cast<BYTE>(static_cast<std::uint16_t>(v) & 0xFF));
                out.push_back(static_cast<BYTE>(static_cast<std::uint16_t>(v) >> 8));
            }
        }
    }
    return out;
}

std::vector<double> FromPcm(const BYTE* data, std::size_t bytes, unsigned channels, unsigned bits,
                            unsigned channel) {
    const std::size_t frameBytes = channels * bits / 8;
    std::vector<double> out;
    // A trailing part of a frame is left out. `channels` must be at least 1, or the step would be
    // zero.
    for (std::size_t at = 0; at + frameBytes <= bytes; at += frameBytes) {
        const BYTE* p = data + at + channel * bits / 8;
        if (bits == 8) {
            out.push_back((static_cast<int>(p[0]) - 128) / 128.0);
        } else {
            out.push_back(static_cast<std::int16_t>(p[0] | (p[1] << 8)) / 32768.0);
        }
    }
    return out;
}

namespace {
using Complex = std::complex<double>;

// In-place radix-2 transform; the length must be a power of two. The first loop puts the elements
// in bit-reversed order, the second joins blocks of 2, 4, 8 and so on, and the inverse also
// divides by n.
void Fft(std::vector<Complex>& a, bool inverse) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = 2 * M_PI / static_cast<double>(len) * (inverse ? 1 : -1);
        const Complex step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            Complex w(1);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const Complex u = a[i + k];
                const Complex v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
    if (inverse) {
        for (Complex& x : a) x /= static_cast<double>(n);
    }
}
}  // namespace

Match FindInRecording(const std::vector<double>& recording, const std::vector<double>& reference) {
    Match match;
    if (reference.empty() || recording.size() < reference.size()) return match;
    // Padding to at least the sum of both lengths keeps the circular correlation from wrapping the
    // end of the recording onto its start.
    std::size_t n = 1;
    while (n < recording.size() + reference.size()) n <<= 1;
    std::vector<Complex> a(n), b(n);
    std::copy(recording.begin(), recording.end(), a.begin());
    std::copy(reference.begin(), reference.end(), b.begin());
    Fft(a, false);
    Fft(b, false);
    // The conjugate makes this a correlation, not a convolution: after the inverse, a[lag] is the
    // sum of recording[lag + i] * reference[i].
    for (std::size_t i = 0; i < n; ++i) a[i] *= std::conj(b[i]);
    Fft(a, true);

    // Normalise by the energy of the recording under the reference at each lag.
    double refEnergy = 0;
    for (double s : reference) refEnergy += s * s;
    const std::size_t lags = recording.size() - reference.size() + 1;
    // Running sums of squares give the energy under any lag by one subtraction.
    std::vector<double> prefix(recording.size() + 1, 0);
    for (std::size_t i = 0; i < recording.size(); ++i) prefix[i + 1] = prefix[i] + recording[i] * recording[i];
    std::vector<double> score(lags);
    for (std::size_t lag = 0; lag < lags; ++lag) {
        const double energy = prefix[lag + reference.size()] - prefix[lag];
        // Digital silence under the reference scores 0 instead of dividing by zero.
        score[lag] = energy > 0 ? a[lag].real() / std::sqrt(energy * refEnergy) : 0;
    }
    match.lag = static_cast<std::size_t>(std::max_element(score.begin(), score.end()) - score.begin());
    match.peak = score[match.lag];
    const std::size_t guard = 64;  // the peak's own shoulders
    for (std::size_t lag = 0; lag < lags; ++lag) {
        const std::size_t distance = lag > match.lag ? lag - match.lag : match.lag - lag;
        // With the peak at lag 4410, lags 4346 to 4474 are passed over. nextBest stays 0 when no
        // other lag scores above it.
        if (distance > guard) match.nextBest = std::max(match.nextBest, score[lag]);
    }
    return match;
}

double Rms(const std::vector<double>& samples) {
    double sum = 0;
    for (double s : samples) sum += s * s;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

bool SaveWave(const std::string& path, const BYTE* data, std::size_t bytes, unsigned channels,
              unsigned rate, unsigned bits) {
    const WAVEFORMATEX format = tp::wave::PcmWaveFormat(rate, static_cast<WORD>(bits),
                                                        static_cast<WORD>(channels));
    const std::vector<BYTE> image = tp::wave::BuildWaveImage(format, data, bytes);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // False when the file could not be opened, too, since the stream then stays failed.
    return static_cast<bool>(out);
}

}  // namespace tp::loopback
