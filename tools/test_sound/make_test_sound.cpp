// Makes the panel's built-in test sound: a short chime of four notes
// that settles on a chord, easy to recognise through a small speaker, with a
// light mallet tick at each note and a slight vibrato.
// The bell partials are inharmonic and every note starts sharply, so the clip
// has one clear cross-correlation peak when it is looked for in a recording.
//
// Usage: make_test_sound <out.cpp> [<out.wav>]
// Writes the complete RIFF WAVE image as a C++ byte array (the program's
// resource) and, when asked, as a plain file for tests and listening.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrames = 106355;  // 425,420 data bytes at 4 bytes a frame
constexpr double kPi = 3.14159265358979323846;

struct Note {
    double start;      // seconds
    double frequency;  // Hz of the fundamental
    double level;      // 0..1 before the final scaling
    double pan;        // -1 left .. +1 right
};

// The melody: A5, C#6, B5, E6, then a D major chord (F#5, D6, F#6) that rings out.
// Seconds and ninths between the notes keep the clip from repeating itself at
// any short lag, which a major arpeggio alone would.
const Note kMelody[] = {
    {0.00, 880.00, 1.00, -0.5}, {0.24, 1108.73, 0.95, -0.2}, {0.48, 987.77, 0.90, 0.2},
    {0.72, 1318.51, 0.90, 0.5}, {1.05, 1479.98, 0.70, -0.3},  {1.05, 1174.66, 0.60, 0.2},
    {1.05, 739.99, 0.55, 0.0},
};

// Bell partials: ratio to the fundamental, relative level, decay per second.
struct Partial {
    double ratio;
    double level;
    double decay;
};
const Partial kBell[] = {{1.0, 1.0, 2.2}, {2.76, 0.45, 4.5}, {5.40, 0.22, 8.0}, {8.93, 0.08, 13.0}};

constexpr double kAttack = 0.004;   // seconds of linear rise at each note
constexpr double kStrikeLevel = 1.0;   // the mallet's tick at each note, relative to the note
constexpr double kStrikeDecay = 0.003; // seconds
constexpr double kVibratoHz = 5.5;
constexpr double kVibratoDepth = 0.006;  // of the frequency, growing in over the first 0.3 s

// A fixed pseudo-random sequence, so every build makes the same clip.
double Noise(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / static_cast<double>(1u << 23) - 1.0;
}
constexpr double kFadeOut = 0.060;  // seconds of fade at the very end

std::vector<int16_t> Synthesize() {
    std::vector<double> left(kFrames, 0.0), right(kFrames, 0.0);
    for (const Note& note : kMelody) {
        const double gainLeft = note.level * std::sqrt((1.0 - note.pan) / 2.0);
        const double gainRight = note.level * std::sqrt((1.0 + note.pan) / 2.0);
        const int first = static_cast<int>(note.start * kRate);
        uint32_t noiseState = static_cast<uint32_t>(note.frequency * 1000.0);
        double previousNoise = 0.0;
        double phase = 0.0;  // of the fundamental, in cycles
        for (int frame = first; frame < kFrames; ++frame) {
            const double t = static_cast<double>(frame - first) / kRate;
            const double depth = kVibratoDepth * std::fmin(1.0, t / 0.3);
            phase += note.frequency * (1.0 + depth * std::sin(2.0 * kPi * kVibratoHz * t)) / kRate;
            double value = 0.0;
            for (const Partial& p : kBell) {
                value += p.level * std::exp(-p.decay * t) * std::sin(2.0 * kPi * p.ratio * phase);
            }
            if (t < kAttack) {
                value *= t / kAttack;
            }
            if (t < 10 * kStrikeDecay) {
                const double noise = Noise(noiseState);
                value += kStrikeLevel * std::exp(-t / kStrikeDecay) * (noise - previousNoise) / 2.0;
                previousNoise = noise;
            }
            left[frame] += gainLeft * value;
            right[frame] += gainRight * value;
        }
    }
    double peak = 0.0;
    for (int frame = 0; frame < kFrames; ++frame) {
        peak = std::fmax(peak, std::fmax(std::fabs(left[frame]), std::fabs(right[frame])));
    }
    const double scale = 0.7 * 32767.0 / peak;  // about -3 dB below full scale
    const int fadeFrames = static_cast<int>(kFadeOut * kRate);
    std::vector<int16_t> samples(static_cast<size_t>(kFrames) * kChannels);
    for (int frame = 0; frame < kFrames; ++frame) {
        double fade = 1.0;
        if (frame >= kFrames - fadeFrames) {
            fade = static_cast<double>(kFrames - 1 - frame) / fadeFrames;
        }
        samples[static_cast<size_t>(frame) * 2] = static_cast<int16_t>(std::lround(left[frame] * scale * fade));
        samples[static_cast<size_t>(frame) * 2 + 1] = static_cast<int16_t>(std::lround(right[frame] * scale * fade));
    }
    return samples;
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void PutId(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

// The image in exactly the layout the program's resource promises: a 16-byte
// format chunk, the data chunk, nothing after it.
std::vector<uint8_t> MakeImage(const std::vector<int16_t>& samples) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> image;
    PutId(image, "RIFF");
    Put32(image, 4 + 8 + 16 + 8 + dataBytes);
    PutId(image, "WAVE");
    PutId(image, "fmt ");
    Put32(image, 16);
    Put16(image, 1);
    Put16(image, kChannels);
    Put32(image, kRate);
    Put32(image, kRate * kChannels * 2);
    Put16(image, kChannels * 2);
    Put16(image, 16);
    PutId(image, "data");
    Put32(image, dataBytes);
    for (int16_t s : samples) {
        Put16(image, static_cast<uint16_t>(s));
    }
    return image;
}

bool WriteArraySource(const std::string& path, const std::vector<uint8_t>& image) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        return false;
    }
    std::fprintf(f, "// Made by tools/test_sound at build time. Do not edit.\n");
    std::fprintf(f, "#include \"res/test_sound.h\"\n\n");
    std::fprintf(f, "alignas(4) const BYTE kTestSoundImage[%zu] = {\n", image.size());
    for (size_t i = 0; i < image.size(); ++i) {
        std::fprintf(f, "%u,%s", image[i], (i % 24 == 23) ? "\n" : "");
    }
    std::fprintf(f, "};\nconst DWORD kTestSoundImageSize = %zu;\n", image.size());
    return std::fclose(f) == 0;
}

bool WriteWave(const std::string& path, const std::vector<uint8_t>& image) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    const bool written = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    return (std::fclose(f) == 0) && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_test_sound <out.cpp> [<out.wav>]\n");
        return 2;
    }
    const std::vector<uint8_t> image = MakeImage(Synthesize());
    if (image.size() != 425464) {
        std::fprintf(stderr, "make_test_sound: image is %zu bytes, not 425464\n", image.size());
        return 1;
    }
    if (!WriteArraySource(argv[1], image) || (argc == 3 && !WriteWave(argv[2], image))) {
        std::fprintf(stderr, "make_test_sound: cannot write output\n");
        return 1;
    }
    return 0;
}
