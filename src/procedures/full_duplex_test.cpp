#include "procedures/full_duplex_test.h"

#include <atomic>

#include "audio/audio.h"
#include "device/window.h"
#include "panel/TestPanelDlg.h"
#include "res/resource.h"
#include "procedures/driver_check.h"
#include "procedures/recording_format.h"
#include "procedures/run_guard.h"
#include "procedures/xrun_report.h"

DWORD g_recordDurationMs = 0;
WAVEFORMATEX g_recordFormat = {};
HANDLE g_startEvent = nullptr;

namespace {

constexpr DWORD kStartEventWaitMs = 2000;
constexpr DWORD kPlayDelayMs = 100;

// What the run's end releases. Written by the handler before it leaves the
// run; read by whoever leaves last, which the countdown orders after it.
HANDLE g_recordThread = nullptr;
HANDLE g_playThread = nullptr;
HWND g_runPanel = nullptr;
// The process's xrun counts when the run began.
tp::wave::XrunCounts g_runXruns;
// The parties still in the run: the handler and each worker that started.
std::atomic<int> g_runParties{0};

void EnableRunButtons(HWND panel, BOOL enable) {
    EnableWindow(GetDlgItem(panel, IDC_MICROPHONE), enable);
    EnableWindow(GetDlgItem(panel, IDC_FULL_DUPLEX), enable);
}

void FinishRun() {
    if (g_startEvent != nullptr) CloseHandle(g_startEvent);
    if (g_recordThread != nullptr) CloseHandle(g_recordThread);
    if (g_playThread != nullptr) CloseHandle(g_playThread);
    g_startEvent = nullptr;
    g_recordThread = nullptr;
    g_playThread = nullptr;
    const HWND panel = g_runPanel;
    g_runPanel = nullptr;
    // The run is over before the buttons look ready, so a press on them
    // always finds the way clear. A panel closed meanwhile is no window any
    // more: the calls on it do nothing.
    EndRecordingRun();
    EnableRunButtons(panel, TRUE);
}

void LeaveRun(int parties) {
    if (g_runParties.fetch_sub(parties, std::memory_order_acq_rel) == parties) {
        FinishRun();
    }
}

void SetResult(HWND result, LPCWSTR text) {
    // Texts go nowhere when the panel was not found.
    if (result != nullptr) SetWindowTextW(result, text);
}

}  // namespace

void CTestPanelDlg::OnFullDuplex() {
    // The run in progress keeps its choices, its event and its file.
    RecordingSetup setup;
    if (!BeginRecordingTest(*this, &setup)) {
        return;
    }
    g_runXruns = BeginXrunCount();
    g_recordDurationMs = setup.choices.durationMs;
    g_recordFormat = setup.format;
    ShowResult(u"REC and PLAY sound...");
    // Without the event the play thread does not wait: it plays at once.
    g_startEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);

    g_runPanel = m_hWnd;
    EnableRunButtons(m_hWnd, FALSE);
    g_runParties.store(3, std::memory_order_relaxed);
    g_recordThread = CreateThread(nullptr, 0, FullDuplexRecordThread, nullptr, 0, nullptr);
    if (g_recordThread == nullptr) {
        NKDbgPrintfW(u"CreateThread failed. mr=%08x\r\n", GetLastError());
        // Nothing is recorded, so nothing would give the run its verdict.
        ShowResult(u"FAILED: Full Duplex Test");
    }
    g_playThread = CreateThread(nullptr, 0, FullDuplexPlayThread, nullptr, 0, nullptr);
    if (g_playThread == nullptr) {
        NKDbgPrintfW(u"CreateThread failed. mr=%08x\r\n", GetLastError());
    }
    // The handler leaves, and with it the place of each worker that never
    // started; when none did, the run ends here.
    LeaveRun(1 + (g_recordThread == nullptr ? 1 : 0) + (g_playThread == nullptr ? 1 : 0));
}

DWORD FullDuplexRecordThread(LPVOID) {
    const HWND panel = FindWindowW(u"Dialog", u"Audio Input, Output and Full Duplex Test");
    const HWND result = panel != nullptr ? GetDlgItem(panel, IDC_RESULT) : nullptr;
    SetEvent(g_startEvent);
    SetResult(result, u"Recording while playing sound...");
    // A recording that failed left no new file: playing "wavrec.wav" would
    // let an earlier run's sound pass this one.
    if (RecordWaveFile(u"wavrec.wav", 0, &g_recordFormat, g_recordDurationMs) != MMSYSERR_NOERROR) {
        ReportXruns(g_runXruns);
        SetResult(result, u"FAILED: Full Duplex Test");
        LeaveRun(1);
        return 1;
    }
    SetResult(result, u"REC DONE and Playing Back...");
    PlayWaveFile(u"wavrec.wav");
    SetResult(result, u"Play Back Recorded Sound Done");
    ReportXruns(g_runXruns);
    // No owner: the panel stays usable while the question waits.
    const int answer = MessageBoxW(nullptr, u"Full Duplex Test\r\nDid you hear two sounds?\r\n",
                                   u"QUESTION", MB_ICONQUESTION | MB_YESNO);
    SetResult(result, answer == IDYES ? u"PASSED: Full Duplex Test" : u"FAILED: Full Duplex Test");
    LeaveRun(1);
    return 1;
}

DWORD FullDuplexPlayThread(LPVOID) {
    // Signalled, timed out or failed: the sound is played all the same.
    WaitForSingleObject(g_startEvent, kStartEventWaitMs);
    Sleep(kPlayDelayMs);
    PlayTestSound();
    LeaveRun(1);
    return 1;
}
