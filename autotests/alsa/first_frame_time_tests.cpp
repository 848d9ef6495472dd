// When a stream's first frame met the device, from the figures its PCM's
// position gives at each transfer: told only once they can be trusted.
#include <gtest/gtest.h>

#include <vector>

#include "wave/alsa/first_frame_time.h"

namespace {

using tp::wave::alsa::FirstFrameTime;

struct Figure {
    double ms;
    bool plausible = true;
    bool breakBefore = false;  // the stream's position restarts just before it
};

struct Case {
    const char* what;
    std::vector<Figure> figures;
    double settledMs;  // -1: never settles
    bool unsettled;
};

std::vector<Figure> Repeat(Figure f, int times) { return std::vector<Figure>(static_cast<std::size_t>(times), f); }

std::vector<Figure> Join(std::vector<std::vector<Figure>> parts) {
    std::vector<Figure> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A capture on a sound server that stalled two seconds before its first
// sound: its delay counts most of them as recorded (figures steady, but
// more than the PCM holds), then gives them back over a second (figures
// climbing a period's worth per period), then keeps to its position.
std::vector<Figure> StalledServerCapture() {
    std::vector<Figure> climbing;
    for (double ms = 1403.5; ms < 2087; ms += 50) climbing.push_back({ms});
    return Join({Repeat({1362.5, false}, 10), climbing, Repeat({2087.0}, 5)});
}

TEST(FirstFrameTime, IsToldOnlyOnceTwoPlausibleFiguresInARowAgree) {
    const Case cases[] = {
        {"a card: the second figure settles it", {{93.6}, {93.6}, {50.0}}, 93.6, false},
        {"jitter within a millisecond", {{93.6}, {94.4}}, 94.4, false},
        {"a stalled server's capture: the figure its clock settles on", StalledServerCapture(), 2087.0, false},
        {"steady but implausible figures never settle", Repeat({1362.5, false}, 20), -1, true},
        {"an implausible figure between two that agree", {{100}, {100, false}, {100}}, -1, true},
        {"figures that keep moving never settle", {{10}, {30}, {50}, {70}}, -1, true},
        {"before the platform's clock began", {{-20}, {-20}}, -1, true},
        {"a restart before it settled: never", {{100}, {100, true, true}, {100}}, -1, true},
        {"a restart after it settled: kept", {{100}, {100}, {300, true, true}, {300}}, 100, false},
        {"no figure at all: not unsettled, only unknown", {}, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirstFrameTime time(1.0);
        for (const Figure& f : c.figures) {
            if (f.breakBefore) time.Break();
            time.Figure(f.ms, f.plausible);
        }
        EXPECT_DOUBLE_EQ(time.SettledMs(), c.settledMs);
        EXPECT_EQ(time.Settled(), c.settledMs >= 0);
        EXPECT_EQ(time.Unsettled(), c.unsettled);
    }
}

}  // namespace
