// The one formatter of wide texts, with the device's meaning of the formats:
// %s a wide string (a null pointer prints "(null)"), %c a wide character,
// %d %i %u %x %X %p, flags - 0 + space #, width and precision (also *),
// length modifiers h, l (both 32-bit, as on the device), ll and I64 (64-bit);
// %hs / %S a narrow UTF-8 string, %hc / %C a narrow character; %%.
// A conversion it does not know is copied as it stands and takes no argument.
#pragma once

#include <cstdarg>
#include <string>

#include "device/types.h"

namespace tp::kernel {

// Appends the formatted text to `out`. A null format appends nothing.
void FormatWide(std::u16string& out, LPCWSTR format, va_list args);

}  // namespace tp::kernel
