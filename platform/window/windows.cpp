// Windows and controls: texts, messages, enabled state, focus, rectangles
// and the screen.
#include <algorithm>
#include <climits>
#include <cstring>

#include "window/window_system.h"

namespace tp::window {

// Built on first use, in one step even when several threads ask at once. The reference stays valid
// until the process ends, but the state behind it may be touched only with `Model::lock` held.
Model& TheModel() {
    static Model model;
    return model;
}

// Kept apart from `Model::lock` so that it can stay held while the front-end is called. Taking it
// with the model lock already held reverses the order in `Mutate` and can deadlock against it.
std::mutex& NotifyLock() {
    static std::mutex lock;
    return lock;
}

// Gives a reference to the pointer itself, so a caller installs or removes the front-end by
// assigning to the result. It is null until someone does.
Frontend*& FrontendSlot() {
    static Frontend* frontend = nullptr;
    return frontend;
}

// Works on the copies inside the notes, so a window that changes or goes in the meantime does not
// matter here. The caller holds the notification lock, which is not recursive: a front-end
// callback that calls anything built on `Mutate`, `SendMessageW` included, would block on its own
// thread. Without a front-end the notes are dropped, not kept for a later one.
void Deliver(const Notes& notes) {
    Frontend* f = FrontendSlot();
    if (f == nullptr) return;
    for (const Note& n : notes) {
        switch (n.type) {
        case Note::Type::Changed: f->WindowChanged(n.state, n.what); break;
        case Note::Type::Opened: f->DialogOpened(n.state, n.controls); break;
        case Note::Type::Closed: f->DialogClosed(n.state.handle); break;
        case Note::Type::BoxOpened: f->BoxOpened(n.box); break;
        case Note::Type::BoxClosed: f->BoxClosed(n.box.boxId, n.result); break;
        }
    }
}

// The pointer belongs to the map and is good only while the model lock is held. A null handle
// finds nothing, since handles start at 0x1000.
Window* Find(Model& m, HWND handle) {
    auto it = m.windows.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == m.windows.end() ? nullptr : it->second.get();
}

// Looks one level up only: a control's parent must itself be a dialog, otherwise the result is
// null. A null `w` is passed through, so the result of `Find` can be handed over unchecked.
Window* DialogOf(Model& m, Window* w) {
    if (w == nullptr) return nullptr;
    if (w->kind == ControlKind::Dialog) return w;
    Window* parent = Find(m, w->parent);
    return parent != nullptr && parent->kind == ControlKind::Dialog ? parent : nullptr;
}

// Copies only the `WindowState` part; the queue, the procedure and the loop's flags stay in the
// model. `focused` has to be worked out here because the stored field is not kept up to date.
WindowState StateOf(const Model& m, const Window& w) {
    WindowState s = w;
    s.focused = m.focus == w.handle;
    return s;
}

// Takes the snapshot now, so call it after the field has been changed. Two changes in one `Mutate`
// give two notes, each with the state as it stood at that moment.
void NoteChange(const Model& m, Notes& notes, const Window& w, Change what) {
    Note n;
    n.type = Note::Type::Changed;
    n.state = StateOf(m, w);
    n.what = what;
    notes.push_back(std::move(n));
}

// Every set is a change, also one that repeats the text: a front-end or a
// test sees each text the program wrote.
void SetTextLocked(Model& m, Notes& notes, Window& w, std::u16string text) {
    // `text` is taken by value, so a caller may pass a string that lives in the same window, such
    // as one of its own items.
    w.text = std::move(text);
    NoteChange(m, notes, w, Change::Text);
}

// The new focus is stored before either note is made, because `StateOf` compares against
// `m.focus`: the old window is then reported without the focus and the new one with it. A null
// target clears the focus and notes only the loss.
void SetFocusLocked(Model& m, Notes& notes, HWND target) {
    if (m.focus == target) return;
    Window* old = Find(m, m.focus);
    m.focus = target;
    if (old != nullptr) NoteChange(m, notes, *old, Change::Focus);
    if (Window* now = Find(m, target)) NoteChange(m, notes, *now, Change::Focus);
}

HWND NewHandle(Model& m) {
    // Handles are never reused, so a stale one stays invalid.
    HWND h = reinterpret_cast<HWND>(m.nextHandle);
    // The first window gets 0x1000, the next 0x1004. As the numbers only grow, the order of the
    // `windows` map is also the order of creation, which `FindWindowW` relies on.
    m.nextHandle += 4;
    return h;
}

// Works on magnitudes in 64 bits and puts the sign back at the end. Adding half the divisor before
// dividing rounds halves away from zero: 5 * 1 / 2 gives (5 + 1) / 2 = 3, and -5 * 1 / 2 gives -3.
// A zero divisor gives -1, which a caller cannot tell from a real result of -1.
int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    long long product = static_cast<long long>(a) * b;
    bool negative = (product < 0) != (c < 0);
    long long pa = product < 0 ? -product : product;
    long long pc = c < 0 ? -static_cast<long long>(c) : c;
    long long q = (pa + pc / 2) / pc;
    return static_cast<int>(negative ? -q : q);
}

// One unit is set aside for the NUL: "Volume" into a buffer of 4 copies "Vol", ends it and returns
// 3. A capacity of 1 writes just the NUL and returns 0.
int CopyOut(std::u16string_view text, LPWSTR buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    int n = static_cast<int>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity - 1)));
    std::copy_n(text.data(), n, buffer);
    buffer[n] = u'\0';
    return n;
}

namespace {

// Folds A to Z only, so the result does not depend on a locale. `b` must be plain ASCII, as each
// of its bytes is compared with one UTF-16 unit.
bool SameNoCase(const std::u16string& a, const char* b) {
    std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char16_t x = a[i];
        char y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != static_cast<char16_t>(y)) return false;
    }
    return true;
}

// A null text counts as an empty one, so WM_SETTEXT with a zero lParam clears the text.
std::u16string Copy(LPCWSTR text) { return text == nullptr ? std::u16string() : std::u16string(text); }

bool IsProcMessage(UINT message) {
    switch (message) {
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_SETICON:
    case WM_GETICON:
        return false;
    default:
        return true;
    }
}

// Expects `lo` <= `hi`; the trackbar code moves the other bound along before it calls this.
int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The messages every window answers itself, under the lock. Gives false
// when the message goes to the dialog procedure instead.
bool AnswerLocked(Model& m, Notes& notes, Window& w, UINT message, WPARAM wParam, LPARAM lParam,
                  LRESULT* result) {
    *result = 0;
    // These messages are answered for every kind of window, dialogs included, on the sender's own
    // thread. Reading or setting a text therefore never waits for the dialog's loop, and the
    // dialog procedure does not see the message.
    switch (message) {
    case WM_SETTEXT:
        SetTextLocked(m, notes, w, Copy(reinterpret_cast<LPCWSTR>(lParam)));
        *result = TRUE;
        return true;
    case WM_GETTEXT:
        *result = CopyOut(w.text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
        return true;
    case WM_GETTEXTLENGTH:
        *result = static_cast<LRESULT>(w.text.size());
        return true;
    case WM_SETICON: {
        // The handle is stored as given and the one it replaces is returned. Any wParam other than
        // ICON_BIG means the small icon.
        HICON icon = reinterpret_cast<HICON>(lParam);
        HICON& slot = wParam == ICON_BIG ? w.iconBig : w.iconSmall;
        *result = reinterpret_cast<LRESULT>(slot);
        slot = icon;
        NoteChange(m, notes, w, Change::Icon);
        return true;
    }
    case WM_GETICON:
        *result = reinterpret_cast<LRESULT>(wParam == ICON_BIG ? w.iconBig : w.iconSmall);
        return true;
    default:
        break;
    }
    if (w.kind == ControlKind::ComboBox) {
        int count = static_cast<int>(w.items.size());
        // wParam is unsigned, so it goes through a signed type to turn a caller's -1 back into -1
        // and not into a huge index.
        int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
        switch (message) {
        case CB_ADDSTRING:
            if (lParam == 0) {
                *result = CB_ERR;
            } else {
                // `count` was taken before the string was added, so it is the index of the new
                // item: the third string added gives 2.
                w.items.emplace_back(reinterpret_cast<LPCWSTR>(lParam));
                *result = count;
                NoteChange(m, notes, w, Change::Items);
            }
            return true;
        case CB_GETCOUNT:
            *result = count;
            return true;
        // `selected` is negative when nothing is chosen; callers get CB_ERR for that.
        case CB_GETCURSEL:
            *result = w.selected < 0 ? CB_ERR : w.selected;
            return true;
        case CB_SETCURSEL:
            if (index >= 0 && index < count) {
                w.selected = index;
                // The selection is noted before the text is set, so the front-end gets two notes:
                // the first has the new index with the old text, the second has both new. Choosing
                // the item that is already selected notes both again.
                NoteChange(m, notes, w, Change::Selection);
                SetTextLocked(m, notes, w, w.items[static_cast<std::size_t>(index)]);
                *result = index;
            } else {
                // Out of range clears the selection, as -1 asks for.
                if (w.selected != -1) {
                    w.selected = -1;
                    NoteChange(m, notes, w, Change::Selection);
                }
                *result = CB_ERR;
            }
            return true;
        case CB_GETLBTEXT:
            if (index < 0 || index >= count || lParam == 0) {
                *result = CB_ERR;
            } else {
                // The caller sized the buffer with CB_GETLBTEXTLEN.
                const std::u16string& item = w.items[static_cast<std::size_t>(index)];
                LPWSTR out = reinterpret_cast<LPWSTR>(lParam);
                std::copy(item.begin(), item.end(), out);
                out[item.size()] = u'\0';
                *result = static_cast<LRESULT>(item.size());
            }
            return true;
        // The length leaves out the terminating NUL, so the buffer for CB_GETLBTEXT needs one unit
        // more.
        case CB_GETLBTEXTLEN:
            *result = index < 0 || index >= count
                          ? CB_ERR
                          : static_cast<LRESULT>(w.items[static_cast<std::size_t>(index)].size());
            return true;
        case CB_RESETCONTENT:
            w.items.clear();
            // The old index would point into a list that is now empty, so it is cleared together
            // with the items. One Items note covers both changes.
            w.selected = -1;
            NoteChange(m, notes, w, Change::Items);
            return true;
        default:
            break;
        }
    }
    if (w.kind == ControlKind::Trackbar) {
        int value = static_cast<int>(lParam);
        switch (message) {
        case TBM_GETPOS: *result = w.position; return true;
        case TBM_GETRANGEMIN: *result = w.rangeMin; return true;
        case TBM_GETRANGEMAX: *result = w.rangeMax; return true;
        case TBM_SETPOS:
        case TBM_SETRANGEMIN:
        case TBM_SETRANGEMAX: {
            // wParam is the redraw flag: a model has nothing to redraw.
            if (message == TBM_SETRANGEMIN) {
                w.rangeMin = value;
                // A bound that passes the other one pushes it along, so that `rangeMin` <=
                // `rangeMax` holds. With a range of 0 to 100, a new minimum of 120 makes it 120 to
                // 120.
                if (w.rangeMax < value) w.rangeMax = value;
            } else if (message == TBM_SETRANGEMAX) {
                w.rangeMax = value;
                if (w.rangeMin > value) w.rangeMin = value;
            } else {
                w.position = value;
            }
            // Runs after a change of range too, not only after TBM_SETPOS: a slider at 80 in 0 to
            // 100 drops to 50 when the maximum becomes 50. The note then carries a position within
            // the range.
            w.position = Clamp(w.position, w.rangeMin, w.rangeMax);
            NoteChange(m, notes, w, Change::Slider);
            return true;
        }
        default:
            break;
        }
    }
    // This is the only way to give false, and it needs a dialog. `SendMessageW` relies on that:
    // whatever it queues or passes to `CallProc` is meant for a dialog, never for a control.
    if (w.kind == ControlKind::Dialog && IsProcMessage(message)) return false;
    return true;  // anything else: 0
}

}  // namespace

ControlKind KindOf(const std::u16string& className, DWORD style) {
    if (SameNoCase(className, "Dialog")) return ControlKind::Dialog;
    if (SameNoCase(className, "Button")) {
        // The low four bits of a button's style are its type, the rest are flags. Types other than
        // group boxes and push buttons, such as check boxes, become `Other`.
        DWORD type = style & 0x0F;
        if (type == BS_GROUPBOX) return ControlKind::GroupBox;
        if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) return ControlKind::PushButton;
        return ControlKind::Other;
    }
    if (SameNoCase(className, "Static")) return ControlKind::Label;
    if (SameNoCase(className, "Edit")) return ControlKind::Edit;
    if (SameNoCase(className, "ComboBox")) return ControlKind::ComboBox;
    if (SameNoCase(className, "msctls_trackbar32")) return ControlKind::Trackbar;
    return ControlKind::Other;
}

}  // namespace tp::window

using namespace tp::window;

BOOL IsWindow(HWND window) {
    return ReadWindow<BOOL>(window, FALSE, [](Model&, Window&) { return TRUE; });
}

// Searches dialogs only. A null class or title matches anything, so two nulls give the newest
// dialog. The title must match in full.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    Model& m = TheModel();
    std::lock_guard<std::mutex> locked(m.lock);
    std::u16string wantedClass;
    if (className != nullptr) {
        // The dialog class's atom stands for its name.
        if (IS_INTRESOURCE(className)) {
            // Of the atoms only 0x8002 is known; any other finds nothing. The check must come
            // before the pointer is read as a string, since an atom is a small number and not an
            // address.
            if (reinterpret_cast<std::uintptr_t>(className) != 0x8002) return nullptr;
            wantedClass = u"Dialog";
        } else {
            wantedClass = className;
        }
    }
    // Newest first, as the top of the window stack is searched first.
    for (auto it = m.windows.rbegin(); it != m.windows.rend(); ++it) {
        const Window& w = *it->second;
        if (w.kind != ControlKind::Dialog) continue;
        if (className != nullptr && w.className != wantedClass) continue;
        if (windowName != nullptr && w.text != windowName) continue;
        return w.handle;
    }
    return nullptr;
}

HWND GetDlgItem(HWND dialog, int id) {
    return ReadWindow<HWND>(dialog, nullptr, [id](Model& m, Window& d) -> HWND {
        // An id whose low 16 bits are all set means -1, so 0xFFFF and -1 find the same control.
        // When several controls share an id, the first in tab order is returned.
        int wanted = (id & 0xFFFF) == 0xFFFF ? -1 : id;
        for (HWND h : d.children) {
            Window* c = Find(m, h);
            if (c != nullptr && c->id == wanted) return h;
        }
        return nullptr;
    });
}

int GetDlgCtrlID(HWND window) {
    return ReadWindow(window, 0, [](Model&, Window& w) { return w.id; });
}

HWND GetParent(HWND window) {
    return ReadWindow<HWND>(window, nullptr, [](Model&, Window& w) { return w.parent; });
}

// Goes through WM_GETTEXT, so the copy is made under the model lock and a change from another
// thread cannot mix two texts. For a window that does not exist it returns 0 and leaves the buffer
// untouched.
int GetWindowTextW(HWND window, LPWSTR buffer, int capacity) {
    return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(capacity < 0 ? 0 : capacity),
                                         reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND window) {
    return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    // Sending to a missing window gives 0 as well, so a window that goes between this check and
    // the send still ends in FALSE.
    if (!IsWindow(window)) return FALSE;
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int capacity) {
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) {
        // Leaves an empty string behind when the control is missing, so a caller that ignores the
        // count does not read an unset buffer.
        if (buffer != nullptr && capacity > 0) buffer[0] = u'\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(control, buffer, capacity));
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND control = GetDlgItem(dialog, id);
    return control == nullptr ? FALSE : SetWindowTextW(control, text);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    // Cleared first so that every early return reports failure. The return value alone cannot do
    // that, as 0 is also a valid number.
    if (translated != nullptr) *translated = FALSE;
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) return 0;
    int length = GetWindowTextLengthW(control);
    // The length and the text are read in two separate steps, and the text may change between
    // them. A longer text is cut to fit, and after a shorter one the zero fill still ends the
    // digits.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    GetWindowTextW(control, text.data(), length + 1);
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    // Without `isSigned` the minus is not skipped, so "-5" has no digits and fails.
    if (isSigned && i < text.size() && text[i] == u'-') {
        negative = true;
        ++i;
    }
    // Whatever follows the digits is not looked at: "44100Hz" reads 44100.
    const unsigned long long limit = isSigned ? (negative ? 0x80000000ULL : 0x7FFFFFFFULL) : 0xFFFFFFFFULL;
    unsigned long long value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
        value = value * 10 + static_cast<unsigned>(text[i] - u'0');
        // Checked after each digit, so `value` stays far below the range of 64 bits however long
        // the text is.
        if (value > limit) return 0;
    }
    if (digits == 0) return 0;
    if (translated != nullptr) *translated = TRUE;
    // The negative number travels in the unsigned result: "-5" comes back as 4294967291, which the
    // caller casts to int.
    if (negative) return static_cast<UINT>(-static_cast<long long>(value));
    return static_cast<UINT>(value);
}

// Takes one of three paths. `AnswerLocked` settles it under the lock, or the procedure is called
// here when this is the dialog's own thread, or the message is queued and this thread waits. Both
// of the last two happen after `Mutate` has returned, because a procedure may well send messages
// itself and would need the same locks.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Model& m = TheModel();
    std::shared_ptr<SentCall> sent;
    bool toProc = false;
    LRESULT result = Mutate([&](Model& model, Notes& notes) -> LRESULT {
        Window* w = Find(model, window);
        if (w == nullptr) return 0;
        LRESULT r = 0;
        if (AnswerLocked(model, notes, *w, message, wParam, lParam, &r)) return r;
        // The dialog procedure runs on the dialog's thread.
        if (w->thread == std::this_thread::get_id() || w->ended || model.inputEnded) {
            toProc = !w->ended && !model.inputEnded;
            return 0;
        }
        // Shared between the queue item and this function, so the result outlives the item once
        // the dialog's thread has removed it.
        sent = std::make_shared<SentCall>();
        QueueItem item;
        item.kind = QueueItem::Kind::Sent;
        item.target = window;
        item.message = message;
        item.wParam = wParam;
        item.lParam = lParam;
        item.sent = sent;
        w->queue.push_back(std::move(item));
        return 0;
    });
    if (toProc) return CallProc(window, message, wParam, lParam);
    if (sent) {
        std::unique_lock<std::mutex> locked(m.lock);
        // The wait has no time limit. Whoever takes the item off the queue, or drops it, must set
        // `done` under the model lock and notify `changed`, or the sender stays here for good.
        // `result` has to be stored before the lock is released.
        m.changed.wait(locked, [&] { return sent->done; });
        return sent->result;
    }
    return result;
}

// A message for a control goes into its dialog's queue, with the control kept as the target. TRUE
// says only that it was queued. Nothing is answered on the spot, not even WM_SETTEXT.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Mutate([&](Model& m, Notes&) -> BOOL {
        Window* w = Find(m, window);
        Window* d = DialogOf(m, w);
        if (d == nullptr || d->ended || m.inputEnded) return FALSE;
        QueueItem item;
        item.kind = QueueItem::Kind::Posted;
        item.target = window;
        item.message = message;
        item.wParam = wParam;
        item.lParam = lParam;
        d->queue.push_back(std::move(item));
        return TRUE;
    });
}

// Returns whether the window was disabled before, not whether the call worked: enabling an enabled
// window gives FALSE and makes no note.
BOOL EnableWindow(HWND window, BOOL enable) {
    return Mutate([&](Model& m, Notes& notes) -> BOOL {
        Window* w = Find(m, window);
        if (w == nullptr) return FALSE;
        bool wasDisabled = !w->enabled;
        bool now = enable != FALSE;
        if (w->enabled != now) {
            w->enabled = now;
            if (now) {
                // WS_DISABLED is kept in step with `enabled`, so that code reading either one sees
                // the same state.
                w->style &= ~WS_DISABLED;
            } else {
                w->style |= WS_DISABLED;
            }
            NoteChange(m, notes, *w, Change::Enabled);
        }
        return wasDisabled ? TRUE : FALSE;
    });
}

BOOL IsWindowEnabled(HWND window) {
    return ReadWindow<BOOL>(window, FALSE, [](Model&, Window& w) { return w.enabled ? TRUE : FALSE; });
}

// Null takes the focus away from every window, while an unknown handle changes nothing. Both may
// return null, as does a call made when nothing had the focus.
HWND SetFocus(HWND window) {
    return Mutate([&](Model& m, Notes& notes) -> HWND {
        HWND previous = m.focus;
        if (window != nullptr && Find(m, window) == nullptr) return nullptr;
        SetFocusLocked(m, notes, window);
        return previous;
    });
}

HWND GetFocus() {
    Model& m = TheModel();
    std::lock_guard<std::mutex> locked(m.lock);
    return m.focus;
}

// Only marks the dialog: it stays in the map, and `IsWindow` still finds it, until it is removed
// elsewhere. `Mutate` then wakes whoever waits on `changed`.
BOOL DestroyWindow(HWND window) {
    // A dialog ends through its loop; controls live as long as their dialog.
    return Mutate([&](Model& m, Notes&) -> BOOL {
        Window* w = Find(m, window);
        if (w == nullptr || w->kind != ControlKind::Dialog) return FALSE;
        // A dialog that has already ended keeps the result it ended with.
        if (!w->ended) {
            w->ended = true;
            w->result = 0;
        }
        return TRUE;
    });
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    if (rect == nullptr) return FALSE;
    return ReadWindow<BOOL>(window, FALSE, [rect](Model& m, Window& w) {
        RECT r = w.pixels;
        // A control's rectangle is kept relative to its dialog; a dialog has
        // no frame, so its rectangle is its client area.
        if (w.kind != ControlKind::Dialog) {
            if (Window* d = DialogOf(m, &w)) {
                // With the dialog at left 100, a control kept at 10 to 60 is reported as 110 to
                // 160.
                r.left += d->pixels.left;
                r.right += d->pixels.left;
                r.top += d->pixels.top;
                r.bottom += d->pixels.top;
            }
        }
        *rect = r;
        return TRUE;
    });
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    return Mutate([&](Model& m, Notes& notes) -> BOOL {
        Window* w = Find(m, window);
        if (w == nullptr) return FALSE;
        // The numbers are stored as given: for a control they are relative to its dialog, unlike
        // what `GetWindowRect` returns. The note is made even when nothing moved.
        w->pixels = RECT{x, y, x + width, y + height};
        NoteChange(m, notes, *w, Change::Position);
        return TRUE;
    });
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    if (rect == nullptr) return FALSE;
    return ReadWindow<BOOL>(dialog, FALSE, [rect](Model&, Window& w) {
        if (w.kind != ControlKind::Dialog) return FALSE;
        // Four horizontal or eight vertical dialog units make one base unit. Each edge is rounded
        // on its own, so a mapped width can differ by a pixel from the same width mapped alone.
        // The caller's rectangle is changed in place, and only for a dialog.
        rect->left = MulDiv(rect->left, kBaseUnitX, 4);
        rect->right = MulDiv(rect->right, kBaseUnitX, 4);
        rect->top = MulDiv(rect->top, kBaseUnitY, 8);
        rect->bottom = MulDiv(rect->bottom, kBaseUnitY, 8);
        return TRUE;
    });
}

int GetSystemMetrics(int index) {
    Model& m = TheModel();
    std::lock_guard<std::mutex> locked(m.lock);
    if (index == SM_CXSCREEN) return m.screenWidth;
    if (index == SM_CYSCREEN) return m.screenHeight;
    return 0;
}

// The work area is the only thing answered here. It is copied whole under the lock, so it cannot
// mix the values of two `SetScreen` calls.
BOOL SystemParametersInfoW(UINT action, UINT, LPVOID value, UINT) {
    if (action != SPI_GETWORKAREA || value == nullptr) return FALSE;
    Model& m = TheModel();
    std::lock_guard<std::mutex> locked(m.lock);
    *static_cast<RECT*>(value) = m.workArea;
    return TRUE;
}

namespace tp::window {

// Size and work area change under one lock, so a reader does not see a new size with an old area.
// A size that is not positive is ignored, and the front-end is not told of the change.
void SetScreen(int width, int height, const RECT& workArea) {
    if (width <= 0 || height <= 0) return;
    Model& m = TheModel();
    std::lock_guard<std::mutex> locked(m.lock);
    m.screenWidth = width;
    m.screenHeight = height;
    // The area is cut to the screen: 0, 0, 900, 560 on a screen of 800 x 600 becomes 0, 0, 800,
    // 560. If nothing is left, the whole screen is used, so the stored area is never empty.
    RECT r{std::max(workArea.left, 0), std::max(workArea.top, 0), std::min(workArea.right, width),
           std::min(workArea.bottom, height)};
    if (r.right <= r.left || r.bottom <= r.top) r = RECT{0, 0, width, height};
    m.workArea = r;
}

}  // namespace tp::window
