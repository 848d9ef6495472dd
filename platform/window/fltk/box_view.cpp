/*
 * Sizes and shows a message box, then reports which answer ended it. The constructor measures the
 * text and labels in the chosen font, derives the window size from them, places the window and
 * creates the widgets. Presses, Esc and the close box lead to Answer, which only tells the link;
 * the window stays up until the view is destroyed.
 */
#include "window/fltk/box_view.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "window/box_kinds.h"
#include "window/fltk/text.h"

namespace tp::window::fltk {

BoxView::BoxView(WindowLink& link, const BoxInfo& box, const Fl_Window* owner, int fontSize,
                 const PixelBox& workArea, bool framed)
    : link_(link), box_(box) {
    const int font = std::max(8, fontSize);
    const int pad = font;
    const BoxIcon kind = BoxIconOf(box.type);
    // Multiplying before dividing keeps the half: a font of 12 gives 30. Zero means no picture and
    // no space kept for one.
    const int iconSize = kind == BoxIcon::Plain ? 0 : font * 5 / 2;
    const int captionH = framed ? 0 : font + font / 2 + 4;
    const std::string text = LabelText(box.text);
    const std::vector<BoxChoice> set = BoxChoices(box.type);

    // The text on as few lines as the screen allows.
    fl_font(FL_HELVETICA, font);
    // An unknown work area counts as 640 wide. With a font of 12 and an icon of 30, the text may
    // then take 480 - 30 - 36 = 414 pixels.
    const int screenW = workArea.w > 0 ? workArea.w : 640;
    const int maxTextW = std::max(font * 8, screenW * 3 / 4 - iconSize - 3 * pad);
    int textW = 0;
    int textH = 0;
    // Given a width of 0, fl_measure breaks only at newlines. If that comes out too wide, the
    // second call wraps at maxTextW and finds the new height.
    fl_measure(text.c_str(), textW, textH, 1);
    if (textW > maxTextW) {
        textW = maxTextW;
        textH = 0;
        fl_measure(text.c_str(), textW, textH, 1);
    }
    int buttonW = font * 5;
    for (const BoxChoice& b : set) {
        int w = 0, h = 0;
        fl_measure(b.label, w, h, 0);
        buttonW = std::max(buttonW, w + 2 * font);
    }
    const int buttonH = font * 2;
    const int gap = pad / 2;
    // The buttons share the widest one's width, so two of 60 with a gap of 6 make a row of 126.
    const int rowW = static_cast<int>(set.size()) * buttonW + (static_cast<int>(set.size()) - 1) * gap;
    const int bodyW = (iconSize ? iconSize + pad : 0) + textW;
    int width = std::max({bodyW, rowW, font * 12}) + 2 * pad;
    const int bodyH = std::max(iconSize, textH);
    int height = captionH + pad + bodyH + pad + buttonH + pad;
    if (workArea.w > 0) width = std::min(width, workArea.w);
    if (workArea.h > 0) height = std::min(height, workArea.h);

    int x = workArea.x + (workArea.w - width) / 2;
    int y = workArea.y + (workArea.h - height) / 2;
    if (owner) {
        x = owner->x() + (owner->w() - width) / 2;
        y = owner->y() + (owner->h() - height) / 2;
    }
    if (workArea.w > 0 && workArea.h > 0) {
        x = std::clamp(x, workArea.x, std::max(workArea.x, workArea.x + workArea.w - width));
        y = std::clamp(y, workArea.y, std::max(workArea.y, workArea.y + workArea.h - height));
    }

    window_ = new Fl_Double_Window(x, y, width, height);
    window_->copy_label(SingleLineText(box.caption).c_str());
    window_->size_range(width, height, width, height);
    // Replaces FLTK's default callback, which would hide the window; a result of 0 therefore
    // leaves the box open.
    window_->callback(
        [](Fl_Widget*, void* self) {
            // Esc and the close box give what the box's type allows.
            auto* view = static_cast<BoxView*>(self);
            const int result = BoxEscapeResult(view->box_.type);
            if (result != 0) view->Answer(result);
        },
        this);
    // Widgets made before end() become children of the window, which deletes them with itself; the
    // member pointers own nothing.
    window_->begin();
    if (!framed) {
        caption_ = new CaptionBar(0, 0, width, captionH, false);
        caption_->labelsize(font);
        caption_->closeButton()->labelsize(font);
        caption_->SetText(box.caption);
        caption_->onClose = [this] {
            const int result = BoxEscapeResult(box_.type);
            if (result != 0) Answer(result);
        };
    }
    int textX = pad;
    const int bodyY = captionH + pad;
    if (iconSize) {
        icon_ = new BoxIconView(pad, bodyY, iconSize, kind);
        textX += iconSize + pad;
    }
    // FLTK keeps a margin of 3 pixels each side of a left-aligned label.
    constexpr int kLabelMargin = 3;
    text_ = new Fl_Box(textX - kLabelMargin, bodyY + std::max(0, (bodyH - textH) / 2),
                       std::max(1, width - textX - pad + 2 * kLabelMargin), std::max(textH, 1));
    text_->box(FL_NO_BOX);
    text_->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
    text_->labelsize(font);
    text_->copy_label(text.c_str());
    int buttonX = (width - rowW) / 2;
    const int buttonY = height - pad - buttonH;
    for (const BoxChoice& b : set) {
        auto* button = new PushButton(buttonX, buttonY, buttonW, buttonH);
        button->copy_label(b.label);
        button->labelsize(font);
        // Copied by value because the handler runs after the loop and its list are gone.
        const int result = b.result;
        button->onPressed = [this, result] { Answer(result); };
        buttons_.push_back(button);
        results_.push_back(result);
        buttonX += buttonW + gap;
    }
    window_->end();
    // Kept above the panel; it is the window system that keeps an owned
    // box's owner from taking input.
    window_->set_non_modal();
}

BoxView::~BoxView() {
    // Deletion is deferred, since the view may be destroyed while one of its buttons is still
    // handling the press.
    window_->hide();
    Fl::delete_widget(window_);
}

void BoxView::Show() {
    window_->show();
    if (!buttons_.empty()) buttons_.front()->take_focus();
}

void BoxView::Answer(int result) { link_.AnswerBox(box_.boxId, result); }

}  // namespace tp::window::fltk
