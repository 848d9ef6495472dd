/*
 * Asks the wave devices and their driver what they take, settles the stream format for a check,
 * and words the answers for messages and JSON. The choice starts by querying the devices with the
 * asked format; only a plain format refusal leads on to a search through other rates and shapes,
 * or to a text saying why there is none. Nothing is kept here between calls, so a question put
 * twice goes to the driver twice.
 */
#include "device_facts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "wave_streams.h"

namespace audiocheck {
namespace {

// The rates --format auto tries, with the devices' own.
constexpr unsigned kNearRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

// WAVE_FORMAT_QUERY only asks whether the format would be taken: no stream is opened, so there is
// no handle to pass in or to close.
MMRESULT Query(const DeviceRef& device, const WAVEFORMATEX& format) {
    return device.input ? waveInOpen(nullptr, device.index, &format, 0, 0, WAVE_FORMAT_QUERY)
                        : waveOutOpen(nullptr, device.index, &format, 0, 0, WAVE_FORMAT_QUERY);
}

std::string Failed(const DeviceRef& device, MMRESULT result) {
    char text[64];
    std::snprintf(text, sizeof text, "%s failed. mr=%08x", device.input ? "waveInOpen" : "waveOutOpen", result);
    return text;
}

// The first device that does not take `format`, and its answer.
bool AllTake(const std::vector<DeviceRef>& devices, const WAVEFORMATEX& format, const DeviceRef** refusing,
             MMRESULT* result) {
    // Stops at the first refusal, so list order decides which device is blamed. An empty list
    // counts as taken and leaves `refusing` as the caller set it.
    for (const DeviceRef& device : devices) {
        *result = Query(device, format);
        if (*result != MMSYSERR_NOERROR) {
            *refusing = &device;
            return false;
        }
    }
    return true;
}

tp::devices::NativeSpace NativeOf(const DeviceRef& device) {
    tp::devices::DeviceDetails details;
    if (tp::devices::GetDeviceDetails(device.input, device.index, &details) != MMSYSERR_NOERROR) return {};
    return details.native;
}

}  // namespace

std::string DeviceLabel(const DeviceRef& device) {
    return std::string(device.input ? "input " : "output ") + std::to_string(device.index);
}

std::string NativeText(const tp::devices::NativeSpace& native) {
    if (!native.known) return "unknown";
    // Counts the usual rates between the two limits. If the device lists just as many, the range
    // alone tells them: 44100 and 48000 give 2 of 2, so "44100 to 48000". With only 8000 and 48000
    // the count is 7 against 2, so the rates are listed one by one.
    std::size_t inRange = 0;
    for (unsigned rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u, 64000u, 88200u, 96000u,
                          176400u, 192000u}) {
        inRange += rate >= native.minRate && rate <= native.maxRate ? 1 : 0;
    }
    std::string rates;
    if (native.minRate == native.maxRate) {
        rates = std::to_string(native.minRate);
    } else if (native.rates.size() == inRange) {
        rates = std::to_string(native.minRate) + " to " + std::to_string(native.maxRate);
    } else {
        for (unsigned rate : native.rates) rates += (rates.empty() ? "" : ", ") + std::to_string(rate);
    }
    std::string formats;
    constexpr std::size_t kShown = 4;
    for (std::size_t i = 0; i < native.sampleFormats.size() && i < kShown; ++i) {
        formats += (i == 0 ? "" : " ") + native.sampleFormats[i];
    }
    // Six sample formats show as the first four "and 2 more".
    if (native.sampleFormats.size() > kShown) {
        formats += " and " + std::to_string(native.sampleFormats.size() - kShown) + " more";
    }
    const std::string channels =
        native.minChannels == native.maxChannels
            ? std::to_string(native.minChannels) + (native.minChannels == 1 ? " channel" : " channels")
            : std::to_string(native.minChannels) + " to " + std::to_string(native.maxChannels) + " channels";
    return rates + " Hz, " + (formats.empty() ? "no sample format" : formats) + ", " + channels;
}

nlohmann::ordered_json NativeJson(const tp::devices::NativeSpace& native) {
    if (!native.known) return nullptr;
    return {{"sample_formats", native.sampleFormats}, {"min_rate", native.minRate}, {"max_rate", native.maxRate},
            {"rates", native.rates}, {"min_channels", native.minChannels}, {"max_channels", native.maxChannels}};
}

std::string TakesText(const DeviceRef& device) {
    // Stays 0 when the caps call fails, which then reads as no standard format.
    DWORD formats = 0;
    if (device.input) {
        WAVEINCAPS caps{};
        if (waveInGetDevCaps(device.index, &caps, sizeof caps) == MMSYSERR_NOERROR) formats = caps.dwFormats;
    } else {
        WAVEOUTCAPS caps{};
        if (waveOutGetDevCaps(device.index, &caps, sizeof caps) == MMSYSERR_NOERROR) formats = caps.dwFormats;
    }
    std::string names;
    for (const StandardFormat& f : kStandardFormats) {
        if (formats & f.bit) names += std::string(names.empty() ? "" : " ") + f.name;
    }
    std::string text = DeviceLabel(device) + (names.empty() ? " takes no standard format" : " takes " + names);
    const tp::devices::NativeSpace native = NativeOf(device);
    if (native.known) text += " (native: " + NativeText(native) + ")";
    return text;
}

FormatChoice ChooseFormat(const WAVEFORMATEX& asked, bool nearest, const std::vector<DeviceRef>& devices) {
    FormatChoice choice;
    const DeviceRef* refusing = nullptr;
    MMRESULT result = MMSYSERR_NOERROR;
    if (AllTake(devices, asked, &refusing, &result)) {
        choice.ok = true;
        choice.format = asked;
        return choice;
    }
    // Set whenever AllTake returns false. The search below uses its own `other` and `answer`, so
    // the note and the refusal still tell of the format first asked for.
    const DeviceRef who = *refusing;
    // A device that is busy, gone or failing refuses every format: the
    // check's own open tells why.
    if (result != WAVERR_BADFORMAT) {
        // Here ok means the check may go ahead and open, not that the device takes the format.
        choice.ok = true;
        choice.format = asked;
        return choice;
    }
    if (nearest) {
        std::vector<unsigned> rates(std::begin(kNearRates), std::end(kNearRates));
        for (const DeviceRef& device : devices) {
            for (unsigned rate : NativeOf(device).rates) rates.push_back(rate);
        }
        // unique drops only neighbouring repeats, so the sort must come first; it also puts the
        // lower rate first for the ties below.
        std::sort(rates.begin(), rates.end());
        rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
        const auto distance = [&](unsigned rate) { return std::labs(static_cast<long>(rate) - asked.nSamplesPerSec); };
        // Stable, so of two rates equally far off the lower is tried first: for 12000 the order
        // starts 11025, 8000, 16000.
        std::stable_sort(rates.begin(), rates.end(), [&](unsigned a, unsigned b) { return distance(a) < distance(b); });
        // The sample size and channels asked for first, then the most of each.
        std::vector<std::pair<unsigned, unsigned>> shapes = {{asked.wBitsPerSample, asked.nChannels}};
        // Asked for 16 bits mono, the order is 16/1, 16/2, 8/2, 8/1; the asked shape is not queued
        // twice.
        for (auto shape : {std::pair{16u, 2u}, {16u, 1u}, {8u, 2u}, {8u, 1u}}) {
            if (shape != shapes.front()) shapes.push_back(shape);
        }
        // Shape outranks rate: asked for 44100 Hz 16-bit stereo, a device that takes 48000 Hz
        // stereo and 44100 Hz mono gets the 48000 Hz stereo.
        for (const auto& [bits, channels] : shapes) {
            for (unsigned rate : rates) {
                const WAVEFORMATEX format = PcmFormat(rate, bits, channels);
                const DeviceRef* other = nullptr;
                MMRESULT answer = MMSYSERR_NOERROR;
                // Any error counts as not taken here, not just WAVERR_BADFORMAT.
                if (!AllTake(devices, format, &other, &answer)) continue;
                choice.ok = true;
                choice.format = format;
                choice.note = "at " + FormatLabel(format) + ", the nearest format " +
                              (devices.size() == 1 ? DeviceLabel(devices[0]) + " takes" : "the devices take") +
                              " (" + DeviceLabel(who) + " does not take " + FormatLabel(asked) + ")";
                return choice;
            }
        }
    }
    // TakesText begins with the device's label; the label and the space after it are cut so that
    // "it" can stand in their place. Changing how that text begins would break this cut.
    choice.refusal = DeviceLabel(who) + " does not take " + FormatLabel(asked) + " (" + Failed(who, result) +
                     "): it " + TakesText(who).substr(DeviceLabel(who).size() + 1) +
                     (nearest ? ", and nothing near it opens" : "; --format auto runs at the nearest format it takes");
    return choice;
}

std::vector<DeviceRef> CheckDevices(const Options& options, bool output, bool input) {
    std::vector<DeviceRef> devices;
    // Output goes first, so where both refuse a format ChooseFormat names the output.
    if (output) devices.push_back({false, options.output});
    if (input) devices.push_back({true, options.input});
    return devices;
}

std::string MixerSilence(const std::vector<DeviceRef>& devices) {
    std::string text;
    for (const DeviceRef& device : devices) {
        tp::devices::Mixer mixer;
        // A mixer that cannot be read is passed over, so an empty result means no silencing
        // control was found, not that sound gets through.
        if (tp::devices::ReadMixer(device.input, device.index, &mixer) != MMSYSERR_NOERROR) continue;
        const std::string silencing = tp::devices::SilencingControls(mixer);
        if (silencing.empty()) continue;
        text += std::string(text.empty() ? "" : "; ") + "the mixer " + mixer.device + " holds " + DeviceLabel(device) +
                " silent: " + silencing;
    }
    // The hint is added once for all devices, and never to an empty text, since empty is the
    // answer for nothing silent.
    return text.empty() ? text : text + " (--unmute sets it for the run)";
}

}  // namespace audiocheck
