// How an error line about a setting shows the value it refuses.
#pragma once

#include <string>
#include <string_view>

namespace tp::kernel {

// The value in double quotes, its control characters (a line end among them)
// as \xHH, so that the error stays one line.
std::string QuoteSettingValue(std::string_view value);

}  // namespace tp::kernel
