// TESTPANEL_VIRTUAL: the card's shape as key=value pairs separated by ';'.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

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

bool ParseUnsigned(std::string_view text, int base, std::uint64_t max, std::uint64_t* value) {
    if (text.empty()) return false;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc() || end != text.data() + text.size() || v > max) return false;
    *value = v;
    return true;
}

// 0x-prefixed hexadecimal (the prefix may be left out).
bool ParseHex(std::string_view text, std::uint64_t max, std::uint64_t* value) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    return ParseUnsigned(text, 16, max, value);
}

// A result code: decimal, or hexadecimal with 0x.
bool ParseCode(std::string_view text, std::uint64_t* value) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return ParseHex(text, 0xFFFFFFFF, value);
    }
    return ParseUnsigned(text, 10, 0xFFFFFFFF, value);
}

bool ValidUtf8(std::string_view text) {
    static constexpr std::uint32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t cp = c;
        if (c >= 0x80) {
            if ((c & 0xE0) == 0xC0) {
                extra = 1, cp = c & 0x1Fu;
            } else if ((c & 0xF0) == 0xE0) {
                extra = 2, cp = c & 0x0Fu;
            } else if ((c & 0xF8) == 0xF0) {
                extra = 3, cp = c & 0x07u;
            } else {
                return false;
            }
            if (text.size() - i <= extra) return false;
            for (std::size_t k = 1; k <= extra; ++k) {
                auto t = static_cast<unsigned char>(text[i + k]);
                if ((t & 0xC0) != 0x80) return false;
                cp = (cp << 6) | (t & 0x3Fu);
            }
            if (cp < kShortest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                return false;
            }
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

bool IsFaultableCall(const std::string& call) {
    return std::any_of(std::begin(kFaultableCalls), std::end(kFaultableCalls),
                       [&](const char* name) { return call == name; });
}

bool ParseVirtualSetting(const std::string& text, VirtualCardConfig* config, std::string* error) {
    VirtualCardConfig result = *config;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t semicolon = rest.find(';');
        std::string_view pair = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        if (pair.empty()) continue;

        auto fail = [&](const std::string& why) {
            *error = "TESTPANEL_VIRTUAL: bad pair \"" + std::string(pair) + "\": " + why;
            return false;
        };
        std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) return fail("expected key=value");
        std::string_view key = pair.substr(0, equals);
        std::string_view value = pair.substr(equals + 1);
        std::uint64_t number = 0;

        // outN.name, outN.formats, inN.name, inN.formats: one device's own record.
        std::size_t dot = key.find('.');
        if (dot != std::string_view::npos && (key.starts_with("out") || key.starts_with("in"))) {
            bool output = key.starts_with("out");
            std::string_view index = key.substr(output ? 3 : 2, dot - (output ? 3 : 2));
            std::string_view field = key.substr(dot + 1);
            if (!ParseUnsigned(index, 10, kMaxDevices - 1, &number) ||
                (field != "name" && field != "formats")) {
                return fail("unknown key");
            }
            auto& devices = output ? result.outputDevices : result.inputDevices;
            if (devices.size() <= number) devices.resize(static_cast<std::size_t>(number) + 1);
            VirtualDevice& device = devices[static_cast<std::size_t>(number)];
            if (field == "name") {
                if (value.empty() || !ValidUtf8(value)) return fail("expected a UTF-8 product name");
                device.name = kernel::FromUtf8(value);
            } else {
                if (!ParseHex(value, 0xFFFFFFFF, &number)) return fail("expected 0xHEX (32 bits)");
                device.formats = static_cast<DWORD>(number);
            }
        } else if (key == "inputs" || key == "outputs") {
            if (!ParseUnsigned(value, 10, kMaxDevices, &number)) {
                return fail("expected a device count from 0 to 64");
            }
            (key == "inputs" ? result.inputs : result.outputs) = static_cast<int>(number);
        } else if (key == "name") {
            if (value.empty() || !ValidUtf8(value)) return fail("expected a UTF-8 product name");
            result.name = kernel::FromUtf8(value);
        } else if (key == "formats") {
            if (!ParseHex(value, 0xFFFFFFFF, &number)) return fail("expected 0xHEX (32 bits)");
            result.formats = static_cast<DWORD>(number);
        } else if (key == "volume") {
            if (!ParseHex(value, 0xFFFFFFFF, &number)) return fail("expected 0xHEX (32 bits)");
            result.volume = static_cast<DWORD>(number);
        } else if (key == "source") {
            if (value == "silence") {
                result.source = VirtualSource{};
            } else if (value.starts_with("tone:")) {
                if (!ParseUnsigned(value.substr(5), 10, 24000, &number) || number == 0) {
                    return fail("expected tone:HZ with HZ from 1 to 24000");
                }
                result.source = VirtualSource{VirtualSource::Kind::Tone,
                                              static_cast<unsigned>(number), {}};
            } else if (value.starts_with("file:") && value.size() > 5) {
                result.source =
                    VirtualSource{VirtualSource::Kind::File, 1000, std::string(value.substr(5))};
            } else {
                return fail("expected silence, tone:HZ or file:PATH");
            }
        } else if (key == "tap") {
            if (value.empty()) return fail("expected a file path");
            result.tapPath = std::string(value);
        } else if (key == "fail") {
            std::size_t colon = value.rfind(':');
            if (colon == std::string_view::npos) return fail("expected CALL:CODE");
            std::string call(value.substr(0, colon));
            if (!IsFaultableCall(call)) return fail("unknown call \"" + call + "\"");
            if (!ParseCode(value.substr(colon + 1), &number)) {
                return fail("expected a result code (decimal, or 0xHEX)");
            }
            auto& faults = result.faults;
            faults.erase(std::remove_if(faults.begin(), faults.end(),
                                        [&](const VirtualFault& f) { return f.call == call; }),
                         faults.end());
            faults.push_back({call, static_cast<MMRESULT>(number)});
        } else if (key == "never-done") {
            if (value == "in") {
                result.neverDoneIn = true;
            } else if (value == "out") {
                result.neverDoneOut = true;
            } else if (value == "both") {
                result.neverDoneIn = result.neverDoneOut = true;
            } else {
                return fail("expected in, out or both");
            }
        } else if (IsSoundFaultKey(key)) {
            std::string why;
            if (!ParseSoundFault(key, value, &result.sound, &why)) return fail(why);
        } else if (key == "shared") {
            if (value != "0" && value != "1") return fail("expected 0 or 1");
            result.shared = value == "1";
        } else {
            return fail("unknown key");
        }
    }
    *config = std::move(result);
    return true;
}

}  // namespace tp::wave
