// A recording made while output device 0 plays holds what was played.
#include <cmath>
#include <numbers>
#include <thread>

#include "audio/audio_fixture.h"

using namespace tp::test;

namespace {

class LoopbackTest : public AudioTest {};

std::vector<double> LeftChannel(const Bytes& bytes, std::size_t from, std::size_t to)
{
    std::vector<double> out;
    for (std::size_t i = from; i + 1 < to; i += 4) {
        out.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    return out;
}

TEST_F(LoopbackTest, RecordingHoldsTheSignalPlayedMeanwhile)
{
    // Three seconds of a sweep from 200 to 1400 Hz: smooth enough that the
    // card's resampling keeps it, and no 100 ms of it looks like another.
    const WAVEFORMATEX format = PcmFormat(2, 11025, 16);
    const std::size_t frames = 3 * 11025;
    Bytes signal;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 11025.0;
        const double phase = 2 * std::numbers::pi * (200 * t + 200 * t * t);
        const auto v = static_cast<std::int16_t>(20000 * std::sin(phase));
        for (int channel = 0; channel < 2; ++channel) {
            signal.push_back(static_cast<std::uint8_t>(v));
            signal.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
        }
    }
    const std::string played = PutWave("signal.wav", format, signal);

    std::thread player([&] { EXPECT_EQ(PlayWaveFile(Wide(played).c_str()), 0u); });
    // Recorded while the middle of the signal plays.
    Sleep(500);
    const MMRESULT recorded = RecordWaveFile(Path("wavrec.wav").c_str(), 0, &format, 1000);
    player.join();
    ASSERT_EQ(recorded, 0u);
    const Bytes file = folder.Get("wavrec.wav");
    ASSERT_EQ(file.size(), 46u + 44100);

    // The recording's middle 100 ms against the signal at every lag: the
    // best normalised correlation must be that of the same sound.
    const std::vector<double> piece = LeftChannel(file, 46 + 22048, 46 + 22048 + 4400);
    const std::vector<double> source = LeftChannel(signal, 0, signal.size());
    double pieceEnergy = 0;
    for (double v : piece) {
        pieceEnergy += v * v;
    }
    ASSERT_GT(pieceEnergy, 0) << "the recording is silent";
    double best = -1;
    std::size_t bestLag = 0;
    for (std::size_t lag = 0; lag + piece.size() <= source.size(); ++lag) {
        double dot = 0;
        double energy = 0;
        for (std::size_t i = 0; i < piece.size(); ++i) {
            dot += piece[i] * source[lag + i];
            energy += source[lag + i] * source[lag + i];
        }
        const double correlation = dot / std::sqrt(pieceEnergy * energy);
        if (correlation > best) {
            best = correlation;
            bestLag = lag;
        }
    }
    RecordProperty("lag_ms", static_cast<int>(bestLag * 1000 / 11025));
    EXPECT_GT(best, 0.98) << "best match at " << bestLag * 1000 / 11025 << " ms of the signal";
}

}  // namespace
