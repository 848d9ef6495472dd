// A picture of a recording for a person who would rather look than read:
// what was played and what came back on one time axis, lined up at the
// measured latency, and the correlation over every lag.
#pragma once

#include <string>

#include "checks.h"

namespace audiocheck {

std::string RecordingPlot(const Recording& recording);

}  // namespace audiocheck
