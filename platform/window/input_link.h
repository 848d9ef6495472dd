// Where a front-end sends a person's input: the window system's input calls,
// or a test's recorder in their place.
#pragma once

#include <string>

#include "window/frontend.h"

namespace tp::window {

class InputLink {
public:
    virtual ~InputLink() = default;
    virtual bool Click(HWND control) = 0;
    virtual bool TypeText(HWND combo, const std::u16string& text) = 0;
    virtual bool Pick(HWND combo, int index) = 0;
    virtual bool MoveSlider(HWND trackbar, int position) = 0;
    virtual bool Focus(HWND control) = 0;
    virtual bool CloseDialog(HWND dialog, int command) = 0;
    virtual bool AnswerBox(int boxId, int result) = 0;
};

// The input calls of this process's window system, on top of `Base`: an
// InputLink, or a front-end's link that asks more of the window system.
template <typename Base>
class SystemInput : public Base {
public:
    bool Click(HWND control) override { return input::Click(control); }
    bool TypeText(HWND combo, const std::u16string& text) override { return input::TypeText(combo, text); }
    bool Pick(HWND combo, int index) override { return input::Pick(combo, index); }
    bool MoveSlider(HWND trackbar, int position) override { return input::MoveSlider(trackbar, position); }
    bool Focus(HWND control) override { return input::Focus(control); }
    bool CloseDialog(HWND dialog, int command) override { return input::CloseDialog(dialog, command); }
    bool AnswerBox(int boxId, int result) override { return input::AnswerBox(boxId, result); }
};

// The link to this process's window system.
InputLink& WindowSystemInput();

}  // namespace tp::window
