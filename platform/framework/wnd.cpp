// Window wrappers. The framework keeps one wrapper per window: a running
// dialog's own object, or one it makes on first use and drops when the
// dialog that holds the window ends.
#include <memory>
#include <mutex>
#include <unordered_map>

#include "device/framework.h"
#include "framework/framework_internal.h"
#include "window/frontend.h"

namespace tp::framework {
namespace {

struct Wrapper {
    // The pointer that FromHandle hands out. It equals owned.get() for a wrapper made on first use
    // and is borrowed for a dialog's own object.
    CWnd* wnd = nullptr;
    std::unique_ptr<CWnd> owned;  // null for a dialog's own object
    HWND dialog = nullptr;        // the dialog whose end drops it
};

struct WrapperTable {
    std::mutex lock;
    std::unordered_map<HWND, Wrapper> byWindow;
};

WrapperTable& Table() {
    static WrapperTable* table = new WrapperTable;  // outlives static destruction
    return *table;
}

// Reads the control's kind from its parent's snapshot, so a window without a parent, or one the
// snapshot does not list, counts as no trackbar.
bool IsTrackbar(HWND window) {
    HWND parent = GetParent(window);
    if (parent == nullptr) return false;
    for (const tp::window::WindowState& state : tp::window::Snapshot(parent)) {
        if (state.handle == window) return state.kind == tp::window::ControlKind::Trackbar;
    }
    return false;
}

}  // namespace

void AttachDialog(CWnd* dialog, HWND window) {
    WrapperTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    dialog->m_hWnd = window;
    Wrapper& entry = table.byWindow[window];
    entry.owned.reset();
    entry.wnd = dialog;
    // A dialog is listed under itself, so ForgetWrappers with its handle finds this entry together
    // with those of its controls.
    entry.dialog = window;
}

CWnd* FindAttached(HWND window) {
    WrapperTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    auto found = table.byWindow.find(window);
    // An owned entry was made by FromHandle and is no running dialog, so it gives null just as a
    // missing one does.
    if (found == table.byWindow.end() || found->second.owned) return nullptr;
    return found->second.wnd;
}

void ForgetWrappers(HWND dialog) {
    if (dialog == nullptr) return;
    std::vector<std::unique_ptr<CWnd>> dropped;  // deleted outside the lock
    {
        WrapperTable& table = Table();
        std::lock_guard<std::mutex> hold(table.lock);
        for (auto it = table.byWindow.begin(); it != table.byWindow.end();) {
            // The second test catches a dialog's own window whose wrapper FromHandle made: with a
            // parent, that entry names the parent as its dialog.
            if (it->second.dialog == dialog || it->first == dialog) {
                // An owned wrapper is moved out before the erase, because its destructor takes the
                // same lock and would block on itself here. A dialog's own object is not deleted;
                // it loses its handle, so its destructor later leaves the table alone.
                if (it->second.owned) dropped.push_back(std::move(it->second.owned));
                else it->second.wnd->m_hWnd = nullptr;
                it = table.byWindow.erase(it);
            } else {
                ++it;
            }
        }
    }
}

}  // namespace tp::framework

using tp::framework::Table;

// Removes the entry of a dialog object destroyed while still attached, so that no dangling pointer
// stays behind. The entry must point to this very object: the handle may by then have no entry or
// another wrapper's.
CWnd::~CWnd() {
    if (m_hWnd == nullptr) return;
    auto& table = tp::framework::Table();
    std::lock_guard<std::mutex> hold(table.lock);
    auto found = table.byWindow.find(m_hWnd);
    if (found != table.byWindow.end() && found->second.wnd == this && !found->second.owned) {
        table.byWindow.erase(found);
    }
}

CWnd* CWnd::FromHandle(HWND window) {
    if (window == nullptr || !IsWindow(window)) return nullptr;
    auto& table = tp::framework::Table();
    {
        std::lock_guard<std::mutex> hold(table.lock);
        auto found = table.byWindow.find(window);
        if (found != table.byWindow.end()) return found->second.wnd;
    }
    // Asked outside the lock: the window system may call the framework back.
    std::unique_ptr<CWnd> made;
    if (tp::framework::IsTrackbar(window)) made = std::make_unique<CSliderCtrl>();
    else made = std::make_unique<CWnd>();
    // Set before the wrapper enters the table, so that no other thread can find it without its
    // handle.
    made->m_hWnd = window;
    HWND parent = GetParent(window);

    std::lock_guard<std::mutex> hold(table.lock);
    // The lock was released since the first lookup, so another thread may have added the window.
    // try_emplace then keeps that entry, and both callers get the same pointer.
    auto [it, inserted] = table.byWindow.try_emplace(window);
    if (inserted) {
        it->second.wnd = made.get();
        it->second.owned = std::move(made);
        // A control is dropped with its parent; a window without a parent is dropped under its own
        // handle.
        it->second.dialog = parent != nullptr ? parent : window;
    } else {
        made->m_hWnd = nullptr;  // another thread made it first
    }
    return it->second.wnd;
}

// Goes through FromHandle, so repeated calls give the same wrapper while the control's entry
// stands, and an id the window lacks gives null.
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }

void CWnd::SetWindowText(LPCWSTR text) { SetWindowTextW(m_hWnd, text); }

int CWnd::GetWindowText(LPWSTR buffer, int capacity) const {
    return GetWindowTextW(m_hWnd, buffer, capacity);
}

int CWnd::GetWindowTextLength() const { return GetWindowTextLengthW(m_hWnd); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }

int CWnd::MessageBox(LPCWSTR text, LPCWSTR caption, UINT type) {
    if (caption == nullptr) caption = tp::framework::ApplicationTitle();
    return MessageBoxW(m_hWnd, text, caption, type);
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
    RECT own{};
    if (!GetWindowRect(m_hWnd, &own)) return;
    const LONG width = own.right - own.left;
    const LONG height = own.bottom - own.top;

    RECT area{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
        area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    // An alternate owner without a window gives a null handle here, and the dialog is then centred
    // in the work area.
    HWND owner = alternateOwner != nullptr ? alternateOwner->m_hWnd : GetParent(m_hWnd);
    RECT centre = area;
    if (owner != nullptr) {
        RECT ownerRect{};
        if (GetWindowRect(owner, &ownerRect)) centre = ownerRect;
    }

    // With an owner from 100 to 500 and a width of 200, left is 300 - 100 = 200.
    LONG left = (centre.left + centre.right) / 2 - width / 2;
    LONG top = (centre.top + centre.bottom) / 2 - height / 2;
    // Kept inside the work area; the left and top edges win when it is too small.
    if (left < area.left) left = area.left;
    else if (left + width > area.right) left = area.right - width;
    if (top < area.top) top = area.top;
    else if (top + height > area.bottom) top = area.bottom - height;
    // Needed when the window is larger than the area. With an area from 0 to 800, a width of 1000
    // and a centre at 600, left starts at 100, the right edge check makes it -200, and this line
    // brings it back to 0.
    if (left < area.left) left = area.left;
    if (top < area.top) top = area.top;
    MoveWindow(m_hWnd, left, top, width, height, FALSE);
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL,
                                               reinterpret_cast<LPARAM>(icon)));
}

UINT CWnd::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const {
    return ::GetDlgItemInt(m_hWnd, id, translated, isSigned);
}

int CWnd::GetDlgItemText(int id, LPWSTR buffer, int capacity) const {
    return static_cast<int>(GetDlgItemTextW(m_hWnd, id, buffer, capacity));
}

void CWnd::SetDlgItemText(int id, LPCWSTR text) { SetDlgItemTextW(m_hWnd, id, text); }

// CWnd handles no commands itself; the empty map links derived classes' maps to the root's, where
// OnCmdMsg ends its search.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

// ---- CSliderCtrl ------------------------------------------------------------

void CSliderCtrl::SetRange(int minimum, int maximum, BOOL redraw) {
    // Sent without a redraw, so that at most the second message repaints, when both ends are in
    // place.
    SendMessage(TBM_SETRANGEMIN, static_cast<WPARAM>(FALSE), minimum);
    SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(redraw), maximum);
}

void CSliderCtrl::SetPos(int position) { SendMessage(TBM_SETPOS, static_cast<WPARAM>(TRUE), position); }

int CSliderCtrl::GetPos() const {
    // Calls SendMessageW directly because CWnd::SendMessage is not const.
    return static_cast<int>(SendMessageW(m_hWnd, TBM_GETPOS, 0, 0));
}

int CSliderCtrl::GetRangeMin() const {
    return static_cast<int>(SendMessageW(m_hWnd, TBM_GETRANGEMIN, 0, 0));
}

int CSliderCtrl::GetRangeMax() const {
    return static_cast<int>(SendMessageW(m_hWnd, TBM_GETRANGEMAX, 0, 0));
}
