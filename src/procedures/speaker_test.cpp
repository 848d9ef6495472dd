// The speaker test: the built-in sound at the slider's volume; the verdict is
// whether the platform could play it.
#include "panel/TestPanelDlg.h"
#include "procedures/driver_check.h"
#include "procedures/xrun_report.h"

void CTestPanelDlg::OnSpeaker() {
    ApplySliderVolume();
    ShowResult(u"Playing Wave File");
    const tp::wave::XrunCounts xruns = BeginXrunCount();
    const int played = PlayTestSound();
    ReportXruns(xruns);
    ShowResult(played != 0 ? u"Passed: Speaker Test" : u"FAILED: Speaker Test");
}
