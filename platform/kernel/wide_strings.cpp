// Bounded wide-string routines: every result is NUL-terminated within the
// caller's capacity, and a text that does not fit is cut, never overrun.
#include <string>

#include "device/kernel.h"
#include "kernel/wide_format.h"

namespace {

// The largest capacity the bounded routines accept, as on the device.
constexpr SIZE_T kMaxCapacity = 2147483647;

bool CapacityValid(LPWSTR destination, SIZE_T capacity) {
    return destination != nullptr && capacity != 0 && capacity <= kMaxCapacity;
}

// Copies as much of `text` as fits behind `destination[offset]`.
HRESULT Store(LPWSTR destination, SIZE_T capacity, SIZE_T offset, std::u16string_view text) {
    SIZE_T room = capacity - offset - 1;
    SIZE_T count = text.size() < room ? text.size() : room;
    text.copy(destination + offset, count);
    destination[offset + count] = u'\0';
    return count == text.size() ? S_OK : STRSAFE_E_INSUFFICIENT_BUFFER;
}

}  // namespace

HRESULT StringCchVPrintfW(LPWSTR destination, SIZE_T capacity, LPCWSTR format, va_list args) {
    if (!CapacityValid(destination, capacity)) {
        return STRSAFE_E_INVALID_PARAMETER;
    }
    if (format == nullptr) {
        destination[0] = u'\0';
        return STRSAFE_E_INVALID_PARAMETER;
    }
    std::u16string text;
    try {
        tp::kernel::FormatWide(text, format, args);
    } catch (...) {
        destination[0] = u'\0';
        return STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    return Store(destination, capacity, 0, text);
}

HRESULT StringCchPrintfW(LPWSTR destination, SIZE_T capacity, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    HRESULT result = StringCchVPrintfW(destination, capacity, format, args);
    va_end(args);
    return result;
}

HRESULT StringCchCopyW(LPWSTR destination, SIZE_T capacity, LPCWSTR source) {
    if (!CapacityValid(destination, capacity)) {
        return STRSAFE_E_INVALID_PARAMETER;
    }
    if (source == nullptr) {
        destination[0] = u'\0';
        return STRSAFE_E_INVALID_PARAMETER;
    }
    return Store(destination, capacity, 0, source);
}

HRESULT StringCchCatW(LPWSTR destination, SIZE_T capacity, LPCWSTR source) {
    if (!CapacityValid(destination, capacity)) {
        return STRSAFE_E_INVALID_PARAMETER;
    }
    // The existing text must end within the capacity; it is never read beyond.
    SIZE_T used = 0;
    while (used < capacity && destination[used] != u'\0') {
        ++used;
    }
    if (used == capacity || source == nullptr) {
        return STRSAFE_E_INVALID_PARAMETER;
    }
    return Store(destination, capacity, used, source);
}

int lstrlenW(LPCWSTR text) {
    if (text == nullptr) {
        return 0;
    }
    std::size_t length = std::char_traits<char16_t>::length(text);
    return length > kMaxCapacity ? static_cast<int>(kMaxCapacity) : static_cast<int>(length);
}
