// list and formats: what the devices claim, and whether it holds.
#include <cmath>
#include <cstdio>
#include <tuple>

#include "checks.h"
#include "device_facts.h"
#include "device/wave.h"
#include "device_setup.h"
#include "kernel/utf.h"
#include "reports.h"
#include "stream_report.h"
#include "wave/wave_troubles.h"
#include "wave_streams.h"

namespace audiocheck {
namespace {

constexpr unsigned kStreamMs = 500;
constexpr unsigned kStreamBlocks = 25;
constexpr double kRateTolerance = 0.02;

// Device names as the reports' UTF-8, by the platform's own converter.
std::string Narrow(const WCHAR* text) { return tp::kernel::ToUtf8(std::u16string_view(text)); }

struct Device {
    DeviceRef ref;
    std::string name;
    DWORD formats;
    MMRESULT capsResult;
    tp::devices::DeviceDetails details;
    bool detailed;  // the driver told its details
    bool Busy() const { return detailed && details.state == tp::devices::DeviceState::Busy; }
};

std::string DeviceLabel(const Device& device) { return audiocheck::DeviceLabel(device.ref); }

std::vector<Device> AllDevices() {
    std::vector<Device> devices;
    // Each count reads the devices again: once per direction.
    const UINT outputs = waveOutGetNumDevs();
    const UINT inputs = waveInGetNumDevs();
    for (UINT i = 0; i < outputs; ++i) {
        WAVEOUTCAPS caps{};
        const MMRESULT result = waveOutGetDevCaps(i, &caps, sizeof caps);
        devices.push_back({{false, i}, result == 0 ? Narrow(caps.szPname) : "", caps.dwFormats, result, {}, false});
    }
    for (UINT i = 0; i < inputs; ++i) {
        WAVEINCAPS caps{};
        const MMRESULT result = waveInGetDevCaps(i, &caps, sizeof caps);
        devices.push_back({{true, i}, result == 0 ? Narrow(caps.szPname) : "", caps.dwFormats, result, {}, false});
    }
    for (Device& d : devices) {
        d.detailed = tp::devices::GetDeviceDetails(d.ref.input, d.ref.index, &d.details) == MMSYSERR_NOERROR;
    }
    return devices;
}

// Whether the checks of this run play or record through the device.
bool UnderTest(const Device& device, const Options& options) {
    return device.ref.index == (device.ref.input ? options.input : options.output);
}

Json FormatNames(DWORD formats) {
    Json names = Json::array();
    for (const StandardFormat& f : kStandardFormats) {
        if (formats & f.bit) names.push_back(f.name);
    }
    return names;
}

// Frames per second from the times the blocks came back. A block is seen
// done at or some time after its last frame moved (a sound server hands
// capture over in fragments, the first output blocks only fill its buffer),
// never before: so the frames run along the lower edge of the points, and
// the longest edge of their lower hull gives the rate.
std::optional<double> MeasuredRate(const StreamRun& stream, const WAVEFORMATEX& format) {
    struct Point {
        double frames, ms;
    };
    std::vector<Point> hull;
    for (std::size_t i = 0; i < stream.blockDoneMs.size(); ++i) {
        const Point p{static_cast<double>(stream.blockDoneBytes[i] / format.nBlockAlign),
                      static_cast<double>(stream.blockDoneMs[i])};
        // Keeps the turn from each edge to the next one upwards (convex below).
        while (hull.size() >= 2) {
            const Point& a = hull[hull.size() - 2];
            const Point& b = hull.back();
            if ((b.frames - a.frames) * (p.ms - a.ms) - (b.ms - a.ms) * (p.frames - a.frames) > 0) break;
            hull.pop_back();
        }
        hull.push_back(p);
    }
    std::optional<double> rate;
    double longest = 0;
    for (std::size_t i = 1; i < hull.size(); ++i) {
        const double frames = hull[i].frames - hull[i - 1].frames;
        const double ms = hull[i].ms - hull[i - 1].ms;
        if (frames > longest && ms > 0) {
            longest = frames;
            rate = frames / ms * 1000.0;
        }
    }
    // An edge shorter than a fifth of the stream says too little.
    if (stream.blockDoneBytes.empty() ||
        longest < 0.2 * static_cast<double>(stream.blockDoneBytes.back() / format.nBlockAlign)) {
        return std::nullopt;
    }
    return rate;
}

// Whether the blocks' return times fit a stream at `rate` within the
// tolerance: once the device's own delay is taken away, every block must be
// seen done no sooner than its frames could have moved and no later than
// the coarsest step in which the device hands blocks back. A server that
// hands capture over in 60 ms fragments cannot be timed to 2 % over 500 ms
// by any one edge; this asks only what its steps allow.
bool FitsRate(const StreamRun& stream, const WAVEFORMATEX& format, double rate, double* stepMs) {
    const std::size_t n = stream.blockDoneMs.size();
    if (n < 2) return false;
    double low = 1e300, high = -1e300, step = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double movedMs = 1000.0 * static_cast<double>(stream.blockDoneBytes[i] / format.nBlockAlign) / rate;
        const double late = stream.blockDoneMs[i] - movedMs;
        low = std::min(low, late);
        high = std::max(high, late);
        if (i > 0) step = std::max(step, static_cast<double>(stream.blockDoneMs[i] - stream.blockDoneMs[i - 1]));
    }
    *stepMs = step;
    const double spanMs = 1000.0 * static_cast<double>(stream.blockDoneBytes.back() / format.nBlockAlign) / rate;
    return high - low <= step + kRateTolerance * spanMs;
}

}  // namespace

CheckResult ListCheck(CheckRun&) {
    CheckResult result;
    Json outputs = Json::array(), inputs = Json::array();
    unsigned failed = 0;
    const std::vector<Device> devices = AllDevices();
    // A list read while devices come and go (a sound server that dies
    // while it is asked) would pass what is no longer there, or miss a device.
    const DeviceCounts now{waveOutGetNumDevs(), waveInGetNumDevs()};
    const DeviceCounts atSetUp = CountedAtSetUp().value_or(now);
    for (const auto& [what, before, after] : {std::tuple{"output", atSetUp.outputs, now.outputs},
                                              std::tuple{"input", atSetUp.inputs, now.inputs}}) {
        if (before != after && failed++ == 0) {
            result.message = std::string("the number of ") + what + " devices changed from " +
                             std::to_string(before) + " to " + std::to_string(after) + " while they were listed";
        }
    }
    std::string notes;  // devices that are busy or take no standard format
    for (const Device& device : devices) {
        Json entry = {{"index", device.ref.index}, {"name", device.name},
                      {"formats", FormatNames(device.formats)}};
        char mask[16];
        std::snprintf(mask, sizeof mask, "0x%03X", device.formats & 0xFFF);
        entry["dwFormats"] = mask;
        if (device.detailed) {
            entry["pcm"] = device.details.pcmName;
            entry["state"] = device.Busy() ? "busy" : "ready";
            entry["native"] = NativeJson(device.details.native);
        }
        std::string row = DeviceLabel(device) + ": ";
        if (device.capsResult != MMSYSERR_NOERROR) {
            char why[64];
            std::snprintf(why, sizeof why, "%s failed. mr=%08x",
                          device.ref.input ? "waveInGetDevCaps" : "waveOutGetDevCaps", device.capsResult);
            entry["error"] = why;
            row += why;
            if (failed++ == 0) result.message = DeviceLabel(device) + ": " + why;
        } else {
            row += "\"" + device.name + "\" " + mask + " ";
            std::string names;
            for (const auto& name : entry["formats"]) names += (names.empty() ? "" : " ") + name.get<std::string>();
            row += names.empty() ? "(no standard format)" : names;
            if (device.Busy()) {
                row += "; " + tp::wave::BusyTrouble();
                notes += "; " + DeviceLabel(device) + " is busy";
            } else if (device.detailed) {
                row += "; native: " + NativeText(device.details.native);
                if (device.formats == 0) {
                    notes += "; " + DeviceLabel(device) + " takes no standard format (native: " +
                             NativeText(device.details.native) + ")";
                }
            }
        }
        result.lines.push_back(row);
        (device.ref.input ? inputs : outputs).push_back(entry);
    }
    result.details = {{"outputs", outputs}, {"inputs", inputs}};
    result.passed = failed == 0;
    if (result.passed) {
        auto count = [](std::size_t n, const char* what) {
            return std::to_string(n) + " " + what + (n == 1 ? " device" : " devices");
        };
        result.message = count(outputs.size(), "output") + ", " + count(inputs.size(), "input") + notes;
    }
    return result;
}

namespace {

// How one stream in one format went, for the formats check.
struct FormatTrial {
    bool opens = false;
    bool streams = false;
    bool removed = false;  // the device went away during it
    std::string why;       // empty when it streamed
    Xruns xruns;
    Json entry;
};

FormatTrial TryFormat(CheckRun& run, const Device& device, const WAVEFORMATEX& format, unsigned progressBase) {
    FormatTrial trial;
    const DWORD blockBytes = BytesOf(format, kStreamMs / kStreamBlocks);
    const DWORD size = blockBytes * kStreamBlocks;
    std::vector<BYTE> buffer(size, static_cast<BYTE>(format.wBitsPerSample == 8 ? 0x80 : 0));
    auto progress = [&](DWORD elapsed, DWORD) { run.progress.Update(progressBase + elapsed); };
    const UINT index = device.ref.index;
    const StreamRun stream = device.ref.input
                                 ? RecordBuffer(index, format, buffer.data(), size, blockBytes, 1000, progress)
                                 : PlayBuffer(index, format, buffer.data(), size, blockBytes, 1000, progress);
    trial.opens = stream.failedCall != (device.ref.input ? "waveInOpen" : "waveOutOpen");
    trial.removed = stream.removed;
    const std::optional<double> rate = stream.Ok() ? MeasuredRate(stream, format) : std::nullopt;
    const double measured = rate.value_or(0.0);
    double stepMs = 0;
    const double asked = format.nSamplesPerSec;
    const bool atRate = (rate && std::fabs(measured / asked - 1.0) <= kRateTolerance) ||
                        FitsRate(stream, format, asked, &stepMs);
    trial.xruns = device.ref.input ? XrunsOf(nullptr, &stream) : XrunsOf(&stream, nullptr);
    const std::string xrunFailure = XrunFailure(run.options, trial.xruns);
    trial.streams = stream.Ok() && stream.bytesDone == size && rate && atRate && xrunFailure.empty();
    trial.entry["opens"] = trial.opens;
    trial.entry["streams"] = trial.streams;
    if (rate) trial.entry["measured_rate"] = std::round(measured);
    if (stepMs > 0) trial.entry["return_step_ms"] = stepMs;
    if (stream.info) {
        trial.entry["granted"] = StreamSetupJson(*stream.info);
        trial.entry[device.ref.input ? "overruns" : "underruns"] =
            device.ref.input ? trial.xruns.overruns : trial.xruns.underruns;
    }
    if (!stream.Ok()) {
        trial.why = stream.Failure();
    } else if (!rate) {
        trial.why = "too few blocks came back to time the stream";
    } else if (!xrunFailure.empty()) {
        trial.why = xrunFailure;
    } else if (!trial.streams) {
        char text[96];
        std::snprintf(text, sizeof text, "streams at %.0f Hz, not %.0f Hz within 2 %%", measured, asked);
        trial.why = text;
    }
    if (!trial.why.empty()) trial.entry["error"] = trial.why;
    return trial;
}

}  // namespace

CheckResult FormatsCheck(CheckRun& run) {
    CheckResult result;
    const std::vector<Device> devices = AllDevices();
    unsigned claimed = 0, trials = 0;
    for (const Device& d : devices) {
        unsigned own = 0;
        for (const StandardFormat& f : kStandardFormats) own += (d.formats & f.bit) ? 1 : 0;
        claimed += own;
        trials += d.Busy() ? 0 : own == 0 ? 1 : own;
    }
    run.progress.Begin("formats", "streaming each claimed format", trials * kStreamMs);
    unsigned done = 0, good = 0;
    Json rows = Json::array();
    std::string problem, notes;
    const auto fail = [&problem](const std::string& why) {
        if (problem.empty()) problem = why;
    };
    for (const Device& device : devices) {
        std::string row = DeviceLabel(device) + ":";
        if (device.Busy()) {
            // Its formats cannot be read while another program holds it; a
            // device under test that is busy fails, the others are told.
            row += " " + tp::wave::BusyTrouble() + ", not checked";
            rows.push_back({{"device", DeviceLabel(device)}, {"busy", true}});
            if (UnderTest(device, run.options)) {
                fail(DeviceLabel(device) + " is " + tp::wave::BusyTrouble());
            } else {
                notes += "; " + DeviceLabel(device) + " is busy, not checked";
            }
            result.lines.push_back(row);
            continue;
        }
        if (device.formats == 0) {
            // None of the standard formats: what it takes is tried instead,
            // so that "0 of 0" is never the whole verdict.
            const FormatChoice nearest = ChooseFormat(PcmFormat(44100, 16, 2), true, {device.ref});
            Json entry = {{"device", DeviceLabel(device)}, {"format", nullptr}, {"claimed", false}};
            if (device.detailed) entry["native"] = NativeJson(device.details.native);
            if (!nearest.ok) {
                row += " no standard format; " + nearest.refusal;
                fail(DeviceLabel(device) + " claims no standard format, and " + nearest.refusal);
            } else {
                FormatTrial trial = TryFormat(run, device, nearest.format, done * kStreamMs);
                ++done;
                entry.update(trial.entry);
                result.underruns += trial.xruns.underruns;
                result.overruns += trial.xruns.overruns;
                const WAVEFORMATEX& f = nearest.format;
                entry["format"] = FormatJson(f.nSamplesPerSec, f.wBitsPerSample, f.nChannels);
                row += " no standard format; " + FormatLabel(nearest.format) + (trial.streams ? " ok" : " FAILED");
                const std::string what = DeviceLabel(device) + " claims no standard format";
                if (trial.streams) {
                    notes += "; " + what + ", and at " + FormatLabel(nearest.format) + " it opens and streams";
                } else {
                    fail(what + ", and at " + FormatLabel(nearest.format) + " it does not stream: " + trial.why);
                }
            }
            rows.push_back(entry);
            result.lines.push_back(row);
            continue;
        }
        // A device that went away ends its walk: every later stream would
        // only meet the removal again.
        bool removed = false;
        for (const StandardFormat& f : kStandardFormats) {
            const bool claims = (device.formats & f.bit) != 0;
            Json entry = {{"device", DeviceLabel(device)}, {"format", FormatJson(f.rate, f.bits, f.channels)},
                          {"format_name", f.name}, {"claimed", claims}};
            if (!claims) {
                entry["opens"] = nullptr;
                entry["streams"] = nullptr;
                row += std::string(" ") + f.name + " -";
                rows.push_back(entry);
                continue;
            }
            if (removed) {
                entry["opens"] = nullptr;
                entry["streams"] = nullptr;
                entry["error"] = "not tried: the device was removed";
                row += std::string(" ") + f.name + " not-tried";
                rows.push_back(entry);
                continue;
            }
            const WAVEFORMATEX format = PcmFormat(f.rate, f.bits, f.channels);
            FormatTrial trial = TryFormat(run, device, format, done * kStreamMs);
            ++done;
            removed = trial.removed;
            entry.update(trial.entry);
            result.underruns += trial.xruns.underruns;
            result.overruns += trial.xruns.overruns;
            row += std::string(" ") + f.name + (trial.streams ? " ok" : trial.opens ? " open-only" : " FAILED");
            if (trial.streams && trial.xruns.Total() > 0) row += " (" + XrunText(trial.xruns) + ")";
            if (trial.streams) {
                ++good;
            } else {
                fail(DeviceLabel(device) + " claims " + f.name + " (" + FormatLabel(format) + ") but " +
                     (trial.opens ? "it does not stream: " : "it does not open: ") + trial.why);
            }
            rows.push_back(entry);
        }
        result.lines.push_back(row);
    }
    run.progress.End();
    result.details = {{"stream_ms", kStreamMs}, {"rate_tolerance", kRateTolerance}, {"formats", rows}};
    result.passed = problem.empty() && good == claimed;
    const std::string tally = std::to_string(good) + " of " + std::to_string(claimed) +
                              " claimed formats open and stream";
    result.message = tally + (problem.empty() ? "" : "; " + problem) + notes;
    return result;
}

}  // namespace audiocheck
