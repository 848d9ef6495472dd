// Any input line: the parser answers without reading outside the line, and
// a text it reads comes back unchanged through the printer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "window/headless/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    tp::window::protocol::Command command;
    std::string why;
    if (!tp::window::protocol::Parse(line, &command, &why)) {
        if (why.empty()) std::abort();  // every refusal says why
        return 0;
    }
    std::string quoted = tp::window::protocol::Quote(command.text);
    std::size_t pos = 0;
    std::u16string back;
    if (!tp::window::protocol::Unquote(quoted, &pos, &back, &why) || back != command.text ||
        pos != quoted.size()) {
        std::abort();
    }
    return 0;
}
