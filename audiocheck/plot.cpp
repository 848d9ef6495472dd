/*
 * Builds an SVG document as one string, from the title lines down through a lane for each recorded
 * channel and one for the played sound to the correlation panel. RecordingPlot works out a single
 * time span and hands it to TimeAxis and Band, which both turn milliseconds into pixels with it,
 * so a moment has the same x in each panel. Band reduces a signal to one vertical stroke per pixel
 * column, and a Lane tells Band and AmplitudeAxis where zero and full scale lie. Nothing is kept
 * between calls.
 */
#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace audiocheck {
namespace {

// All in pixels. The plot area is 1000 - 70 - 20 = 910 wide; the left margin holds the dBFS
// labels, and the lane gap leaves room for the time labels, whose baseline is 14 below each frame.
constexpr int kWidth = 1000;
constexpr int kLeft = 70;
constexpr int kRight = 20;
constexpr int kPlotWidth = kWidth - kLeft - kRight;
constexpr int kTitleHeight = 52;
constexpr int kLaneHeight = 130;
constexpr int kLaneGap = 30;
constexpr int kCorrHeight = 120;
// Amplitudes marked on each lane's axis, in dBFS.
constexpr double kAxisDbfs[] = {0, -6, -20};

// The one fixed decimal matters to AmplitudeAxis, which cuts the last two characters off.
std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// Enough for text between tags. Quotes pass unchanged, so the result does not belong inside an
// attribute.
std::string Xml(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// Frame `f` of one channel, or the mix of them all when `channel` is negative.
float ValueAt(const analysis::SignalView& s, std::size_t f, int channel) {
    // The mean rather than the sum, so that a mix of channels within full scale stays inside its
    // lane.
    if (channel >= 0) return s.At(f, static_cast<unsigned>(channel));
    float sum = 0;
    for (unsigned c = 0; c < s.Channels(); ++c) sum += s.At(f, c);
    return sum / static_cast<float>(s.Channels());
}

// SVG's y grows downwards, so a value v lies at mid - v * half.
struct Lane {
    double mid, half;  // the zero line and the height of full scale
};

// One column per pixel from the smallest to the largest value of the frames
// it covers: a band that keeps every peak at any length. Columns holding a
// clipped sample get a red mark at the lane's top.
std::string Band(const analysis::SignalView& s, int channel, double startMs, double spanMs, Lane lane,
                 const char* colour, bool markClipping = false) {
    std::string path, clipped;
    const double rate = s.Rate();
    // Without channels the mix would divide by zero, and without a rate no frame has a place in
    // time.
    if (s.Channels() == 0 || rate == 0) return path;
    const std::size_t frames = s.Frames();
    for (int x = 0; x < kPlotWidth; ++x) {
        // The frames under this column, counted from the signal's own start. With a span of 4000
        // ms at 44100 Hz a column is 4000 / 910 = 4.4 ms, about 194 frames. A signal starting at
        // 500 ms has its first frame in column 113; the columns before it end at or below zero and
        // are skipped.
        const double from = (spanMs * x / kPlotWidth - startMs) * rate / 1000.0;
        const double to = (spanMs * (x + 1) / kPlotWidth - startMs) * rate / 1000.0;
        if (to <= 0 || from >= static_cast<double>(frames)) continue;
        const auto a = static_cast<std::size_t>(std::max(0.0, from));
        // At least one frame's width, so that a short span, with less than a frame to a column,
        // leaves no gaps in the band.
        const auto b = std::min(frames, static_cast<std::size_t>(std::max(from + 1, to)));
        float lo = 1, hi = -1;
        bool clip = false;
        for (std::size_t f = a; f < b; ++f) {
            const float v = ValueAt(s, f, channel);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            clip = clip || v >= s.ClipLevel() || v <= -1.0f;
        }
        // No frame fell in this column, so lo and hi still hold their starting values.
        if (lo > hi) continue;
        // The extra half pixel keeps a stroke visible where lo equals hi, as in digital silence.
        path += "M" + std::to_string(kLeft + x) + " " + Num(lane.mid - hi * lane.half) + "V" +
                Num(lane.mid - lo * lane.half + 0.5);
        if (markClipping && clip) {
            clipped += "M" + std::to_string(kLeft + x) + " " + Num(lane.mid - lane.half - 6) + "v6";
        }
    }
    std::string svg = "<path d=\"" + path + "\" stroke=\"" + colour + "\" stroke-width=\"1\" fill=\"none\" opacity=\"0.7\"/>\n";
    if (!clipped.empty()) svg += "<path class=\"clipped\" d=\"" + clipped + "\" stroke=\"red\" stroke-width=\"2\"/>\n";
    return svg;
}

std::string Text(int x, double y, const std::string& text, const char* anchor = "start") {
    return "<text x=\"" + std::to_string(x) + "\" y=\"" + Num(y) + "\" text-anchor=\"" + anchor + "\">" + Xml(text) +
           "</text>\n";
}

std::string Line(double x1, double y1, double x2, double y2, const char* style) {
    return "<line x1=\"" + Num(x1) + "\" y1=\"" + Num(y1) + "\" x2=\"" + Num(x2) + "\" y2=\"" + Num(y2) + "\" " + style +
           "/>\n";
}

std::string TimeAxis(int top, int height, double spanMs) {
    std::string svg = "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(top) + "\" width=\"" +
                      std::to_string(kPlotWidth) + "\" height=\"" + std::to_string(height) +
                      "\" fill=\"none\" stroke=\"#888\"/>\n";
    // Steps are whole tenths of a second, so the labels lose nothing to rounding: 4000 ms gets a
    // label every 0.5 s, 4500 ms one every second. The span must be above zero, as it divides
    // below.
    const double step = spanMs > 4000 ? 1000 : spanMs > 1000 ? 500 : 100;
    for (double t = 0; t <= spanMs; t += step) {
        const int x = kLeft + static_cast<int>(kPlotWidth * t / spanMs);
        svg += Text(x, top + height + 14, Num(t / 1000) + " s", "middle");
    }
    return svg;
}

// The lane's amplitude axis: full scale and the levels of kAxisDbfs, either side of zero.
std::string AmplitudeAxis(Lane lane) {
    std::string svg;
    for (double dbfs : kAxisDbfs) {
        // 0 dBFS gives 1, -6 about 0.5 and -20 gives 0.1, which with a half of 61 is 6.1 pixels
        // from the zero line.
        const double a = std::pow(10.0, dbfs / 20.0);
        for (double sign : {1.0, -1.0}) {
            const double y = lane.mid - sign * a * lane.half;
            svg += Line(kLeft - 4, y, kLeft + kPlotWidth, y, "stroke=\"#ddd\"");
            // Full scale is labelled only at the top, the other levels on both sides. Dropping the
            // last two characters turns "-20.0" into "-20", which holds only while kAxisDbfs has
            // whole numbers.
            if (sign > 0 || dbfs != 0) svg += Text(kLeft - 6, y + 4, Num(dbfs).substr(0, Num(dbfs).size() - 2), "end");
        }
    }
    svg += Line(kLeft, lane.mid, kLeft + kPlotWidth, lane.mid, "stroke=\"#bbb\"");
    svg += Text(8, lane.mid + 4, "dBFS");
    return svg;
}

std::string ChannelName(unsigned channel, unsigned count) {
    if (count == 1) return "mono";
    if (count == 2) return channel == 0 ? "left" : "right";
    return "channel " + std::to_string(channel + 1);
}

}  // namespace

std::string RecordingPlot(const Recording& recording, const PlotTitle& title) {
    const analysis::Analysis& found = recording.found;
    const analysis::SignalView capture = recording.Capture();
    const double rate = capture.Rate() == 0 ? 1 : capture.Rate();
    const double captureMs = 1000.0 * static_cast<double>(capture.Frames()) / rate;
    const double referenceMs = 1000.0 * static_cast<double>(recording.reference.Frames()) / rate;
    // Where the played sound is drawn: where it was found, else where it was played.
    const double offsetMs = found.found ? found.latencyMs : std::max(0.0, recording.playStartMs);
    // Long enough for the played sound's tail: a 4000 ms capture with 3800 ms of sound at 500 ms
    // spans 4300. The floor of 1 keeps the axes from dividing by zero when there is nothing to
    // draw.
    const double spanMs = std::max({captureMs, offsetMs + referenceMs, 1.0});

    // Every recorded channel in a lane of its own, then what was played, then the correlation.
    const unsigned lanes = std::max(capture.Channels(), 1u) + 1;
    // For stereo there are 3 lanes, so this is 52 + 3 * 160 = 532 and the picture is 682 high.
    const int corrTop = kTitleHeight + static_cast<int>(lanes) * (kLaneHeight + kLaneGap);
    const int height = corrTop + kCorrHeight + 30;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
                      "\" height=\"" + std::to_string(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += Text(kLeft, 18, "audiocheck " + recording.check + ": " + (title.passed ? "PASS" : "FAIL") + ": " + title.message);
    std::string where = title.device + ", " + title.format + ": ";
    // latencyMs is a position in the recording; the round trip is what remains after the play
    // start. Found at 137.5 with playing begun at 100.0, the latency reads 37.5 ms.
    if (found.found) {
        where += "test sound found at " + Num(found.latencyMs) + " ms of the recording (latency " +
                 Num(found.latencyMs - recording.playStartMs) + " ms)";
    } else {
        where += "test sound not found";
    }
    if (found.clippedSamples > 0) where += ", " + std::to_string(found.clippedSamples) + " clipped samples (marked red)";
    svg += Text(kLeft, 36, where);

    const double half = kLaneHeight / 2.0 - 4;
    for (unsigned lane = 0; lane < lanes; ++lane) {
        const int top = kTitleHeight + static_cast<int>(lane) * (kLaneHeight + kLaneGap);
        const Lane at{top + kLaneHeight / 2.0, half};
        svg += TimeAxis(top, kLaneHeight, spanMs);
        svg += AmplitudeAxis(at);
        const bool played = lane + 1 == lanes;
        if (played) {
            svg += Band(recording.reference, -1, offsetMs, spanMs, at, "#d62728");
            svg += Text(kLeft + 8, top + 14,
                        found.found ? "played, shifted to the measured latency" : "played, where it was played");
        } else {
            svg += Band(capture, static_cast<int>(lane), 0, spanMs, at, "#1f77b4", true);
            svg += Text(kLeft + 8, top + 14, "recorded, " + ChannelName(lane, capture.Channels()));
        }
        for (const analysis::Dropout& d : found.dropouts) {
            if (played) break;
            const int x = kLeft + static_cast<int>(kPlotWidth * d.startMs / spanMs);
            // A 2 ms dropout in a 4000 ms span is under half a pixel, so the width is held at 1 to
            // keep it visible.
            const int w = std::max(1, static_cast<int>(kPlotWidth * d.lengthMs / spanMs));
            svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(top) + "\" width=\"" +
                   std::to_string(w) + "\" height=\"" + std::to_string(kLaneHeight) +
                   "\" fill=\"orange\" opacity=\"0.4\"/>\n";
        }
    }

    svg += TimeAxis(corrTop, kCorrHeight, spanMs);
    svg += Text(kLeft + 8, corrTop + 14, "correlation against lag");
    const Lane corr{corrTop + kCorrHeight / 2.0, kCorrHeight / 2.0 - 4};
    // Treated as a one-channel signal at the capture's rate, each lag lands at its own time, so
    // the peak lines up with the sound in the lanes above.
    svg += Band(analysis::SignalView::Floats(found.correlation, capture.Rate(), 1), 0, 0, spanMs, corr, "#2ca02c");
    if (found.found) {
        const double x = kLeft + kPlotWidth * found.latencyMs / spanMs;
        svg += Line(x, corrTop, x, corrTop + kCorrHeight, "stroke=\"black\" stroke-dasharray=\"4 3\"");
        char peak[32];
        std::snprintf(peak, sizeof peak, "peak %.2f", found.peakCorrelation);
        svg += Text(static_cast<int>(x) + 4, corrTop + kCorrHeight - 6, peak);
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace audiocheck
