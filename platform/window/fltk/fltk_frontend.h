// The window front-end: the panel and its message boxes as real windows on
// an X display, drawn with FLTK on a thread of its own.
//
// FLTK widgets are touched on that thread only. A notification (from
// whatever thread changed the model) copies what it needs into a queue and
// wakes the thread with one Fl::awake; the thread applies the queue in
// order, inside any FLTK event loop, a popped-up list's included.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "window/fltk/box_view.h"
#include "window/fltk/dialog_view.h"
#include "window/fltk/display_connection.h"
#include "window/fltk/layout.h"
#include "window/fltk/window_link.h"

class Fl_Window;

namespace tp::window::fltk {

class FltkFrontend final : public Frontend {
public:
    struct Options {
        // In place of the screen's work area (tests of small screens).
        std::optional<PixelBox> workArea;
        // The program's connection to the display, taken over; without it
        // the front-end connects itself when FLTK has no connection yet.
        XDisplay* display = nullptr;
    };

    explicit FltkFrontend(std::unique_ptr<WindowLink> link);
    FltkFrontend(std::unique_ptr<WindowLink> link, Options options);
    ~FltkFrontend() override;

    bool Start(std::string* error) override;
    void Stop() override;

    void DialogOpened(const WindowState& dialog, const std::vector<WindowState>& controls) override;
    void DialogClosed(HWND dialog) override;
    void WindowChanged(const WindowState& window, Change what) override;
    void BoxOpened(const BoxInfo& box) override;
    void BoxClosed(int boxId, int result) override;

    // Runs `work` on the front-end's thread after everything handed over
    // before it, and waits for it. False when the thread does not run.
    bool RunOnUiThread(const std::function<void()>& work);

    // On the front-end's thread only (inside RunOnUiThread).
    DialogView* DialogViewOf(HWND dialog) const;
    BoxView* BoxViewOf(int boxId) const;
    const PixelBox& workArea() const { return workArea_; }
    // A window manager frames the windows: they draw no caption bar.
    bool framed() const { return framed_; }

private:
    void Post(std::function<void()> work);
    void Drain();
    static void DrainThunk(void* self);
    static int Dispatch(int event, Fl_Window* window);
    void UiMain();
    bool OpenDisplay(std::string* problem);
    void NoticeFocus();
    bool BlockedByOwnedBox(const Fl_Window* window) const;
    void KeyboardToShownBox(Fl_Window* window) const;
    void KeyboardBackFrom(HWND owner);  // after a box of `owner` (null: ownerless) closed
    // The dialog a box belongs to: its owner's, or the panel for an ownerless one.
    DialogView* DialogOfBox(const BoxView& box) const;
    // Puts the boxes that belong to the dialog shown in `window` back above it.
    void RaiseBoxesOver(const Fl_Window* window) const;

    std::unique_ptr<WindowLink> link_;
    Options options_;

    std::mutex mutex_;
    std::condition_variable started_;
    std::deque<std::function<void()>> pending_;
    bool running_ = false;      // the thread takes work
    bool wakeQueued_ = false;   // an Fl::awake is on its way
    bool stopping_ = false;
    bool startDone_ = false;
    std::string startError_;
    std::thread thread_;
    std::thread::id uiThreadId_;

    // Front-end thread only.
    PixelBox workArea_;
    bool framed_ = false;
    std::map<HWND, std::unique_ptr<DialogView>> dialogs_;
    std::map<int, std::unique_ptr<BoxView>> boxes_;
    const void* lastFocus_ = nullptr;
};

}  // namespace tp::window::fltk
