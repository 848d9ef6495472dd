#include "reports.h"

#include "wave_streams.h"

#include <cstdio>

namespace audiocheck {

bool RunSummary::Passed() const {
    for (const CheckResult& r : results) {
        if (!r.passed) return false;
    }
    return true;
}

std::string TableHead() { return "CHECK       RESULT  DETAILS\n"; }

std::string TableLines(const CheckResult& r) {
    char head[32];
    std::snprintf(head, sizeof head, "%-11s %-7s ", r.name.c_str(), r.passed ? "PASS" : "FAIL");
    std::string lines = head + r.message + "\n";
    for (const std::string& line : r.lines) lines += "              " + line + "\n";
    return lines;
}

std::string TableTally(const std::vector<CheckResult>& results) {
    unsigned failed = 0;
    for (const CheckResult& r : results) failed += r.passed ? 0 : 1;
    return failed == 0 ? "all " + std::to_string(results.size()) + " checks passed\n"
                       : std::to_string(failed) + " of " + std::to_string(results.size()) + " checks failed\n";
}

std::string ResultTable(const RunSummary& summary) {
    std::string table = TableHead();
    for (const CheckResult& r : summary.results) table += TableLines(r);
    return table + TableTally(summary.results);
}

Json FormatJson(unsigned rate, unsigned bits, unsigned channels) {
    return {{"rate", rate}, {"bits", bits}, {"channels", channels}};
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
        {"format", FormatJson(o.rate, o.bits, o.channels)},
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
    const Options& o = summary.options;
    auto property = [](const std::string& name, const std::string& value) {
        return "<property name=\"" + Xml(name) + "\" value=\"" + Xml(value) + "\"/>\n";
    };
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites name=\"audiocheck\" tests=\"" + std::to_string(summary.results.size()) + "\" failures=\"" +
           std::to_string(failures) + "\" time=\"" + Seconds(total) + "\">\n";
    xml += "  <testsuite name=\"audiocheck\" tests=\"" + std::to_string(summary.results.size()) +
           "\" failures=\"" + std::to_string(failures) + "\" errors=\"0\" time=\"" + Seconds(total) +
           "\" timestamp=\"" + Xml(summary.startedUtc) + "\" hostname=\"" + Xml(summary.hostname) + "\">\n";
    xml += "    <properties>\n";
    xml += "      " + property("driver", summary.driver);
    if (!summary.device.empty()) xml += "      " + property("device", summary.device);
    xml += "      " + property("format", FormatLabel(PcmFormat(o.rate, o.bits, o.channels)));
    xml += "      " + property("program_version", summary.version);
    xml += "    </properties>\n";
    for (const CheckResult& r : summary.results) {
        xml += "    <testcase classname=\"audiocheck\" name=\"" + Xml(r.name) + "\" time=\"" + Seconds(r.elapsedMs) +
               "\">\n";
        // Figures with their units, one a line (contrib/lava reads them).
        if (!r.measurements.empty()) {
            xml += "      <properties>\n";
            for (const Measurement& m : r.measurements) {
                char value[64];
                std::snprintf(value, sizeof value, "%.1f %s", m.value, m.units.c_str());
                xml += "        " + property(m.name, value);
            }
            xml += "      </properties>\n";
        }
        if (!r.passed) {
            xml += "      <failure message=\"" + Xml(r.message) + "\" type=\"" + Xml(r.name) + "\">" + Xml(r.message) +
                   "</failure>\n";
        }
        xml += "      <system-out>" + Xml(TableLines(r)) + "</system-out>\n";
        xml += "    </testcase>\n";
    }
    xml += "    <system-out>" + Xml(ResultTable(summary)) + "</system-out>\n";
    xml += "  </testsuite>\n</testsuites>\n";
    return xml;
}

}  // namespace audiocheck
