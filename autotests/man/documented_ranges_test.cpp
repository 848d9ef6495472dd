// Every range a man page gives ("from LOW to HIGH") is the range the program
// takes: both ends are accepted, and a step beyond either is refused with
// exit status 2 and a line naming the setting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "program_run.h"

namespace {

struct Range {
    std::string low, high;
};

// The ranges of a roff page, by option or variable: each .TP entry's tag
// names them, its paragraph gives "from LOW to HIGH".
std::map<std::string, Range> RangesOfPage(const std::string& page) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= page.size();) {
        const std::size_t end = std::min(page.find('\n', at), page.size());
        lines.push_back(page.substr(at, end - at));
        at = end + 1;
    }
    auto plain = [](std::string text) {
        text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
        return std::regex_replace(text, std::regex(R"(\\-)"), "-");
    };
    const std::regex name(R"((--[a-z][a-z-]*|TESTPANEL_[A-Z_]+))");
    const std::regex range(R"(from (-?[0-9]+(?:\.[0-9]+)?) to (-?[0-9]+(?:\.[0-9]+)?))");
    std::map<std::string, Range> ranges;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != ".TP") continue;
        const std::string tag = plain(lines[i + 1]);
        std::string body;
        for (std::size_t j = i + 2; j < lines.size() && !std::regex_search(lines[j], std::regex(R"(^\.(TP|PP|SH|RS))"));
             ++j) {
            body += plain(lines[j]) + " ";
        }
        std::smatch found;
        if (!std::regex_search(body, found, range)) continue;
        for (auto it = std::sregex_iterator(tag.begin(), tag.end(), name); it != std::sregex_iterator(); ++it) {
            ranges[it->str()] = {found[1], found[2]};
        }
    }
    return ranges;
}

// One step past a bound, in the bound's own precision: 1000 gives 1001,
// 0.01 gives 0.009.
std::string Beyond(const std::string& bound, int direction) {
    const std::size_t point = bound.find('.');
    if (point == std::string::npos) return std::to_string(std::stoll(bound) + direction);
    const std::size_t decimals = bound.size() - point - 1;
    const double step = direction * std::pow(10.0, -static_cast<double>(decimals + 1));
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", static_cast<int>(decimals + 1), std::stod(bound) + step);
    return text;
}

std::string ManPage(const std::string& program) {
    return tp::testing::ReadFileBytes(std::string(TP_SOURCE_DIR) + "/docs/man/" + program + ".1");
}

// A setting given to a program: an option on its command line, or a
// variable in its environment.
tp::testing::ProgramOutcome RunWith(const std::string& program, const std::string& setting, const std::string& value) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TESTPANEL_AUDIO=virtual"};
    std::vector<std::string> args;
    if (setting.rfind("--", 0) == 0) {
        args = {setting, value};
    } else {
        env.push_back(setting + "=" + value);
    }
    if (program == "audiocheck") {
        args.insert(args.begin(), {"--driver", "virtual"});
        args.push_back("list");
        return tp::testing::RunTargetProgram(AUDIOCHECK_PROGRAM, args, env, "", 60);
    }
    env.push_back("TESTPANEL_UI=headless");
    return tp::testing::RunTargetProgram(TESTPANEL_PROGRAM, args, env, "close IDOK\n", 60);
}

struct Documented {
    std::string program;
    std::vector<std::string> mustHaveRanges;  // the settings that take numbers
};

class DocumentedRanges : public ::testing::TestWithParam<Documented> {};

TEST_P(DocumentedRanges, AreTheRangesTheProgramTakes) {
    const Documented& doc = GetParam();
    const std::map<std::string, Range> ranges = RangesOfPage(ManPage(doc.program));
    for (const std::string& setting : doc.mustHaveRanges) {
        EXPECT_TRUE(ranges.count(setting)) << "man " << doc.program << " gives no range for " << setting;
    }
    for (const auto& [setting, range] : ranges) {
        for (const std::string& value : {range.low, range.high}) {
            const auto run = RunWith(doc.program, setting, value);
            EXPECT_EQ(run.exitCode, 0) << doc.program << " " << setting << " " << value
                                       << " is in the documented range but refused: " << run.err;
        }
        for (const std::string& value : {Beyond(range.low, -1), Beyond(range.high, +1)}) {
            const auto run = RunWith(doc.program, setting, value);
            EXPECT_EQ(run.exitCode, 2) << doc.program << " " << setting << " " << value
                                       << " is outside the documented range but taken";
            EXPECT_NE(run.err.find(setting), std::string::npos) << run.err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    ManPages, DocumentedRanges,
    ::testing::Values(Documented{"testpanel", {"TESTPANEL_CLOCK_SPEED"}},
                      Documented{"audiocheck",
                                 {"--input", "--output", "--rate", "--duration", "--max-latency",
                                  "TESTPANEL_CLOCK_SPEED"}}),
    [](const auto& param) { return param.param.program; });

}  // namespace
