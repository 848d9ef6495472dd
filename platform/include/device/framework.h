// The application framework of the device: the application object, window
// wrappers, modal dialogs built from templates, the trackbar wrapper, message
// maps, socket initialisation and message boxes for string ids.
//
// Wrappers are borrowed, not owned: CWnd::FromHandle hands out the one
// wrapper of a window, which the framework keeps while the window lives. A
// dialog object is its own window's wrapper while it runs.
#pragma once

#include "device/kernel.h"
#include "device/types.h"
#include "device/window.h"

class CCmdTarget;
class CWnd;
class CDialog;
class CWinApp;

namespace tp::framework {

// One entry of a message map: a message (WM_COMMAND here), its notification
// code and control id, and the handler called on the object.
struct MessageMapEntry {
    UINT message;
    UINT code;
    UINT id;
    void (*handler)(CCmdTarget* target);  // null ends a table
};

// A class's own entries, chained to its base class's map.
struct MessageMap {
    const MessageMap* (*base)();  // null for the root
    const MessageMapEntry* entries;
};

// Runs the application object: InitInstance, then ExitInstance when it
// returned FALSE (or Run when it returned TRUE). Gives the process exit code.
// Can be called again in one process (tests run the program in-process).
int RunApplication();

// The application title, UTF-16, as the framework derives it (the program
// file's name without its extension, unless an app name was given).
LPCWSTR ApplicationTitle();

}  // namespace tp::framework

// ---- message maps ---------------------------------------------------------
// In a class body: declares the class's map. It leaves the access at
// "protected"; write an access specifier after it.
#define DECLARE_MESSAGE_MAP()                                            \
public:                                                                  \
    const ::tp::framework::MessageMap* GetMessageMap() const override;   \
    static const ::tp::framework::MessageMap* GetThisMessageMap();       \
                                                                         \
protected:

// In one source file: the class's entries, in the order given, with the map
// of `baseClass` searched after them.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
    const ::tp::framework::MessageMap* theClass::GetMessageMap() const {             \
        return theClass::GetThisMessageMap();                                         \
    }                                                                                 \
    const ::tp::framework::MessageMap* theClass::GetThisMessageMap() {               \
        using ThisClass [[maybe_unused]] = theClass;                                  \
        using TheBaseClass = baseClass;                                               \
        static const ::tp::framework::MessageMapEntry kEntries[] = {

// A push button's click (WM_COMMAND with BN_CLICKED) calls `memberFxn()`.
#define ON_BN_CLICKED(id, memberFxn)                                                  \
    {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id),                                   \
     [](::CCmdTarget* target) { static_cast<ThisClass*>(target)->memberFxn(); }},

// Any WM_COMMAND for `id` whose code is 0 (a button click or a menu command).
#define ON_COMMAND(id, memberFxn) ON_BN_CLICKED(id, memberFxn)

#define END_MESSAGE_MAP()                                                             \
    {0, 0, 0, nullptr}};                                                              \
    static const ::tp::framework::MessageMap kMap = {&TheBaseClass::GetThisMessageMap, \
                                                     kEntries};                       \
    return &kMap;                                                                     \
    }

// ---- the root of every class with a message map ---------------------------
class CCmdTarget {
public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    virtual const ::tp::framework::MessageMap* GetMessageMap() const;
    static const ::tp::framework::MessageMap* GetThisMessageMap();

    // Looks the command up in this object's map chain and calls its handler.
    // TRUE when a handler ran.
    BOOL OnCmdMsg(UINT id, UINT code);
};

// ---- window wrapper -------------------------------------------------------
class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;

    HWND m_hWnd = nullptr;

    // The one wrapper of `window` (a dialog's own object while it runs);
    // null for a null or destroyed window. The wrapper stays valid while the
    // window exists; the caller does not delete it. A trackbar's wrapper is a
    // CSliderCtrl.
    static CWnd* FromHandle(HWND window);
    HWND GetSafeHwnd() const { return m_hWnd; }

    CWnd* GetDlgItem(int id) const;
    void SetWindowText(LPCWSTR text);
    int GetWindowText(LPWSTR buffer, int capacity) const;
    int GetWindowTextLength() const;
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL EnableWindow(BOOL enable = TRUE);
    // A box owned by this window; a null caption is the application title.
    int MessageBox(LPCWSTR text, LPCWSTR caption = nullptr, UINT type = MB_OK);
    // Centres over the owner (or `alternateOwner`), or in the work area when
    // there is none, kept inside the work area.
    void CenterWindow(CWnd* alternateOwner = nullptr);
    HICON SetIcon(HICON icon, BOOL bigIcon);

    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
    int GetDlgItemText(int id, LPWSTR buffer, int capacity) const;
    void SetDlgItemText(int id, LPCWSTR text);

    DECLARE_MESSAGE_MAP()
};

// ---- trackbar wrapper -----------------------------------------------------
class CSliderCtrl : public CWnd {
public:
    // TBM_SETRANGEMIN with `minimum`, then TBM_SETRANGEMAX with `maximum`.
    void SetRange(int minimum, int maximum, BOOL redraw = FALSE);
    void SetPos(int position);  // TBM_SETPOS, redraw TRUE
    int GetPos() const;         // TBM_GETPOS
    int GetRangeMin() const;
    int GetRangeMax() const;
};

// ---- dialog data exchange -------------------------------------------------
class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;  // TRUE: controls to members
};

// ---- modal dialog ---------------------------------------------------------
class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Creates the window from the template and runs it modally on the calling
    // thread. IDOK or IDCANCEL (or the value given to EndDialog); -1 when the
    // dialog could not be created.
    virtual INT_PTR DoModal();

    // Applies the template's initial lists (RT_DLGINIT), then exchanges data
    // (DoDataExchange). TRUE: the platform focuses the first tab stop. FALSE
    // when the initial lists are malformed (none is applied then).
    virtual BOOL OnInitDialog();
    virtual void OnOK();      // exchanges data, then EndDialog(IDOK)
    virtual void OnCancel();  // EndDialog(IDCANCEL)
    void EndDialog(int result);

    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* exchange);

    UINT m_nIDHelp = 0;

    DECLARE_MESSAGE_MAP()

protected:
    UINT m_templateId;
    CWnd* m_pParentWnd;

private:
    friend struct CDialogAccess;
    static INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// ---- the application object ------------------------------------------------
class CWinApp : public CCmdTarget {
public:
    // One object per program, constructed statically. With no name, the
    // application title is the program file's name without its extension.
    explicit CWinApp(LPCWSTR appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();  // the process exit code (0)
    // The framework has no message loop of its own: Run ends the application.
    virtual int Run();

    HICON LoadIcon(UINT id) const;
    HICON LoadIcon(LPCWSTR name) const;

    CWnd* m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    LPCWSTR m_pszAppName = nullptr;  // the application title

    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();

// The sockets have nothing to initialise here: TRUE, unless a test made it
// fail (tp::testing::FailSocketInit).
struct WSAData;
BOOL AfxSocketInit(WSAData* data = nullptr);

// An ownerless box with string `idPrompt`, the application title as caption,
// and `type` with MB_ICONEXCLAMATION (when no icon is given) and
// MB_SETFOREGROUND. A string that cannot be loaded gives 0 and no box.
int AfxMessageBox(UINT idPrompt, UINT type = MB_OK, UINT idHelp = static_cast<UINT>(-1));
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT idHelp = 0);
