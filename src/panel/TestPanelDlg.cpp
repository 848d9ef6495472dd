/*
 * Runs the panel's window: startup fills the fields and the report box, and small accessors let
 * the test procedures read choices, show results and ask questions. OnInitDialog fetches the
 * control pointers after the base call, sets default texts, then moves the slider to the current
 * output volume. That volume flows back to the device through ApplySliderVolume. A missing report
 * box or slider is skipped, since those pointers are tested before use.
 */
#include "panel/TestPanelDlg.h"

#include "device/kernel.h"
#include "device/wave.h"
#include "panel/capability_report.h"
#include "res/resource.h"

CTestPanelDlg::CTestPanelDlg(CWnd* pParent) : CDialog(IDD_TESTPANEL, pParent) {
    m_hIcon = AfxGetApp() != nullptr ? AfxGetApp()->LoadIcon(IDR_MAINFRAME)
                                     : LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

void CTestPanelDlg::DoDataExchange(CDataExchange*) {}

BEGIN_MESSAGE_MAP(CTestPanelDlg, CDialog)
    ON_BN_CLICKED(IDC_SPEAKER, OnSpeaker)
    ON_BN_CLICKED(IDC_MICROPHONE, OnMicrophone)
    ON_BN_CLICKED(IDC_FULL_DUPLEX, OnFullDuplex)
    ON_BN_CLICKED(IDC_TEST, OnTest)
END_MESSAGE_MAP()

BOOL CTestPanelDlg::OnInitDialog() {
    CDialog::OnInitDialog();  // fills the combo lists

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    CenterWindow();

    m_pReport = GetDlgItem(IDC_REPORT);
    m_pSampleRate = GetDlgItem(IDC_SAMPLE_RATE);
    m_pSampleBits = GetDlgItem(IDC_SAMPLE_BITS);
    m_pRecDuration = GetDlgItem(IDC_REC_DURATION);
    m_pMode = GetDlgItem(IDC_MODE);
    // The cast gives null when the control is absent or is no CSliderCtrl object, hence the null
    // tests at each use of the slider.
    m_pVolume = dynamic_cast<CSliderCtrl*>(GetDlgItem(IDC_VOLUME));

    auto setText = [](CWnd* control, LPCWSTR text) {
        if (control != nullptr) control->SetWindowText(text);
    };
    setText(m_pReport, u"");
    setText(m_pSampleRate, u"11025");
    setText(m_pSampleBits, u"16");
    setText(m_pMode, u"Stereo");
    setText(m_pRecDuration, u"5000");

    // The range has to come before SetPos: a trackbar keeps its position inside its range, so a
    // 16-bit volume would be cut to the default range.
    if (m_pVolume != nullptr) m_pVolume->SetRange(0, 0xFFFF, FALSE);

    DWORD volume = 0;
    waveOutGetVolume(nullptr, &volume);
    NKDbgPrintfW(u"Get Volume = 0x%x\r\n", volume);
    // The low word is the left channel's level. With 0x4000C000 the slider stands at 0xC000, and
    // the right channel's 0x4000 is not shown.
    const int position = LOWORD(volume);
    NKDbgPrintfW(u"Slider Control Current 16 Bit Position=0x%x; Max=0xffff\r\n", position);
    if (m_pVolume != nullptr) m_pVolume->SetPos(position);

    LPWSTR report = static_cast<LPWSTR>(LocalAlloc(LPTR, kReportCapacity * sizeof(WCHAR)));
    if (report == nullptr) {
        MessageBox(u"Cannot allocate memory\r\n", u"ERROR", MB_OK);
        return TRUE;
    }
    BuildCapabilityReport(report, kReportCapacity);
    // The window keeps its own copy of the text, so the buffer can be freed at once.
    setText(m_pReport, report);
    LocalFree(report);
    return TRUE;
}

void CTestPanelDlg::ApplySliderVolume() {
    int raw = m_pVolume != nullptr ? m_pVolume->GetPos() : 0;
    if (raw < 0) raw = 0;
    if (raw > 0xFFFF) raw = 0xFFFF;
    const DWORD position = static_cast<DWORD>(raw);
    // Multiplying by 0x10001 copies the 16 bits into both halves, one per channel: 0x8000 becomes
    // 0x80008000. The clamp above keeps the largest product at 0xFFFFFFFF, which still fits a
    // DWORD.
    const DWORD volume = position * 0x10001;
    const int percent = static_cast<int>(position * 100 / 0xFFFF);
    NKDbgPrintfW(u"\r\nSet Volume = 0x%x; %%%d of Max Value\r\n", volume, percent);
    // The test goes on either way; the trail tells that it plays at the
    // volume from before.
    const MMRESULT set = waveOutSetVolume(nullptr, volume);
    if (set != MMSYSERR_NOERROR) {
        NKDbgPrintfW(u"waveOutSetVolume failed. mr=%08x\r\n", set);
    }
}

int CTestPanelDlg::ReadComboNumber(int id) {
    return static_cast<int>(GetDlgItemInt(id, nullptr, TRUE));
}

void CTestPanelDlg::ReadComboText(int id, LPWSTR buffer, int capacity) {
    GetDlgItemText(id, buffer, capacity);
}

void CTestPanelDlg::ShowResult(LPCWSTR text) { SetDlgItemText(IDC_RESULT, text); }

// Anything but Yes counts as No, including a box that could not be shown.
bool CTestPanelDlg::AskYesNo(LPCWSTR question) {
    return MessageBox(question, u"QUESTION", MB_ICONQUESTION | MB_YESNO) == IDYES;
}

void CTestPanelDlg::OnTest() {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HWAVEOUT waveOut = nullptr;
    const MMRESULT opened = waveOutOpen(&waveOut, 0, nullptr, reinterpret_cast<DWORD_PTR>(event), 0,
                                        CALLBACK_EVENT);
    DWORD volume = 0;
    waveOutGetVolume(nullptr, &volume);
    NKDbgPrintfW(u"Volume = 0x%x\r\n", volume);
    if (opened == MMSYSERR_NOERROR) waveOutClose(waveOut);
    // The event goes after the device is closed, because an open device may still signal it.
    if (event != nullptr) CloseHandle(event);
}
