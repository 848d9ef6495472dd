// A small player to measure against: plays a 16-bit PCM wave file on an ALSA
// PCM with a buffer of about 200 ms in periods of 50 ms, as the panel's
// driver asks for, and watches the device's delay until the last sample has
// been played. Prints the seconds from its first write to that moment, and
// those less the sound's length: the stream's latency as the device tells it.
//
// Usage: reference_player FILE.wav [PCM]
#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

std::uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

int Fail(const char* what, int err) {
    std::fprintf(stderr, "reference_player: %s: %s\n", what, snd_strerror(err));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: reference_player FILE.wav [PCM]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unsigned rate = 0, channels = 0;
    const unsigned char* samples = nullptr;
    std::size_t bytes = 0;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t size = Le32(&file[at + 4]);
        if (std::memcmp(&file[at], "fmt ", 4) == 0 && at + 24 <= file.size()) {
            channels = Le16(&file[at + 10]);
            rate = Le32(&file[at + 12]);
            if (Le16(&file[at + 22]) != 16) break;
        } else if (std::memcmp(&file[at], "data", 4) == 0) {
            samples = &file[at + 8];
            bytes = std::min<std::size_t>(size, file.size() - at - 8);
        }
        at += 8 + size + (size & 1);
    }
    if (rate == 0 || channels == 0 || samples == nullptr) {
        std::fprintf(stderr, "reference_player: %s is no 16-bit PCM wave file\n", argv[1]);
        return 2;
    }
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, argc > 2 ? argv[2] : "default", SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0) return Fail("open", err);
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_hw_params_any(pcm, hw);
    snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE);
    snd_pcm_hw_params_set_channels(pcm, hw, channels);
    snd_pcm_hw_params_set_rate(pcm, hw, rate, 0);
    unsigned bufferUs = 200000, periodUs = 50000;
    snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferUs, nullptr);
    snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodUs, nullptr);
    if ((err = snd_pcm_hw_params(pcm, hw)) < 0) return Fail("hw params", err);

    const std::size_t frameBytes = 2 * channels;
    const auto frames = static_cast<snd_pcm_uframes_t>(bytes / frameBytes);
    const auto start = std::chrono::steady_clock::now();
    for (snd_pcm_uframes_t done = 0; done < frames;) {
        snd_pcm_sframes_t wrote = snd_pcm_writei(pcm, samples + done * frameBytes, frames - done);
        if (wrote < 0) wrote = snd_pcm_recover(pcm, static_cast<int>(wrote), 0);
        if (wrote < 0) return Fail("write", static_cast<int>(wrote));
        done += static_cast<snd_pcm_uframes_t>(wrote);
    }
    if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm);
    // The last sample is played when the device's delay is below what was
    // written after it: silence keeps the stream running meanwhile, as a
    // server may hold its last part back until more comes.
    snd_pcm_nonblock(pcm, 1);
    snd_pcm_uframes_t period = 0;
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    const std::vector<unsigned char> silence(period * frameBytes, 0);
    std::uint64_t written = frames;
    for (;;) {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm, &delay) < 0) break;  // ran dry: all of it was played
        if (written - static_cast<std::uint64_t>(std::max<snd_pcm_sframes_t>(delay, 0)) >= frames) break;
        const snd_pcm_sframes_t wrote = snd_pcm_writei(pcm, silence.data(), period);
        if (wrote > 0) written += static_cast<std::uint64_t>(wrote);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.4f %.4f\n", seconds, seconds - static_cast<double>(frames) / rate);
    snd_pcm_close(pcm);
    return 0;
}
