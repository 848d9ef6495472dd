// The test panel's dialog as the window system hands it to a front-end, made
// up here from the template's table so that the terminal can be tested alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "window/frontend.h"

namespace tp::window::terminal::fixture {

inline HWND Handle(int n) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000 + n)); }

constexpr int kSpeaker = 1000, kExit = IDOK, kMicrophone = 1002, kReport = 1003, kRate = 1004, kBits = 1005,
              kMode = 1007, kDuration = 1008, kFullDuplex = 1009, kResult = 1010, kVolume = 1011, kTest = 1012;

// A test's own editable picture of the dialog. Changing a control here doesn't tell a controller
// anything; the screen tests report the change with WindowChanged afterwards.
struct Panel {
    WindowState dialog;
    std::vector<WindowState> controls;

    // Returns the first control with the id, or the first control of the panel when none has it.
    // The reference points into the vector, so it holds only until controls is resized. Controls
    // with id 0xFFFF can't be told apart this way.
    WindowState& Control(int id) {
        for (WindowState& c : controls) {
            if (c.id == id) {
                return c;
            }
        }
        return controls.front();
    }
    HWND H(int id) { return Control(id).handle; }
};

inline Panel TestPanel() {
    // Styles by kind of control. Each has the WS_VISIBLE bit set, so a test hides a control by
    // clearing that bit.
    constexpr DWORD P = 0x50010000, G = 0x50000007, L = 0x50020000, D = 0x50210002, R = 0x50A118C4,
                    E = 0x50810880, T = 0x50010018;
    struct Row {
        int id;
        ControlKind kind;
        const char16_t* text;
        // Position and size in dialog units, not edges; the loop below converts them.
        LONG x, y, w, h;
        DWORD style;
    };
    // The order matters: it becomes the order of controls, and tests reach a control by counting
    // Tab presses from Speaker. Three reach the report, six the Mode box and nine the result line,
    // so a focusable row inserted among them shifts those counts.
    const Row rows[] = {
        {kSpeaker, ControlKind::PushButton, u"Speaker", 7, 7, 57, 14, P},
        {kExit, ControlKind::PushButton, u"EXIT", 234, 7, 35, 14, P},
        {kMicrophone, ControlKind::PushButton, u"Microphone", 13, 48, 50, 14, P},
        {kReport, ControlKind::Edit, u"", 7, 137, 262, 54, R},
        {kRate, ControlKind::ComboBox, u"11025", 68, 48, 52, 30, D},
        {kBits, ControlKind::ComboBox, u"16", 121, 48, 31, 30, D},
        {0xFFFF, ControlKind::Label, u"Sample Rate (Hz)", 63, 36, 56, 12, L},
        {0xFFFF, ControlKind::Label, u"Size (bit)", 123, 36, 29, 8, L},
        {0xFFFF, ControlKind::Label, u"Mode", 165, 36, 18, 8, L},
        {kMode, ControlKind::ComboBox, u"Stereo", 154, 48, 48, 30, D},
        {0xFFFF, ControlKind::Label, u"Rec Duration (ms)", 201, 36, 58, 8, L},
        {kDuration, ControlKind::ComboBox, u"5000", 204, 48, 48, 30, D},
        {kFullDuplex, ControlKind::PushButton, u"Full Duplex Test", 7, 74, 77, 14, P},
        {kResult, ControlKind::Edit, u"", 59, 90, 210, 14, E},
        {0xFFFF, ControlKind::Label, u"Test Result:", 7, 94, 40, 8, L},
        {0xFFFF, ControlKind::GroupBox, u"Audio Input Test", 7, 26, 262, 41, G},
        {kVolume, ControlKind::Trackbar, u"Slider1", 84, 7, 125, 16, T},
        {0xFFFF, ControlKind::Label,
         u"(To Verify Audio Driver Full Duplex:\r\nTest will run REC and PLAY thread simultaneously)", 91, 70, 175, 16,
         L},
        {0xFFFF, ControlKind::Label, u"Soft", 67, 11, 14, 8, L},
        {0xFFFF, ControlKind::Label, u"Loud", 212, 10, 16, 8, L},
        {0xFFFF, ControlKind::Label, u"", 121, 7, 10, 8, L},
        {kTest, ControlKind::PushButton, u"TEST", 219, 113, 50, 14, P},
    };
    Panel p;
    p.dialog.handle = Handle(0);
    p.dialog.kind = ControlKind::Dialog;
    p.dialog.className = u"Dialog";
    p.dialog.text = u"Audio Input, Output and Full Duplex Test";
    p.dialog.style = 0x90C800C0;
    p.dialog.exStyle = 0x80040000;
    p.dialog.dialogUnits = {0, 0, 276, 198};
    // Starts at 1 because 0 is the dialog's own handle.
    int n = 1;
    for (const Row& r : rows) {
        WindowState c;
        c.handle = Handle(n++);
        c.parent = p.dialog.handle;
        c.id = r.id;
        c.kind = r.kind;
        c.text = r.text;
        c.style = r.style;
        // Edges are left, top, right, bottom: Speaker's 7, 7, 57, 14 becomes 7, 7, 64, 21.
        c.dialogUnits = {r.x, r.y, r.x + r.w, r.y + r.h};
        // The slider starts about halfway along its range of 0 to 0xFFFF.
        if (r.kind == ControlKind::Trackbar) {
            c.rangeMin = 0;
            c.rangeMax = 0xFFFF;
            c.position = 0x8000;
        }
        p.controls.push_back(c);
    }
    // Filled in only after the loop, once the vector has stopped growing. Each list contains the
    // text its combo box already shows, such as "11025" at index 1.
    p.Control(kRate).items = {u"8000", u"11025", u"22050", u"44100"};
    p.Control(kBits).items = {u"8", u"16"};
    p.Control(kMode).items = {u"Mono", u"Stereo"};
    p.Control(kDuration).items = {u"5000", u"10000"};
    p.Control(kSpeaker).focused = true;
    // Eight lines, more than the report has rows for, so that scrolling can be tested; the closing
    // line break must not count as a ninth.
    p.Control(kReport).text =
        u"Product: Virtual Sound Card\r\nSupported audio formats:\r\n11.025 kHz, Mono,   8-bit\r\n"
        u"11.025 kHz, Stereo, 8-bit\r\n11.025 kHz, Mono,   16-bit\r\n11.025 kHz, Stereo, 16-bit\r\n"
        u"22.050 kHz, Mono,   8-bit\r\n22.050 kHz, Stereo, 8-bit\r\n";
    return p;
}

}  // namespace tp::window::terminal::fixture
