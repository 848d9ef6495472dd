// The underruns and overruns of one test, for the debug trail: the drivers
// count them for the whole process, so a test takes the counts at its start
// and writes the difference at its end.
#pragma once

#include "device/wave_stream_info.h"

tp::wave::XrunCounts BeginXrunCount();

// Writes "Xruns: Underruns=%d, Overruns=%d" when there were any since `start`;
// a test without xruns leaves the trail as it was.
void ReportXruns(const tp::wave::XrunCounts& start);
