// One dialog on the screen: an FLTK window with a drawn caption bar (or the
// window manager's caption) and a widget for each control, laid out from the dialog's snapshot and kept up
// to date by its changes. Lives on the front-end's thread only.
#pragma once

#include <FL/Fl_Double_Window.H>

#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "window/fltk/layout.h"
#include "window/fltk/widgets.h"
#include "window/fltk/window_link.h"

namespace tp::window::fltk {

class DialogView {
public:
    // `framed`: a window manager frames the window with its own caption.
    DialogView(WindowLink& link, const WindowState& dialog, const std::vector<WindowState>& controls,
               const PixelBox& workArea, bool framed);
    ~DialogView();
    DialogView(const DialogView&) = delete;
    DialogView& operator=(const DialogView&) = delete;

    void Show();
    void Apply(const WindowState& window, Change what);

    HWND handle() const { return dialog_.handle; }
    bool Holds(HWND window) const;  // the dialog or one of its controls
    Fl_Double_Window* window() const { return window_; }
    CaptionBar* captionBar() const { return caption_; }  // null when framed
    const PanelLayout& layout() const { return layout_; }

    // The control a widget belongs to (a combo box's edit part included).
    HWND ControlOf(const Fl_Widget* widget) const;
    Fl_Widget* WidgetOf(HWND control) const;
    // The keyboard focus moved to this control by a person's hand.
    void FocusMovedTo(HWND control);
    // The focus back on the control that had it last (after a box).
    void RestoreFocus();

private:
    struct Control {
        WindowState state;
        Fl_Widget* widget = nullptr;       // placed in the window
        Fl_Widget* focusTarget = nullptr;  // takes the keyboard focus
        // Texts and positions handed to the window system and not yet seen
        // coming back: their echo must not undo what the person does next.
        std::deque<std::u16string> typed;
        std::deque<int> moved;
    };

    void Build(const std::vector<WindowState>& controls);
    void MakeWidget(Control& control);
    void ApplyControl(Control& control, Change what);
    void ApplyText(Control& control);
    void ApplySlider(Control& control);
    void ApplyFocus(Control& control);
    void ApplyIcons();
    void Place(Control& control);
    void TakeFocus(Control& control);

    WindowLink& link_;
    WindowState dialog_;
    PixelBox workArea_;
    PanelLayout layout_;
    Fl_Double_Window* window_ = nullptr;
    CaptionBar* caption_ = nullptr;
    std::vector<std::unique_ptr<Control>> controls_;  // tab order
    std::unordered_map<HWND, Control*> byHandle_;
    std::vector<std::unique_ptr<Fl_RGB_Image>> icons_;
    HWND focus_ = nullptr;
    std::deque<HWND> focusSent_;
};

}  // namespace tp::window::fltk
