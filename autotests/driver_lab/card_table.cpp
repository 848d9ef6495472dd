/*
 * Reads a table of KEY = VALUE lines and tells which verdict is expected of a check on a kind of
 * device. Load fills values_, and the other methods read it through Value, so a table is loaded
 * before it is asked. A check's row holds one word per device, in the order Devices gives, and
 * Verdict pairs the two by position.
 */
#include "card_table.h"

#include <fstream>
#include <sstream>

namespace tp::lab {
namespace {
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}
}  // namespace

bool CardTable::Load(const std::string& path, std::string* why) {
    std::ifstream in(path);
    if (!in) {
        *why = "cannot read " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // A comment starts a line or follows a blank; a product name may hold "#".
        if (const auto hash = line.find(" #"); hash != std::string::npos) line.erase(hash);
        line = Trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            *why = path + ":" + std::to_string(number) + ": not KEY = VALUE: " + line;
            return false;
        }
        // The first "=" splits the line, so a value may hold more of them; a repeated key keeps
        // its last value.
        values_[Trimmed(line.substr(0, equals))] = Trimmed(line.substr(equals + 1));
    }
    return true;
}

// A missing key reads like an empty value, so Words gives an empty list for both.
std::string CardTable::Value(const std::string& key) const {
    const auto found = values_.find(key);
    return found == values_.end() ? std::string() : found->second;
}

std::vector<std::string> CardTable::Words(const std::string& key) const {
    std::istringstream in(Value(key));
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::vector<std::string> CardTable::Devices() const {
    std::vector<std::string> devices = Words("devices");
    if (devices.empty()) devices = {"hw:0,0", "plughw:0,0"};
    return devices;
}

std::vector<std::string> CardTable::Kinds() const {
    std::vector<std::string> kinds;
    // "plughw:0,0" gives "plughw"; a name without a colon is kept whole, as substr takes npos for
    // the rest.
    for (const std::string& device : Devices()) kinds.push_back(device.substr(0, device.find(':')));
    return kinds;
}

Expected CardTable::Verdict(const std::string& check, const std::string& kind, std::string* why) const {
    const std::vector<std::string> kinds = Kinds();
    const std::vector<std::string> columns = Words(check);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i] != kind) continue;
        // The first device of the kind decides; a row too short to reach its column ends in the
        // error below.
        if (i >= columns.size()) break;
        Expected expected;
        expected.verdict = columns[i];
        // "fail!" is told as the verdict "fail" with knownWrong set.
        if (!expected.verdict.empty() && expected.verdict.back() == '!') {
            expected.knownWrong = true;
            expected.verdict.pop_back();
        }
        return expected;
    }
    *why = "the card's table has no " + check + " verdict for " + kind;
    return {};
}

}  // namespace tp::lab
