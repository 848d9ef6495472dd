// An input link that writes down what the terminal asked of the window
// system, naming controls by their ids.
#pragma once

#include <string>
#include <vector>

#include "panel_fixture.h"
#include "window/terminal/controller.h"

namespace tp::window::terminal::fixture {

// Each input becomes one readable string in calls, so a test compares the whole sequence, order
// included, with a plain list.
class Recorder : public InputLink {
public:
    // Keeps a reference, so the panel must outlive the recorder.
    explicit Recorder(Panel& panel) : panel_(panel) {}

    bool Click(HWND c) override { return Note("Click " + Id(c)); }
    bool TypeText(HWND c, const std::u16string& text) override {
        // Narrows each UTF-16 unit to one char, so expected strings should use ASCII text.
        return Note("Type " + Id(c) + " '" + std::string(text.begin(), text.end()) + "'");
    }
    bool Pick(HWND c, int index) override { return Note("Pick " + Id(c) + " " + std::to_string(index)); }
    bool MoveSlider(HWND c, int position) override {
        return Note("Slider " + Id(c) + " " + std::to_string(position));
    }
    bool Focus(HWND c) override { return Note("Focus " + Id(c)); }
    bool CloseDialog(HWND, int command) override { return Note("Close " + std::to_string(command)); }
    bool AnswerBox(int boxId, int result) override {
        return Note("Answer " + std::to_string(boxId) + " " + std::to_string(result));
    }

    // In order of arrival; an input is listed even when accept is false.
    std::vector<std::string> calls;
    bool accept = true;  // false: every input is dropped

private:
    bool Note(std::string call) {
        calls.push_back(std::move(call));
        return accept;
    }
    // Looks the handle up among the controls only; the dialog's own handle or a null one gives
    // "?".
    std::string Id(HWND h) {
        for (const WindowState& c : panel_.controls) {
            if (c.handle == h) {
                return std::to_string(c.id);
            }
        }
        return "?";
    }
    Panel& panel_;
};

}  // namespace tp::window::terminal::fixture
