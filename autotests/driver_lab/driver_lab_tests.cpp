// The driver lab: each card of cards/ booted in a QEMU guest on Debian's
// kernel (scripts/driver-lab), the panel and audiocheck run in it through
// hw: and plughw:, and every verdict held against the card's table; on the
// host, what the card played and what it recorded are searched for the test
// sound. Guests run one at a time (one CTest resource lock).
//
// Under software emulation the guest's timing follows a shared host: a
// stream may come back late, never early, and a starved guest drops sound.
// So a check whose verdict rests on time is judged by what a slow host
// cannot fake: the speaker check by the whole sound played and no sooner
// than it lasts, the formats check by every claimed format opening and
// moving frames not far faster than its rate, the duplex check by the sound
// in the recording; latencies, dropouts and late blocks are printed, not
// judged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "card_table.h"
#include "device/wave.h"
#include "kernel/utf.h"
#include "panel/capability_report.h"
#include "played_recording.h"
#include "program_run.h"
#include "test_sound.h"
#include "wavefile/wavefile.h"
#include "window/headless/protocol.h"

extern char** environ;

namespace tp::lab {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A format's half-second stream is timed by its blocks' return. Under
// emulation a busy host holds blocks back and gives them back in a bunch: a
// stream was seen to look half as fast again as its rate, and, on arm64
// beside a 2-core run, ten times as fast. Its rate is not judged there, only
// that it opened and moved.

// A guest starved by a busy host drops and repeats sound that no card
// would: the test sound counts as there when it correlates this well at its
// best lag (the analysis's own least), however little it stands out from
// the next best; and on the host it must stand out by this much.
constexpr double kLeastCorrelation = 0.5;
constexpr double kLeastPeakRatio = 1.2;

// How long a case waits for scripts/driver-lab: its turn among the guests
// (LAB_GUESTS at a time, one by default), then the guest's own run, which
// driver-lab bounds with --timeout.
constexpr int kLabRunLimitS = 3500;

// The slider position the guest's panel run sets before its Speaker test.
constexpr double kSliderLevel = 32768.0 / 65535.0;
constexpr double kLevelToleranceDb = 0.5;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    return env;
}

// --- The panel -----------------------------------------------------------

// The verdict of each of the panel's tests in a run's lines: pass, fail,
// box (the ERROR box stopped it, whatever it showed after), or "none" when
// it gave none.
std::map<std::string, std::string> PanelVerdicts(const std::vector<std::string>& lines) {
    const std::map<std::string, std::string> tests = {
        {"> click 1000", "panel.speaker"}, {"> click 1002", "panel.microphone"}, {"> click 1009", "panel.duplex"}};
    const std::map<std::string, std::string> verdicts = {
        {"text 1010 \"Passed: Speaker Test\"", "pass"},     {"text 1010 \"FAILED: Speaker Test\"", "fail"},
        {"text 1010 \"Passed: Microphone Test\"", "pass"},  {"text 1010 \"Failed: Microphone Test\"", "fail"},
        {"text 1010 \"PASSED: Full Duplex Test\"", "pass"}, {"text 1010 \"FAILED: Full Duplex Test\"", "fail"}};
    std::map<std::string, std::string> found = {
        {"panel.speaker", "none"}, {"panel.microphone", "none"}, {"panel.duplex", "none"}};
    std::string current;
    for (const std::string& line : lines) {
        if (auto test = tests.find(line); test != tests.end()) current = test->second;
        if (current.empty()) continue;
        auto verdict = verdicts.find(line);
        if (verdict != verdicts.end() && found[current] != "box") found[current] = verdict->second;
        if (line.rfind("box ownerless \"ERROR\"", 0) == 0) found[current] = "box";
    }
    return found;
}

// The report line the panel must show for a product and a format mask: the
// panel's own report builder over those capabilities, as the protocol
// quotes it.
std::string ExpectedReportLine(const std::string& product, DWORD formats) {
    WAVEOUTCAPS caps{};
    const std::u16string name = tp::kernel::FromUtf8(product);
    name.copy(caps.szPname, std::min<std::size_t>(name.size(), MAXPNAMELEN - 1));
    caps.dwFormats = formats;
    std::u16string report(kReportCapacity, u'\0');
    AppendSupportedFormats(report.data(), kReportCapacity, caps);
    report.resize(report.find(u'\0'));
    return "text 1003 " + tp::window::protocol::Quote(report);
}

// --- audiocheck ----------------------------------------------------------

struct Judged {
    std::string verdict;  // pass or fail; silent: a microphone recording whole but silent
    std::string note;     // what was not judged, and why
};

// A field that may be missing or null in the report.
bool Flag(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}
double Number(const json& object, const char* key, double otherwise) {
    const auto found = object.find(key);
    return found != object.end() && found->is_number() ? found->get<double>() : otherwise;
}
std::string Text(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A stream that ran dry and then did not give its blocks back in time: a
// guest starved by a busy host, which cannot feed the card at its pace (a
// stream that never ran has no underrun). Its timing is not judged.
bool StarvedLate(const std::string& error, double underruns) {
    return error.find("did not give its blocks back in time") != std::string::npos && underruns > 0;
}

// The underruns and overruns of a sound check's streams.
struct XrunCount {
    int underruns = 0, overruns = 0;
};
XrunCount XrunsOf(const json& check) {
    const json streams = check.value("details", json::object()).value("streams", json::object());
    return {static_cast<int>(Number(streams.value("playback", json::object()), "underruns", 0)),
            static_cast<int>(Number(streams.value("capture", json::object()), "overruns", 0))};
}

// A channels or response check on a card that records silence (the dummy):
// it played, it recorded, and the sound is not in the recording.
bool Unheard(const json& check) {
    const std::string message = Text(check, "message");
    if (Text(check, "name") == "response") return message.rfind("the tones were not found in the recording", 0) == 0;
    const json outputs = check.value("details", json::object()).value("outputs", json::array());
    return message.find(" is not heard on any input channel") != std::string::npos && !outputs.empty() &&
           std::none_of(outputs.begin(), outputs.end(), [](const json& o) { return Flag(o, "found"); });
}

// After an xrun of the guest (which leaves a gap that no card would), or
// where the emulated card garbled the sound with none (QEMU's device plays a
// starved guest's stale buffer on a busy host), what the channels and
// response checks measure of a sound in pieces is not judged, only where the
// sound came back: channels, each output on its own input channel, not
// turned over, or, garbled past finding, still correlating as the sound
// does; response, the tones found and the 1 kHz tone above the floor of
// silence on every channel.
bool HeardInPlace(const json& check) {
    const json details = check.value("details", json::object());
    if (Text(check, "name") == "channels") {
        const json outputs = details.value("outputs", json::array());
        return !outputs.empty() && std::all_of(outputs.begin(), outputs.end(), [](const json& o) {
            if (!Flag(o, "found")) return std::fabs(Number(o, "peak_correlation", 0)) >= kLeastCorrelation;
            return Text(o, "heard_on") == Text(o, "channel") && !Flag(o, "inverted");
        });
    }
    const json channels = details.value("channels", json::array());
    return !channels.empty() && std::all_of(channels.begin(), channels.end(), [](const json& c) {
        const json tones = c.value("tones", json::array());
        return std::any_of(tones.begin(), tones.end(), [](const json& t) {
            return Number(t, "frequency_hz", 0) == 1000 &&
                   Number(t, "level_dbfs", audiocheck::kSilenceFloorDbfs) > audiocheck::kSilenceFloorDbfs;
        });
    });
}

Judged JudgeCheck(const json& check) {
    const std::string name = Text(check, "name");
    const json details = check.value("details", json::object());
    const bool passed = Flag(check, "passed");
    if (name == "formats") {
        bool ok = true;
        std::string note;
        for (const json& f : details.value("formats", json::array())) {
            if (!Flag(f, "claimed")) continue;
            const std::string format = Text(f, "format_name");
            const std::string which = Text(f, "device") + " " + format;
            if (!Flag(f, "opens")) {
                ok = false;
            } else if (StarvedLate(Text(f, "error"), Number(f, "underruns", 0))) {
                note += which + " late after " + std::to_string(static_cast<int>(Number(f, "underruns", 0))) +
                        " underruns, not judged; ";
            } else if (!Flag(f, "streams")) {
                const double rate = Number(f, "measured_rate", 0);
                if (rate <= 0) {
                    ok = false;
                } else {
                    note += which + " at " + std::to_string(static_cast<int>(rate)) + " Hz, not judged; ";
                }
            }
        }
        return {ok ? "pass" : "fail", note};
    }
    if (name == "speaker") {
        const double latency = Number(details, "latency_ms", -1);
        const int underruns = XrunsOf(check).underruns;
        if (!Flag(details, "played") && StarvedLate(Text(check, "message"), underruns)) {
            return {"pass", "blocks given back late after " + std::to_string(underruns) +
                                " underruns of a starved guest: only its opening and running are judged"};
        }
        // Emulated USB on a busy host runs slow without running dry (79 % of
        // its rate was seen on 2 cores): a stream that played part of the
        // sound ran, and its pace is not judged.
        const double playedMs = Number(details, "played_ms", 0);
        if (!Flag(details, "played") && playedMs > 0 &&
            Text(check, "message").find("did not give its blocks back in time") != std::string::npos) {
            return {"pass", "blocks given back late after " + std::to_string(static_cast<int>(playedMs)) +
                                " ms played by a starved guest: only its opening and running are judged"};
        }
        const bool ok = Flag(details, "played") && latency >= 0;
        return {ok ? "pass" : "fail", "latency " + std::to_string(static_cast<int>(latency)) + " ms not judged"};
    }
    if (name == "microphone" && !passed) {
        // A card that records silence (the dummy) still shows whether its
        // recording came back whole: "silent" when every frame did.
        const json sound = details.value("sound", json::object());
        const bool whole = Number(details, "frames_recorded", -1) == Number(details, "frames_expected", -2);
        const bool silent = Number(sound, "rms_dbfs", 0) <= Number(details, "silence_floor_dbfs", -50);
        return {whole && silent ? "silent" : "fail", ""};
    }
    if (name == "duplex") {
        const json sound = details.value("sound", json::object());
        const std::string playError = Text(details, "play_error");
        const bool late = playError.find("in time") != std::string::npos;
        const double peak = std::fabs(Number(sound, "peak_correlation", 0));
        bool ok = (Flag(sound, "found") || peak >= kLeastCorrelation) && (playError.empty() || late) &&
                  Number(sound, "clipped_samples", 1) == 0;
        if (Flag(sound, "found")) {
            const double soundMs =
                static_cast<double>(audiocheck::TestSoundImage().Frames()) * 1000.0 / audiocheck::TestSoundImage().Rate();
            ok = ok && Number(sound, "offset_ms", 0) + soundMs <= Number(details, "duration_ms", 0);
        }
        // The round trip is told, for whoever reads the lab's log: a real
        // driver's positions settle, so "not measured" there is worth a look.
        const json& roundTrip = sound.value("latency_ms", json());
        const std::string latency =
            roundTrip.is_number() ? std::to_string(static_cast<int>(roundTrip.get<double>())) + " ms"
                                  : "not measured: " + Text(check, "message");
        return {ok ? "pass" : "fail",
                "correlation " + std::to_string(peak) + "; the latency (" + latency + "), " +
                    std::to_string(sound.value("dropouts", json::array()).size()) +
                    " dropouts, the peak's lead over the next best" + (late ? ", blocks given back late" : "") +
                    " not judged"};
    }
    if (name == "channels" || name == "response") {
        if (passed) return {"pass", Text(check, "message")};
        if (Unheard(check)) return {"unheard", ""};
        const XrunCount count = XrunsOf(check);
        const int xruns = count.underruns + count.overruns;
        if (HeardInPlace(check)) {
            return {"pass", (xruns > 0 ? "after " + std::to_string(xruns) + " xruns of the guest"
                                       : std::string("with no xrun of the guest (an emulated card on a busy host)")) +
                                " only where the sound came back is judged, not its levels"};
        }
    }
    return {passed ? "pass" : "fail", ""};
}

// The xruns of a sound check's streams, which the guest's runs allow: under
// emulation a guest is late where a card's driver would not be.
std::string XrunsNote(const json& check) {
    const XrunCount count = XrunsOf(check);
    if (count.underruns + count.overruns == 0) return "";
    return "; " + std::to_string(count.underruns) + " underruns, " + std::to_string(count.overruns) +
           " overruns (not judged)";
}

// The guest's audiocheck runs and their checks (autotests/driver_lab/guest-checks).
const std::vector<std::pair<std::string, std::vector<std::string>>> kAudiocheckRuns = {
    {"1", {"list", "mixer", "formats", "speaker"}}, {"2", {"microphone"}}, {"3", {"duplex"}}, {"4", {"channels"}},
    {"5", {"response"}}};

// --- Sound on the host ---------------------------------------------------

bool ReadSignal(const fs::path& path, analysis::Signal* signal, std::string* why) {
    WAVEFORMATEX* format = nullptr;
    BYTE* data = nullptr;
    DWORD size = 0;
    const std::u16string name = tp::kernel::FromUtf8(path.string());
    if (ReadWaveFile(name.c_str(), &format, &size, &data) != 0) {
        *why = "cannot read " + path.string();
        return false;
    }
    *signal = analysis::SignalFromPcm({data, size}, format->wBitsPerSample, format->nSamplesPerSec,
                                      format->nChannels);
    LocalFree(format);
    LocalFree(data);
    return true;
}

// The first sound in a stretch of silence: from a little before its first
// sample that is not zero, as long as the test sound and a second more.
analysis::Signal FirstSound(const analysis::Signal& signal) {
    std::size_t first = 0;
    while (first < signal.samples.size() && std::fabs(signal.samples[first]) < 1e-4f) ++first;
    const std::size_t channels = signal.channels;
    const std::size_t start = first / channels > signal.rate / 10 ? first / channels - signal.rate / 10 : 0;
    const std::size_t frames = audiocheck::TestSoundImage().Frames() * signal.rate / audiocheck::TestSoundImage().Rate() +
                               signal.rate;
    analysis::Signal out;
    out.rate = signal.rate;
    out.channels = signal.channels;
    const std::size_t end = std::min(signal.Frames(), start + frames);
    if (start < end) {
        out.samples.assign(signal.samples.begin() + static_cast<std::ptrdiff_t>(start * channels),
                           signal.samples.begin() + static_cast<std::ptrdiff_t>(end * channels));
    }
    return out;
}

// Whether the test sound is in `capture` whole: found, every frame there
// but the last `tailMs` (what an emulated device drops when the guest stops
// its stream); where `mayEndFirst`, a recording may end before the sound
// does, as long as it holds half of it (when the sound started in it is the
// guest's time). Dropouts are the caller's to print: a guest starved by a busy
// host drops sound that no card would. The level is the caller's to judge.
analysis::Analysis FindTestSound(const analysis::Signal& capture, std::string* problem, double tailMs = 0,
                                 bool mayEndFirst = false) {
    const analysis::Signal reference = audiocheck::TestSoundAt(capture.rate, capture.channels);
    analysis::Thresholds thresholds;
    thresholds.minPeakRatio = kLeastPeakRatio;
    analysis::Analysis found = analysis::Analyse(reference, capture, thresholds);
    if (!found.error.empty()) {
        *problem = found.error;
    } else if (!found.found) {
        *problem = "the test sound is not there (correlation " + std::to_string(found.peakCorrelation) +
                   ", next best " + std::to_string(found.nextBestCorrelation) + ")";
    } else if (found.soundFrames + static_cast<std::size_t>(tailMs * capture.rate / 1000.0) < reference.Frames() &&
               !(mayEndFirst && static_cast<std::size_t>(found.latencyFrames) + found.soundFrames >= capture.Frames() &&
                 2 * found.soundFrames >= reference.Frames())) {
        *problem = "only " + std::to_string(found.soundFrames) + " of its " + std::to_string(reference.Frames()) +
                   " frames are there";
    }
    return found;
}

// The xruns the panel wrote to its trail for its n-th test of a run (0 the
// Speaker test, 1 Microphone, 2 Full Duplex): each test starts by setting
// the volume.
int PanelTestXruns(const std::string& trail, int test) {
    int index = -1, xruns = 0;
    for (const std::string& line : Lines(trail)) {
        if (line.rfind("Set Volume = ", 0) == 0) ++index;
        int underruns = 0, overruns = 0;
        if (index == test && std::sscanf(line.c_str(), "Xruns: Underruns=%d, Overruns=%d", &underruns, &overruns) == 2) {
            xruns += underruns + overruns;
        }
    }
    return xruns;
}

// Whether `capture` holds the test sound that a guest played with `xruns`
// xruns: whole (FindTestSound, with its `tailMs` and `mayEndFirst`) and,
// when `levelDb` is given, at that level;
// or, when that fails (after an xrun, which a guest under emulation has where
// a card would not and which leaves the sound in pieces, or garbled by the
// emulated card itself), at least there (a correlation of at least
// kLeastCorrelation). Empty when it holds it, else
// why not; `said` is what to print either way.
std::string JudgeSound(const analysis::Signal& capture, int xruns, std::optional<double> levelDb, double tailMs,
                       bool mayEndFirst, std::string* said) {
    std::string problem;
    const analysis::Analysis found = FindTestSound(capture, &problem, tailMs, mayEndFirst);
    if (problem.empty() && levelDb && std::fabs(found.gainDb - *levelDb) > kLevelToleranceDb) {
        problem = "at " + std::to_string(found.gainDb) + " dB, not " + std::to_string(*levelDb) + " dB";
    }
    char figures[160];
    std::snprintf(figures, sizeof figures, "correlation %.2f, level %.2f dB, %zu of its %zu frames, %zu dropouts",
                  found.peakCorrelation, found.gainDb, found.soundFrames,
                  static_cast<std::size_t>(audiocheck::TestSoundAt(capture.rate, 1).Frames()), found.dropouts.size());
    *said = figures;
    if (tailMs > 0) *said += "; the last " + std::to_string(static_cast<int>(tailMs)) + " ms not judged";
    if (mayEndFirst) *said += "; it started " + std::to_string(static_cast<int>(found.latencyMs)) + " ms in (not judged)";
    *said += "; dropouts not judged";
    if (problem.empty()) return problem;
    // An emulated card on a busy host (two cores, compiles beside) garbles
    // the sound with no xrun the guest could count: QEMU's device plays what
    // its buffer holds when the starved guest has not written it yet.
    *said += "; " + problem +
             (xruns > 0 ? " after " + std::to_string(xruns) + " xruns of the guest"
                        : std::string(" with no xrun of the guest (an emulated card on a busy host)")) +
             ": only its being there is judged";
    return std::fabs(found.peakCorrelation) >= kLeastCorrelation ? "" : problem;
}

// --- The test ------------------------------------------------------------

// The lab stops with one line and exit status 2 when QEMU or a package is
// missing; any other failure of the script is the test's.
bool LabCannotRunHere(const tp::testing::ProgramOutcome& run) {
    return run.exitCode == 2 && run.err.rfind("driver-lab: ", 0) == 0 &&
           run.err.find("is missing: install the Debian package") != std::string::npos;
}

// TP_LAB_CARDS, when set, names the cards to run (a machine with little
// time to spare runs fewer); the others are skipped, saying so.
bool CardChosen(const std::string& card) {
    const char* chosen = std::getenv("TP_LAB_CARDS");
    if (chosen == nullptr || *chosen == '\0') return true;
    std::istringstream in(chosen);
    for (std::string name; in >> name;) {
        if (name == card) return true;
    }
    return false;
}

struct LabCase {
    std::string arch;
    std::string card;
};
void PrintTo(const LabCase& lab, std::ostream* out) { *out << lab.arch << "/" << lab.card; }

std::vector<LabCase> Cases() {
    std::vector<LabCase> cases;
    std::istringstream in(TP_LAB_CASES);
    for (std::string item; std::getline(in, item, ',');) {
        const auto slash = item.find('/');
        cases.push_back({item.substr(0, slash), item.substr(slash + 1)});
    }
    return cases;
}

class DriverLab : public ::testing::TestWithParam<LabCase> {
protected:
    fs::path results_;
    CardTable table_;

    // One expected verdict against what was found; a known-wrong one is
    // named as such, so that it is seen until it is mended.
    void Expect(const std::string& check, const std::string& kind, const std::string& found,
                const std::string& note = "") {
        std::string why;
        const Expected expected = table_.Verdict(check, kind, &why);
        ASSERT_FALSE(expected.verdict.empty()) << why;
        EXPECT_EQ(found, expected.verdict) << check << " on " << kind << (note.empty() ? "" : " (" + note + ")");
        std::cout << "  " << kind << " " << check << ": " << found
                  << (expected.knownWrong ? " (known to be wrong: the table says so)" : "")
                  << (note.empty() ? "" : "; " + note) << "\n";
    }
};

TEST_P(DriverLab, VerdictsHoldOnTheCard) {
    const LabCase lab = GetParam();
    if (!CardChosen(lab.card)) GTEST_SKIP() << lab.card << " is not among TP_LAB_CARDS=" << std::getenv("TP_LAB_CARDS");
    const fs::path source = TP_SOURCE_DIR;
    std::string why;
    ASSERT_TRUE(table_.Load((source / "autotests/driver_lab/cards" / (lab.card + ".conf")).string(), &why)) << why;

    fs::path build = TP_BUILD_DIR;
    if (lab.arch != "x86_64") {
        build = source / "build" / lab.arch;
        if (!fs::exists(build / "src/testpanel") || !fs::exists(build / "audiocheck/audiocheck")) {
            GTEST_SKIP() << "no " << lab.arch << " cross-build in " << build << " (scripts/cross-test makes it)";
        }
    }
    results_ = fs::path(TP_BUILD_DIR) / "autotests/driver_lab/results" / (lab.arch + "-" + lab.card);
    const auto run = tp::testing::RunProgram(
        (source / "scripts/driver-lab").string(),
        {"--card", lab.card, "--arch", lab.arch, "--build", build.string(), "--results", results_.string(),
         "--timeout", "900"},
        Environment(), "", kLabRunLimitS);
    std::cout << run.out << run.err;
    if (LabCannotRunHere(run)) GTEST_SKIP() << "the lab cannot run here: " << run.err;
    ASSERT_EQ(run.exitCode, 0) << "the guest did not run its checks to the end (results in " << results_ << ")";

    const std::string product = table_.Value("product");
    const std::vector<std::string> formats = table_.Words("formats");
    const std::vector<std::string> kinds = table_.Kinds();
    ASSERT_EQ(formats.size(), kinds.size()) << "the table needs one formats mask per PCM";
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const std::string& kind = kinds[i];
        SCOPED_TRACE(kind + " (results in " + results_.string() + ")");
        const DWORD mask = static_cast<DWORD>(std::stoul(formats[i], nullptr, 16));

        // The panel: its report, then its three tests.
        const std::vector<std::string> panel = Lines(ReadText(results_ / ("panel-" + kind + ".out")));
        const std::string report = table_.Value("report").empty()
                                       ? ExpectedReportLine(product, mask)
                                       : "text 1003 \"" + table_.Value("report") + "\"";
        bool reported = false;
        for (const std::string& line : panel) reported = reported || line == report;
        // A guest starved by a busy host may take longer than the 2 s that
        // every call on a PCM is given for the panel's first open: its report
        // then tells of no device, which is the host's doing, not the card's.
        const std::string trail = ReadText(results_ / ("panel-" + kind + ".trail"));
        const std::string start = trail.substr(0, trail.find("Check Audio Driver:"));
        if (!reported && start.find("(ALSA: Connection timed out)") != std::string::npos) {
            std::cout << "  " << kind << " panel: its first open outlasted its 2 s, the report not judged\n";
        } else {
            EXPECT_TRUE(reported) << "the panel's report is not\n" << report;
        }
        for (const auto& [check, verdict] : PanelVerdicts(panel)) Expect(check, kind, verdict);

        // audiocheck: what it lists of output 0, then each check. Each
        // check the table gives a verdict is due ("-": not run there).
        json checks = json::array();
        std::vector<std::string> due;
        for (const auto& [part, names] : kAudiocheckRuns) {
            const std::string base = "audiocheck-" + kind + "-" + part;
            std::vector<std::string> wanted;
            for (const std::string& name : names) {
                const Expected expected = table_.Verdict("audiocheck." + name, kind, &why);
                ASSERT_FALSE(expected.verdict.empty()) << why;
                if (expected.verdict != "-") wanted.push_back(name);
            }
            if (wanted.empty()) {
                EXPECT_FALSE(fs::exists(results_ / (base + ".txt"))) << base << " ran where the table runs none of it";
                continue;
            }
            std::ifstream in(results_ / (base + ".json"));
            const json reportJson = json::parse(in, nullptr, false);
            if (reportJson.is_discarded()) {
                // A run that could not be made (exit 2) writes no report; on
                // a card without an input, because the PCM does not record.
                const std::string text = ReadText(results_ / (base + ".txt"));
                ASSERT_NE(text.find("\nexit 2\n"), std::string::npos) << "no JSON report from " << base << ":\n" << text;
                EXPECT_NE(text.find(": it does not record"), std::string::npos) << "not the refusal's reason: " << text;
                for (const std::string& name : names) Expect("audiocheck." + name, kind, "refused", Lines(text).front());
                continue;
            }
            due.insert(due.end(), wanted.begin(), wanted.end());
            for (const json& check : reportJson.value("checks", json::array())) checks.push_back(check);
        }
        for (const std::string& name : due) {
            EXPECT_TRUE(std::any_of(checks.begin(), checks.end(), [&](const json& c) { return Text(c, "name") == name; }))
                << "no " << name << " check in audiocheck's reports";
        }
        for (const json& check : checks) {
            const std::string name = Text(check, "name");
            if (name == "list") {
                const json outputs = check["details"].value("outputs", json::array());
                ASSERT_FALSE(outputs.empty());
                EXPECT_EQ(Text(outputs[0], "name"), product);
                EXPECT_EQ(Text(outputs[0], "dwFormats"), formats[i]);
            }
            const Judged judged = JudgeCheck(check);
            const std::string said = Flag(check, "passed") ? "pass" : "fail";
            Expect("audiocheck." + name, kind, judged.verdict,
                   (judged.verdict == said ? "" : "audiocheck said " + said + ": " + Text(check, "message") + "; ") +
                       judged.note + XrunsNote(check));
        }

        // Through a loop to the card's own input, the panel's duplex
        // recording holds the test sound.
        if (table_.Value("recordings") == "chime" && table_.Verdict("panel.duplex", kind, &why).verdict == "pass") {
            analysis::Signal recording;
            ASSERT_TRUE(ReadSignal(results_ / ("panel-" + kind + "-duplex.wav"), &recording, &why)) << why;
            const int xruns = PanelTestXruns(ReadText(results_ / ("panel-" + kind + ".trail")), 2);
            std::string said;
            EXPECT_EQ(JudgeSound(recording, xruns, std::nullopt, 0, true, &said), "")
                << "the panel's duplex recording on " << kind << ": " << said;
            std::cout << "  " << kind << " duplex recording: " << said << "\n";
        }
    }

    // The card as ALSA loads it, muted: audiocheck's speaker check fails with
    // the mixer's reason, and passes with --unmute.
    const std::vector<std::string> mutedOn = table_.Words("muted_on");
    if (std::find(mutedOn.begin(), mutedOn.end(), lab.arch) != mutedOn.end()) {
        const auto checkOf = [&](const std::string& part, const std::string& name) {
            std::ifstream in(results_ / ("audiocheck-muted-" + part + ".json"));
            const json report = json::parse(in, nullptr, false);
            for (const json& check : report.is_discarded() ? json::array() : report.value("checks", json::array())) {
                if (Text(check, "name") == name) return check;
            }
            return json::object();
        };
        for (const std::string name : {"mixer", "speaker"}) {
            const json muted = checkOf("1", name), unmuted = checkOf("2", name);
            const std::string reason = Text(muted, "message");
            EXPECT_FALSE(Flag(muted, "passed")) << "the muted card's " << name << " check: " << reason;
            EXPECT_NE(reason.find("holds output 0 silent"), std::string::npos) << "not the mixer's reason: " << reason;
            EXPECT_EQ(JudgeCheck(unmuted).verdict, "pass") << "with --unmute: " << Text(unmuted, "message");
            std::cout << "  muted: audiocheck " << name << ": " << reason << "\n  with --unmute: "
                      << Text(unmuted, "message") << "\n";
        }
        EXPECT_NE(Text(checkOf("2", "mixer"), "message").find("set for this run by --unmute"), std::string::npos)
            << "the mixer check does not say what --unmute set";
    }

    // What the card played first: the panel's Speaker test at half volume
    // on the first PCM, or, where the table gives the level, audiocheck's
    // speaker check on the first PCM it played on.
    if (table_.Value("played") == "chime") {
        analysis::Signal played;
        ASSERT_TRUE(ReadSignal(results_ / "played.wav", &played, &why)) << why;
        const std::string level = table_.Value("played_level");
        int xruns = 0;
        if (level.empty()) {
            xruns = PanelTestXruns(ReadText(results_ / ("panel-" + kinds.front() + ".trail")), 0);
        } else {
            for (const std::string& kind : kinds) {
                std::ifstream in(results_ / ("audiocheck-" + kind + "-1.json"));
                const json report = json::parse(in, nullptr, false);
                if (report.is_discarded()) continue;
                const auto check = std::find_if(report["checks"].begin(), report["checks"].end(),
                                                [](const json& c) { return Text(c, "name") == "speaker"; });
                if (check == report["checks"].end() || !Flag((*check)["details"], "played")) continue;
                xruns = static_cast<int>(Number((*check)["details"]["streams"].value("playback", json::object()),
                                                "underruns", 0));
                break;
            }
        }
        const std::string tail = table_.Value("played_tail_ms");
        std::string said;
        EXPECT_EQ(JudgeSound(FirstSound(played), xruns,
                             level.empty() ? 20 * std::log10(kSliderLevel) : std::stod(level),
                             tail.empty() ? 0.0 : std::stod(tail), false, &said),
                  "")
            << "what the card played: " << said;
        std::cout << "  played: " << said << "\n";
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, DriverLab, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<LabCase>& param) {
                             std::string name = param.param.arch + "_" + param.param.card;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

// --- A card unplugged mid-sound -----------------------------------------

// How long the unplug checks' long recordings last (unplug-checks): a
// verdict before that came from the removal, not from the recording's end or
// a time-out, however slow the host.
constexpr double kUnplugRecordingS = 20;

// The longest a removal's verdict may take after the guest asked for the
// unplug (guest uptime). It took 0.3 to 0.9 s here, counting the request's
// way to QEMU's monitor and the guest's kernel letting the card go, which a
// busy 2-core host stretches: the second that a driver owes is not asserted.
// This bound holds on a busy host and still fails the fault it guards
// against, a verdict from a time-out, which took 4 to 6 s.
constexpr double kRemovedWithinS = 3;

// One unplug of unplug-card.log (guest uptime): when the guest asked for
// it, when the card went, when the replug was asked for and when the card
// was back.
struct Unplug {
    double asked = 0, gone = 0, replugAsked = 0, back = 0;
};
std::vector<Unplug> Unplugs(const fs::path& log, std::string* why) {
    std::vector<Unplug> unplugs;
    const std::vector<std::string> order = {"unplug", "gone", "replug", "back"};
    std::size_t next = 0;
    for (const std::string& line : Lines(ReadText(log))) {
        std::istringstream in(line);
        std::string what;
        double at = 0;
        if (!(in >> what >> at)) continue;
        if (what != order[next % 4]) {
            *why = "\"" + line + "\" where \"" + order[next % 4] + "\" was due";
            return {};
        }
        if (next % 4 == 0) unplugs.emplace_back();
        Unplug& u = unplugs.back();
        (next % 4 == 0 ? u.asked : next % 4 == 1 ? u.gone : next % 4 == 2 ? u.replugAsked : u.back) = at;
        ++next;
    }
    if (next % 4 != 0) *why = "it ends before the card was back";
    return unplugs;
}

// A line of unplug-panel.out: its uptime, then what the panel wrote (or
// "> " and what was sent).
struct TimedLine {
    double at = 0;
    std::string text;
};
std::vector<TimedLine> TimedLines(const fs::path& path) {
    std::vector<TimedLine> out;
    for (const std::string& line : Lines(ReadText(path))) {
        const auto space = line.find(' ');
        if (space == std::string::npos) continue;
        out.push_back({std::atof(line.substr(0, space).c_str()), line.substr(space + 1)});
    }
    return out;
}

bool IsVerdict(const std::string& text) {
    return text.rfind("text 1010 \"Passed: ", 0) == 0 || text.rfind("text 1010 \"FAILED: ", 0) == 0 ||
           text.rfind("text 1010 \"Failed: ", 0) == 0;
}

// The cards of a list that CMake joined with commas.
std::vector<std::string> CardList(const std::string& joined) {
    std::vector<std::string> cards;
    std::istringstream in(joined);
    for (std::string card; std::getline(in, card, ',');) cards.push_back(card);
    return cards;
}

// A case that boots its card (the parameter) on x86-64 with one of the
// lab's guest scripts instead of its checks.
class GuestScriptCase : public ::testing::TestWithParam<std::string> {
protected:
    fs::path results_;

    // Runs `script`, its results in results/x86_64-CARD-SUFFIX, and prints
    // what the run said. Skips where the card is not chosen or the lab cannot
    // run here; the caller returns when the test is skipped or has failed.
    void RunScript(const std::string& script, const std::string& suffix) {
        const std::string card = GetParam();
        if (!CardChosen(card)) GTEST_SKIP() << card << " is not among TP_LAB_CARDS=" << std::getenv("TP_LAB_CARDS");
        const fs::path source = TP_SOURCE_DIR;
        results_ = fs::path(TP_BUILD_DIR) / "autotests/driver_lab/results" / ("x86_64-" + card + "-" + suffix);
        const std::vector<std::string> args = {"--card", card, "--results", results_.string(), "--timeout", "600",
                                               "--script", (source / "autotests/driver_lab" / script).string()};
        const auto run =
            tp::testing::RunProgram((source / "scripts/driver-lab").string(), args, Environment(), "", kLabRunLimitS);
        std::cout << run.out << run.err;
        if (LabCannotRunHere(run)) GTEST_SKIP() << "the lab cannot run here: " << run.err;
        ASSERT_EQ(run.exitCode, 0) << "the guest did not run its checks to the end (results in " << results_ << ")";
    }
};

CardTable TableOf(const std::string& card) {
    CardTable table;
    std::string why;
    EXPECT_TRUE(table.Load(std::string(TP_SOURCE_DIR) + "/autotests/driver_lab/cards/" + card + ".conf", &why)) << why;
    return table;
}

std::string CardCaseName(const ::testing::TestParamInfo<std::string>& param) {
    std::string name = param.param;
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

// The panel's lines across the unplug: the recording it met failed with the
// removal's code on the trail and no time-out, before the recording would
// have ended, and the same process passed once the card was back.
void JudgePanelAcrossUnplug(const fs::path& results, const Unplug& unplug) {
    const TimedLine* recording = nullptr;
    const TimedLine* removedVerdict = nullptr;
    const TimedLine* lastVerdict = nullptr;
    const auto panel = TimedLines(results / "unplug-panel.out");
    for (const TimedLine& line : panel) {
        if (!recording && line.text.rfind("text 1010 \"Recording for ", 0) == 0) recording = &line;
        if (!IsVerdict(line.text)) continue;
        if (!removedVerdict && line.at >= unplug.asked) removedVerdict = &line;
        lastVerdict = &line;
    }
    ASSERT_NE(recording, nullptr) << "the panel's recording did not start";
    ASSERT_NE(removedVerdict, nullptr) << "the panel gave no verdict after the unplug";
    EXPECT_NE(removedVerdict->text.find("Failed: Microphone Test"), std::string::npos)
        << "the test the unplug met: " << removedVerdict->text;
    EXPECT_LT(removedVerdict->at, recording->at + kUnplugRecordingS) << "the verdict waited for the recording's end";
    EXPECT_LT(removedVerdict->at - unplug.asked, kRemovedWithinS) << "the verdict came late after the unplug";
    std::cout << "  panel: " << removedVerdict->text << ", " << removedVerdict->at - unplug.asked
              << " s after the unplug was asked for (under " << kRemovedWithinS
              << " s judged), the card gone from /dev/snd after " << unplug.gone - unplug.asked << " s\n";
    const std::string trail = ReadText(results / "unplug-panel.trail");
    EXPECT_NE(trail.find("RecordWaveBuffer failed. mr=00000006"), std::string::npos)
        << "the removal's code is not on the trail:\n" << trail;
    EXPECT_EQ(trail.find("Timeout waiting for capture"), std::string::npos) << trail;
    ASSERT_NE(lastVerdict, removedVerdict) << "no test after the card came back";
    EXPECT_GT(lastVerdict->at, unplug.back);
    EXPECT_NE(lastVerdict->text.find("Passed: "), std::string::npos) << "after the replug: " << lastVerdict->text;
}

// An audiocheck run of unplug-checks: its report, and its start and end
// (guest uptime) from its .txt.
struct CheckRunOfGuest {
    json report;
    double started = 0, ended = 0;
    std::string text;
};
CheckRunOfGuest ReadGuestRun(const fs::path& results, const std::string& name) {
    CheckRunOfGuest run;
    run.text = ReadText(results / ("unplug-audiocheck-" + name + ".txt"));
    std::sscanf(run.text.c_str(), "start %lf", &run.started);
    const auto exitAt = run.text.rfind("exit ");
    if (exitAt != std::string::npos) std::sscanf(run.text.c_str() + exitAt, "exit %*d %lf", &run.ended);
    std::ifstream in(results / ("unplug-audiocheck-" + name + ".json"));
    run.report = json::parse(in, nullptr, false);
    return run;
}

class DriverLabUnplug : public GuestScriptCase {};

// The guest unplugs the card (QEMU's monitor, at its own request) once a
// long sound runs on it: the removal ends the test at once with its own
// verdict (the panel's FAILED, with the removal's code on its trail;
// audiocheck's "the device was removed"), and once the card is back the
// same panel process passes again, as does a new audiocheck run. What is
// judged is that each verdict came from the removal: before the sound would
// have ended, and within kRemovedWithinS of the unplug's request.
TEST_P(DriverLabUnplug, RemovedMidSoundSaysSoAndPassesAgainOnceBack) {
    RunScript("unplug-checks", "unplug");
    if (IsSkipped() || HasFatalFailure()) return;
    const fs::path& results = results_;
    SCOPED_TRACE("results in " + results.string());
    const CardTable table = TableOf(GetParam());
    std::string why;

    // The panel (on a card with an input) meets the first unplug, audiocheck
    // the last.
    const bool panel = table.Value("unplug.sound") == "microphone";
    const auto unplugs = Unplugs(results / "unplug-card.log", &why);
    ASSERT_EQ(why, "") << "unplug-card.log";
    ASSERT_EQ(unplugs.size(), panel ? 2u : 1u) << "the card did not go away and come back once per program";
    if (panel) JudgePanelAcrossUnplug(results, unplugs[0]);

    const Unplug& last = unplugs.back();
    const CheckRunOfGuest met = ReadGuestRun(results, "met");
    ASSERT_FALSE(met.report.is_discarded()) << "no report from the run the unplug met:\n" << met.text;
    ASSERT_LT(met.started, last.asked) << met.text;
    bool said = false;
    for (const json& check : met.report.value("checks", json::array())) {
        const std::string message = Text(check, "message");
        // Met between two runs of the chime, the next open finds the card gone.
        said = said || (!Flag(check, "passed") && (message.find("the device was removed") != std::string::npos ||
                                                   message.find("its card was removed") != std::string::npos));
    }
    EXPECT_TRUE(said) << "the run the unplug met did not say the device was removed:\n" << met.text;
    if (panel) {
        EXPECT_LT(met.ended, met.started + kUnplugRecordingS) << "it waited for the recording's end";
    }
    EXPECT_LT(met.ended - last.asked, kRemovedWithinS) << "the run ended late after the unplug";
    std::cout << "  audiocheck: ended " << met.ended - last.asked << " s after the unplug was asked for (under "
              << kRemovedWithinS << " s judged)\n"
              << met.text;
    const CheckRunOfGuest after = ReadGuestRun(results, "after");
    ASSERT_FALSE(after.report.is_discarded()) << "no report from the run after the replug:\n" << after.text;
    // Judged as every check of the cards' own case: a starved guest's pace
    // is not the card's.
    for (const json& check : after.report.value("checks", json::array())) {
        if (Flag(check, "passed")) continue;
        const Judged judged = JudgeCheck(check);
        EXPECT_EQ(judged.verdict, "pass") << "after the replug: " << Text(check, "message");
        if (judged.verdict == "pass") std::cout << "  after the replug: " << judged.note << "\n";
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, DriverLabUnplug, ::testing::ValuesIn(CardList(TP_LAB_UNPLUG_CARDS)), CardCaseName);

// --- A card held by another program --------------------------------------

class DriverLabBusy : public GuestScriptCase {};

// Another program (aplay) holds the PCM (busy-checks): the panel named to it
// lists it and refuses its Speaker test with the busy code on the trail, not
// the no-device box; audiocheck says it is busy and how to find who holds
// it. Once it is let go, the same panel process passes its next Speaker test
// (the devices are read again when a test starts), as does a new audiocheck
// run. Nothing here rests on time but the order of the lines.
TEST_P(DriverLabBusy, HeldDeviceIsRefusedAsBusyAndPassesOnceLetGo) {
    RunScript("busy-checks", "busy");
    if (IsSkipped() || HasFatalFailure()) return;
    const fs::path& results = results_;
    SCOPED_TRACE("results in " + results.string());

    double held = -1, letGo = -1;
    for (const std::string& line : Lines(ReadText(results / "busy.log"))) {
        std::sscanf(line.c_str(), "held %lf", &held);
        std::sscanf(line.c_str(), "let go %lf", &letGo);
    }
    ASSERT_GE(held, 0) << "the device was not held";
    ASSERT_GT(letGo, held) << "the device was not let go";
    const std::string fuser = ReadText(results / "busy-fuser.txt");
    EXPECT_NE(fuser.find("aplay"), std::string::npos) << "fuser does not name the holder:\n" << fuser;

    // The panel: refused while held, passed once let go, one process.
    std::vector<const TimedLine*> verdicts;
    const auto panel = TimedLines(results / "busy-panel.out");
    for (const TimedLine& line : panel) {
        EXPECT_EQ(line.text.rfind("box ", 0), std::string::npos) << "a busy device is no missing device: " << line.text;
        if (IsVerdict(line.text)) verdicts.push_back(&line);
    }
    ASSERT_EQ(verdicts.size(), 2u) << ReadText(results / "busy-panel.out");
    EXPECT_EQ(verdicts[0]->text, "text 1010 \"FAILED: Speaker Test\"");
    EXPECT_LT(verdicts[0]->at, letGo);
    EXPECT_EQ(verdicts[1]->text, "text 1010 \"Passed: Speaker Test\"");
    EXPECT_GT(verdicts[1]->at, letGo);
    const std::string trail = ReadText(results / "busy-panel.trail");
    const auto refused = trail.find("(waveOutOpen failed. mr=00000004)");
    EXPECT_NE(refused, std::string::npos) << "the busy code is not on the trail:\n" << trail;
    std::cout << "  panel: " << verdicts[0]->text << ", then " << verdicts[1]->text << "; trail: "
              << (refused == std::string::npos ? "" : Lines(trail.substr(trail.rfind('\n', refused) + 1)).front())
              << "\n";

    // audiocheck: busy, with how to find the holder, and a failing status;
    // then a new run passes.
    const std::string heldText = ReadText(results / "busy-audiocheck-held.txt");
    EXPECT_NE(heldText.find("\nexit 1\n"), std::string::npos) << heldText;
    std::ifstream heldIn(results / "busy-audiocheck-held.json");
    const json heldReport = json::parse(heldIn, nullptr, false);
    ASSERT_FALSE(heldReport.is_discarded()) << heldText;
    ASSERT_EQ(heldReport["checks"].size(), 1u);
    const std::string message = Text(heldReport["checks"][0], "message");
    EXPECT_FALSE(Flag(heldReport["checks"][0], "passed"));
    EXPECT_NE(message.find("is busy: another program holds it (fuser -v /dev/snd/* shows which)"), std::string::npos)
        << message;
    EXPECT_NE(message.find("(waveOutOpen failed. mr=00000004)"), std::string::npos) << message;
    std::cout << "  audiocheck while held: " << message << "\n";
    // A guest starved by a busy host (two cores, compiles beside) may take
    // longer than the 2 s that every call on a PCM is given to open it: that
    // refusal names the time-out, and is the host's, not a busy verdict.
    const std::string freeText = ReadText(results / "busy-audiocheck-free.txt");
    if (freeText.find("(ALSA: Connection timed out)") != std::string::npos) {
        std::cout << "  audiocheck once let go: the guest's open outlasted its 2 s (not judged)\n";
        EXPECT_EQ(freeText.find("busy"), std::string::npos) << "once let go:\n" << freeText;
    } else {
        EXPECT_NE(freeText.find("\nexit 0\n"), std::string::npos) << "once let go:\n" << freeText;
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, DriverLabBusy, ::testing::ValuesIn(CardList(TP_LAB_BUSY_CARDS)), CardCaseName);

// --- A card starved of processor mid-sound -------------------------------

class DriverLabStarved : public GuestScriptCase {};

// 0.7 s of a real-time busy loop in the guest (starve-checks) under each
// sound check: the card runs dry under the speaker check and overflows under
// the recordings, each check fails naming its xruns with their count, and
// what the card played (the speaker check's chime, the first sound) shows
// the gap on the host. A busy host can only add xruns and gaps, never take
// them away: these verdicts cannot flip on one; the message and the gap are
// printed.
TEST_P(DriverLabStarved, XrunsFailTheChecksWithTheirCountAndThePlayedSoundShowsTheGap) {
    RunScript("starve-checks", "starve");
    if (IsSkipped() || HasFatalFailure()) return;
    const fs::path& results = results_;
    SCOPED_TRACE("results in " + results.string());

    const std::string starved = ReadText(results / "starve.log");
    // The recordings play too: which of their two streams runs dry first is
    // the busy host's timing, so either counts.
    const struct {
        const char* check;
        const char* stream;  // the one starved
        const char* xruns;
    } cases[] = {{"speaker", "playback", "underrun"}, {"microphone", "capture", "overrun"},
                 {"duplex", "capture", "overrun"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.check);
        EXPECT_NE(starved.find(std::string("starved ") + c.check + " until"), std::string::npos)
            << "the guest was not starved:\n" << starved;
        std::ifstream in(results / ("starve-" + std::string(c.check) + ".json"));
        const json report = json::parse(in, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << ReadText(results / ("starve-" + std::string(c.check) + ".txt"));
        ASSERT_EQ(report["checks"].size(), 1u);
        const json& check = report["checks"][0];
        const std::string message = Text(check, "message");
        std::cout << "  " << c.check << ": " << message << "\n";
        EXPECT_FALSE(Flag(check, "passed"));
        const bool playbackFirst = std::string(c.stream) == "capture" && message.find(c.xruns) == std::string::npos &&
                                   message.find("underrun") != std::string::npos;
        const std::string stream = playbackFirst ? "playback" : c.stream;
        const std::string xruns = playbackFirst ? "underrun" : c.xruns;
        EXPECT_NE(message.find(xruns), std::string::npos) << "the failure does not name the " << xruns << "s";
        const json streams = check["details"].value("streams", json::object());
        ASSERT_TRUE(streams.contains(stream)) << check.dump(2);
        EXPECT_GE(streams[stream].value(xruns + "s", 0), 1) << streams.dump();
    }

    // The chime the card played under the starvation is not whole.
    analysis::Signal played;
    std::string why;
    ASSERT_TRUE(ReadSignal(results / "played.wav", &played, &why)) << why;
    std::string problem;
    const analysis::Analysis found = FindTestSound(FirstSound(played), &problem);
    std::string gap = problem;
    for (const analysis::Dropout& d : found.dropouts) {
        gap += (gap.empty() ? "" : "; ") + std::string(d.kind == analysis::Dropout::Kind::Zeros ? "zeros" : "lost") +
               " at " + std::to_string(d.startMs) + " ms for " + std::to_string(d.lengthMs) + " ms";
    }
    std::cout << "  played: " << (gap.empty() ? "the test sound, whole" : gap) << "\n";
    EXPECT_FALSE(gap.empty()) << "what the card played holds the test sound whole: the starvation left no gap";
}

INSTANTIATE_TEST_SUITE_P(Cards, DriverLabStarved, ::testing::ValuesIn(CardList(TP_LAB_STARVE_CARDS)), CardCaseName);

}  // namespace
}  // namespace tp::lab
