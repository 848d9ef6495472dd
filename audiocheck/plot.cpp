#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace audiocheck {
namespace {

constexpr int kWidth = 1000;
constexpr int kLeft = 60;
constexpr int kRight = 20;
constexpr int kPlotWidth = kWidth - kLeft - kRight;
constexpr int kWaveTop = 40, kWaveHeight = 240;
constexpr int kCorrTop = 340, kCorrHeight = 140;
constexpr int kHeight = 520;

std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// The mix of the channels of frame `f`.
float Mix(const analysis::Signal& s, std::size_t f) {
    float sum = 0;
    for (unsigned c = 0; c < s.channels; ++c) sum += s.samples[f * s.channels + c];
    return sum / static_cast<float>(s.channels);
}

// One column per pixel from the smallest to the largest value of the frames
// it covers: a band that keeps every peak at any length.
std::string Band(const analysis::Signal& s, double startMs, double spanMs, double mid, double half,
                 const char* colour) {
    std::string path;
    if (s.channels == 0 || s.rate == 0) return path;
    const std::size_t frames = s.Frames();
    for (int x = 0; x < kPlotWidth; ++x) {
        const double from = (spanMs * x / kPlotWidth - startMs) * s.rate / 1000.0;
        const double to = (spanMs * (x + 1) / kPlotWidth - startMs) * s.rate / 1000.0;
        if (to <= 0 || from >= static_cast<double>(frames)) continue;
        const auto a = static_cast<std::size_t>(std::max(0.0, from));
        const auto b = std::min(frames, static_cast<std::size_t>(std::max(from + 1, to)));
        float lo = 1, hi = -1;
        for (std::size_t f = a; f < b; ++f) {
            const float v = Mix(s, f);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        if (lo > hi) continue;
        path += "M" + std::to_string(kLeft + x) + " " + Num(mid - hi * half) + "V" + Num(mid - lo * half + 0.5);
    }
    return "<path d=\"" + path + "\" stroke=\"" + colour + "\" stroke-width=\"1\" fill=\"none\" opacity=\"0.7\"/>\n";
}

std::string Text(int x, int y, const std::string& text, const char* anchor = "start") {
    return "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" text-anchor=\"" + anchor +
           "\">" + text + "</text>\n";
}

std::string Axis(int top, int height, double spanMs) {
    std::string svg = "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(top) + "\" width=\"" +
                      std::to_string(kPlotWidth) + "\" height=\"" + std::to_string(height) +
                      "\" fill=\"none\" stroke=\"#888\"/>\n";
    const double step = spanMs > 4000 ? 1000 : spanMs > 1000 ? 500 : 100;
    for (double t = 0; t <= spanMs; t += step) {
        const int x = kLeft + static_cast<int>(kPlotWidth * t / spanMs);
        svg += Text(x, top + height + 16, Num(t / 1000) + " s", "middle");
    }
    return svg;
}

}  // namespace

std::string RecordingPlot(const Recording& recording) {
    const analysis::Analysis& found = recording.found;
    const analysis::Signal& capture = recording.capture;
    const double rate = capture.rate == 0 ? 1 : capture.rate;
    const double captureMs = 1000.0 * static_cast<double>(capture.Frames()) / rate;
    const double referenceMs = 1000.0 * static_cast<double>(recording.reference.Frames()) / rate;
    // Where the played sound is drawn: where it was found, else where it was played.
    const double offsetMs = found.found ? found.latencyMs : std::max(0.0, recording.playStartMs);
    const double spanMs = std::max({captureMs, offsetMs + referenceMs, 1.0});

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
                      "\" height=\"" + std::to_string(kHeight) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    std::string title = "audiocheck " + recording.check + ": ";
    if (found.found) {
        title += "test sound found at " + Num(found.latencyMs) + " ms of the recording (latency " +
                 Num(found.latencyMs - recording.playStartMs) + " ms)";
    } else {
        title += "test sound not found";
    }
    svg += Text(kLeft, 20, title);
    svg += Axis(kWaveTop, kWaveHeight, spanMs);
    // Two lanes on one time axis: what came back above what was played.
    const double half = kWaveHeight / 4.0 - 4;
    svg += Band(capture, 0, spanMs, kWaveTop + kWaveHeight / 4.0, half, "#1f77b4");
    svg += Band(recording.reference, offsetMs, spanMs, kWaveTop + 3 * kWaveHeight / 4.0, half, "#d62728");
    svg += Text(kLeft + 8, kWaveTop + 16, "recorded");
    svg += Text(kLeft + 8, kWaveTop + kWaveHeight / 2 + 16,
                found.found ? "played, shifted to the measured latency" : "played, where it was played");
    for (const analysis::Dropout& d : found.dropouts) {
        const int x = kLeft + static_cast<int>(kPlotWidth * d.startMs / spanMs);
        const int w = std::max(1, static_cast<int>(kPlotWidth * d.lengthMs / spanMs));
        svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(kWaveTop) + "\" width=\"" +
               std::to_string(w) + "\" height=\"" + std::to_string(kWaveHeight) +
               "\" fill=\"orange\" opacity=\"0.4\"/>\n";
    }

    svg += Axis(kCorrTop, kCorrHeight, spanMs);
    svg += Text(kLeft + 8, kCorrTop + 16, "correlation against lag");
    const double corrMid = kCorrTop + kCorrHeight / 2.0, corrHalf = kCorrHeight / 2.0 - 4;
    analysis::Signal correlation;
    correlation.rate = capture.rate;
    correlation.channels = 1;
    correlation.samples = found.correlation;
    svg += Band(correlation, 0, spanMs, corrMid, corrHalf, "#2ca02c");
    if (found.found) {
        const int x = kLeft + static_cast<int>(kPlotWidth * found.latencyMs / spanMs);
        svg += "<line x1=\"" + std::to_string(x) + "\" y1=\"" + std::to_string(kCorrTop) + "\" x2=\"" +
               std::to_string(x) + "\" y2=\"" + std::to_string(kCorrTop + kCorrHeight) +
               "\" stroke=\"black\" stroke-dasharray=\"4 3\"/>\n";
        char peak[32];
        std::snprintf(peak, sizeof peak, "peak %.2f", found.peakCorrelation);
        svg += Text(x + 4, kCorrTop + kCorrHeight - 6, peak);
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace audiocheck
