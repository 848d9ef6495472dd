// The buffer sizes asked for new streams and the process's xrun totals,
// shared by the program and every driver.
#include <algorithm>
#include <atomic>

#include "device/wave_stream_info.h"
#include "wave/wave_driver.h"

namespace tp::wave {
namespace {
// Zero means that no size was asked for.
std::atomic<unsigned> g_periodUs{0};
std::atomic<unsigned> g_bufferUs{0};
std::atomic<unsigned> g_underruns{0};
std::atomic<unsigned> g_overruns{0};
}  // namespace

void RequestBufferSizes(const BufferRequest& request) {
    g_periodUs = request.periodUs;
    g_bufferUs = request.bufferUs;
}

BufferRequest RequestedBufferSizes() { return BufferRequest{g_periodUs.load(), g_bufferUs.load()}; }

// Fills in whichever size is missing at four periods to a buffer. With a default of 50000, nothing
// asked gives 50000 and 200000; a buffer of 100000 alone gives a period of 25000; two given sizes
// pass unchanged.
BufferRequest BufferSizesToAsk(unsigned defaultPeriodUs) {
    constexpr unsigned kPeriodsPerBuffer = 4;
    BufferRequest asked = RequestedBufferSizes();
    if (asked.periodUs == 0 && asked.bufferUs == 0) asked.periodUs = defaultPeriodUs;
    if (asked.bufferUs == 0) asked.bufferUs = asked.periodUs * kPeriodsPerBuffer;
    // A buffer below 4 would divide to a period of 0, hence the floor of 1.
    if (asked.periodUs == 0) asked.periodUs = std::max(1u, asked.bufferUs / kPeriodsPerBuffer);
    return asked;
}

void CountUnderrun() { ++g_underruns; }
void CountOverrun() { ++g_overruns; }

XrunCounts ProcessXrunCounts() { return XrunCounts{g_underruns.load(), g_overruns.load()}; }

}  // namespace tp::wave
