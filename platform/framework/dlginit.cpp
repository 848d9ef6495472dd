// The initial lists of a dialog (RT_DLGINIT), read from their binary form.
#include <cstring>

#include "framework/framework_internal.h"

namespace tp::framework {
namespace {

WORD ReadWord(const BYTE* at) { return static_cast<WORD>(at[0] | (at[1] << 8)); }
// Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would run into
// the sign bit.
DWORD ReadDword(const BYTE* at) {
    return static_cast<DWORD>(at[0]) | (static_cast<DWORD>(at[1]) << 8) |
           (static_cast<DWORD>(at[2]) << 16) | (static_cast<DWORD>(at[3]) << 24);
}

std::string At(std::size_t offset) { return " at byte " + std::to_string(offset); }

}  // namespace

// Each entry is a control id word, a message word, a length dword and then the text; a zero id
// ends the list. Entries are handed over only when the whole list is sound, so a refusal leaves
// the output empty.
bool ParseDlgInit(const BYTE* data, std::size_t size, std::vector<DlgInitEntry>* entries,
                  std::string* why) {
    entries->clear();
    std::vector<DlgInitEntry> found;
    std::size_t at = 0;
    for (;;) {
        // The offset never passes size, because each accepted length fits in what is left, so this
        // subtraction cannot wrap.
        if (size - at < 2) {
            *why = "initial lists end without a zero control id" + At(at);
            return false;
        }
        const WORD id = ReadWord(data + at);
        if (id == 0) break;
        if (size - at < 8) {
            *why = "initial list entry header is cut short" + At(at);
            return false;
        }
        const WORD message = ReadWord(data + at + 2);
        const DWORD length = ReadDword(data + at + 4);
        const std::size_t textAt = at + 8;
        if (message != kDlgInitAddString) {
            *why = "initial list entry has unknown message " + std::to_string(message) + At(at);
            return false;
        }
        // The length is in bytes and includes the NUL, so 2 means an empty text and "abc" takes 8.
        if (length < 2 || length % 2 != 0 || length > size - textAt) {
            *why = "initial list entry has a bad length " + std::to_string(length) + At(at);
            return false;
        }
        const std::size_t units = length / 2;
        if (ReadWord(data + textAt + 2 * (units - 1)) != 0) {
            *why = "initial list text is not NUL-terminated" + At(at);
            return false;
        }
        DlgInitEntry entry{id, message, {}};
        // The final NUL is left out, and an earlier one ends the text: "a", NUL, "b", NUL gives
        // "a".
        for (std::size_t i = 0; i + 1 < units; ++i) {
            const WORD unit = ReadWord(data + textAt + 2 * i);
            if (unit == 0) break;
            entry.text.push_back(static_cast<char16_t>(unit));
        }
        found.push_back(std::move(entry));
        // Entries follow each other without padding: one at 0 with length 8 puts the next at 16.
        at = textAt + length;
    }
    *entries = std::move(found);
    return true;
}

bool ApplyDlgInit(HWND dialog, HINSTANCE instance, UINT templateId, std::string* why) {
    HRSRC resource = FindResourceW(instance, MAKEINTRESOURCEW(templateId), RT_DLGINIT());
    // A dialog without such a resource has nothing to fill, which counts as success.
    if (resource == nullptr) return true;
    HGLOBAL loaded = LoadResource(instance, resource);
    const BYTE* data = static_cast<const BYTE*>(LockResource(loaded));
    const DWORD size = SizeofResource(instance, resource);
    if (data == nullptr) {
        *why = "initial lists cannot be loaded";
        return false;
    }
    std::vector<DlgInitEntry> entries;
    if (!ParseDlgInit(data, size, &entries, why)) return false;
    // All controls are checked before any string is added, so a bad entry cannot leave the dialog
    // half filled.
    for (const DlgInitEntry& entry : entries) {
        if (::GetDlgItem(dialog, entry.controlId) == nullptr) {
            *why = "initial lists name control " + std::to_string(entry.controlId) +
                   ", which the dialog lacks";
            return false;
        }
    }
    for (const DlgInitEntry& entry : entries) {
        // The parser accepts a single message kind, so the stored one need not be looked at here.
        SendMessageW(::GetDlgItem(dialog, entry.controlId), CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(entry.text.c_str()));
    }
    return true;
}

}  // namespace tp::framework
