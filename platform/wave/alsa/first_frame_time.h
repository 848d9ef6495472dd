// When a stream's first frame met the device, worked out again at each
// transfer from the position the PCM tells. A sound server's plugin tells
// positions it does not keep to while its stream stalls and its clock
// catches up: a capture that waited seconds for its first sound counts them
// as recorded, and takes another second to give them back. Such a figure
// moves from one transfer to the next, or is one the PCM cannot hold; the
// time is told only once two plausible ones in a row agree, and is then
// kept.
#pragma once

namespace tp::wave::alsa {

class FirstFrameTime {
public:
    // `agreeMs`: how far apart two figures may lie and still agree (platform ms).
    explicit FirstFrameTime(double agreeMs) : agreeMs_(agreeMs) {}

    // One figure, in platform ms; `plausible` false for one the PCM cannot
    // be keeping to. Ignored unless Wanted().
    void Figure(double ms, bool plausible);
    // The stream's position restarted after its first frame (stopped,
    // recovered): later figures would tell another frame. A time already
    // settled stays; one not settled never will.
    void Break();

    bool Wanted() const { return !settled_ && !broken_; }
    bool Settled() const { return settled_; }
    double SettledMs() const { return settled_ ? settledMs_ : -1; }
    // Figures came but never settled: the position is not to be trusted.
    bool Unsettled() const { return told_ && !settled_; }

private:
    double agreeMs_;
    double settledMs_ = 0;
    double lastMs_ = 0;
    bool settled_ = false;
    bool haveLast_ = false;  // lastMs_ holds the figure before, a plausible one
    bool told_ = false;
    bool broken_ = false;
};

}  // namespace tp::wave::alsa
