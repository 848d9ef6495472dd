// The FLTK widgets that draw the device's controls. They know nothing of the
// window system: each reports a person's input through a std::function set
// by the dialog view, and shows what it is given.
#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Widget.H>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "window/box_kinds.h"

namespace tp::window::fltk {

// A push button; Space and Enter press it while it has the focus.
class PushButton : public Fl_Button {
public:
    PushButton(int x, int y, int w, int h);
    int handle(int event) override;
    void SetText(const std::u16string& text);
    std::function<void()> onPressed;
};

// A static text: left-aligned, wrapped, '&' underlines as on the device.
class StaticLabel : public Fl_Box {
public:
    StaticLabel(int x, int y, int w, int h);
    void draw() override;
    void SetText(const std::u16string& text);
};

// A group box: an etched frame with its text in the top line. It draws no
// background, so the controls it frames may come before or after it.
class GroupFrame : public Fl_Widget {
public:
    GroupFrame(int x, int y, int w, int h);
    void SetText(const std::u16string& text);
    void draw() override;

private:
    std::string label_;
};

// A drop-down combo box: an edit part that takes typed text and a list
// opened by its arrow (and, through the front-end, by Down or F4).
class ComboBox : public Fl_Input_Choice {
public:
    ComboBox(int x, int y, int w, int h);
    void resize(int x, int y, int w, int h) override;
    void SetItems(const std::vector<std::u16string>& items);
    // Leaves the edit part (and its cursor) alone when it already shows it.
    void SetText(const std::u16string& text);
    std::u16string Text() const;
    void OpenList();
    int itemCount() const { return static_cast<int>(values_.size()); }

    std::function<void(const std::u16string&)> onTyped;
    std::function<void(int)> onPicked;

private:
    static void Typed(Fl_Widget*, void* self);
    static void Picked(Fl_Widget*, void* self);

    std::vector<std::u16string> values_;
    std::vector<std::string> labels_;
    std::vector<Fl_Menu_Item> menu_;
    std::vector<std::vector<std::string>> retiredLabels_;
    std::vector<std::vector<Fl_Menu_Item>> retiredMenus_;
};

// A horizontal trackbar without ticks. Left and Right move it by one,
// Page Up and Page Down by a fifth of its range, Home and End to its ends.
class Trackbar : public Fl_Slider {
public:
    Trackbar(int x, int y, int w, int h);
    int handle(int event) override;
    void SetRange(int minimum, int maximum);
    void SetPosition(int position);
    int Position() const;
    std::function<void(int)> onMoved;

private:
    static void Moved(Fl_Widget*, void* self);
};

// The read-only multi-line edit with its vertical scroll bar.
class ReportView : public Fl_Text_Display {
public:
    ReportView(int x, int y, int w, int h);
    ~ReportView() override;
    void SetText(const std::u16string& text);
    std::string Text() const;

private:
    Fl_Text_Buffer* buffer_;
};

// The read-only single-line edit.
class ResultLine : public Fl_Output {
public:
    ResultLine(int x, int y, int w, int h);
    void SetText(const std::u16string& text);
};

// The caption bar drawn at the top of the dialog: the small icon, the
// caption, the caption's OK button and the close box.
class CaptionBar : public Fl_Group {
public:
    CaptionBar(int x, int y, int w, int h, bool okButton);
    void draw() override;
    void SetText(const std::u16string& text);
    void SetIcon(Fl_RGB_Image* small);
    Fl_Button* okButton() const { return ok_; }
    Fl_Button* closeButton() const { return close_; }
    const std::string& text() const { return text_; }

    std::function<void()> onOk;
    std::function<void()> onClose;

private:
    std::string text_;
    Fl_Button* ok_ = nullptr;
    Fl_Button* close_ = nullptr;
    std::unique_ptr<Fl_Image> icon_;
};

// The picture of a message box's type, drawn: a red disc with a cross, a
// blue disc with a question mark, a yellow triangle with an exclamation
// mark, a blue disc with an "i".
class BoxIconView : public Fl_Widget {
public:
    BoxIconView(int x, int y, int size, BoxIcon icon);
    void draw() override;
    BoxIcon icon() const { return icon_; }

private:
    BoxIcon icon_;
};

}  // namespace tp::window::fltk
