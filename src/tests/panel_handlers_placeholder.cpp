// The test buttons do nothing until the technician's tests are in place.
#include "panel/TestPanelDlg.h"

void CTestPanelDlg::OnSpeaker() {}
void CTestPanelDlg::OnMicrophone() {}
void CTestPanelDlg::OnFullDuplex() {}
