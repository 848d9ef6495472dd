// The headless line protocol's words: parsing an input line, quoting texts,
// and the output lines. The README's "Headless line protocol" gives the whole
// protocol; this is its grammar in code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window/frontend.h"

namespace tp::window::protocol {

enum class Verb { None, Click, Type, Pick, Slider, Focus, Answer, Wait, Close, Dump };

struct Command {
    Verb verb = Verb::None;  // None: an empty line or a comment
    int id = 0;              // the control (click, type, pick, slider, focus, wait)
    int number = 0;          // pick: index; slider: position; answer, close: IDOK...
    std::u16string text;     // type, wait
    // wait: how long to wait, in milliseconds of the platform clock; unset:
    // for as long as it takes.
    std::optional<std::uint32_t> timeoutMs;
};

// Longest input line, without its line end (LF or CR LF); a longer one is
// refused whole.
inline constexpr std::size_t kMaxLineBytes = 65536;

// One input line without its line end (a trailing CR is dropped). False
// with a one-line reason when the line cannot be understood.
bool Parse(std::string_view line, Command* command, std::string* why);

// A text in double quotes: printable ASCII as it is, \r \n \t \" \\, other
// characters below 0x80 as \xHH and the rest as \uHHHH (UTF-16 code units),
// hex digits in lower case. Output is plain ASCII.
std::string Quote(std::u16string_view text);
// Reads a quoted text at `*pos` (the opening quote) and moves past it. Takes
// the escapes above (\xHH and \uHHHH with exactly 2 and 4 hex digits, either
// case) and raw UTF-8.
bool Unquote(std::string_view line, std::size_t* pos, std::u16string* text, std::string* why);

// IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO; others as numbers.
std::string ResultName(int result);
const char* KindName(ControlKind kind);

// The output lines (without the line end).
std::string WindowLine(const WindowState& dialog);
std::string TextLine(const WindowState& control);
std::string EnableLine(const WindowState& control);
std::string BoxLine(const BoxInfo& box);
std::string AnsweredLine(int result);
std::string ErrorLine(std::string_view why);
std::string IgnoredLine(std::string_view why);
// A `wait` whose time-out ran out.
std::string TimeoutLine(int id, std::u16string_view text);
// `dump`: the dialog, each control in tab order, then "dump end".
std::vector<std::string> DumpLines(const WindowState& dialog, const std::vector<WindowState>& controls);

}  // namespace tp::window::protocol
