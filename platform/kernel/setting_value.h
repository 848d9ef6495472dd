// How an error line about a setting shows the value it refuses.
#pragma once

#include <string>
#include <string_view>

namespace tp::kernel {

// The text with its control characters (a line end among them) as \xHH, so
// that an error line that quotes it stays one line.
std::string EscapeControls(std::string_view text);

// The value in double quotes, escaped as EscapeControls does.
std::string QuoteSettingValue(std::string_view value);

}  // namespace tp::kernel
