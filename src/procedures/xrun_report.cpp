/*
 * Subtracts a snapshot held by the caller from a fresh reading of the process's counters, so
 * nothing is reset or stored here and each test measures from its own start.
 */
#include "procedures/xrun_report.h"

#include "device/kernel.h"

tp::wave::XrunCounts BeginXrunCount() { return tp::wave::ProcessXrunCounts(); }

void ReportXruns(const tp::wave::XrunCounts& start) {
    const tp::wave::XrunCounts now = tp::wave::ProcessXrunCounts();
    const unsigned underruns = now.underruns - start.underruns;
    const unsigned overruns = now.overruns - start.overruns;
    if (underruns == 0 && overruns == 0) return;
    NKDbgPrintfW(u"Xruns: Underruns=%d, Overruns=%d\r\n", static_cast<int>(underruns),
                 static_cast<int>(overruns));
}
