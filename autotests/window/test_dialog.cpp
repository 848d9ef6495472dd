/*
 * Runs a modal dialog from a template held in memory and records what its procedure receives. The
 * template is registered as a resource during static initialization, and each DialogRun resets the
 * shared script and records before it starts a thread that blocks in DialogBoxParamW. TestProc
 * runs there, calls the script's hooks and notes each WM_COMMAND under g_lock; the test reads the
 * notes through Commands and Destroyed. Because that state is global, one run must end before the
 * next begins.
 */
#include "test_dialog.h"

#include <iterator>

#include "device/module.h"

namespace window_test {
namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// kName gives its class as the predefined atom 0x0081, which means Edit; the other items spell
// theirs out.
const DialogItemTemplate kItems[] = {
    {0xFFFF, u"Static", u"Name:", kChild | WS_GROUP | SS_LEFT, 0, 7, 7, 30, 8},
    {kDisabled, u"Button", u"Grey", kChild | WS_TABSTOP | WS_DISABLED, 0, 7, 20, 40, 14},
    {kAsk, u"Button", u"Ask", kChild | WS_TABSTOP, 0, 50, 20, 40, 14},
    {kOther, u"BUTTON", u"Other", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 93, 20, 40, 14},
    {kCombo, u"ComboBox", u"", kChild | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWN, 0, 7, 40, 50, 30},
    {kSlider, u"msctls_trackbar32", u"Slider1", kChild | WS_TABSTOP | TBS_BOTH | TBS_NOTICKS, 0, 60, 40, 80, 16},
    {kResult, u"Edit", u"", kChild | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL, 0, 7, 60, 130, 14},
    {kName, MAKEINTRESOURCEW(0x0081), u"", kChild | WS_BORDER | WS_TABSTOP, 0, 7, 78, 130, 14},
    {kGroup, u"Button", u"Group", kChild | BS_GROUPBOX, 0, 3, 3, 140, 100},
    {IDOK, u"Button", u"EXIT", kChild | WS_TABSTOP, 0, 100, 96, 40, 14},
};

const DialogTemplate kTemplate = {
    kCaption, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    WS_EX_APPWINDOW, 0, 0, 150, 115, u"System", 8, kItems, static_cast<UINT>(std::size(kItems))};

const tp::module::ResourceEntry kResources[] = {
    {RT_DIALOG(), MAKEINTRESOURCEW(kDialogId), &kTemplate, sizeof kTemplate},
};

const bool kRegistered = [] {
    tp::module::RegisterResources(kResources, std::size(kResources));
    return true;
}();

std::mutex g_lock;
Script g_script;
std::vector<Seen> g_seen;
bool g_destroyed = false;

INT_PTR TestProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        if (g_script.onInit) g_script.onInit(dialog);
        return g_script.initResult ? TRUE : FALSE;
    case WM_COMMAND: {
        int id = LOWORD(static_cast<DWORD>(wParam));
        int code = HIWORD(static_cast<DWORD>(wParam));
        // The id travels in the low word, so kLabel's -1 arrives as 65535 and is turned back.
        if (id == 0xFFFF) id = -1;
        {
            // The lock ends before the hook runs, because a hook that calls Commands would
            // otherwise lock the same mutex twice.
            std::lock_guard<std::mutex> locked(g_lock);
            g_seen.push_back(Seen{id, code, std::this_thread::get_id()});
        }
        if (id == IDOK || id == IDCANCEL) {
            EndDialog(dialog, id);
        } else if (g_script.onCommand) {
            g_script.onCommand(dialog, id, code);
        }
        return TRUE;
    }
    case WM_DESTROY: {
        std::lock_guard<std::mutex> locked(g_lock);
        g_destroyed = true;
        return TRUE;
    }
    default:
        return FALSE;
    }
}

}  // namespace

DialogRun::DialogRun(Script script) {
    (void)kRegistered;
    {
        std::lock_guard<std::mutex> locked(g_lock);
        g_script = std::move(script);
        g_seen.clear();
        g_destroyed = false;
    }
    thread_ = std::thread([this] {
        result_ = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kDialogId), nullptr,
                                  TestProc, 0);
    });
    // Kept now, since a joined std::thread reports an empty id.
    id_ = thread_.get_id();
}

DialogRun::~DialogRun() { Join(); }

INT_PTR DialogRun::Join() {
    // A std::thread can be joined once, yet the destructor calls Join again after a test has. The
    // thread writes result_ before it ends, so reading it after the join needs no lock.
    if (!joined_) {
        thread_.join();
        joined_ = true;
    }
    return result_;
}

std::vector<Seen> DialogRun::Commands() const {
    std::lock_guard<std::mutex> locked(g_lock);
    return g_seen;
}

bool DialogRun::Destroyed() const {
    std::lock_guard<std::mutex> locked(g_lock);
    return g_destroyed;
}

}  // namespace window_test
