/*
 * Starts sockets, then runs the panel as a modal dialog inside start-up, so no main message loop
 * follows it.
 */
#include "app/TestPanelApp.h"

#include "panel/TestPanelDlg.h"
#include "res/resource.h"

BEGIN_MESSAGE_MAP(CTestPanelApp, CWinApp)
END_MESSAGE_MAP()

CTestPanelApp theApp;

BOOL CTestPanelApp::InitInstance() {
    if (!AfxSocketInit()) {
        AfxMessageBox(IDP_SOCKETS_INIT_FAILED);
        return FALSE;
    }
    CTestPanelDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    return FALSE;
}
