// Dialogs built from templates, their message queue and modal loop, and the
// input a front-end hands in.
#include <chrono>

#include "window/window_system.h"

namespace tp::window {

// The procedure is looked up under the lock but called without it: a handler may open a message
// box or take a snapshot, which lock the same mutex again and would deadlock. A window that is
// gone, or is no dialog, answers 0.
LRESULT CallProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DLGPROC proc = nullptr;
    {
        Model& m = TheModel();
        std::lock_guard<std::mutex> locked(m.lock);
        Window* w = Find(m, dialog);
        if (w == nullptr || w->kind != ControlKind::Dialog) return 0;
        proc = w->proc;
    }
    if (proc == nullptr) return 0;
    INT_PTR handled = proc(dialog, message, wParam, lParam);
    // Closing the window without a handler of its own cancels, as Esc does.
    if (message == WM_CLOSE && handled == 0) {
        proc(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDCANCEL), BN_CLICKED), 0);
    }
    return handled;
}

namespace {

using Clock = std::chrono::steady_clock;

// The resource is read as a DialogTemplate struct in place, not as the packed Win32 template
// format, so any other size is refused before the cast. The caller gets a pointer into the
// resource and does not free it.
const DialogTemplate* LoadTemplate(HINSTANCE instance, LPCWSTR name) {
    HRSRC found = FindResourceW(instance, name, RT_DIALOG());
    if (found == nullptr) return nullptr;
    if (SizeofResource(instance, found) != sizeof(DialogTemplate)) return nullptr;
    const void* data = LockResource(LoadResource(instance, found));
    return static_cast<const DialogTemplate*>(data);
}

// Dialog units are quarters of the base width and eighths of the base height: with a base width of
// 8, 50 units across become 100 pixels. Edges are converted, not widths, so controls that share an
// edge in units still share it in pixels.
RECT ToPixels(const RECT& units) {
    return RECT{MulDiv(units.left, kBaseUnitX, 4), MulDiv(units.top, kBaseUnitY, 8),
                MulDiv(units.right, kBaseUnitX, 4), MulDiv(units.bottom, kBaseUnitY, 8)};
}

std::u16string ClassNameOf(LPCWSTR windowClass) {
    if (windowClass == nullptr) return u"";
    // Has to come before the value is used as text: a predefined class is a small number in place
    // of a pointer, and reading characters through it would crash.
    if (IS_INTRESOURCE(windowClass)) {
        // The predefined classes by their atoms.
        switch (reinterpret_cast<std::uintptr_t>(windowClass)) {
        case 0x0080: return u"Button";
        case 0x0081: return u"Edit";
        case 0x0082: return u"Static";
        case 0x0085: return u"ComboBox";
        default: return u"";
        }
    }
    return windowClass;
}

// Builds the dialog and its controls in one change of the model, so that nobody finds a dialog
// with half its controls. Returns null when `parent` is given but is no window. The dialog is not
// yet marked opened; DialogBoxParamW does that after WM_INITDIALOG.
HWND CreateFromTemplate(const DialogTemplate& t, HWND parent, DLGPROC proc, HWND* firstTabStop) {
    return Mutate([&](Model& m, Notes&) -> HWND {
        RECT origin{0, 0, 0, 0};
        if (parent != nullptr) {
            Window* p = Find(m, parent);
            if (p == nullptr) return nullptr;
            Window* pd = DialogOf(m, p);
            if (pd != nullptr) origin = pd->pixels;
        }
        auto dialog = std::make_unique<Window>();
        Window& d = *dialog;
        d.handle = NewHandle(m);
        d.parent = parent;
        d.kind = ControlKind::Dialog;
        d.className = u"Dialog";
        d.text = t.caption == nullptr ? u"" : t.caption;
        d.style = t.style;
        d.exStyle = t.exStyle;
        d.dialogUnits = RECT{t.x, t.y, t.x + t.cx, t.y + t.cy};
        d.pixels = ToPixels(d.dialogUnits);
        // Template positions are relative to the parent's dialog: a left edge of 20 pixels under a
        // parent at 100 becomes 120, and the right edge moves along to keep the width. The
        // controls below are not shifted; their pixels stay relative to this dialog.
        d.pixels.left += origin.left;
        d.pixels.right += origin.left;
        d.pixels.top += origin.top;
        d.pixels.bottom += origin.top;
        d.enabled = (t.style & WS_DISABLED) == 0;
        d.thread = std::this_thread::get_id();
        d.proc = proc;
        *firstTabStop = nullptr;
        for (UINT i = 0; i < t.itemCount && t.items != nullptr; ++i) {
            const DialogItemTemplate& it = t.items[i];
            auto control = std::make_unique<Window>();
            Window& c = *control;
            c.handle = NewHandle(m);
            c.parent = d.handle;
            // An id of -1, customary for controls that no handler asks about, reads 0xFFFF in 16
            // bits; without this step it would widen to 65535.
            c.id = it.id == 0xFFFF ? -1 : it.id;
            c.className = ClassNameOf(it.windowClass);
            c.kind = KindOf(c.className, it.style);
            // The kind Dialog is what CallProc, EndDialog and CloseDialog take as proof that a
            // handle is a dialog, so a control may not carry it.
            if (c.kind == ControlKind::Dialog) c.kind = ControlKind::Other;
            c.text = it.text == nullptr ? u"" : it.text;
            c.style = it.style;
            c.exStyle = it.exStyle;
            c.dialogUnits = RECT{it.x, it.y, it.x + it.cx, it.y + it.cy};
            c.pixels = ToPixels(c.dialogUnits);
            c.enabled = (it.style & WS_DISABLED) == 0;
            c.thread = d.thread;
            // The first enabled tab stop in template order is kept; WM_INITDIALOG receives it as
            // its wParam.
            if (*firstTabStop == nullptr && (it.style & WS_TABSTOP) != 0 && c.enabled) {
                *firstTabStop = c.handle;
            }
            d.children.push_back(c.handle);
            m.windows.emplace(reinterpret_cast<std::uintptr_t>(c.handle), std::move(control));
        }
        HWND handle = d.handle;
        m.windows.emplace(reinterpret_cast<std::uintptr_t>(handle), std::move(dialog));
        return handle;
    });
}

// Input counts as taken once its own change (a text typed, an item picked)
// is made and the front-end was told, before its handler runs: whoever gave
// it then reads the panel with that change in it.
void MarkInputTaken(HWND dialog) {
    Model& m = TheModel();
    {
        std::lock_guard<std::mutex> locked(m.lock);
        if (Window* d = Find(m, dialog)) ++d->inputTaken;
    }
    m.changed.notify_all();
}

// Input taken from the queue, on the dialog's thread. A control that was
// disabled meanwhile drops it, as it would drop a person's click.
void DispatchInput(HWND dialog, const QueueItem& item) {
    HWND control = item.target;
    int id = 0;
    WORD notification = 0;
    // The answer says whether a WM_COMMAND follows. False covers dropped input as well as input
    // that is carried out without telling the handler: a slider move, a focus change, text typed
    // into an edit control.
    bool notify = Mutate([&](Model& m, Notes& notes) -> bool {
        Window* d = Find(m, dialog);
        if (d == nullptr || d->ended) return false;
        if (item.kind == QueueItem::Kind::Close) {
            // A close carries its command, IDOK or IDCANCEL, and names no control, so it works in
            // a dialog that has no such button.
            id = item.value;
            notification = BN_CLICKED;
            control = nullptr;
            return true;
        }
        Window* c = Find(m, control);
        if (c == nullptr || !c->enabled || !d->enabled) return false;
        id = c->id;
        switch (item.kind) {
        case QueueItem::Kind::Click:
            if (c->kind != ControlKind::PushButton) return false;
            SetFocusLocked(m, notes, c->handle);
            notification = BN_CLICKED;
            return true;
        case QueueItem::Kind::Type:
            // Typed text ends the selection even if it equals an item's text. The change of
            // selection is noted before the change of text.
            if (c->kind == ControlKind::ComboBox && c->selected != -1) {
                c->selected = -1;
                NoteChange(m, notes, *c, Change::Selection);
            }
            SetTextLocked(m, notes, *c, item.text);
            notification = CBN_EDITCHANGE;
            return c->kind == ControlKind::ComboBox;
        case QueueItem::Kind::Pick:
            // Queue checked the index already, but a handler that ran in between may have
            // shortened the list.
            if (item.value < 0 || item.value >= static_cast<int>(c->items.size())) return false;
            c->selected = item.value;
            NoteChange(m, notes, *c, Change::Selection);
            SetTextLocked(m, notes, *c, c->items[static_cast<std::size_t>(item.value)]);
            notification = CBN_SELCHANGE;
            return true;
        case QueueItem::Kind::Slider: {
            int p = item.value;
            // A position outside the range is moved to the nearer end, not refused: with a range
            // of 0 to 100, 130 becomes 100 and -5 becomes 0.
            if (p < c->rangeMin) p = c->rangeMin;
            if (p > c->rangeMax) p = c->rangeMax;
            c->position = p;
            NoteChange(m, notes, *c, Change::Slider);
            return false;
        }
        case QueueItem::Kind::Focus:
            SetFocusLocked(m, notes, c->handle);
            return false;
        default:
            return false;
        }
    });
    // Runs for dropped input too. Without that the count would stay behind inputQueued and
    // WaitUntilInputTaken would sit out its whole timeout.
    MarkInputTaken(dialog);
    if (notify) {
        CallProc(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), notification),
                 reinterpret_cast<LPARAM>(control));
    }
}

// Called without the lock. Input goes through its own checks, a sent message has a sender waiting
// for the answer, and what remains is delivered with SendMessageW and its answer dropped.
void Dispatch(HWND dialog, QueueItem& item) {
    if (item.IsInput()) {
        DispatchInput(dialog, item);
        return;
    }
    LRESULT r = 0;
    if (item.kind == QueueItem::Kind::Sent) {
        r = CallProc(dialog, item.message, item.wParam, item.lParam);
        Model& m = TheModel();
        {
            std::lock_guard<std::mutex> locked(m.lock);
            // Result and flag are set in one locked step before the wake-up, so a sender that sees
            // `done` under the lock also sees the answer.
            item.sent->result = r;
            item.sent->done = true;
        }
        m.changed.notify_all();
        return;
    }
    SendMessageW(item.target, item.message, item.wParam, item.lParam);
}

// Handles the dialog's queue in order, on the thread that created it, until EndDialog has marked
// it ended. The window is looked up anew on each pass, because the lock is given up while waiting
// and dispatching and an old pointer might no longer hold.
void RunLoop(HWND dialog) {
    Model& m = TheModel();
    std::unique_lock<std::mutex> locked(m.lock);
    for (;;) {
        Window* w = Find(m, dialog);
        if (w == nullptr || w->ended) break;
        if (m.inputEnded) {
            // The process is ending: this thread handles nothing more.
            m.changed.wait(locked);
            continue;
        }
        if (w->queue.empty()) {
            // Others are woken only on the change to idle. Waking them on each pass would let two
            // idle dialogs on different threads wake each other without end.
            if (!w->idle) {
                w->idle = true;
                m.changed.notify_all();
            }
            m.changed.wait(locked);
            continue;
        }
        // Cleared along with the removal of the item: the queue may now be empty although its
        // handler has yet to run, and TakingInputLocked would otherwise call the dialog ready.
        w->idle = false;
        QueueItem item = std::move(w->queue.front());
        w->queue.pop_front();
        locked.unlock();
        m.changed.notify_all();
        Dispatch(dialog, item);
        locked.lock();
    }
    if (Window* w = Find(m, dialog)) w->idle = false;
}

// WM_DESTROY goes out first, while the controls still exist for the handler to read. After that
// the dialog and its controls leave the model in a single change.
void Destroy(HWND dialog) {
    CallProc(dialog, WM_DESTROY, 0, 0);
    Mutate([&](Model& m, Notes& notes) -> bool {
        Window* d = Find(m, dialog);
        if (d == nullptr) return false;
        d->ended = true;
        for (QueueItem& item : d->queue) {
            // These messages will not be handled any more; their senders are released without an
            // answer being set.
            if (item.sent) item.sent->done = true;
        }
        // A dialog ended during WM_INITDIALOG was not announced as opened, so no closing is
        // announced either.
        if (d->opened) {
            Note n;
            n.type = Note::Type::Closed;
            n.state = StateOf(m, *d);
            notes.push_back(std::move(n));
        }
        bool hadFocus = m.focus == dialog;
        for (HWND h : d->children) {
            if (m.focus == h) hadFocus = true;
            m.windows.erase(reinterpret_cast<std::uintptr_t>(h));
        }
        HWND parent = d->parent;
        // Lets WaitUntilInputTaken answer for a dialog that its own last input closed. The parent
        // and this count are read before the erase below, which leaves `d` dangling.
        m.takenByGone[reinterpret_cast<std::uintptr_t>(dialog)] = d->inputTaken;
        m.windows.erase(reinterpret_cast<std::uintptr_t>(dialog));
        if (hadFocus) m.focus = Find(m, parent) != nullptr ? parent : nullptr;
        return true;
    });
}

}  // namespace

// The dialog's state comes first, then its controls in template order, all from one locked moment.
// The list is empty when the handle is no dialog.
std::vector<WindowState> Snapshot(HWND dialog) {
    Model& m = TheModel();
    std::lock_guard<std::mutex> locked(m.lock);
    std::vector<WindowState> states;
    Window* d = Find(m, dialog);
    if (d == nullptr || d->kind != ControlKind::Dialog) return states;
    states.push_back(StateOf(m, *d));
    for (HWND h : d->children) {
        if (Window* c = Find(m, h)) states.push_back(StateOf(m, *c));
    }
    return states;
}

namespace {

struct LastInput {
    HWND dialog = nullptr;
    std::uint64_t count = 0;
};
// Set by Queue, one per thread, so a thread can still ask about its own last input once the dialog
// is gone without being misled by what other threads queued.
thread_local LastInput t_lastInput;

// The caller holds the lock. An idle flag alone does not suffice: an item may be in the queue
// while the loop has not yet woken to clear the flag.
bool TakingInputLocked(Model& m, HWND dialog) {
    Window* d = Find(m, dialog);
    return d != nullptr && d->kind == ControlKind::Dialog && d->opened && !d->ended && d->idle &&
           d->queue.empty() && d->ownedBoxes == 0 && !m.inputEnded;
}

// `pred` runs with the model locked and must not lock it again. It is tested before the first
// sleep, so a timeout of 0 is a plain check. The deadline is fixed at the start on the steady
// clock: neither wake-ups nor a changed system time move it.
template <typename Pred>
bool WaitFor(unsigned timeoutMs, Pred pred) {
    Model& m = TheModel();
    std::unique_lock<std::mutex> locked(m.lock);
    return m.changed.wait_until(locked, Clock::now() + std::chrono::milliseconds(timeoutMs),
                                [&] { return pred(m); });
}

// What a control must take for a queued input; a close goes to the dialog
// itself and fits no control.
InputKind FitKind(QueueItem::Kind kind) {
    switch (kind) {
    case QueueItem::Kind::Type: return InputKind::Type;
    case QueueItem::Kind::Pick: return InputKind::Pick;
    case QueueItem::Kind::Slider: return InputKind::Slider;
    case QueueItem::Kind::Focus: return InputKind::Focus;
    // Stands for Click; a close would land here too, but Queue does not ask for it.
    default: return InputKind::Click;
    }
}

// Queues a person's input for the dialog of `window`. Refused: no such
// window, its dialog is not open, the control or the dialog is disabled, or
// a box owned by the dialog is open, or the control does not fit the input.
bool Queue(HWND window, QueueItem item) {
    // True means queued, not carried out: the change and the handler follow on the dialog's
    // thread. The item joins the queue of the dialog, while its target remains the control.
    return Mutate([&](Model& m, Notes&) -> bool {
        Window* w = Find(m, window);
        Window* d = DialogOf(m, w);
        if (d == nullptr || !d->opened || d->ended || d->ownedBoxes > 0 || !d->enabled || m.inputEnded) return false;
        if (item.kind != QueueItem::Kind::Close) {
            if (w == d || !w->enabled || FitOf(*w, FitKind(item.kind), item.value) != InputFit::Fits) return false;
        }
        item.target = window;
        d->queue.push_back(std::move(item));
        ++d->inputQueued;
        // inputQueued and inputTaken are running counts, so the count after queueing serves as the
        // input's number: the third input is taken once inputTaken reaches 3.
        t_lastInput = LastInput{d->handle, d->inputQueued};
        d->idle = false;
        return true;
    });
}

}  // namespace

// Ends input for all dialogs at once: Queue refuses from here on, the loops dispatch nothing more,
// and nothing in these functions turns the flag back.
void EndInput() {
    Mutate([](Model& m, Notes&) -> bool {
        m.inputEnded = true;
        for (auto& [handle, w] : m.windows) {
            for (QueueItem& item : w->queue) {
                if (item.sent) item.sent->done = true;  // its sender waits no more
            }
            w->queue.clear();
        }
        return true;
    });
}

bool TakingInput(HWND dialog) {
    Model& m = TheModel();
    std::lock_guard<std::mutex> locked(m.lock);
    return TakingInputLocked(m, dialog);
}

bool WaitUntilTakingInput(HWND dialog, unsigned timeoutMs) {
    bool gone = false;
    bool ok = WaitFor(timeoutMs, [&](Model& m) {
        // Ends the wait early for a dialog that disappears; `gone` then turns that into false, as
        // it will not take input again.
        if (Find(m, dialog) == nullptr) {
            gone = true;
            return true;
        }
        return TakingInputLocked(m, dialog);
    });
    return ok && !gone;
}

bool WaitUntilInputTaken(HWND dialog, unsigned timeoutMs) {
    // The calling thread's own last input counts even when its dialog has
    // gone meanwhile; else everything queued so far.
    std::uint64_t target = 0;
    {
        Model& m = TheModel();
        std::lock_guard<std::mutex> locked(m.lock);
        Window* d = Find(m, dialog);
        if (d != nullptr) {
            target = d->inputQueued;
        } else if (t_lastInput.dialog == dialog) {
            target = t_lastInput.count;
        } else {
            return false;
        }
    }
    bool taken = false;
    WaitFor(timeoutMs, [&](Model& m) {
        Window* d = Find(m, dialog);
        if (d == nullptr) {
            auto it = m.takenByGone.find(reinterpret_cast<std::uintptr_t>(dialog));
            // Tells input handled before the end from input lost with the dialog: for a target of
            // 5, a final count of 5 answers true and 4 answers false.
            taken = it != m.takenByGone.end() && it->second >= target;
            return true;
        }
        taken = d->inputTaken >= target;
        // An ended dialog takes nothing more.
        return taken || d->ended;
    });
    return taken;
}

// Judges by the control's state alone, so it can be asked of a snapshot as well as of a live
// window. Whether the control is enabled is left to Queue. `item` matters only to Pick; a slider
// position is not judged here, since DispatchInput clamps it.
InputFit FitOf(const WindowState& control, InputKind kind, int item) {
    switch (kind) {
    case InputKind::Click:
        if (control.kind != ControlKind::PushButton) return InputFit::NotButton;
        break;
    case InputKind::Type:
        if (control.kind != ControlKind::ComboBox && control.kind != ControlKind::Edit) return InputFit::NoTyping;
        if (control.kind == ControlKind::Edit && (control.style & ES_READONLY) != 0) return InputFit::ReadOnly;
        break;
    case InputKind::Pick:
        if (control.kind != ControlKind::ComboBox) return InputFit::NotComboBox;
        if (item < 0 || item >= static_cast<int>(control.items.size())) return InputFit::NoSuchItem;
        break;
    case InputKind::Slider:
        if (control.kind != ControlKind::Trackbar) return InputFit::NotSlider;
        break;
    case InputKind::Focus:
        // A push button takes the focus even without the tab stop style.
        if ((control.style & WS_TABSTOP) == 0 && control.kind != ControlKind::PushButton) return InputFit::NoFocus;
        break;
    }
    return InputFit::Fits;
}

namespace input {

bool Click(HWND control) {
    QueueItem item;
    item.kind = QueueItem::Kind::Click;
    return Queue(control, std::move(item));
}

bool TypeText(HWND comboOrEdit, const std::u16string& text) {
    QueueItem item;
    item.kind = QueueItem::Kind::Type;
    item.text = text;
    return Queue(comboOrEdit, std::move(item));
}

bool Pick(HWND combo, int index) {
    QueueItem item;
    item.kind = QueueItem::Kind::Pick;
    item.value = index;
    return Queue(combo, std::move(item));
}

bool MoveSlider(HWND trackbar, int position) {
    QueueItem item;
    item.kind = QueueItem::Kind::Slider;
    item.value = position;
    return Queue(trackbar, std::move(item));
}

bool Focus(HWND control) {
    QueueItem item;
    item.kind = QueueItem::Kind::Focus;
    return Queue(control, std::move(item));
}

// The handle is checked here because Queue skips its fit test for a close and would accept a
// control's handle on behalf of its dialog. The lock is released before Queue is called, which
// needs the model for itself.
bool CloseDialog(HWND dialog, int command) {
    if (command != IDOK && command != IDCANCEL) return false;
    {
        Model& m = TheModel();
        std::lock_guard<std::mutex> locked(m.lock);
        Window* d = Find(m, dialog);
        if (d == nullptr || d->kind != ControlKind::Dialog) return false;
    }
    QueueItem item;
    item.kind = QueueItem::Kind::Close;
    item.value = command;
    return Queue(dialog, std::move(item));
}

}  // namespace input

}  // namespace tp::window

using namespace tp::window;

// Creates the dialog hidden, lets the handler initialise it, announces it and then runs its loop
// on the calling thread until it has ended. A missing procedure, an unusable template or a parent
// that is no window gives -1 before any message is sent.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc,
                        LPARAM initParam) {
    if (proc == nullptr) return -1;
    const DialogTemplate* t = LoadTemplate(instance, templateName);
    if (t == nullptr) return -1;
    HWND firstTabStop = nullptr;
    HWND dialog = CreateFromTemplate(*t, parent, proc, &firstTabStop);
    if (dialog == nullptr) return -1;

    // The handler may call EndDialog already here. The change below then opens nothing, RunLoop
    // returns at once, and the result is still delivered.
    INT_PTR setFocus = proc(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop), initParam);
    Mutate([&](Model& m, Notes& notes) -> bool {
        Window* d = Find(m, dialog);
        if (d == nullptr || d->ended) return false;
        // A nonzero answer asks for the default focus; with 0 the handler has placed the focus
        // itself, and it is left alone.
        if (setFocus != 0 && firstTabStop != nullptr && Find(m, firstTabStop) != nullptr) {
            SetFocusLocked(m, notes, firstTabStop);
        }
        // Shown only now, initialised.
        d->opened = true;
        Note n;
        n.type = Note::Type::Opened;
        n.state = StateOf(m, *d);
        for (HWND h : d->children) {
            if (Window* c = Find(m, h)) n.controls.push_back(StateOf(m, *c));
        }
        notes.push_back(std::move(n));
        return true;
    });
    RunLoop(dialog);
    INT_PTR result = 0;
    {
        Model& m = TheModel();
        std::lock_guard<std::mutex> locked(m.lock);
        // Copied out now, since Destroy removes the window that holds it.
        if (Window* d = Find(m, dialog)) result = d->result;
    }
    Destroy(dialog);
    return result;
}

// Marks the dialog and returns; the window lives on until the running handler is back and the loop
// in DialogBoxParamW sees the mark. A second call before then replaces the result.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    return Mutate([&](Model& m, Notes&) -> BOOL {
        Window* d = Find(m, dialog);
        if (d == nullptr || d->kind != ControlKind::Dialog) return FALSE;
        d->ended = true;
        d->result = result;
        return TRUE;
    });
}
