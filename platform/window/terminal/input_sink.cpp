/*
 * Forwards the panel's input requests to the window system: each call passes its arguments
 * unchanged to the `input` function of the same name and hands back its bool, so a refusal reaches
 * the caller.
 */
#include "window/terminal/controller.h"

namespace tp::window::terminal {
namespace {

class WindowSystemSink final : public InputSink {
public:
    bool Click(HWND control) override { return input::Click(control); }
    bool TypeText(HWND combo, const std::u16string& text) override { return input::TypeText(combo, text); }
    bool Pick(HWND combo, int index) override { return input::Pick(combo, index); }
    bool MoveSlider(HWND trackbar, int position) override { return input::MoveSlider(trackbar, position); }
    bool Focus(HWND control) override { return input::Focus(control); }
    bool CloseDialog(HWND dialog, int command) override { return input::CloseDialog(dialog, command); }
    bool AnswerBox(int boxId, int result) override { return input::AnswerBox(boxId, result); }
};

}  // namespace

// The sink holds no state, so one instance, built on the first call, serves every caller; they
// must not delete it.
InputSink& WindowSystemInput() {
    static WindowSystemSink sink;
    return sink;
}

}  // namespace tp::window::terminal
