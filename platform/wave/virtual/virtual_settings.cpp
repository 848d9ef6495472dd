// TESTPANEL_VIRTUAL: the card's shape as key=value pairs separated by ';'.
// Every key is one row of kKeys: its name, the kind of its value, the range
// it must lie in, and where it goes in the card's description.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>

#include "kernel/setting_value.h"
#include "kernel/utf.h"
#include "wave/virtual/virtual_config.h"

namespace tp::wave {
namespace {

constexpr const char* kFaultableCalls[] = {
    "waveOutOpen",        "waveOutPrepareHeader", "waveOutWrite",          "waveOutUnprepareHeader",
    "waveOutReset",       "waveOutClose",         "waveOutGetVolume",      "waveOutSetVolume",
    "waveOutGetDevCaps",  "waveInOpen",           "waveInPrepareHeader",   "waveInAddBuffer",
    "waveInUnprepareHeader", "waveInStart",       "waveInStop",            "waveInReset",
    "waveInClose",        "waveInGetDevCaps",
};

// The largest device count a card may have; more is surely a typing error.
constexpr unsigned kMaxDevices = 64;

enum class Kind {
    Integer,  // decimal, from min to max
    Real,     // a decimal number (a fraction or an exponent allowed), from min to max
    Hex32,    // 0xHEX (the prefix may be left out), 32 bits
    Text,     // UTF-8, from min to max bytes
    Choice,   // one of `choices`, separated by '|'
    Source,   // silence, tone:HZ (HZ from min to max), file:PATH
    Fault,    // CALL:CODE, CODE from min to max (decimal or 0xHEX)
};

// A value as its row's kind reads it.
struct Value {
    std::int64_t integer = 0;  // Integer, Hex32, Fault's code
    double real = 0;
    std::string_view text;     // Text, Choice, Source's path, Fault's call
    VirtualSource source;
    int device = 0;            // outN / inN keys: N
};

struct Key {
    const char* name;      // outN.x / inN.x: one device's own record, N from 0 to 63
    Kind kind;
    double min, max;       // the range (Text: of the length in bytes)
    const char* expected;  // what a refusal says is expected
    void (*apply)(VirtualCardConfig& config, const Value& value);
    const char* choices = nullptr;  // Choice
    bool repeatable = false;        // Fault: once per call; Choice: once per choice
};

VirtualDevice& DeviceOf(std::vector<VirtualDevice>& devices, int index) {
    if (devices.size() <= static_cast<std::size_t>(index)) devices.resize(static_cast<std::size_t>(index) + 1);
    return devices[static_cast<std::size_t>(index)];
}

void AddFault(VirtualCardConfig& c, const Value& v) {
    c.faults.push_back({std::string(v.text), static_cast<MMRESULT>(v.integer)});
}

void SetNeverDone(VirtualCardConfig& c, const Value& v) {
    if (v.text != "out") c.neverDoneIn = true;
    if (v.text != "in") c.neverDoneOut = true;
}

const Key kKeys[] = {
    {"inputs", Kind::Integer, 0, kMaxDevices, "a device count",
     [](VirtualCardConfig& c, const Value& v) { c.inputs = static_cast<int>(v.integer); }},
    {"outputs", Kind::Integer, 0, kMaxDevices, "a device count",
     [](VirtualCardConfig& c, const Value& v) { c.outputs = static_cast<int>(v.integer); }},
    {"name", Kind::Text, 1, 255, "a UTF-8 product name",
     [](VirtualCardConfig& c, const Value& v) { c.name = kernel::FromUtf8(v.text); }},
    {"formats", Kind::Hex32, 0, 0xFFFFFFFF, "0xHEX (32 bits)",
     [](VirtualCardConfig& c, const Value& v) { c.formats = static_cast<DWORD>(v.integer); }},
    {"outN.name", Kind::Text, 1, 255, "a UTF-8 product name",
     [](VirtualCardConfig& c, const Value& v) { DeviceOf(c.outputDevices, v.device).name = kernel::FromUtf8(v.text); }},
    {"outN.formats", Kind::Hex32, 0, 0xFFFFFFFF, "0xHEX (32 bits)",
     [](VirtualCardConfig& c, const Value& v) {
         DeviceOf(c.outputDevices, v.device).formats = static_cast<DWORD>(v.integer);
     }},
    {"inN.name", Kind::Text, 1, 255, "a UTF-8 product name",
     [](VirtualCardConfig& c, const Value& v) { DeviceOf(c.inputDevices, v.device).name = kernel::FromUtf8(v.text); }},
    {"inN.formats", Kind::Hex32, 0, 0xFFFFFFFF, "0xHEX (32 bits)",
     [](VirtualCardConfig& c, const Value& v) {
         DeviceOf(c.inputDevices, v.device).formats = static_cast<DWORD>(v.integer);
     }},
    {"volume", Kind::Hex32, 0, 0xFFFFFFFF, "0xHEX (32 bits)",
     [](VirtualCardConfig& c, const Value& v) { c.volume = static_cast<DWORD>(v.integer); }},
    {"source", Kind::Source, 1, 24000, "silence, tone:HZ with HZ from 1 to 24000, or file:PATH",
     [](VirtualCardConfig& c, const Value& v) { c.source = v.source; }},
    {"tap", Kind::Text, 1, 4095, "a file path",
     [](VirtualCardConfig& c, const Value& v) { c.tapPath = std::string(v.text); }},
    {"fail", Kind::Fault, 1, 0xFFFFFFFF, "CALL:CODE with a CODE from 1 to 0xFFFFFFFF (decimal, or 0xHEX)", AddFault,
     nullptr, true},
    {"never-done", Kind::Choice, 0, 0, "in, out or both", SetNeverDone, "in|out|both", true},
    {"shared", Kind::Choice, 0, 0, "0 or 1",
     [](VirtualCardConfig& c, const Value& v) { c.shared = v.text == "1"; }, "0|1"},
};

bool ParseUnsigned(std::string_view text, int base, std::uint64_t max, std::uint64_t* value) {
    if (text.empty()) return false;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc() || end != text.data() + text.size() || v > max) return false;
    *value = v;
    return true;
}

bool HasHexPrefix(std::string_view text) {
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// 0x-prefixed hexadecimal (the prefix may be left out).
bool ParseHex(std::string_view text, std::uint64_t max, std::uint64_t* value) {
    if (HasHexPrefix(text)) text.remove_prefix(2);
    return ParseUnsigned(text, 16, max, value);
}

// A result code: decimal, or hexadecimal with 0x.
bool ParseCode(std::string_view text, std::uint64_t* value) {
    return HasHexPrefix(text) ? ParseHex(text, 0xFFFFFFFF, value) : ParseUnsigned(text, 10, 0xFFFFFFFF, value);
}

// Plain decimal: digits, one point, an exponent; no blanks, no inf or nan.
bool ParseReal(std::string_view text, double* value) {
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string_view::npos) return false;
    std::string copy(text);
    char* end = nullptr;
    const double v = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool InRange(const Key& key, double v) { return v >= key.min && v <= key.max; }

bool IsChoice(const Key& key, std::string_view value) {
    std::string_view rest = key.choices;
    for (;;) {
        const std::size_t bar = rest.find('|');
        if (rest.substr(0, bar) == value) return true;
        if (bar == std::string_view::npos) return false;
        rest.remove_prefix(bar + 1);
    }
}

// Reads `text` as the row's kind says, within its range; false when it is not.
bool ReadValue(const Key& key, std::string_view text, Value* value) {
    std::uint64_t number = 0;
    switch (key.kind) {
    case Kind::Integer:
        if (!ParseUnsigned(text, 10, static_cast<std::uint64_t>(key.max), &number) || !InRange(key, double(number))) {
            return false;
        }
        value->integer = static_cast<std::int64_t>(number);
        return true;
    case Kind::Real:
        return ParseReal(text, &value->real) && InRange(key, value->real);
    case Kind::Hex32:
        if (!ParseHex(text, 0xFFFFFFFF, &number) || !InRange(key, double(number))) return false;
        value->integer = static_cast<std::int64_t>(number);
        return true;
    case Kind::Text:
        value->text = text;
        return InRange(key, double(text.size())) && tp::kernel::IsValidUtf8(text);
    case Kind::Choice:
        value->text = text;
        return IsChoice(key, text);
    case Kind::Source:
        if (text == "silence") {
            value->source = VirtualSource{};
        } else if (text.starts_with("tone:")) {
            if (!ParseUnsigned(text.substr(5), 10, static_cast<std::uint64_t>(key.max), &number) ||
                !InRange(key, double(number))) {
                return false;
            }
            value->source = VirtualSource{VirtualSource::Kind::Tone, static_cast<unsigned>(number), {}};
        } else if (text.starts_with("file:") && text.size() > 5) {
            value->source = VirtualSource{VirtualSource::Kind::File, 1000, std::string(text.substr(5))};
        } else {
            return false;
        }
        return true;
    case Kind::Fault: {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) return false;
        value->text = text.substr(0, colon);
        if (!IsFaultableCall(std::string(value->text))) return false;
        if (!ParseCode(text.substr(colon + 1), &number) || !InRange(key, double(number))) return false;
        value->integer = static_cast<std::int64_t>(number);
        return true;
    }
    }
    return false;
}

// What a refusal of the row's value says is expected, with its range.
std::string Expected(const Key& key) {
    auto number = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.15g", v);
        return std::string(text);
    };
    std::string expected = std::string("expected ") + key.expected;
    if (key.kind == Kind::Integer || key.kind == Kind::Real) {
        expected += " from " + number(key.min) + " to " + number(key.max);
    } else if (key.kind == Kind::Text) {
        expected += " of " + number(key.min) + " to " + number(key.max) + " bytes";
    }
    return expected;
}

// The row of `key`: outN.x and inN.x by their pattern, N (0 to 63) into
// *device. *canonical names the key as one spelling (out01 as out1).
const Key* FindKey(std::string_view key, int* device, std::string* canonical) {
    std::string pattern(key);
    *canonical = pattern;
    for (std::string_view prefix : {"out", "in"}) {
        const std::size_t dot = key.find('.');
        if (!key.starts_with(prefix) || dot == std::string_view::npos) continue;
        std::uint64_t index = 0;
        if (!ParseUnsigned(key.substr(prefix.size(), dot - prefix.size()), 10, kMaxDevices - 1, &index)) {
            return nullptr;
        }
        *device = static_cast<int>(index);
        pattern = std::string(prefix) + "N" + std::string(key.substr(dot));
        *canonical = std::string(prefix) + std::to_string(index) + std::string(key.substr(dot));
        break;
    }
    for (const Key& row : kKeys) {
        if (pattern == row.name) return &row;
    }
    return nullptr;
}

}  // namespace

bool IsFaultableCall(const std::string& call) {
    return std::any_of(std::begin(kFaultableCalls), std::end(kFaultableCalls),
                       [&](const char* name) { return call == name; });
}

bool ParseVirtualSetting(const std::string& text, VirtualCardConfig* config, std::string* error) {
    VirtualCardConfig result = *config;
    std::set<std::string> given;  // keys (and a repeatable key's call or choice) seen so far
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t semicolon = rest.find(';');
        std::string_view pair = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        if (pair.empty()) continue;

        auto fail = [&](const std::string& why) {
            *error = "TESTPANEL_VIRTUAL: bad pair " + kernel::QuoteSettingValue(pair) + ": " + why;
            return false;
        };
        std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) return fail("expected key=value");
        std::string_view key = pair.substr(0, equals);
        const std::string_view valueText = pair.substr(equals + 1);
        // The sound faults keep their ranges with the rest of their code.
        if (IsSoundFaultKey(key)) {
            std::string why;
            if (!ParseSoundFault(key, valueText, &result.sound, &why)) return fail(why);
            if (!given.insert(std::string(key)).second) return fail(std::string(key) + " is given twice");
            continue;
        }
        Value value;
        std::string what;
        const Key* row = FindKey(key, &value.device, &what);
        if (row == nullptr) return fail("unknown key");
        if (!ReadValue(*row, valueText, &value)) return fail(Expected(*row));
        if (row->repeatable) what += " " + std::string(value.text);
        if (!given.insert(what).second) return fail(what + " is given twice");
        row->apply(result, value);
    }
    *config = std::move(result);
    return true;
}

}  // namespace tp::wave
