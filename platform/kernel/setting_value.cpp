/*
 * Makes text fit for a one-line message by spelling out control bytes and leaving others alone.
 */
#include "kernel/setting_value.h"

#include <cstdio>

namespace tp::kernel {

std::string EscapeControls(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        // As a signed char, a UTF-8 byte such as 0xC3 would be negative and pass for a control.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            escaped += escape;
        } else {
            escaped.push_back(c);
        }
    }
    return escaped;
}

std::string QuoteSettingValue(std::string_view value) { return "\"" + EscapeControls(value) + "\""; }

}  // namespace tp::kernel
