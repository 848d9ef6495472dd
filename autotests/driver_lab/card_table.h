// A driver lab card's file (cards/NAME.conf): how the lab makes the card and
// what each check must say on it, per PCM. "KEY = VALUE" lines, "#" to the
// end of a line a comment; docs/driver-lab.md gives every key.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tp::lab {

// An expected verdict, and whether the table marks it as today's behaviour
// that is known to be wrong (written with a "!" after it: "pass!").
struct Expected {
    std::string verdict;  // pass, fail, box (the panel's ERROR box), refused (audiocheck exit 2)
    bool knownWrong = false;
};

class CardTable {
public:
    // False with the reason when the file cannot be read or a line is not
    // "KEY = VALUE".
    bool Load(const std::string& path, std::string* why);

    std::string Value(const std::string& key) const;
    std::vector<std::string> Words(const std::string& key) const;
    // The PCMs the checks run on (default "hw:0,0 plughw:0,0") and their
    // kinds, the part before the colon (hw, plughw), in the same order.
    std::vector<std::string> Devices() const;
    std::vector<std::string> Kinds() const;
    // The expected verdict of a check (a key such as "audiocheck.duplex") on
    // the PCM of a kind: the column of that kind. Empty verdict when the
    // table has none; `why` then says so.
    Expected Verdict(const std::string& check, const std::string& kind, std::string* why) const;

private:
    std::map<std::string, std::string> values_;
};

}  // namespace tp::lab
