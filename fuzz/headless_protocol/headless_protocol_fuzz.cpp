// Any input line: the parser answers without reading outside the line, a
// text it reads comes back unchanged through the printer, and a refusal is
// an error line of plain ASCII that quotes the reason back exactly.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/utf.h"
#include "window/headless/protocol.h"

namespace {

void Require(bool holds) {
    if (!holds) std::abort();
}

// `quoted` holds a whole quoted text of printable ASCII that reads as `text`.
void RequireQuotes(const std::string& quoted, const std::u16string& text) {
    for (char c : quoted) Require(c >= 0x20 && c < 0x7F);
    std::size_t pos = 0;
    std::u16string back;
    std::string why;
    Require(tp::window::protocol::Unquote(quoted, &pos, &back, &why) && back == text && pos == quoted.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    tp::window::protocol::Command command;
    std::string why;
    if (!tp::window::protocol::Parse(line, &command, &why)) {
        Require(!why.empty());  // every refusal says why
        const std::string error = tp::window::protocol::ErrorLine(why);
        Require(error.rfind("error ", 0) == 0);
        RequireQuotes(error.substr(6), tp::kernel::FromUtf8(why));
        return 0;
    }
    RequireQuotes(tp::window::protocol::Quote(command.text), command.text);
    return 0;
}
