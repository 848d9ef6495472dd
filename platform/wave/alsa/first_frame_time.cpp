#include "wave/alsa/first_frame_time.h"

#include <cmath>

namespace tp::wave::alsa {

void FirstFrameTime::Figure(double ms, bool plausible) {
    if (!Wanted()) return;
    told_ = true;
    // Before the platform's clock began is before any stream of the process.
    if (!plausible || ms < 0) {
        haveLast_ = false;
        return;
    }
    if (haveLast_ && std::fabs(ms - lastMs_) <= agreeMs_) {
        settledMs_ = ms;
        settled_ = true;
        return;
    }
    lastMs_ = ms;
    haveLast_ = true;
}

void FirstFrameTime::Break() {
    if (settled_) return;
    broken_ = true;
    told_ = true;
}

}  // namespace tp::wave::alsa
