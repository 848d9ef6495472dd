// The application object: starts the panel and ends the program when it closes.
#pragma once

#include "device/framework.h"

class CTestPanelApp : public CWinApp {
public:
    CTestPanelApp() = default;
    // Runs the panel modally; FALSE in every case, so the program ends after it.
    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CTestPanelApp theApp;
