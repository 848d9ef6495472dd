// list and formats: what the devices claim, and whether it holds.
#include <cmath>
#include <cstdio>
#include <tuple>

#include "checks.h"
#include "device/wave.h"
#include "device_setup.h"
#include "kernel/utf.h"
#include "reports.h"
#include "stream_report.h"
#include "wave_streams.h"

namespace audiocheck {
namespace {

constexpr unsigned kStreamMs = 500;
constexpr unsigned kStreamBlocks = 25;
constexpr double kRateTolerance = 0.02;

// Device names as the reports' UTF-8, by the platform's own converter.
std::string Narrow(const WCHAR* text) { return tp::kernel::ToUtf8(std::u16string_view(text)); }

struct Device {
    bool input;
    UINT index;
    std::string name;
    DWORD formats;
    MMRESULT capsResult;
};

std::string DeviceLabel(const Device& device) {
    return std::string(device.input ? "input " : "output ") + std::to_string(device.index);
}

std::vector<Device> AllDevices() {
    std::vector<Device> devices;
    for (UINT i = 0; i < waveOutGetNumDevs(); ++i) {
        WAVEOUTCAPS caps{};
        const MMRESULT result = waveOutGetDevCaps(i, &caps, sizeof caps);
        devices.push_back({false, i, result == 0 ? Narrow(caps.szPname) : "", caps.dwFormats, result});
    }
    for (UINT i = 0; i < waveInGetNumDevs(); ++i) {
        WAVEINCAPS caps{};
        const MMRESULT result = waveInGetDevCaps(i, &caps, sizeof caps);
        devices.push_back({true, i, result == 0 ? Narrow(caps.szPname) : "", caps.dwFormats, result});
    }
    return devices;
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
    for (const Device& device : devices) {
        Json entry = {{"index", device.index}, {"name", device.name},
                      {"formats", FormatNames(device.formats)}};
        char mask[16];
        std::snprintf(mask, sizeof mask, "0x%03X", device.formats & 0xFFF);
        entry["dwFormats"] = mask;
        std::string row = DeviceLabel(device) + ": ";
        if (device.capsResult != MMSYSERR_NOERROR) {
            char why[64];
            std::snprintf(why, sizeof why, "%s failed. mr=%08x",
                          device.input ? "waveInGetDevCaps" : "waveOutGetDevCaps", device.capsResult);
            entry["error"] = why;
            row += why;
            if (failed++ == 0) result.message = DeviceLabel(device) + ": " + why;
        } else {
            row += "\"" + device.name + "\" " + mask + " ";
            std::string names;
            for (const auto& name : entry["formats"]) names += (names.empty() ? "" : " ") + name.get<std::string>();
            row += names.empty() ? "(no standard format)" : names;
        }
        result.lines.push_back(row);
        (device.input ? inputs : outputs).push_back(entry);
    }
    result.details = {{"outputs", outputs}, {"inputs", inputs}};
    result.passed = failed == 0;
    if (result.passed) {
        auto count = [](std::size_t n, const char* what) {
            return std::to_string(n) + " " + what + (n == 1 ? " device" : " devices");
        };
        result.message = count(outputs.size(), "output") + ", " + count(inputs.size(), "input");
    }
    return result;
}

CheckResult FormatsCheck(CheckRun& run) {
    CheckResult result;
    const std::vector<Device> devices = AllDevices();
    unsigned claimed = 0;
    for (const Device& d : devices) {
        for (const StandardFormat& f : kStandardFormats) claimed += (d.formats & f.bit) ? 1 : 0;
    }
    run.progress.Begin("formats", "streaming each claimed format", claimed * kStreamMs);
    unsigned done = 0, good = 0;
    Json rows = Json::array();
    for (const Device& device : devices) {
        std::string row = DeviceLabel(device) + ":";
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
            const DWORD blockBytes = BytesOf(format, kStreamMs / kStreamBlocks);
            const DWORD size = blockBytes * kStreamBlocks;
            std::vector<BYTE> buffer(size, static_cast<BYTE>(f.bits == 8 ? 0x80 : 0));
            const unsigned before = done * kStreamMs;
            auto progress = [&](DWORD elapsed, DWORD) { run.progress.Update(before + elapsed); };
            const StreamRun stream =
                device.input ? RecordBuffer(device.index, format, buffer.data(), size, blockBytes, 1000, progress)
                             : PlayBuffer(device.index, format, buffer.data(), size, blockBytes, 1000, progress);
            ++done;
            removed = stream.removed;
            const bool opens = stream.failedCall != (device.input ? "waveInOpen" : "waveOutOpen");
            const std::optional<double> rate = stream.Ok() ? MeasuredRate(stream, format) : std::nullopt;
            const double measured = rate.value_or(0.0);
            double stepMs = 0;
            const bool atRate = (rate && std::fabs(measured / f.rate - 1.0) <= kRateTolerance) ||
                                FitsRate(stream, format, f.rate, &stepMs);
            const Xruns xruns = device.input ? XrunsOf(nullptr, &stream) : XrunsOf(&stream, nullptr);
            const std::string xrunFailure = XrunFailure(run.options, xruns);
            result.underruns += xruns.underruns;
            result.overruns += xruns.overruns;
            const bool streams =
                stream.Ok() && stream.bytesDone == size && rate && atRate && xrunFailure.empty();
            entry["opens"] = opens;
            entry["streams"] = streams;
            if (rate) entry["measured_rate"] = std::round(measured);
            if (stepMs > 0) entry["return_step_ms"] = stepMs;
            if (stream.info) {
                entry["granted"] = StreamSetupJson(*stream.info);
                entry[device.input ? "overruns" : "underruns"] = device.input ? xruns.overruns : xruns.underruns;
            }
            std::string why;
            if (!stream.Ok()) {
                why = stream.Failure();
            } else if (!rate) {
                why = "too few blocks came back to time the stream";
            } else if (!xrunFailure.empty()) {
                why = xrunFailure;
            } else if (!streams) {
                char text[96];
                std::snprintf(text, sizeof text, "streams at %.0f Hz, not %u Hz within 2 %%", measured, f.rate);
                why = text;
            }
            if (!why.empty()) entry["error"] = why;
            row += std::string(" ") + f.name + (streams ? " ok" : opens ? " open-only" : " FAILED");
            if (streams && xruns.Total() > 0) row += " (" + XrunText(xruns) + ")";
            if (streams) {
                ++good;
            } else if (result.message.empty()) {
                result.message = DeviceLabel(device) + " claims " + f.name + " (" + FormatLabel(format) +
                                 ") but " + (opens ? "it does not stream: " : "it does not open: ") + why;
            }
            rows.push_back(entry);
        }
        result.lines.push_back(row);
    }
    run.progress.End();
    result.details = {{"stream_ms", kStreamMs}, {"rate_tolerance", kRateTolerance}, {"formats", rows}};
    result.passed = good == claimed;
    const std::string tally = std::to_string(good) + " of " + std::to_string(claimed) +
                              " claimed formats open and stream";
    result.message = result.passed ? tally : tally + "; " + result.message;
    return result;
}

}  // namespace audiocheck
