// The microphone test: records the chosen span into "wavrec.wav", plays it
// back and lets the technician's answer decide, all on the panel's thread. A
// recording that failed is not played: the file would be an earlier run's.
#include "audio/audio.h"
#include "device/kernel.h"
#include "panel/TestPanelDlg.h"
#include "procedures/recording_format.h"
#include "procedures/run_guard.h"
#include "procedures/xrun_report.h"

void CTestPanelDlg::OnMicrophone() {
    // A full-duplex run still records into the same file on the same device.
    RecordingSetup setup;
    if (!BeginRecordingTest(*this, &setup)) {
        return;
    }

    const tp::wave::XrunCounts xruns = BeginXrunCount();
    WCHAR status[128];
    StringCchPrintfW(status, 128, u"Recording for %d second...",
                     static_cast<int>(setup.choices.durationMs / 1000));
    ShowResult(status);
    if (RecordWaveFile(u"wavrec.wav", 0, &setup.format, setup.choices.durationMs) !=
        MMSYSERR_NOERROR) {
        ReportXruns(xruns);
        ShowResult(u"Failed: Microphone Test");
        EndRecordingRun();
        return;
    }
    // Once written, the recording is judged by the technician's ear alone.
    ShowResult(u"REC Done... Play back...");
    PlayWaveFile(u"wavrec.wav");
    ReportXruns(xruns);
    const bool heard = AskYesNo(u"Did you hear sound?");
    ShowResult(heard ? u"Passed: Microphone Test" : u"Failed: Microphone Test");
    EndRecordingRun();
}
