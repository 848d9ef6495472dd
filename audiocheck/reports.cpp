/*
 * Turns the CheckResults of a run into text: a table for people, and JSON and JUnit for machines.
 * SeriesOf groups the results by check name, and the table's series rows, the JSON series and the
 * JUnit cases are all built from that grouping. A series holds pointers into the results it was
 * made from, so those results must outlive it and must not be moved or resized meanwhile. The
 * functions only read their input and return strings, so the table's parts can be printed one by
 * one during a run, while ResultTable joins the same parts afterwards.
 */
#include "reports.h"

#include "played_recording.h"
#include "wave_streams.h"

#include <algorithm>
#include <cstdio>

namespace audiocheck {

// A run without results counts as passed, which agrees with TableTally.
bool RunSummary::Passed() const {
    for (const CheckResult& r : results) {
        if (!r.passed) return false;
    }
    return true;
}

// A linear search by name is enough for the handful of checks and keeps the order of first
// appearance, which a map sorted by name would lose.
std::vector<CheckSeries> SeriesOf(const std::vector<CheckResult>& results) {
    std::vector<CheckSeries> series;
    for (const CheckResult& r : results) {
        auto it = std::find_if(series.begin(), series.end(), [&](const CheckSeries& s) { return s.name == r.name; });
        // The insertion may move the whole vector, so the iterator it returns is the one to go on
        // with. Both xrun counts start at zero from their member initialisers.
        if (it == series.end()) it = series.insert(series.end(), CheckSeries{r.name, {}, 0, {}});
        it->runs.push_back(&r);
        it->failures += r.passed ? 0 : 1;
        it->underruns += r.underruns;
        it->overruns += r.overruns;
        // Runs without a latency are left out, so this list can be shorter than runs: three runs
        // with one unmeasured give two figures.
        if (r.latencyMs) it->latenciesMs.push_back(*r.latencyMs);
    }
    // MedianLatencyMs and all readers of front() and back() as minimum and maximum rely on this
    // sort.
    for (CheckSeries& s : series) std::sort(s.latenciesMs.begin(), s.latenciesMs.end());
    return series;
}

// Needs the ascending order SeriesOf leaves. With 2.0, 2.2, 2.4 and 3.0, n is 4 and the mean of
// items 1 and 2 is 2.3; with three figures item 1 is taken as it is. The 0 for an empty list is no
// measurement, so callers test latenciesMs first.
double CheckSeries::MedianLatencyMs() const {
    const std::size_t n = latenciesMs.size();
    if (n == 0) return 0;
    return n % 2 == 1 ? latenciesMs[n / 2] : (latenciesMs[n / 2 - 1] + latenciesMs[n / 2]) / 2;
}

// Parts with nothing to tell are left out: no latency when no run measured one, and no xrun count
// when it is zero.
std::string CheckSeries::Summary() const {
    std::string text = std::to_string(runs.size()) + " runs, " + std::to_string(failures) + " failed";
    if (!latenciesMs.empty()) {
        text += ", latency min " + LatencyText(latenciesMs.front()) + ", median " + LatencyText(MedianLatencyMs()) +
                ", max " + LatencyText(latenciesMs.back());
    }
    if (underruns > 0) text += ", " + std::to_string(underruns) + (underruns == 1 ? " underrun" : " underruns");
    if (overruns > 0) text += ", " + std::to_string(overruns) + (overruns == 1 ? " overrun" : " overruns");
    return text;
}

namespace {

// The name and verdict fill 12 and 8 columns, the same widths as in TableHead, so a change to one
// needs the other. A longer name pushes the verdict to the right, and snprintf cuts the head at 31
// characters. The text is appended outside the buffer and is never cut.
std::string Row(const std::string& name, bool passed, const std::string& text) {
    char head[32];
    std::snprintf(head, sizeof head, "%-11s %-7s ", name.c_str(), passed ? "PASS" : "FAIL");
    return head + text + "\n";
}

}  // namespace

std::string TableHead() { return "CHECK       RESULT  DETAILS\n"; }

std::string TableLines(const CheckResult& r) {
    std::string lines = Row(r.name, r.passed, r.message);
    for (const std::string& line : r.lines) lines += "              " + line + "\n";
    return lines;
}

// A check that ran once gets no row here, as TableLines has already told all there is.
std::string TableSeries(const std::vector<CheckResult>& results) {
    std::string lines;
    for (const CheckSeries& series : SeriesOf(results)) {
        if (series.runs.size() > 1) lines += Row(series.name, series.failures == 0, series.Summary());
    }
    return lines;
}

// Counts runs and not distinct checks: one check run three times with one failure gives "1 of 3
// checks failed".
std::string TableTally(const std::vector<CheckResult>& results) {
    unsigned failed = 0;
    for (const CheckResult& r : results) failed += r.passed ? 0 : 1;
    return failed == 0 ? "all " + std::to_string(results.size()) + " checks passed\n"
                       : std::to_string(failed) + " of " + std::to_string(results.size()) + " checks failed\n";
}

std::string ResultTable(const RunSummary& summary) {
    std::string table = TableHead();
    for (const CheckResult& r : summary.results) table += TableLines(r);
    return table + TableSeries(summary.results) + TableTally(summary.results);
}

Json FormatJson(unsigned rate, unsigned bits, unsigned channels) {
    return {{"rate", rate}, {"bits", bits}, {"channels", channels}};
}

std::string JsonReport(const RunSummary& summary) {
    const Options& o = summary.options;
    // Settings left at empty or zero are written as null, so a reader finds the same keys in each
    // report. The device is the one from the options, whereas the JUnit report takes
    // summary.device.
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
        {"period_ms", o.periodMs == 0 ? nullptr : Json(o.periodMs)},
        {"buffer_ms", o.bufferMs == 0 ? nullptr : Json(o.bufferMs)},
        {"allow_xruns", o.allowXruns},
        {"passed", summary.Passed()},
    };
    // Made an array explicitly, so that a run without checks gives [] and not null.
    Json checks = Json::array();
    for (const CheckResult& r : summary.results) {
        checks.push_back({{"name", r.name}, {"run", r.run}, {"passed", r.passed}, {"message", r.message},
                          {"elapsed_ms", r.elapsedMs}, {"details", r.details}});
    }
    report["checks"] = checks;
    Json series = Json::array();
    for (const CheckSeries& s : SeriesOf(summary.results)) {
        // The latency starts as null and becomes an object only when some run measured one, so the
        // key is there either way.
        Json entry = {{"name", s.name},           {"runs", s.runs.size()},    {"failures", s.failures},
                      {"underruns", s.underruns}, {"overruns", s.overruns}, {"latency_ms", nullptr}};
        if (!s.latenciesMs.empty()) {
            entry["latency_ms"] = {{"min", s.latenciesMs.front()}, {"median", s.MedianLatencyMs()},
                                   {"max", s.latenciesMs.back()}};
        }
        series.push_back(entry);
    }
    report["series"] = series;
    return report.dump(2) + "\n";
}

namespace {

// Serves element text and attribute values alike. A line break becomes a character reference
// because a parser would turn a raw one in an attribute into a space. Apostrophes pass unchanged,
// so attributes must be written in double quotes.
std::string Xml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "&#10;"; break;
        // The cast matters where char is signed: the bytes of a UTF-8 sequence would be negative
        // there, count as below 0x20 and be blanked.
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

// JUnit times are in seconds: 1234 ms gives "1.234" and 5 ms "0.005".
std::string Seconds(unsigned ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ms / 1000.0);
    return text;
}

}  // namespace

// The totals are worked out before any text is written, because they are attributes of the opening
// elements.
std::string JunitReport(const RunSummary& summary) {
    // One case per check; a check run more than once is one case for all its
    // runs, failed when any of them failed.
    const std::vector<CheckSeries> cases = SeriesOf(summary.results);
    unsigned failures = 0, total = 0;
    // Counts failed cases and not failed runs, to match the tests attribute, which counts cases
    // too.
    for (const CheckSeries& c : cases) failures += c.failures > 0 ? 1 : 0;
    for (const CheckResult& r : summary.results) total += r.elapsedMs;
    const Options& o = summary.options;
    // Escapes both parts and ends the line; the indentation is the caller's.
    auto property = [](const std::string& name, const std::string& value) {
        return "<property name=\"" + Xml(name) + "\" value=\"" + Xml(value) + "\"/>\n";
    };
    auto figure = [](double value, const char* units, int decimals = 1) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f %s", decimals, value, units);
        return std::string(text);
    };
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites name=\"audiocheck\" tests=\"" + std::to_string(cases.size()) + "\" failures=\"" +
           std::to_string(failures) + "\" time=\"" + Seconds(total) + "\">\n";
    xml += "  <testsuite name=\"audiocheck\" tests=\"" + std::to_string(cases.size()) +
           "\" failures=\"" + std::to_string(failures) + "\" errors=\"0\" time=\"" + Seconds(total) +
           "\" timestamp=\"" + Xml(summary.startedUtc) + "\" hostname=\"" + Xml(summary.hostname) + "\">\n";
    xml += "    <properties>\n";
    xml += "      " + property("driver", summary.driver);
    // Unlike the JSON report, this one leaves out a setting that has no value.
    if (!summary.device.empty()) xml += "      " + property("device", summary.device);
    xml += "      " + property("format", FormatLabel(PcmFormat(o.rate, o.bits, o.channels)));
    xml += "      " + property("program_version", summary.version);
    if (o.periodMs > 0) xml += "      " + property("period_ms", std::to_string(o.periodMs));
    if (o.bufferMs > 0) xml += "      " + property("buffer_ms", std::to_string(o.bufferMs));
    xml += "    </properties>\n";
    for (const CheckSeries& c : cases) {
        unsigned ms = 0;
        for (const CheckResult* r : c.runs) ms += r->elapsedMs;
        xml += "    <testcase classname=\"audiocheck\" name=\"" + Xml(c.name) + "\" time=\"" + Seconds(ms) + "\">\n";
        // A series is created together with its first run, so front() exists. The reference is
        // used only where that run is the sole one.
        const CheckResult& only = *c.runs.front();
        // Figures with their units, one a line (contrib/lava reads them).
        std::vector<std::string> figures;
        // A single run gives all its own figures. Several runs would repeat the same property
        // names, so they give counts and the latency's spread instead.
        if (c.runs.size() == 1) {
            for (const Measurement& m : only.measurements) {
                figures.push_back(property(m.name, figure(m.value, m.units.c_str(), m.decimals)));
            }
            // Then the check's facts that are no figure.
            for (const auto& [name, value] : only.properties) figures.push_back(property(name, value));
        } else {
            figures.push_back(property("runs", std::to_string(c.runs.size())));
            figures.push_back(property("failures", std::to_string(c.failures)));
            if (!c.latenciesMs.empty()) {
                figures.push_back(property("latency_min", figure(c.latenciesMs.front(), "ms")));
                figures.push_back(property("latency_median", figure(c.MedianLatencyMs(), "ms")));
                figures.push_back(property("latency_max", figure(c.latenciesMs.back(), "ms")));
            }
            figures.push_back(property("underruns", figure(c.underruns, "xruns", 0)));
            figures.push_back(property("overruns", figure(c.overruns, "xruns", 0)));
        }
        // A check may have no figures, for instance when it was refused before it ran; the element
        // is then left out.
        if (!figures.empty()) {
            xml += "      <properties>\n";
            for (const std::string& f : figures) xml += "        " + f;
            xml += "      </properties>\n";
        }
        std::string failure, out;
        if (c.runs.size() == 1) {
            if (!only.passed) failure = only.message;
            out = TableLines(only);
        } else {
            out = Row(c.name, c.failures == 0, c.Summary());
            for (const CheckResult* r : c.runs) {
                const std::string line = "run " + std::to_string(r->run) + " of " + std::to_string(c.runs.size()) +
                                         ": " + r->message;
                out += "              " + line + "\n";
                // Only the first failing run is quoted. If the second of three fails, the text is
                // "1 of 3 runs failed, the first: run 2 of 3: " and its message.
                if (!r->passed && failure.empty()) {
                    failure = std::to_string(c.failures) + " of " + std::to_string(c.runs.size()) +
                              " runs failed, the first: " + line;
                }
            }
        }
        if (!failure.empty()) {
            xml += "      <failure message=\"" + Xml(failure) + "\" type=\"" + Xml(c.name) + "\">" + Xml(failure) +
                   "</failure>\n";
        }
        xml += "      <system-out>" + Xml(out) + "</system-out>\n";
        xml += "    </testcase>\n";
    }
    // The suite's own output repeats the whole table as a person would see it.
    xml += "    <system-out>" + Xml(ResultTable(summary)) + "</system-out>\n";
    xml += "  </testsuite>\n</testsuites>\n";
    return xml;
}

}  // namespace audiocheck
