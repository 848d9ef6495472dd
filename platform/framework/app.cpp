// The application object, its title, socket initialisation and the message
// box for a string id.
#include <unistd.h>

#include <atomic>
#include <climits>
#include <string>

#include "device/framework.h"
#include "framework/framework_internal.h"
#include "kernel/utf.h"

namespace tp::framework {
namespace {

CWinApp* g_app = nullptr;
std::atomic<bool> g_socketInitFails{false};

// The program file's name without its extension ("testpanel").
std::u16string& ProgramTitle() {
    // Built on the first call and never freed, because callers keep raw pointers into it,
    // m_pszAppName among them.
    static std::u16string* title = [] {
        std::string name;
        char path[PATH_MAX];
        // readlink adds no NUL, so the name is built from the returned length. On failure the
        // title stays empty.
        const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
        if (length > 0) {
            name.assign(path, static_cast<std::size_t>(length));
            const std::size_t slash = name.find_last_of('/');
            if (slash != std::string::npos) name.erase(0, slash + 1);
            const std::size_t dot = name.find_last_of('.');
            // Only the last extension goes, "a.b.c" becoming "a.b", and a name whose only dot
            // comes first, such as ".panel", stays whole.
            if (dot != std::string::npos && dot > 0) name.erase(dot);
        }
        return new std::u16string(tp::kernel::FromUtf8(name));
    }();
    return *title;
}

}  // namespace

void SetSocketInitFails(bool fail) { g_socketInitFails = fail; }

LPCWSTR ApplicationTitle() {
    if (g_app != nullptr && g_app->m_pszAppName != nullptr) return g_app->m_pszAppName;
    return ProgramTitle().c_str();
}

// The application object must already exist, since its constructor registers it; without one the
// exit code is 1.
int RunApplication() {
    CWinApp* app = g_app;
    if (app == nullptr) return 1;
    app->m_hInstance = GetModuleHandleW(nullptr);
    app->m_pMainWnd = nullptr;
    // A false InitInstance skips Run, yet ExitInstance still supplies the exit code.
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}

}  // namespace tp::framework

CWinApp::CWinApp(LPCWSTR appName) {
    // The pointer is kept, not the text, so a name passed in must outlive the object.
    m_pszAppName = appName != nullptr ? appName : tp::framework::ProgramTitle().c_str();
    tp::framework::g_app = this;
}

CWinApp::~CWinApp() {
    // An object that a later one has replaced must not unregister its successor.
    if (tp::framework::g_app == this) tp::framework::g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }
// There is no message loop here: a program that does its work in a modal dialog inside
// InitInstance ends straight afterwards.
int CWinApp::Run() { return ExitInstance(); }

HICON CWinApp::LoadIcon(UINT id) const { return LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id)); }
HICON CWinApp::LoadIcon(LPCWSTR name) const { return LoadIconW(AfxGetResourceHandle(), name); }

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp* AfxGetApp() { return tp::framework::g_app; }

HINSTANCE AfxGetInstanceHandle() {
    CWinApp* app = tp::framework::g_app;
    if (app != nullptr && app->m_hInstance != nullptr) return app->m_hInstance;
    return GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

BOOL AfxSocketInit(WSAData*) { return tp::framework::g_socketInitFails ? FALSE : TRUE; }

int AfxMessageBox(UINT idPrompt, UINT type, UINT) {
    WCHAR text[512];
    // A missing or empty string shows no box and returns 0; a longer one is cut to 511 units.
    if (LoadStringW(AfxGetResourceHandle(), idPrompt, text, 512) <= 0) return 0;
    return AfxMessageBox(text, type, idPrompt);
}

int AfxMessageBox(LPCWSTR text, UINT type, UINT) {
    constexpr UINT kIconMask = 0x000000F0;
    // A caller's own icon wins: MB_ICONSTOP (0x10) stays, while plain MB_OK gets the exclamation
    // mark.
    if ((type & kIconMask) == 0) type |= MB_ICONEXCLAMATION;
    return MessageBoxW(nullptr, text, tp::framework::ApplicationTitle(), type | MB_SETFOREGROUND);
}
