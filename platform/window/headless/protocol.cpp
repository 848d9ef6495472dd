/*
 * Turns one input line into a Command, and turns window states, boxes and reasons into output
 * lines. Parse reads a verb and then its operands from left to right through one shared position
 * that Word and Unquote move on, and hands the command over once nothing but blanks is left. On
 * the way out the line builders pass texts through Quote, so a line end inside a caption cannot
 * split an output line. Nothing is remembered between calls; a failing parse returns false with
 * its reason in `why`.
 */
#include "window/headless/protocol.h"

#include <cstdio>
#include <limits>

#include "kernel/utf.h"

namespace tp::window::protocol {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void SkipBlanks(std::string_view line, std::size_t* pos) {
    while (*pos < line.size() && IsBlank(line[*pos])) ++*pos;
}

// Returns a view into `line`, so the word lives no longer than the line's bytes. At the end of the
// line the view is empty, which callers read as a missing operand.
std::string_view Word(std::string_view line, std::size_t* pos) {
    SkipBlanks(line, pos);
    std::size_t start = *pos;
    while (*pos < line.size() && !IsBlank(line[*pos])) ++*pos;
    return line.substr(start, *pos - start);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decimal with an optional minus, or 0x and hex digits; within 32 bits.
bool Number(std::string_view word, long long lo, long long hi, long long* value) {
    // The value is written on success alone. "-0x10" gives -16; "-" and "0x" are refused because
    // no digit follows the prefix.
    if (word.empty()) return false;
    std::size_t i = 0;
    bool negative = false;
    if (word[0] == '-') {
        negative = true;
        i = 1;
    }
    int base = 10;
    if (word.size() > i + 1 && word[i] == '0' && (word[i + 1] == 'x' || word[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= word.size()) return false;
    long long v = 0;
    for (; i < word.size(); ++i) {
        int d = base == 16 ? HexDigit(word[i]) : (word[i] >= '0' && word[i] <= '9' ? word[i] - '0' : -1);
        if (d < 0) return false;
        v = v * base + d;
        // Checked after each digit, so v is at most 0xFFFFFFFF before the next step and a long run
        // of digits cannot overflow long long.
        if (v > 0xFFFFFFFFLL) return false;
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return false;
    *value = v;
    return true;
}

// 0 means "no such name", which works because none of the four constants is 0.
int NamedResult(std::string_view word) {
    if (word == "IDOK") return IDOK;
    if (word == "IDCANCEL") return IDCANCEL;
    if (word == "IDYES") return IDYES;
    if (word == "IDNO") return IDNO;
    return 0;
}

void Hex(std::string* out, unsigned value, int digits);

// The escapes of a quoted text; the characters from 0x80 up are written as
// \uHHHH, or kept as they are in a text that is quoted once more later.
std::string Escaped(std::u16string_view text, bool keepNonAscii) {
    std::string out;
    std::size_t kept = 0;  // start of the run of kept characters (surrogate pairs stay whole)
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A kept character is left in the run that starts at `kept` and written when the next
        // ASCII character ends that run. For é followed by a quote, é goes through ToUtf8 first,
        // then the escaped quote is added.
        if (keepNonAscii && c >= 0x80) continue;
        if (kept < i) out += tp::kernel::ToUtf8(text.substr(kept, i - kept));
        kept = i + 1;
        switch (c) {
        case u'\r': out += "\\r"; break;
        case u'\n': out += "\\n"; break;
        case u'\t': out += "\\t"; break;
        case u'"': out += "\\\""; break;
        case u'\\': out += "\\\\"; break;
        default:
            // 0x7F is left out of the printable range, so it becomes \x7f just as 0x01 becomes
            // \x01.
            if (c >= 0x20 && c < 0x7F) {
                out.push_back(static_cast<char>(c));
            } else if (c < 0x80) {
                out += "\\x";
                Hex(&out, c, 2);
            } else {
                out += "\\u";
                Hex(&out, c, 4);
            }
        }
    }
    // Writes a run that reaches the end of the text. Without keepNonAscii `kept` equals the size
    // here and nothing is added.
    if (kept < text.size()) out += tp::kernel::ToUtf8(text.substr(kept));
    return out;
}

// Input bytes quoted inside a message, as the characters they spell (a byte
// that is no UTF-8 as U+FFFD): the message's own quoting escapes them once.
std::string Quoted(std::string_view word) {
    return "\"" + Escaped(tp::kernel::FromUtf8(word), true) + "\"";
}

bool ControlId(std::string_view word, int* id, std::string* why) {
    if (word.empty()) {
        *why = "a control id is missing";
        return false;
    }
    // IDYES and IDNO are names for answers, not for controls: they fall through to Number, which
    // refuses them because they are not digits.
    if (int named = NamedResult(word); named == IDOK || named == IDCANCEL) {
        *id = named;
        return true;
    }
    long long v = 0;
    if (!Number(word, 1, 0xFFFE, &v)) {
        *why = "not a control id: " + Quoted(word) + " (a number from 1 to 65534)";
        return false;
    }
    *id = static_cast<int>(v);
    return true;
}

void Hex(std::string* out, unsigned value, int digits) {
    static const char kDigits[] = "0123456789abcdef";
    // Highest digit first: 0x2a with 4 digits takes shifts 12, 8, 4 and 0 and gives 002a. Bits
    // above the asked digits are cut off, so callers pass a width that fits the value.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out->push_back(kDigits[(value >> shift) & 0xF]);
}

std::string Id(int id) { return std::to_string(id); }

}  // namespace

std::string Quote(std::u16string_view text) { return "\"" + Escaped(text, false) + "\""; }

// `text` changes only when the closing quote is found. On failure `pos` has moved past leading
// blanks at most.
bool Unquote(std::string_view line, std::size_t* pos, std::u16string* text, std::string* why) {
    SkipBlanks(line, pos);
    if (*pos >= line.size() || line[*pos] != '"') {
        *why = "a text in double quotes is missing";
        return false;
    }
    std::size_t i = *pos + 1;
    std::u16string out;
    while (i < line.size()) {
        char c = line[i];
        if (c == '"') {
            *pos = i + 1;
            *text = std::move(out);
            return true;
        }
        if (c != '\\') {
            char32_t cp = 0;
            // The loop has no step of its own: it relies on DecodeUtf8 to move i past the
            // character it read.
            if (!tp::kernel::DecodeUtf8(line, &i, &cp)) {
                *why = "the text is not valid UTF-8";
                return false;
            }
            tp::kernel::AppendUtf16(out, cp);
            continue;
        }
        // A backslash as the last byte has nothing to escape, so it ends the loop and is reported
        // as a missing closing quote.
        if (i + 1 >= line.size()) break;
        char e = line[i + 1];
        i += 2;
        switch (e) {
        case 'r': out.push_back(u'\r'); break;
        case 'n': out.push_back(u'\n'); break;
        case 't': out.push_back(u'\t'); break;
        case '"': out.push_back(u'"'); break;
        case '\\': out.push_back(u'\\'); break;
        case 'x':
        case 'u': {
            int digits = e == 'x' ? 2 : 4;
            unsigned v = 0;
            for (int k = 0; k < digits; ++k) {
                int d = i < line.size() ? HexDigit(line[i]) : -1;
                if (d < 0) {
                    *why = std::string("\\") + e + " needs exactly " + std::to_string(digits) + " hex digits";
                    return false;
                }
                v = v * 16 + static_cast<unsigned>(d);
                ++i;
            }
            out.push_back(static_cast<char16_t>(v));
            break;
        }
        // A byte from 0x80 up is shown as "?", since a single byte of a longer UTF-8 sequence
        // would spoil the reason's text.
        default:
            *why = std::string("unknown escape \\") + (static_cast<unsigned char>(e) < 0x80 ? std::string(1, e) : "?");
            return false;
        }
    }
    *why = "the text has no closing double quote";
    return false;
}

// Builds the command in a local and copies it out on success, so after a failure the caller's
// command still has its old content.
bool Parse(std::string_view line, Command* command, std::string* why) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Command c;
    std::size_t pos = 0;
    SkipBlanks(line, &pos);
    // '#' starts a comment only as the first thing on the line; after a command it is refused as
    // unexpected text.
    if (pos >= line.size() || line[pos] == '#') {
        *command = c;
        return true;
    }
    std::string_view verb = Word(line, &pos);
    std::string_view word;
    long long v = 0;
    if (verb == "click" || verb == "focus") {
        c.verb = verb == "click" ? Verb::Click : Verb::Focus;
        if (!ControlId(Word(line, &pos), &c.id, why)) return false;
    } else if (verb == "type" || verb == "wait") {
        c.verb = verb == "type" ? Verb::Type : Verb::Wait;
        if (!ControlId(Word(line, &pos), &c.id, why)) return false;
        if (!Unquote(line, &pos, &c.text, why)) return false;
        if (c.verb == Verb::Wait) {
            word = Word(line, &pos);
            // Without this word timeoutMs stays unset and the wait has no limit. An explicit 0 is
            // a set time-out, so the two must be kept apart.
            if (!word.empty()) {
                if (!Number(word, 0, std::numeric_limits<std::uint32_t>::max(), &v)) {
                    *why = "not a time-out in milliseconds: " + Quoted(word) + " (0 to 4294967295)";
                    return false;
                }
                c.timeoutMs = static_cast<std::uint32_t>(v);
            }
        }
    } else if (verb == "pick" || verb == "slider") {
        c.verb = verb == "pick" ? Verb::Pick : Verb::Slider;
        if (!ControlId(Word(line, &pos), &c.id, why)) return false;
        word = Word(line, &pos);
        // An item index cannot be negative, but a slider position can. Both bounds lie within int,
        // which keeps the cast below exact; whether the index or position exists in the control is
        // not checked here.
        long long lo = c.verb == Verb::Pick ? 0 : std::numeric_limits<int>::min();
        if (!Number(word, lo, std::numeric_limits<int>::max(), &v)) {
            *why = word.empty() ? std::string(c.verb == Verb::Pick ? "an item index is missing" : "a position is missing")
                                : std::string(c.verb == Verb::Pick ? "not an item index: " : "not a position: ") + Quoted(word);
            return false;
        }
        c.number = static_cast<int>(v);
    } else if (verb == "answer") {
        c.verb = Verb::Answer;
        word = Word(line, &pos);
        c.number = NamedResult(word);
        // A missing word also gives 0, so a bare "answer" is refused here too, with "" quoted in
        // the reason.
        if (c.number == 0) {
            *why = "answer takes IDYES, IDNO, IDOK or IDCANCEL, not " + Quoted(word);
            return false;
        }
    } else if (verb == "close") {
        c.verb = Verb::Close;
        word = Word(line, &pos);
        c.number = NamedResult(word);
        // Narrower than answer: IDYES and IDNO are known names but do not close a dialog.
        if (c.number != IDOK && c.number != IDCANCEL) {
            *why = "close takes IDOK or IDCANCEL, not " + Quoted(word);
            return false;
        }
    } else if (verb == "dump") {
        c.verb = Verb::Dump;
    } else {
        *why = "unknown command " + Quoted(verb);
        return false;
    }
    // Catches surplus operands for each verb in one place: "click 5 6" fails with the reason that
    // "6" is unexpected.
    SkipBlanks(line, &pos);
    if (pos < line.size()) {
        *why = "unexpected " + Quoted(line.substr(pos)) + " after the command";
        return false;
    }
    *command = c;
    return true;
}

std::string ResultName(int result) {
    switch (result) {
    case IDOK: return "IDOK";
    case IDCANCEL: return "IDCANCEL";
    case IDABORT: return "IDABORT";
    case IDRETRY: return "IDRETRY";
    case IDIGNORE: return "IDIGNORE";
    case IDYES: return "IDYES";
    case IDNO: return "IDNO";
    default: return std::to_string(result);
    }
}

const char* KindName(ControlKind kind) {
    switch (kind) {
    case ControlKind::Dialog: return "dialog";
    case ControlKind::PushButton: return "button";
    case ControlKind::GroupBox: return "groupbox";
    case ControlKind::Label: return "label";
    case ControlKind::Edit: return "edit";
    case ControlKind::ComboBox: return "combobox";
    case ControlKind::Trackbar: return "trackbar";
    case ControlKind::Other: return "other";
    }
    // Reached only by a value that is none of the enumerators.
    return "other";
}

std::string WindowLine(const WindowState& dialog) {
    return "window " + Quote(dialog.className) + " " + Quote(dialog.text);
}

std::string TextLine(const WindowState& control) { return "text " + Id(control.id) + " " + Quote(control.text); }

std::string EnableLine(const WindowState& control) {
    return "enable " + Id(control.id) + (control.enabled ? " 1" : " 0");
}

std::string BoxLine(const BoxInfo& box) {
    std::string type;
    // Written with eight digits and then stripped of leading zeros: 0x24 gives 00000024 and then
    // 24. A type of 0 has no other digit to find, so it is set to "0" by hand.
    Hex(&type, box.type, 8);
    std::size_t first = type.find_first_not_of('0');
    type = first == std::string::npos ? "0" : type.substr(first);
    return std::string("box ") + (box.owner != nullptr ? "owned " : "ownerless ") + Quote(box.caption) + " " +
           Quote(box.text) + " 0x" + type;
}

std::string AnsweredLine(int result) { return "answered " + ResultName(result); }
std::string ErrorLine(std::string_view why) { return "error " + Quote(tp::kernel::FromUtf8(why)); }
std::string IgnoredLine(std::string_view why) { return "ignored " + Quote(tp::kernel::FromUtf8(why)); }
std::string TimeoutLine(int id, std::u16string_view text) { return "timeout " + Id(id) + " " + Quote(text); }

// Controls keep the order of the vector. A combo box's items carry no count: a reader takes quoted
// texts until the bare word "selected". The "dump end" line comes even when there are no controls,
// so a reader can wait for it.
std::vector<std::string> DumpLines(const WindowState& dialog, const std::vector<WindowState>& controls) {
    std::vector<std::string> lines;
    lines.push_back("dialog " + Quote(dialog.className) + " " + Quote(dialog.text));
    for (const WindowState& c : controls) {
        std::string line = "control " + Id(c.id) + " " + KindName(c.kind) + (c.enabled ? " 1 " : " 0 ") + Quote(c.text);
        if (c.focused) line += " focus";
        if (c.kind == ControlKind::ComboBox) {
            line += " items";
            for (const auto& item : c.items) line += " " + Quote(item);
            line += " selected " + std::to_string(c.selected);
        } else if (c.kind == ControlKind::Trackbar) {
            line += " range " + std::to_string(c.rangeMin) + " " + std::to_string(c.rangeMax) + " pos " +
                    std::to_string(c.position);
        }
        lines.push_back(std::move(line));
    }
    lines.push_back("dump end");
    return lines;
}

}  // namespace tp::window::protocol
