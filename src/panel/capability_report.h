// The capability report of the panel's report box: the product name of wave
// output device 0 and the standard PCM formats it supports.
#pragma once

#include "device/wave.h"

// The report buffer's size in characters, NUL included.
constexpr SIZE_T kReportCapacity = 512;

// Appends the product line, the heading and one line per supported format to
// the NUL-terminated `text`, never past `capacity` characters (NUL included).
void AppendSupportedFormats(LPWSTR text, SIZE_T capacity, const WAVEOUTCAPS& caps);

// Leaves the whole report in `buffer`: the formats of output device 0, or the
// error text of the first capability query that failed.
void BuildCapabilityReport(LPWSTR buffer, SIZE_T capacity);
