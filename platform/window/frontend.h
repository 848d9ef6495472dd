// The seam between the window system and a front-end.
//
// The window system is a model: windows, their texts, lists, slider
// positions, enabled states, and open message boxes, safe to use from any
// thread. It draws nothing. A front-end shows that model and turns a person's
// input into input calls below.
//
// Threads. The dialog's modal loop and every handler run on the panel's
// thread. A front-end draws on a thread of its own (started by Start), so a
// text written during a blocking handler, or by a worker, is drawn at once
// without the panel's thread handling any input. Change notifications arrive
// on whatever thread made the change; a front-end copies what it needs and
// hands it to its own thread (for FLTK: Fl::awake), never draws from there.
//
// Input. A person's input goes into the panel's message queue and is handled
// by the modal loop in order, as on the device: input that arrives while a
// handler runs waits until the panel takes input again. A click on a disabled
// control is dropped. While a box owned by the panel is open, the panel takes
// no input at all (only the box can be answered); an ownerless box leaves the
// panel usable.
//
// Opening. A dialog's windows exist from the moment DialogBoxParamW creates
// them; its procedure's WM_INITDIALOG runs before any front-end shows it.
// Changes made during WM_INITDIALOG are notified as they happen, before
// DialogOpened; DialogOpened then carries the initialised state. A front-end
// that shows only opened dialogs may ignore the earlier notifications.
//
// Boxes. A box waits for AnswerBox. With no front-end in place MessageBoxW
// does not wait: it gives 0 at once, as a box that could not be made. When
// the front-end is taken away (SetFrontend(nullptr)), every open box is
// closed with 0.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "device/module.h"
#include "device/window.h"

namespace tp::window {

enum class ControlKind { Dialog, PushButton, GroupBox, Label, Edit, ComboBox, Trackbar, Other };

// A copy of one window's state, taken under the window system's lock.
struct WindowState {
    HWND handle = nullptr;
    HWND parent = nullptr;
    int id = 0;                   // control id; 0xFFFF (shown as -1) for none
    ControlKind kind = ControlKind::Other;
    std::u16string className;
    std::u16string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT dialogUnits{};           // as in the template (controls: relative to the dialog)
    RECT pixels{};                // after MapDialogRect / moves
    bool enabled = true;
    bool focused = false;
    std::vector<std::u16string> items;  // combo box list
    int selected = -1;                  // combo box: selected list item, -1 none
    int rangeMin = 0, rangeMax = 100, position = 0;  // trackbar
    HICON iconBig = nullptr, iconSmall = nullptr;    // dialog
};

enum class Change { Text, Enabled, Items, Selection, Slider, Focus, Icon, Position };

struct BoxInfo {
    int boxId = 0;          // unique for the life of the process
    HWND owner = nullptr;   // null: ownerless
    std::u16string caption;
    std::u16string text;
    UINT type = 0;          // MB_* flags as given
};

class Frontend {
public:
    virtual ~Frontend() = default;

    // Starts the front-end's own thread. False (with a one-line reason) when
    // the front-end cannot run here (no display, not a terminal).
    virtual bool Start(std::string* error) = 0;
    // Ends the front-end's thread; called once when the program ends.
    virtual void Stop() = 0;

    // Notifications, in the order the changes happen, on the changing thread,
    // with the window system's notification lock held: they must not block
    // and must not call into the window system.
    virtual void DialogOpened(const WindowState& dialog, const std::vector<WindowState>& controls) = 0;
    virtual void DialogClosed(HWND dialog) = 0;
    virtual void WindowChanged(const WindowState& window, Change what) = 0;
    virtual void BoxOpened(const BoxInfo& box) = 0;
    virtual void BoxClosed(int boxId, int result) = 0;
};

// Puts a front-end in place (the start-up choice, or a test). The window
// system does not own it.
void SetFrontend(Frontend* frontend);
Frontend* CurrentFrontend();

// The end of the program: input and messages still queued are dropped, no
// more are taken, and no dialog's loop handles anything from now on (a
// handler already running goes on to its end, its boxes giving 0 once the
// front-end is gone). For the process's life.
void EndInput();

// ---- input, from any thread ----------------------------------------------
// Each gives false when the input is dropped (no such window, disabled
// control, panel blocked by an owned box, dialog already closed).
namespace input {
bool Click(HWND control);                                // BN_CLICKED to its dialog
bool TypeText(HWND comboOrEdit, const std::u16string& text);  // text replaced, as typed
bool Pick(HWND combo, int index);                        // list item chosen: text and selection
bool MoveSlider(HWND trackbar, int position);
bool Focus(HWND control);
bool CloseDialog(HWND dialog, int command);              // IDOK (EXIT, caption OK) or IDCANCEL (Esc, close box)
bool AnswerBox(int boxId, int result);                   // IDOK, IDCANCEL, IDYES or IDNO
}  // namespace input

// ---- what a front-end may ask ----------------------------------------------
// Whether a control takes a person's input of a kind (for Pick: list item
// `item`), and if not why; the input calls above refuse what does not fit.
enum class InputKind { Click, Type, Pick, Slider, Focus };
enum class InputFit { Fits, NotButton, NoTyping, ReadOnly, NotComboBox, NoSuchItem, NotSlider, NoFocus };
InputFit FitOf(const WindowState& control, InputKind kind, int item = 0);

std::vector<WindowState> Snapshot(HWND dialog);         // the dialog first, then its controls in tab order
std::vector<BoxInfo> OpenBoxes();                       // oldest first
// True while the dialog's thread waits in its modal loop with nothing queued
// and no owned box open ("the panel takes input").
bool TakingInput(HWND dialog);
// Blocks until TakingInput(dialog) or the dialog is gone; false on time-out
// (milliseconds of wall time; the front-ends do not use the platform clock).
bool WaitUntilTakingInput(HWND dialog, unsigned timeoutMs);
// Blocks until the dialog's loop has taken every input queued for it so far
// (its handler may still run); false on time-out or when the dialog is gone.
bool WaitUntilInputTaken(HWND dialog, unsigned timeoutMs);
// The images of an icon (LoadIconW), largest first; empty for no icon.
std::vector<const tp::module::IconImage*> IconImages(HICON icon);

// ---- the screen -------------------------------------------------------------
// A front-end that knows its real screen sets it; until then the screen is
// 640 x 480 pixels with a work area of (0, 0, 640, 454) (a 26-pixel task bar
// at the bottom). The work area is clipped to the screen.
void SetScreen(int width, int height, const RECT& workArea);
// Dialog units to pixels: the "System" font's base units are 6 x 13 pixels,
// so x pixels = x units * 6 / 4 and y pixels = y units * 13 / 8, rounded to
// the nearest pixel (halves away from zero).
constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;

}  // namespace tp::window
