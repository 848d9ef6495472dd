// Internals of the window system shared by its files: the model of every
// window, dialog queue and open box, its lock, and the delivery of
// notifications to the front-end.
//
// Locking. `Model::lock` guards all state below. Every change takes the
// notification lock first and the model lock inside it, collects its
// notifications, drops the model lock and delivers them with the
// notification lock still held: the front-end hears changes in the order
// they were made, and never while the model is locked. Dialog procedures
// are called with no lock held.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "window/frontend.h"

namespace tp::window {

// A message sent to a dialog's procedure from another thread: it runs on
// the dialog's thread, the sender waits for it.
struct SentCall {
    bool done = false;
    LRESULT result = 0;
};

struct QueueItem {
    enum class Kind { Click, Type, Pick, Slider, Focus, Close, Posted, Sent };
    Kind kind = Kind::Posted;
    HWND target = nullptr;
    std::u16string text;
    int value = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::shared_ptr<SentCall> sent;

    bool IsInput() const { return kind != Kind::Posted && kind != Kind::Sent; }
};

// What a front-end sees of a window, plus what only the model keeps. The
// inherited `focused` is not kept here: `Model::focus` says it.
struct Window : WindowState {
    std::thread::id thread;

    // Dialogs only.
    std::vector<HWND> children;  // tab order
    DLGPROC proc = nullptr;
    std::deque<QueueItem> queue;
    bool idle = false;    // its loop waits with nothing to do
    bool opened = false;  // DialogOpened was told
    bool ended = false;
    INT_PTR result = 0;
    int ownedBoxes = 0;
    std::uint64_t inputQueued = 0, inputTaken = 0;
};

struct OpenBox {
    BoxInfo info;
    HWND ownerDialog = nullptr;  // the dialog the owner belongs to
    bool answered = false;
    int result = 0;
};

struct Model {
    std::mutex lock;
    std::condition_variable changed;  // any change a waiter may look for
    std::map<std::uintptr_t, std::unique_ptr<Window>> windows;
    std::uintptr_t nextHandle = 0x1000;
    HWND focus = nullptr;
    int screenWidth = 640, screenHeight = 480;
    RECT workArea{0, 0, 640, 454};
    std::vector<std::shared_ptr<OpenBox>> boxes;  // open, oldest first
    // Input taken by each dialog that is gone, so that a wait for a click
    // that ended its dialog still learns that the click was taken.
    std::map<std::uintptr_t, std::uint64_t> takenByGone;
    int nextBoxId = 1;
    bool inputEnded = false;  // EndInput: nothing is queued or handled any more
};
Model& TheModel();

// The notifications one change gives, in order.
struct Note {
    enum class Type { Changed, Opened, Closed, BoxOpened, BoxClosed };
    Type type = Type::Changed;
    WindowState state;
    Change what = Change::Text;
    std::vector<WindowState> controls;
    BoxInfo box;
    int result = 0;
};
using Notes = std::vector<Note>;

std::mutex& NotifyLock();
// The front-end; read and written with the notification lock held.
Frontend*& FrontendSlot();
void Deliver(const Notes& notes);

// Runs `change` with the model locked and delivers what it noted, in order.
template <typename F>
auto Mutate(F change) {
    std::lock_guard<std::mutex> notifying(NotifyLock());
    Notes notes;
    Model& m = TheModel();
    std::unique_lock<std::mutex> locked(m.lock);
    auto result = change(m, notes);
    locked.unlock();
    m.changed.notify_all();
    Deliver(notes);
    return result;
}

// ---- with the model lock held -------------------------------------------
Window* Find(Model& m, HWND handle);
// The dialog a window belongs to (itself for a dialog).
Window* DialogOf(Model& m, Window* w);
WindowState StateOf(const Model& m, const Window& w);
void NoteChange(const Model& m, Notes& notes, const Window& w, Change what);
void SetTextLocked(Model& m, Notes& notes, Window& w, std::u16string text);
void SetFocusLocked(Model& m, Notes& notes, HWND target);
HWND NewHandle(Model& m);

// What `read(m, w)` gives of the window, with the model locked; `missing`
// when there is no such window.
template <typename T, typename F>
T ReadWindow(HWND window, T missing, F read) {
    Model& m = TheModel();
    std::lock_guard<std::mutex> locked(m.lock);
    Window* w = Find(m, window);
    return w == nullptr ? missing : read(m, *w);
}

// Copies as much of `text` as fits with its terminating NUL; the units
// copied (0 and nothing written without a buffer).
int CopyOut(std::u16string_view text, LPWSTR buffer, int capacity);
// Rounded a * b / c, halves away from zero, as the device's MulDiv.
int MulDiv(int a, int b, int c);
ControlKind KindOf(const std::u16string& className, DWORD style);

// Calls a dialog's procedure on the calling thread (no lock held).
LRESULT CallProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace tp::window
