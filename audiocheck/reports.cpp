#include "reports.h"

#include <cstdio>

namespace audiocheck {

bool RunSummary::Passed() const {
    for (const CheckResult& r : results) {
        if (!r.passed) return false;
    }
    return true;
}

std::string ResultTable(const RunSummary& summary) {
    std::string table = "CHECK       RESULT  DETAILS\n";
    for (const CheckResult& r : summary.results) {
        char head[32];
        std::snprintf(head, sizeof head, "%-11s %-7s ", r.name.c_str(), r.passed ? "PASS" : "FAIL");
        table += head + r.message + "\n";
        for (const std::string& line : r.lines) table += "              " + line + "\n";
    }
    unsigned failed = 0;
    for (const CheckResult& r : summary.results) failed += r.passed ? 0 : 1;
    table += failed == 0 ? "all " + std::to_string(summary.results.size()) + " checks passed\n"
                         : std::to_string(failed) + " of " + std::to_string(summary.results.size()) +
                               " checks failed\n";
    return table;
}

std::string JsonReport(const RunSummary& summary) {
    const Options& o = summary.options;
    Json report = {
        {"schema", kJsonSchema},
        {"schema_version", kJsonSchemaVersion},
        {"program_version", summary.version},
        {"driver", summary.driver},
        {"device", o.device.empty() ? nullptr : Json(o.device)},
        {"input", o.input},
        {"output", o.output},
        {"format", {{"rate", o.rate}, {"bits", o.bits}, {"channels", o.channels}}},
        {"duration_ms", o.durationMs},
        {"passed", summary.Passed()},
    };
    Json checks = Json::array();
    for (const CheckResult& r : summary.results) {
        checks.push_back({{"name", r.name}, {"passed", r.passed}, {"message", r.message},
                          {"elapsed_ms", r.elapsedMs}, {"details", r.details}});
    }
    report["checks"] = checks;
    return report.dump(2) + "\n";
}

namespace {

std::string Xml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "&#10;"; break;
        default:
            // Other control characters have no place in XML 1.0.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
                out += ' ';
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string Seconds(unsigned ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ms / 1000.0);
    return text;
}

}  // namespace

std::string JunitReport(const RunSummary& summary) {
    unsigned failures = 0, total = 0;
    for (const CheckResult& r : summary.results) {
        failures += r.passed ? 0 : 1;
        total += r.elapsedMs;
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites name=\"audiocheck\" tests=\"" + std::to_string(summary.results.size()) + "\" failures=\"" +
           std::to_string(failures) + "\" time=\"" + Seconds(total) + "\">\n";
    xml += "  <testsuite name=\"audiocheck\" tests=\"" + std::to_string(summary.results.size()) +
           "\" failures=\"" + std::to_string(failures) + "\" errors=\"0\" time=\"" + Seconds(total) + "\">\n";
    xml += "    <properties>\n      <property name=\"driver\" value=\"" + Xml(summary.driver) + "\"/>\n";
    if (!summary.options.device.empty()) {
        xml += "      <property name=\"device\" value=\"" + Xml(summary.options.device) + "\"/>\n";
    }
    xml += "    </properties>\n";
    for (const CheckResult& r : summary.results) {
        xml += "    <testcase classname=\"audiocheck\" name=\"" + Xml(r.name) + "\" time=\"" + Seconds(r.elapsedMs) +
               "\">\n";
        if (!r.passed) xml += "      <failure message=\"" + Xml(r.message) + "\">" + Xml(r.message) + "</failure>\n";
        std::string out = r.message + "\n";
        for (const std::string& line : r.lines) out += line + "\n";
        xml += "      <system-out>" + Xml(out) + "</system-out>\n";
        xml += "    </testcase>\n";
    }
    xml += "  </testsuite>\n</testsuites>\n";
    return xml;
}

}  // namespace audiocheck
