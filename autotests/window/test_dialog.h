// A small dialog of the suite's own, registered as a resource, and a runner
// that shows it modally on a thread of its own while the test drives it.
#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "device/window.h"

namespace window_test {

constexpr UINT kDialogId = 900;
inline constexpr const char16_t* kCaption = u"Window Test";

// Controls, in tab order: a label, a disabled button, then the rest.
enum : int {
    kLabel = -1,       // "Name:"
    kDisabled = 203,   // button, disabled in the template
    kAsk = 201,        // button: the test's handler runs on click
    kOther = 202,      // button
    kCombo = 204,      // drop-down combo box
    kSlider = 205,     // trackbar
    kResult = 206,     // read-only edit
    kName = 207,       // edit
    kGroup = 208,      // group box
};

// What the dialog's procedure saw, and the hooks a test puts in.
struct Script {
    std::function<void(HWND)> onInit;                    // during WM_INITDIALOG
    std::function<void(HWND, int id, int code)> onCommand;  // every WM_COMMAND but IDOK / IDCANCEL
    bool initResult = true;
};

struct Seen {
    int id;
    int code;
    std::thread::id thread;
};

class DialogRun {
public:
    explicit DialogRun(Script script = {});
    ~DialogRun();  // joins; the test must have closed the dialog
    INT_PTR Join();
    std::thread::id Thread() const { return id_; }  // also after the join
    std::vector<Seen> Commands() const;
    bool Destroyed() const;

private:
    std::thread thread_;
    std::thread::id id_;
    INT_PTR result_ = 0;
    bool joined_ = false;
};

}  // namespace window_test
