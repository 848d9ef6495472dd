/*
 * Shows a dialog and its controls as one FLTK window and keeps it in step with their WindowState
 * records. The constructor fits the font first, because Build reads the fitted sizes, then makes a
 * widget for each record and fills it in. Later changes arrive through Apply. User actions go out
 * through the link, and the typed texts, slider moves and focus shifts it accepts are queued, so
 * that the same change coming back does not undo newer input.
 */
#include "window/fltk/dialog_view.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "window/fltk/text.h"
#include "window/input_echo.h"

namespace tp::window::fltk {
namespace {

// Decides whether an edit control is a ReportView or a ResultLine. ApplyText casts by the same
// test, so this style bit must not change once the widget exists.
bool IsMultiLine(const WindowState& state) { return (state.style & ES_MULTILINE) != 0; }

}  // namespace

DialogView::DialogView(WindowLink& link, const WindowState& dialog, const std::vector<WindowState>& controls,
                       const PixelBox& workArea, bool framed)
    : link_(link), dialog_(dialog), workArea_(workArea), layout_(dialog, controls, workArea, !framed) {
    // The layout gets a probe that returns the width of the 52 Latin letters at a trial size,
    // measured in the font the widgets are drawn with.
    layout_.FitFont([](int size) {
        fl_font(FL_HELVETICA, size);
        return fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    });
    Build(controls);
}

DialogView::~DialogView() {
    if (!window_) return;
    window_->hide();
    // Deferred: the window may still be on the stack of an event being handled.
    Fl::delete_widget(window_);
}

void DialogView::Build(const std::vector<WindowState>& controls) {
    const PixelBox& box = layout_.window();
    window_ = new Fl_Double_Window(box.x, box.y, box.w, box.h);
    window_->size_range(box.w, box.h, box.w, box.h);
    // Replaces FLTK's default of hiding the window: closing is only requested from the link, and
    // the window stays until the view is destroyed.
    window_->callback(
        [](Fl_Widget*, void* self) {
            // Esc and the window manager's close box.
            auto* view = static_cast<DialogView*>(self);
            view->link_.CloseDialog(view->dialog_.handle, IDCANCEL);
        },
        this);
    window_->begin();
    const bool okButton = (dialog_.exStyle & WS_EX_CAPTIONOKBTN) != 0;
    // With a height of 0 no bar is made and caption_ stays null, which is why Apply and ApplyIcons
    // test it.
    if (layout_.captionHeight() > 0) {
        caption_ = new CaptionBar(0, 0, box.w, layout_.captionHeight(), okButton);
        caption_->labelsize(layout_.fontSize());
        if (caption_->okButton()) caption_->okButton()->labelsize(layout_.fontSize());
        caption_->closeButton()->labelsize(layout_.fontSize());
        caption_->onOk = [this] { link_.CloseDialog(dialog_.handle, IDOK); };
        caption_->onClose = [this] { link_.CloseDialog(dialog_.handle, IDCANCEL); };
    }
    for (const WindowState& state : controls) {
        // Each Control lives on the heap so that its address holds while controls_ grows;
        // byHandle_ and the widget callbacks keep raw pointers to it.
        auto control = std::make_unique<Control>();
        control->state = state;
        MakeWidget(*control);
        byHandle_[state.handle] = control.get();
        controls_.push_back(std::move(control));
    }
    window_->end();
    // Title and icons come last, through the same path as later changes, once the window and
    // caption bar exist.
    Apply(dialog_, Change::Text);
    ApplyIcons();
}

// Creates the widget for the record's kind, wires its callbacks to the link and then fills it
// through ApplyControl, which needs c.widget to be set already. The new widget joins the window
// because Build calls this between begin() and end().
void DialogView::MakeWidget(Control& c) {
    const PixelBox b = layout_.Control(c.state);
    const int font = layout_.fontSize();
    const HWND handle = c.state.handle;
    Control* self = &c;
    switch (c.state.kind) {
    case ControlKind::PushButton: {
        auto* button = new PushButton(b.x, b.y, b.w, b.h);
        button->onPressed = [this, handle] { link_.Click(handle); };
        c.widget = button;
        break;
    }
    case ControlKind::GroupBox:
        c.widget = new GroupFrame(b.x, b.y, b.w, b.h);
        break;
    case ControlKind::Edit:
        if (IsMultiLine(c.state)) {
            auto* report = new ReportView(b.x, b.y, b.w, b.h);
            report->textsize(font);
            report->scrollbar_width(std::max(12, font + 2));
            c.widget = report;
        } else {
            auto* line = new ResultLine(b.x, b.y, b.w, b.h);
            line->textsize(font);
            c.widget = line;
        }
        break;
    case ControlKind::ComboBox: {
        auto* combo = new ComboBox(b.x, b.y, b.w, b.h);
        combo->textsize(font);
        combo->menubutton()->textsize(font);
        // An accepted text is queued as an expected echo; a refused one is replaced by the last
        // recorded text. With "20" on record, a refused "20x" turns back into "20". The queueing
        // happens after TypeText returns, so the echo must not be applied during that call.
        combo->onTyped = [this, self, handle](const std::u16string& text) {
            if (link_.TypeText(handle, text)) {
                self->typed.push_back(text);
            } else {
                static_cast<ComboBox*>(self->widget)->SetText(self->state.text);
            }
        };
        // A pick is not queued, unlike typing, so the text change that follows it is written into
        // the box.
        combo->onPicked = [this, self, handle](int index) {
            if (!link_.Pick(handle, index)) static_cast<ComboBox*>(self->widget)->SetText(self->state.text);
        };
        c.widget = combo;
        // Focus goes to the input inside the combo box, while size, label and enabling act on the
        // whole widget.
        c.focusTarget = combo->input();
        break;
    }
    case ControlKind::Trackbar: {
        auto* bar = new Trackbar(b.x, b.y, b.w, b.h);
        // Follows the same scheme as typing: accepted positions wait in moved for their echo, and
        // a refusal puts the thumb back at the recorded position.
        bar->onMoved = [this, self, handle](int position) {
            if (link_.MoveSlider(handle, position)) {
                self->moved.push_back(position);
            } else {
                static_cast<Trackbar*>(self->widget)->SetPosition(self->state.position);
            }
        };
        c.widget = bar;
        break;
    }
    case ControlKind::Label:
    case ControlKind::Dialog:
    case ControlKind::Other:
        c.widget = new StaticLabel(b.x, b.y, b.w, b.h);
        break;
    }
    if (!c.focusTarget) c.focusTarget = c.widget;
    c.widget->labelsize(font);
    // Without WS_TABSTOP, Tab passes over the control. Later changes do not look at this bit or at
    // WS_VISIBLE again.
    if (!(c.state.style & WS_TABSTOP)) c.focusTarget->clear_visible_focus();
    if (!(c.state.style & WS_VISIBLE)) c.widget->hide();
    // Items precede text, so the recorded text has the last word on what a combo box shows.
    ApplyControl(c, Change::Items);
    ApplyControl(c, Change::Text);
    ApplyControl(c, Change::Slider);
    ApplyControl(c, Change::Enabled);
}

// The window is shown first because TakeFocus moves the keyboard focus only in a shown window. The
// first control recorded as focused gets it.
void DialogView::Show() {
    window_->show();
    for (auto& control : controls_) {
        if (control->state.focused) {
            TakeFocus(*control);
            return;
        }
    }
}

bool DialogView::Holds(HWND window) const { return window == dialog_.handle || byHandle_.count(window) != 0; }

HWND DialogView::ControlOf(const Fl_Widget* widget) const {
    // Climbs through the parents because the widget may be an inner part, such as a combo box's
    // input. Null comes back for the caption bar or a null widget.
    for (const Fl_Widget* w = widget; w; w = w->parent()) {
        for (const auto& control : controls_) {
            if (control->widget == w || control->focusTarget == w) return control->state.handle;
        }
    }
    return nullptr;
}

Fl_Widget* DialogView::WidgetOf(HWND control) const {
    auto it = byHandle_.find(control);
    return it == byHandle_.end() ? nullptr : it->second->widget;
}

// Stores the whole new record before acting on the one kind of change named, so a later refusal
// falls back to current values. Handles that belong to neither the dialog nor a control are
// ignored.
void DialogView::Apply(const WindowState& window, Change what) {
    if (window.handle == dialog_.handle) {
        dialog_ = window;
        switch (what) {
        case Change::Text:
            window_->copy_label(SingleLineText(window.text).c_str());
            if (caption_) caption_->SetText(window.text);
            break;
        case Change::Icon:
            ApplyIcons();
            break;
        case Change::Position:
            // On a small screen the panel stays where it was fitted.
            if (layout_.scale() == 1.0 && window.pixels.right > window.pixels.left) {
                int x = window.pixels.left;
                int y = window.pixels.top;
                if (workArea_.w > 0 && workArea_.h > 0) {
                    // Keeps the panel inside the work area: in an area 800 wide starting at 0, a
                    // panel 300 wide asked to go to 700 lands at 500. The inner max keeps the
                    // upper bound from falling below the lower one, which std::clamp requires,
                    // when the panel is wider than the area.
                    x = std::clamp(x, workArea_.x, std::max(workArea_.x, workArea_.x + workArea_.w - window_->w()));
                    y = std::clamp(y, workArea_.y, std::max(workArea_.y, workArea_.y + workArea_.h - window_->h()));
                }
                window_->position(x, y);
            }
            break;
        default:
            break;
        }
        return;
    }
    auto it = byHandle_.find(window.handle);
    if (it == byHandle_.end()) return;
    it->second->state = window;
    ApplyControl(*it->second, what);
}

void DialogView::ApplyControl(Control& c, Change what) {
    switch (what) {
    case Change::Text:
        ApplyText(c);
        break;
    case Change::Enabled:
        if (c.state.enabled) {
            c.widget->activate();
        } else {
            c.widget->deactivate();
        }
        break;
    case Change::Items:
        if (c.state.kind == ControlKind::ComboBox) static_cast<ComboBox*>(c.widget)->SetItems(c.state.items);
        break;
    case Change::Slider:
        ApplySlider(c);
        break;
    case Change::Focus:
        ApplyFocus(c);
        break;
    case Change::Position:
        Place(c);
        break;
    case Change::Selection:  // the text that comes with it is a change of its own
    case Change::Icon:
        break;
    }
}

// The casts rely on MakeWidget having chosen the widget by the same kind, so a control's kind must
// stay fixed.
void DialogView::ApplyText(Control& c) {
    const std::u16string& text = c.state.text;
    switch (c.state.kind) {
    case ControlKind::PushButton:
        static_cast<PushButton*>(c.widget)->SetText(text);
        break;
    case ControlKind::GroupBox:
        static_cast<GroupFrame*>(c.widget)->SetText(text);
        break;
    case ControlKind::Edit:
        if (IsMultiLine(c.state)) {
            static_cast<ReportView*>(c.widget)->SetText(text);
        } else {
            static_cast<ResultLine*>(c.widget)->SetText(text);
        }
        break;
    case ControlKind::ComboBox:
        // After typing "1" and then "12", the echo of "1" arrives while the box already shows
        // "12"; writing it would drop the "2".
        if (TakeEcho(c.typed, text)) break;
        static_cast<ComboBox*>(c.widget)->SetText(text);
        break;
    case ControlKind::Trackbar:  // a trackbar shows no text
        break;
    case ControlKind::Label:
    case ControlKind::Dialog:
    case ControlKind::Other:
        static_cast<StaticLabel*>(c.widget)->SetText(text);
        break;
    }
}

void DialogView::ApplySlider(Control& c) {
    if (c.state.kind != ControlKind::Trackbar) return;
    auto* bar = static_cast<Trackbar*>(c.widget);
    // The range is set before the position, and even when the position is an echo, since the
    // limits may have changed on their own.
    bar->SetRange(c.state.rangeMin, c.state.rangeMax);
    if (TakeEcho(c.moved, c.state.position)) return;
    bar->SetPosition(c.state.position);
}

void DialogView::ApplyFocus(Control& c) {
    if (!c.state.focused) return;
    // An echo of a focus shift made here is dropped, or it would pull the focus back from a
    // control the user has since moved to.
    if (TakeEcho(focusSent_, c.state.handle)) return;
    TakeFocus(c);
}

void DialogView::TakeFocus(Control& c) {
    // Recorded even while the window is hidden, so RestoreFocus can use it later. Setting it
    // before take_focus also makes a resulting FocusMovedTo for this control return early instead
    // of reporting it to the link.
    focus_ = c.state.handle;
    if (window_->shown()) c.focusTarget->take_focus();
}

void DialogView::RestoreFocus() {
    auto it = byHandle_.find(focus_);
    if (it != byHandle_.end()) TakeFocus(*it->second);
}

void DialogView::FocusMovedTo(HWND control) {
    if (control == focus_) return;
    focus_ = control;
    if (link_.Focus(control)) focusSent_.push_back(control);
}

void DialogView::Place(Control& c) {
    const PixelBox b = layout_.Control(c.state);
    c.widget->resize(b.x, b.y, b.w, b.h);
    // The whole window is redrawn, because the spot the control has left needs painting too.
    window_->redraw();
}

// Gathers the pictures of both icons, skipping the small one when it shares the big one's handle,
// and hands them to the window and the caption bar.
void DialogView::ApplyIcons() {
    std::vector<IconPicture> pictures;
    if (dialog_.iconBig) pictures = link_.IconPictures(dialog_.iconBig);
    std::vector<IconPicture> small;
    if (dialog_.iconSmall && dialog_.iconSmall != dialog_.iconBig) small = link_.IconPictures(dialog_.iconSmall);
    pictures.insert(pictures.end(), small.begin(), small.end());

    icons_.clear();
    std::vector<const Fl_RGB_Image*> list;
    Fl_RGB_Image* smallest = nullptr;
    for (const IconPicture& picture : pictures) {
        if (picture.width <= 0 || picture.height <= 0) continue;
        Fl_RGB_Image view(picture.rgba.data(), picture.width, picture.height, 4);
        // The temporary image only points at the pixels in pictures, which end with this function,
        // so icons_ keeps a copy with its own data.
        icons_.emplace_back(static_cast<Fl_RGB_Image*>(view.copy()));
        list.push_back(icons_.back().get());
        // The caption bar gets the narrowest picture, the first one on a tie: widths 32, 16, 16
        // choose the second. With no usable picture it gets null.
        if (!smallest || picture.width < smallest->w()) smallest = icons_.back().get();
    }
    window_->icons(list.data(), static_cast<int>(list.size()));
    if (caption_) caption_->SetIcon(smallest);
}

}  // namespace tp::window::fltk
