// One message box on the screen: a small window of its own with a caption
// bar (or the window manager's caption), the picture of its type, its text
// and its buttons. Lives on the
// front-end's thread only.
#pragma once

#include <FL/Fl_Double_Window.H>

#include <vector>

#include "window/fltk/layout.h"
#include "window/fltk/widgets.h"
#include "window/fltk/window_link.h"

namespace tp::window::fltk {

class BoxView {
public:
    // `owner`: the owner's window when it is on the screen, for placing the
    // box over it; else the box is centred in the work area. `framed`: a
    // window manager frames it with its own caption.
    BoxView(WindowLink& link, const BoxInfo& box, const Fl_Window* owner, int fontSize, const PixelBox& workArea,
            bool framed);
    ~BoxView();
    BoxView(const BoxView&) = delete;
    BoxView& operator=(const BoxView&) = delete;

    void Show();
    int boxId() const { return box_.boxId; }
    HWND owner() const { return box_.owner; }
    Fl_Double_Window* window() const { return window_; }
    const std::vector<PushButton*>& buttons() const { return buttons_; }
    BoxIconView* icon() const { return icon_; }
    Fl_Box* text() const { return text_; }
    CaptionBar* captionBar() const { return caption_; }  // null when framed

private:
    void Answer(int result);

    WindowLink& link_;
    BoxInfo box_;
    Fl_Double_Window* window_ = nullptr;
    CaptionBar* caption_ = nullptr;
    BoxIconView* icon_ = nullptr;
    Fl_Box* text_ = nullptr;
    std::vector<PushButton*> buttons_;
    std::vector<int> results_;
};

}  // namespace tp::window::fltk
