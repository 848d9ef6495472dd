#include "window/fltk/fltk_frontend.h"
#include "window/fltk/window_manager.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <cstdlib>
#include <utility>

namespace tp::window::fltk {
namespace {

// The front-end whose thread runs FLTK's event loop (FLTK has one).
FltkFrontend* g_active = nullptr;

bool IsInput(int event) {
    switch (event) {
    case FL_PUSH:
    case FL_RELEASE:
    case FL_DRAG:
    case FL_MOUSEWHEEL:
    case FL_KEYDOWN:
    case FL_KEYUP:
    case FL_SHORTCUT:
    case FL_PASTE:
    case FL_DND_ENTER:
    case FL_DND_DRAG:
    case FL_DND_RELEASE:
    case FL_CLOSE:
        return true;
    default:
        return false;
    }
}

constexpr int kDefaultFontSize = 13;

// The keyboard to a top-level window that is on the screen. Without a
// window manager nobody else moves it: keys would go to whatever lies under
// the pointer.
void GiveKeyboardTo(Fl_Window* window) {
    if (!window || !window->shown()) return;
    const Window xid = fl_xid(window);
    XWindowAttributes attributes{};
    // Focus on a window not yet mapped is an X error; its mapping comes
    // round again as FL_SHOW.
    if (!XGetWindowAttributes(fl_display, xid, &attributes) || attributes.map_state != IsViewable) return;
    XSetInputFocus(fl_display, xid, RevertToParent, CurrentTime);
}

}  // namespace

FltkFrontend::FltkFrontend(std::unique_ptr<WindowLink> link) : FltkFrontend(std::move(link), Options{}) {}

FltkFrontend::FltkFrontend(std::unique_ptr<WindowLink> link, Options options)
    : link_(std::move(link)), options_(options) {}

FltkFrontend::~FltkFrontend() {
    Stop();
    if (options_.display) XCloseDisplay(options_.display);  // never handed to FLTK
}

bool FltkFrontend::Start(std::string* error) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (running_) return true;
    if (thread_.joinable()) {
        if (error) *error = "the window front-end was stopped";
        return false;
    }
    startDone_ = false;
    thread_ = std::thread([this] { UiMain(); });
    started_.wait(lock, [this] { return startDone_; });
    if (!running_) {
        if (error) *error = startError_;
        lock.unlock();
        thread_.join();
        return false;
    }
    return true;
}

void FltkFrontend::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable()) return;
        stopping_ = true;
        if (running_) Fl::awake(static_cast<void*>(nullptr));
        if (std::this_thread::get_id() == uiThreadId_) return;  // ends when its loop comes round
    }
    thread_.join();
}

bool FltkFrontend::OpenDisplay(std::string* problem) {
    XDisplay* display = std::exchange(options_.display, nullptr);
    if (fl_display) {
        // FLTK is connected already (an earlier front-end of this process).
        if (display) XCloseDisplay(display);
        return true;
    }
    if (!display) display = ConnectDisplay(problem);
    if (!display) return false;
    fl_open_display(display);
    return true;
}

void FltkFrontend::UiMain() {
    Fl::lock();
    std::string problem;
    const bool connected = OpenDisplay(&problem);
    if (connected) {
        Fl::visual(FL_DOUBLE | FL_RGB);
        g_active = this;
        Fl::event_dispatch(Dispatch);
        int x = 0, y = 0, w = 0, h = 0;
        Fl::screen_xywh(x, y, w, h, 0);
        const RECT screen{x, y, x + w, y + h};
        Fl::screen_work_area(x, y, w, h, 0);
        workArea_ = options_.workArea ? *options_.workArea : PixelBox{x, y, w, h};
        framed_ = WindowManagerRuns(fl_display);
        const RECT work{workArea_.x, workArea_.y, workArea_.x + workArea_.w, workArea_.y + workArea_.h};
        link_->ScreenFound(screen, work);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        uiThreadId_ = std::this_thread::get_id();
        running_ = connected;
        startError_ = problem;
        startDone_ = true;
    }
    started_.notify_all();
    if (!connected) {
        Fl::unlock();
        return;
    }

    Drain();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) break;
        }
        Fl::wait();
        Drain();
        NoticeFocus();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    Drain();  // whatever was handed over before the end, waiting callers included
    boxes_.clear();
    dialogs_.clear();
    Fl::flush();
    Fl::wait(0);  // deferred deletions
    Fl::event_dispatch(nullptr);
    g_active = nullptr;
    Fl::unlock();
}

void FltkFrontend::Post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(std::move(work));
    if (running_ && !wakeQueued_) {
        wakeQueued_ = true;
        if (Fl::awake(&FltkFrontend::DrainThunk, this) != 0) {
            // FLTK's queue of wake-ups is full: the loop drains after its wait.
            Fl::awake(static_cast<void*>(nullptr));
        }
    }
}

void FltkFrontend::DrainThunk(void* self) { static_cast<FltkFrontend*>(self)->Drain(); }

void FltkFrontend::Drain() {
    std::deque<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        work.swap(pending_);
        wakeQueued_ = false;
    }
    for (auto& item : work) item();
}

bool FltkFrontend::RunOnUiThread(const std::function<void()>& work) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (std::this_thread::get_id() == uiThreadId_) {
            lock.unlock();
            work();
            return true;
        }
        if (!running_) return false;
    }
    auto done = std::make_shared<bool>(false);
    auto doneChanged = std::make_shared<std::condition_variable>();
    Post([this, &work, done, doneChanged] {
        work();
        std::lock_guard<std::mutex> lock(mutex_);
        *done = true;
        doneChanged->notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex_);
    doneChanged->wait(lock, [&] { return *done; });
    return true;
}

// ---- notifications: copied and handed over ---------------------------------

void FltkFrontend::DialogOpened(const WindowState& dialog, const std::vector<WindowState>& controls) {
    Post([this, dialog, controls] {
        auto view = std::make_unique<DialogView>(*link_, dialog, controls, workArea_, framed_);
        DialogView* shown = view.get();
        dialogs_[dialog.handle] = std::move(view);
        shown->Show();
    });
}

void FltkFrontend::DialogClosed(HWND dialog) {
    Post([this, dialog] { dialogs_.erase(dialog); });
}

void FltkFrontend::WindowChanged(const WindowState& window, Change what) {
    Post([this, window, what] {
        for (auto& [handle, view] : dialogs_) {
            if (view->Holds(window.handle)) {
                view->Apply(window, what);
                return;
            }
        }
    });
}

void FltkFrontend::BoxOpened(const BoxInfo& box) {
    Post([this, box] {
        const Fl_Window* owner = nullptr;
        int fontSize = kDefaultFontSize;
        for (auto& [handle, view] : dialogs_) {
            fontSize = view->layout().fontSize();
            if (box.owner && view->Holds(box.owner)) {
                owner = view->window();
                break;
            }
        }
        auto view = std::make_unique<BoxView>(*link_, box, owner, fontSize, workArea_, framed_);
        BoxView* shown = view.get();
        boxes_[box.boxId] = std::move(view);
        shown->Show();
        // Transient for its dialog: a window manager keeps it above that
        // dialog, owned or not, and shows the two as one.
        if (DialogView* dialog = DialogOfBox(*shown); dialog && dialog->window()->shown()) {
            XSetTransientForHint(fl_display, fl_xid(shown->window()), fl_xid(dialog->window()));
        }
    });
}

void FltkFrontend::BoxClosed(int boxId, int) {
    Post([this, boxId] {
        auto it = boxes_.find(boxId);
        if (it == boxes_.end()) return;
        const HWND owner = it->second->owner();
        boxes_.erase(it);
        KeyboardBackFrom(owner);
    });
}

// ---- the front-end's thread ---------------------------------------------------

DialogView* FltkFrontend::DialogViewOf(HWND dialog) const {
    auto it = dialogs_.find(dialog);
    return it == dialogs_.end() ? nullptr : it->second.get();
}

BoxView* FltkFrontend::BoxViewOf(int boxId) const {
    auto it = boxes_.find(boxId);
    return it == boxes_.end() ? nullptr : it->second.get();
}

void FltkFrontend::NoticeFocus() {
    Fl_Widget* focus = Fl::focus();
    if (focus == lastFocus_) return;
    lastFocus_ = focus;
    if (!focus) return;
    const Fl_Window* top = focus->top_window();
    for (auto& [handle, view] : dialogs_) {
        if (view->window() != top) continue;
        if (HWND control = view->ControlOf(focus)) view->FocusMovedTo(control);
        return;
    }
}

void FltkFrontend::KeyboardToShownBox(Fl_Window* window) const {
    for (const auto& [id, box] : boxes_) {
        if (box->window() == window) {
            GiveKeyboardTo(window);
            return;
        }
    }
}

void FltkFrontend::KeyboardBackFrom(HWND owner) {
    // A box still open waits for its answer: the newest keeps the keys.
    if (!boxes_.empty()) {
        BoxView& box = *boxes_.rbegin()->second;
        GiveKeyboardTo(box.window());
        if (!box.window()->contains(Fl::focus()) && !box.buttons().empty()) box.buttons().front()->take_focus();
        return;
    }
    // Else the dialog the box belonged to, or the panel for an ownerless one.
    for (auto& [handle, view] : dialogs_) {
        if (owner && !view->Holds(owner)) continue;
        GiveKeyboardTo(view->window());
        view->RestoreFocus();
        return;
    }
}

DialogView* FltkFrontend::DialogOfBox(const BoxView& box) const {
    for (const auto& [handle, view] : dialogs_) {
        if (!box.owner() || view->Holds(box.owner())) return view.get();
    }
    return nullptr;
}

void FltkFrontend::RaiseBoxesOver(const Fl_Window* window) const {
    for (const auto& [id, box] : boxes_) {
        const DialogView* dialog = DialogOfBox(*box);
        if (dialog && dialog->window() == window && box->window()->shown()) {
            XRaiseWindow(fl_display, fl_xid(box->window()));
        }
    }
}

bool FltkFrontend::BlockedByOwnedBox(const Fl_Window* window) const {
    for (const auto& [id, box] : boxes_) {
        if (!box->owner()) continue;
        for (const auto& [handle, view] : dialogs_) {
            if (view->window() == window && view->Holds(box->owner())) return true;
        }
    }
    return false;
}

int FltkFrontend::Dispatch(int event, Fl_Window* window) {
    // A box takes the keyboard once the X server shows it: its question
    // must be answerable without a click, window manager or not.
    if (g_active && window && event == FL_SHOW) g_active->KeyboardToShownBox(window);
    // A panel with an owned box open takes no input, as on the device: only
    // the box can be answered. A click on the panel brings the box forward.
    if (g_active && window && IsInput(event) && g_active->BlockedByOwnedBox(window)) {
        if (event == FL_PUSH) {
            for (const auto& [id, box] : g_active->boxes_) {
                if (box->owner()) box->window()->show();
            }
        }
        return 0;
    }
    // Down and F4 open a combo box's list; FLTK's input would take Down as
    // a move of its cursor.
    // While a list is open its keys are the list's.
    if (event == FL_KEYBOARD && !Fl::grab() && (Fl::event_key() == FL_Down || Fl::event_key() == FL_F + 4)) {
        for (Fl_Widget* w = Fl::focus(); w; w = w->parent()) {
            if (auto* combo = dynamic_cast<ComboBox*>(w)) {
                combo->OpenList();
                return 1;
            }
        }
    }
    const int handled = Fl::handle_(event, window);
    // With no window manager nothing keeps a box above its panel: a click
    // on the panel would leave an ownerless box hidden behind it.
    if (g_active && window && event == FL_PUSH && !g_active->framed_) g_active->RaiseBoxesOver(window);
    // Keys that arrive together are dispatched within one wait: each move of
    // the focus is told as it happens, not only where the focus ends up.
    if (g_active && event == FL_KEYBOARD) g_active->NoticeFocus();
    return handled;
}

}  // namespace tp::window::fltk
