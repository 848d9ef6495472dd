// The test panel: one modal dialog from template 102. Its operations are the
// seam through which the technician's tests read the choices, show progress
// and verdicts, and ask Yes/No questions, on the panel's thread only.
#pragma once

#include "device/framework.h"

class CTestPanelDlg : public CDialog {
public:
    explicit CTestPanelDlg(CWnd* pParent = nullptr);

    // The slider's position becomes the output volume of both channels.
    void ApplySliderVolume();
    // The control's text as a signed number; 0 when it holds none.
    int ReadComboNumber(int id);
    // The control's text, at most capacity - 1 characters and a NUL.
    void ReadComboText(int id, LPWSTR buffer, int capacity);
    // Replaces the result line's text.
    void ShowResult(LPCWSTR text);
    // A box owned by the panel; true when the answer is Yes.
    bool AskYesNo(LPCWSTR question);

    BOOL OnInitDialog() override;

    // Button handlers. OnSpeaker, OnMicrophone and OnFullDuplex belong to the
    // technician's procedures (src/procedures).
    void OnSpeaker();
    void OnMicrophone();
    void OnFullDuplex();
    void OnTest();

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    CWnd* m_pSampleBits = nullptr;
    CWnd* m_pSampleRate = nullptr;
    CWnd* m_pMode = nullptr;
    CWnd* m_pRecDuration = nullptr;
    CWnd* m_pReport = nullptr;
    CSliderCtrl* m_pVolume = nullptr;
    HICON m_hIcon = nullptr;

    DECLARE_MESSAGE_MAP()
};
