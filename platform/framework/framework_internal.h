// Internals of the application framework shared by its files and its test
// control.
#pragma once

#include <string>
#include <vector>

#include "device/framework.h"

namespace tp::framework {

// AfxSocketInit's answer; a test control makes it fail.
void SetSocketInitFails(bool fail);

// One entry of a dialog's initial lists: a message sent to a control.
struct DlgInitEntry {
    WORD controlId;
    WORD message;  // as stored: 0x0403 adds a string to a combo box's list
    std::u16string text;
};

// The message code the resource uses for "add a string to a combo box".
constexpr WORD kDlgInitAddString = 0x0403;

// Reads a block of initial lists (control id 16 bits, message 16 bits, byte
// length 32 bits including the NUL, UTF-16 text; a zero id ends it), all
// little-endian. Never reads outside [data, data + size). False with `why`
// when the block is malformed; `entries` then holds nothing.
bool ParseDlgInit(const BYTE* data, std::size_t size, std::vector<DlgInitEntry>* entries,
                  std::string* why);

// Applies the dialog's initial lists from the resource of the same id
// (RT_DLGINIT). Either every entry is applied or, when the block is
// malformed or names a control the dialog lacks, none (false with `why`).
// No resource: nothing to apply, true.
bool ApplyDlgInit(HWND dialog, HINSTANCE instance, UINT templateId, std::string* why);

// Makes `dialog` the wrapper of `window` while the dialog runs.
void AttachDialog(CWnd* dialog, HWND window);
// The running dialog object of `window`, or null.
CWnd* FindAttached(HWND window);

// Drops the wrappers that belong to `dialog` (its own and its controls').
void ForgetWrappers(HWND dialog);

}  // namespace tp::framework
