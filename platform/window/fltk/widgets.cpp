/*
 * Draws the dialog's controls and turns FLTK's callbacks into calls of the std::function members.
 * Most callbacks get the widget's own address as user data and cast it back; the caption buttons
 * get the address of the function to call. Each function is tested first, so an unset one is
 * simply skipped. Texts come in as UTF-16 and pass through the converters of text.h. The setters
 * of the combo box and trackbar change values without running a callback, so what the program sets
 * is not reported back as input.
 */
#include "window/fltk/widgets.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "window/fltk/text.h"

namespace tp::window::fltk {

// ---- push button -------------------------------------------------------------

PushButton::PushButton(int x, int y, int w, int h) : Fl_Button(x, y, w, h) {
    callback(
        [](Fl_Widget*, void* self) {
            auto* button = static_cast<PushButton*>(self);
            if (button->onPressed) button->onPressed();
        },
        this);
}

// Fl_Button presses itself with Space only, so Enter and keypad Enter are taken here. The key
// counts as used even when the button or a parent is disabled.
int PushButton::handle(int event) {
    if (event == FL_KEYBOARD && Fl::focus() == this &&
        (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
        if (active_r()) do_callback();
        return 1;
    }
    return Fl_Button::handle(event);
}

void PushButton::SetText(const std::u16string& text) {
    // The converted text is a temporary, so FLTK must keep a copy; label() would store only the
    // pointer.
    copy_label(LabelText(text).c_str());
    redraw();
}

// ---- static label ---------------------------------------------------------

StaticLabel::StaticLabel(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {
    // No background: an empty label may lie over another control.
    box(FL_NO_BOX);
    align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
    // Fl_Box does not read '&' by default. With this flag draw_label() underlines the letter after
    // it, which LabelText() counts on when it leaves '&' as it is.
    set_flag(SHORTCUT_LABEL);
}

void StaticLabel::draw() {
    // The whole width for the text: FLTK's own label drawing keeps a margin
    // the device's labels do not have, and their texts are cut to fit.
    if (label() && *label()) draw_label(x(), y(), w(), h(), align());
}

void StaticLabel::SetText(const std::u16string& text) {
    copy_label(LabelText(text).c_str());
    // Without a background of its own, the old text goes with a redraw of
    // what lies under it.
    if (parent()) {
        parent()->redraw();
    } else {
        redraw();
    }
}

// ---- group box ------------------------------------------------------------

GroupFrame::GroupFrame(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}

void GroupFrame::SetText(const std::u16string& text) {
    label_ = SingleLineText(text);
    // The frame fills only the strip under its new text, so the end of a longer old text would
    // stay unless the parent repaints what lies beneath.
    if (parent()) {
        parent()->redraw();
    } else {
        redraw();
    }
}

void GroupFrame::draw() {
    fl_font(labelfont(), labelsize());
    const int textHeight = fl_height();
    // The frame's top line runs through the middle of the text: with a text height of 14 it starts
    // 7 pixels down and the frame is 7 pixels less high.
    const int top = y() + textHeight / 2;
    draw_box(FL_ENGRAVED_FRAME, x(), top, w(), std::max(0, h() - textHeight / 2), color());
    if (label_.empty()) return;
    int textWidth = 0;
    int measuredHeight = 0;
    // A width of 0 going in means no wrapping. The last 0 here and in fl_draw() turns '@' symbols
    // off, as SingleLineText() does not double '@'.
    fl_measure(label_.c_str(), textWidth, measuredHeight, 0);
    const int textX = x() + std::max(4, textHeight / 2);
    // Leaves the same margin on both sides: a frame 100 wide with a text height of 14 has margins
    // of 7 and at most 86 pixels of text.
    textWidth = std::min(textWidth, std::max(0, w() - 2 * (textX - x())));
    fl_color(parent() ? parent()->color() : color());
    // Breaks the frame line behind the text, with 2 pixels to spare on each side.
    fl_rectf(textX - 2, y(), textWidth + 4, textHeight);
    fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
    fl_push_clip(textX, y(), textWidth, textHeight);
    fl_draw(label_.c_str(), textX, y(), textWidth, textHeight, FL_ALIGN_LEFT, nullptr, 0);
    fl_pop_clip();
}

// ---- combo box ------------------------------------------------------------

namespace {
// Room for the items of any list the program fills, so that a list can be
// changed in place while it is open.
constexpr std::size_t kReservedItems = 64;
}  // namespace

ComboBox::ComboBox(int x, int y, int w, int h) : Fl_Input_Choice(x, y, w, h) {
    // Keeps the arrow out of the Tab order, so the edit part alone takes the focus.
    menubutton()->clear_visible_focus();
    input()->when(FL_WHEN_CHANGED);
    // These replace the callbacks Fl_Input_Choice gave its two parts, so Picked() has to put the
    // chosen text into the edit part itself.
    input()->callback(Typed, this);
    menubutton()->callback(Picked, this);
    menu_.reserve(kReservedItems);
    // An item without text ends an FLTK menu, so even an empty list needs this one entry.
    menu_.resize(1);
    menubutton()->menu(menu_.data());
    resize(x, y, w, h);
}

void ComboBox::resize(int x, int y, int w, int h) {
    // FLTK's arrow is 20 pixels whatever the size; on a scaled-down panel
    // it would cover the text.
    Fl_Group::resize(x, y, w, h);
    const int dx = Fl::box_dx(box());
    const int dy = Fl::box_dy(box());
    const int innerH = h - Fl::box_dh(box());
    // The arrow is as wide as the inner height within 10 to 20 pixels: 16 stays 16, 30 gives 20, 6
    // gives 10. The edit part gets the remaining width.
    const int arrow = std::clamp(innerH, 10, 20);
    input()->resize(x + dx, y + dy, std::max(0, w - Fl::box_dw(box()) - arrow), innerH);
    menubutton()->resize(x + w - dx - arrow, y + dy, arrow, innerH);
}

void ComboBox::SetItems(const std::vector<std::u16string>& items) {
    // A list that is open keeps the address of the item array and of the
    // texts: the array is changed in place and old texts live on until no
    // list is open, so that the item picked is found by its index.
    const bool open = Fl::grab() != nullptr;
    if (open) {
        // Moving the vector hands over its storage, so the strings, short ones included, keep the
        // addresses the open list points to.
        retiredLabels_.push_back(std::move(labels_));
        // One entry more than the items is needed for the end mark: 63 items still fit a capacity
        // of 64, while 64 items need a new array and the old one is kept.
        if (items.size() + 1 > menu_.capacity()) retiredMenus_.push_back(std::move(menu_));
    } else {
        retiredLabels_.clear();
        retiredMenus_.clear();
    }
    values_ = items;
    labels_.clear();
    for (const std::u16string& item : items) labels_.push_back(PlainLabelText(item));
    menu_.resize(labels_.size() + 1);
    for (std::size_t i = 0; i < menu_.size(); ++i) {
        menu_[i] = Fl_Menu_Item{};
        // The pointers are taken only once labels_ is complete, since growing it could move short
        // strings. The last entry keeps a null text and ends the list.
        if (i < labels_.size()) menu_[i].text = labels_[i].c_str();
    }
    menubutton()->menu(menu_.data());
}

void ComboBox::SetText(const std::u16string& text) {
    const std::string shown = SingleLineText(text);
    // Compared in converted form, because the edit part holds spaces where the text had line
    // breaks.
    if (shown == value()) return;
    value(shown.c_str());
}

std::u16string ComboBox::Text() const { return FromUtf8(value()); }

void ComboBox::OpenList() {
    if (values_.empty() || !active_r()) return;
    // popup() runs its own event loop until the list closes, so Picked() and SetItems() can both
    // run before it returns.
    menubutton()->popup();
}

void ComboBox::Typed(Fl_Widget*, void* self) {
    auto* combo = static_cast<ComboBox*>(self);
    if (combo->onTyped) combo->onTyped(combo->Text());
}

void ComboBox::Picked(Fl_Widget*, void* self) {
    auto* combo = static_cast<ComboBox*>(self);
    const int index = combo->menubutton()->value();
    // The list may have changed while it was open, so the index is checked against the present
    // items: with three left, index 5 is ignored.
    if (index < 0 || index >= combo->itemCount()) return;
    // Uses values_ and not the menu label, in which '@' and '&' are doubled. The edit part is set
    // before onPicked runs, so a handler calling Text() gets the new item.
    combo->value(SingleLineText(combo->values_[static_cast<std::size_t>(index)]).c_str());
    if (combo->onPicked) combo->onPicked(index);
}

// ---- trackbar -------------------------------------------------------------

Trackbar::Trackbar(int x, int y, int w, int h) : Fl_Slider(x, y, w, h) {
    type(FL_HOR_NICE_SLIDER);
    // Whole steps: dragging rounds to integers and the arrow keys, left to Fl_Slider, move by one.
    step(1);
    when(FL_WHEN_CHANGED);
    callback(Moved, this);
}

int Trackbar::handle(int event) {
    if (event == FL_KEYBOARD && Fl::focus() == this) {
        const int low = static_cast<int>(std::min(minimum(), maximum()));
        const int high = static_cast<int>(std::max(minimum(), maximum()));
        // A range of 0 to 100 gives pages of 20; 0 to 3 would give 0, so at least 1 is used.
        const int page = std::max(1, (high - low) / 5);
        int target = Position();
        switch (Fl::event_key()) {
        case FL_Page_Up: target -= page; break;
        case FL_Page_Down: target += page; break;
        case FL_Home: target = low; break;
        case FL_End: target = high; break;
        default: return Fl_Slider::handle(event);
        }
        // Page Down at 95 in a range of 0 to 100 aims at 115 and stops at 100. A second press
        // changes nothing and reports nothing, but the key still counts as used.
        target = std::clamp(target, low, high);
        if (target != Position()) {
            value(target);
            // value() alone does not run the callback, so onMoved would miss moves made by these
            // keys.
            do_callback();
        }
        return 1;
    }
    return Fl_Slider::handle(event);
}

// Changes the ends only; the current position is not brought into the new range.
void Trackbar::SetRange(int minimum, int maximum) { bounds(minimum, maximum); }

void Trackbar::SetPosition(int position) {
    if (position != Position()) value(position);
}

int Trackbar::Position() const { return static_cast<int>(value()); }

void Trackbar::Moved(Fl_Widget*, void* self) {
    auto* bar = static_cast<Trackbar*>(self);
    if (bar->onMoved) bar->onMoved(bar->Position());
}

// ---- report box -----------------------------------------------------------

ReportView::ReportView(int x, int y, int w, int h) : Fl_Text_Display(x, y, w, h), buffer_(new Fl_Text_Buffer) {
    buffer(buffer_);
    scrollbar_align(FL_ALIGN_RIGHT);
}

ReportView::~ReportView() {
    // Detached before the delete, because the base destructor runs later and would reach into the
    // buffer to remove its callbacks.
    buffer(nullptr);
    delete buffer_;
}

void ReportView::SetText(const std::u16string& text) {
    buffer_->text(MultiLineText(text).c_str());
    scroll(0, 0);
}

std::string ReportView::Text() const {
    // The buffer returns a malloc'ed copy that the caller must free. It is UTF-8 with LF breaks,
    // as SetText() stored it.
    char* copy = buffer_->text();
    std::string text = copy ? copy : "";
    free(copy);
    return text;
}

// ---- result line ----------------------------------------------------------

ResultLine::ResultLine(int x, int y, int w, int h) : Fl_Output(x, y, w, h) {}

void ResultLine::SetText(const std::u16string& text) { value(SingleLineText(text).c_str()); }

// ---- caption bar ----------------------------------------------------------

namespace {
// Dark blue, as FLTK packs an RGB colour (0xRRGGBB00).
constexpr Fl_Color kCaptionColor = 0x00008000;

// A button of the caption bar; a click calls `*pressed` when it is set. The
// bar owns both the button and the function.
Fl_Button* CaptionButton(int x, int y, int w, int h, const char* label, std::function<void()>* pressed) {
    // Made while the bar is FLTK's current group, the button becomes its child and is deleted with
    // it. FLTK keeps only the label's pointer, so the label must outlive the button, as a literal
    // does.
    auto* button = new Fl_Button(x, y, w, h, label);
    // A click on the caption then leaves the keyboard focus where it was.
    button->clear_visible_focus();
    button->box(FL_THIN_UP_BOX);
    button->callback(
        [](Fl_Widget*, void* handler) {
            auto* call = static_cast<std::function<void()>*>(handler);
            if (*call) (*call)();
        },
        pressed);
    return button;
}
}  // namespace

CaptionBar::CaptionBar(int x, int y, int w, int h, bool okButton) : Fl_Group(x, y, w, h) {
    box(FL_FLAT_BOX);
    color(kCaptionColor);
    // Buttons are placed from the right edge inwards. A bar at 0, 240 wide and 26 high, has an
    // inset of 3 and buttons 20 high: the close box spans 217 to 237 and OK 174 to 214.
    const int inset = std::max(2, h / 8);
    const int buttonH = h - 2 * inset;
    int right = x + w - inset;
    close_ = CaptionButton(right - buttonH, y + inset, buttonH, buttonH, "\xC3\x97", &onClose);  // U+00D7
    right -= buttonH + inset;
    if (okButton) {
        const int okW = buttonH * 2;
        ok_ = CaptionButton(right - okW, y + inset, okW, buttonH, "OK", &onOk);
        ok_->labelfont(FL_HELVETICA_BOLD);
    }
    // Without this, widgets created after the bar would become its children too.
    end();
    // The buttons move with the bar but keep their size when it is resized.
    resizable(nullptr);
}

void CaptionBar::SetText(const std::u16string& text) {
    text_ = SingleLineText(text);
    redraw();
}

void CaptionBar::SetIcon(Fl_RGB_Image* small) {
    const int size = h() - 4;
    // The bar owns a scaled copy, 22 pixels square in a bar 26 high, and the caller keeps `small`.
    // A null picture removes the icon.
    icon_.reset(small && size > 0 ? small->copy(size, size) : nullptr);
    redraw();
}

void CaptionBar::draw() {
    fl_rectf(x(), y(), w(), h(), color());
    int textX = x() + 4;
    if (icon_) {
        icon_->draw(x() + 2, y() + (h() - icon_->h()) / 2);
        textX += icon_->w() + 2;
    }
    int textRight = x() + w() - 4;
    // The text ends before the leftmost button, which is OK when there is one.
    if (ok_) textRight = ok_->x() - 4;
    else if (close_) textRight = close_->x() - 4;
    fl_font(FL_HELVETICA_BOLD, labelsize());
    fl_color(FL_WHITE);
    fl_push_clip(textX, y(), std::max(0, textRight - textX), h());
    fl_draw(text_.c_str(), textX, y(), std::max(0, textRight - textX), h(), FL_ALIGN_LEFT, nullptr, 0);
    fl_pop_clip();
    // This draw() replaces the group's own, so the buttons must be drawn here, and last, or the
    // background would cover them.
    draw_children();
}

// ---- message box icon -----------------------------------------------------

BoxIconView::BoxIconView(int x, int y, int size, BoxIcon icon) : Fl_Widget(x, y, size, size), icon_(icon) {}

void BoxIconView::draw() {
    const int s = std::min(w(), h());
    const int cx = x();
    const int cy = y();
    auto glyph = [&](const char* text, Fl_Color colour, int top, int height) {
        fl_color(colour);
        // The letter takes three quarters of the picture: 24 for a size of 32, and never under 8.
        fl_font(FL_HELVETICA_BOLD, std::max(8, s * 3 / 4));
        fl_draw(text, cx, top, s, height, FL_ALIGN_CENTER, nullptr, 0);
    };
    switch (icon_) {
    case BoxIcon::Plain:
        return;
    case BoxIcon::Error:
        fl_color(fl_rgb_color(0xD0, 0x10, 0x10));
        fl_pie(cx, cy, s, s, 0, 360);
        fl_color(FL_WHITE);
        fl_line_style(FL_SOLID | FL_CAP_ROUND, std::max(2, s / 9));
        fl_line(cx + s * 3 / 10, cy + s * 3 / 10, cx + s * 7 / 10, cy + s * 7 / 10);
        fl_line(cx + s * 7 / 10, cy + s * 3 / 10, cx + s * 3 / 10, cy + s * 7 / 10);
        // The line style is shared by all FLTK drawing; left as it is, later lines would come out
        // thick.
        fl_line_style(0);
        return;
    case BoxIcon::Question:
        fl_color(fl_rgb_color(0x20, 0x50, 0xC0));
        fl_pie(cx, cy, s, s, 0, 360);
        glyph("?", FL_WHITE, cy, s);
        return;
    case BoxIcon::Exclamation:
        fl_color(fl_rgb_color(0xF0, 0xC0, 0x10));
        fl_polygon(cx + s / 2, cy + 1, cx + s - 1, cy + s - 2, cx + 1, cy + s - 2);
        fl_color(FL_BLACK);
        fl_loop(cx + s / 2, cy + 1, cx + s - 1, cy + s - 2, cx + 1, cy + s - 2);
        // The triangle is wider towards its base, so the mark sits lower: at size 32 its box
        // starts at 4 and is 28 high, centred on 18 instead of 16.
        glyph("!", FL_BLACK, cy + s / 8, s - s / 8);
        return;
    case BoxIcon::Information:
        fl_color(fl_rgb_color(0x20, 0x50, 0xC0));
        fl_pie(cx, cy, s, s, 0, 360);
        glyph("i", FL_WHITE, cy, s);
        return;
    }
}

}  // namespace tp::window::fltk
