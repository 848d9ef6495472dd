// Modal dialogs: the window system runs the template; the framework routes
// its messages to the dialog object and its message map.
#include <cstdio>
#include <string>

#include "device/framework.h"
#include "framework/framework_internal.h"

// No window is made here; that waits for DoModal.
CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    if (m_hWnd != nullptr) tp::framework::ForgetWrappers(m_hWnd);
}

INT_PTR CDialog::DoModal() {
    HWND parent = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
    // The call returns once the dialog has ended. The object pointer travels as the init parameter
    // and comes back to DialogProc as the lParam of WM_INITDIALOG.
    const INT_PTR result =
        DialogBoxParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_templateId), parent,
                        &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
    if (m_hWnd != nullptr) tp::framework::ForgetWrappers(m_hWnd);
    CWinApp* app = AfxGetApp();
    // The dialog object may be a local of the caller, so the application must not keep pointing at
    // it.
    if (app != nullptr && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
    return result;
}

BOOL CDialog::OnInitDialog() {
    std::string why;
    // The lists are filled before UpdateData(FALSE), so that a data exchange which selects an
    // entry finds it there.
    const bool applied = tp::framework::ApplyDlgInit(m_hWnd, AfxGetResourceHandle(), m_templateId, &why);
    // Only a broken build can get here: the lists are the program's own.
    if (!applied) std::fprintf(stderr, "testpanel: dialog %u: %s\n", m_templateId, why.c_str());
    UpdateData(FALSE);
    return applied ? TRUE : FALSE;
}

void CDialog::OnOK() {
    // The controls are read while their windows still exist, before the dialog ends.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result) { ::EndDialog(m_hWnd, result); }

// One DoDataExchange serves both directions: TRUE reads the controls into the members, FALSE
// writes the members to the controls.
BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

INT_PTR CDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        CDialog* dialog = reinterpret_cast<CDialog*>(lParam);
        if (dialog == nullptr) return FALSE;
        tp::framework::AttachDialog(dialog, window);
        return dialog->OnInitDialog();
    }
    // Messages sent before WM_INITDIALOG find no object attached yet and get FALSE, which leaves
    // them to default handling.
    CDialog* dialog = static_cast<CDialog*>(tp::framework::FindAttached(window));
    if (dialog == nullptr) return FALSE;
    switch (message) {
    case WM_COMMAND:
        // The low word is the control id and the high word the notification code; the message map
        // takes it from there, so IDOK ends in OnOK.
        return dialog->OnCmdMsg(LOWORD(static_cast<DWORD>(wParam)), HIWORD(static_cast<DWORD>(wParam)));
    case WM_CLOSE:
        dialog->OnCancel();
        return TRUE;
    case WM_DESTROY: {
        CWinApp* app = AfxGetApp();
        // Cleared as the window goes away, before DoModal gets control back.
        if (app != nullptr && app->m_pMainWnd == dialog) app->m_pMainWnd = nullptr;
        return FALSE;
    }
    default:
        return FALSE;
    }
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()
