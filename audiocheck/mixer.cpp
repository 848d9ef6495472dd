/*
 * Judges whether the card's mixer keeps the run's devices silent, and holds what --unmute changed
 * for as long as a MixerSession lives. Unmute returns one line per silencing control, which main
 * stores in CheckRun::unmuted before the first round. MixerCheck therefore sees the mixer as
 * --unmute left it, and only reads it; it adds those lines to its message and details.
 */
#include "mixer.h"

#include "checks.h"
#include "device/sound_devices.h"

namespace audiocheck {
namespace {

std::string ControlText(const tp::devices::MixerControl& c) {
    std::string text = c.name;
    if (c.hasVolume) text += " " + std::to_string(c.percent) + " %";
    if (c.hasSwitch) text += c.on ? " on" : " off";
    return text;
}

// A control at its minimum reads "at 0 %" whatever its percent says: "off, at 0 %" against "on,
// 100 %".
std::string StateText(const tp::devices::MixerControl& c) {
    std::string text;
    if (c.hasSwitch) text = c.on ? "on" : "off";
    if (c.hasVolume) text += (text.empty() ? "" : ", ") + std::string(c.atMinimum ? "at 0 %" : std::to_string(c.percent) + " %");
    return text;
}

// The devices of the run that exist.
std::vector<DeviceRef> PresentDevices(const Options& options) {
    std::vector<DeviceRef> devices;
    if (options.output < waveOutGetNumDevs()) devices.push_back({false, options.output});
    if (options.input < waveInGetNumDevs()) devices.push_back({true, options.input});
    return devices;
}

}  // namespace

// The session is a local of main.cpp's Run, so this happens on return from there, before main ends
// the process with _exit.
MixerSession::~MixerSession() { tp::devices::RestoreMixers(); }

std::vector<std::string> MixerSession::Unmute(const std::vector<DeviceRef>& devices) {
    std::vector<std::string> changes;
    for (const DeviceRef& device : devices) {
        tp::devices::Mixer before, after;
        // The state must be read before UnmuteMixer changes it, or the "was" half of each line is
        // lost. A device that fails either call adds no line.
        if (tp::devices::ReadMixer(device.input, device.index, &before) != MMSYSERR_NOERROR) continue;
        if (tp::devices::UnmuteMixer(device.input, device.index, &after) != MMSYSERR_NOERROR) continue;
        for (const auto& was : before.controls) {
            // Only controls that silenced the device beforehand are told, each paired by name with
            // its state afterwards.
            if (!was.Silences()) continue;
            for (const auto& now : after.controls) {
                if (now.name != was.name) continue;
                changes.push_back(DeviceLabel(device) + ": " + was.name + " was " + StateText(was) + ", now " +
                                  StateText(now));
            }
        }
    }
    return changes;
}

CheckResult MixerCheck(CheckRun& run) {
    CheckResult result;
    Json mixers = Json::array();
    unsigned read = 0;
    const std::vector<DeviceRef> devices = PresentDevices(run.options);
    for (const DeviceRef& device : devices) {
        tp::devices::Mixer mixer;
        Json entry = {{"device", DeviceLabel(device)}};
        if (tp::devices::ReadMixer(device.input, device.index, &mixer) != MMSYSERR_NOERROR) {
            entry["mixer"] = nullptr;
            result.lines.push_back(DeviceLabel(device) + ": no mixer to read");
            mixers.push_back(entry);
            continue;
        }
        ++read;
        entry["mixer"] = mixer.device;
        Json controls = Json::array();
        std::string row = DeviceLabel(device) + " (mixer " + mixer.device + "):";
        for (const auto& c : mixer.controls) {
            Json control = {{"name", c.name}, {"on_path", c.onPath}, {"silences", c.Silences()}};
            if (c.hasVolume) control["percent"] = c.percent;
            if (c.hasSwitch) control["on"] = c.on;
            controls.push_back(control);
            row += " " + ControlText(c) + (c.onPath ? " [path]," : ",");
        }
        // Each control ends in a comma, so the last one is dropped; a row without controls ends in
        // a colon and stays whole.
        if (!row.empty() && row.back() == ',') row.pop_back();
        if (mixer.controls.empty()) row += " no controls";
        entry["controls"] = controls;
        result.lines.push_back(row);
        mixers.push_back(entry);
    }
    result.details = {{"mixers", mixers}, {"unmuted", run.unmuted}};
    // The verdict comes from MixerSilence over the same devices, not from the rows above. An empty
    // text is a pass, even when no mixer could be read.
    const std::string silence = MixerSilence(devices);
    result.passed = silence.empty();
    if (!result.passed) {
        result.message = silence;
    } else if (read == 0) {
        result.message = "no mixer to read";
    } else {
        std::string labels;
        for (const DeviceRef& d : devices) labels += (labels.empty() ? "" : " or ") + DeviceLabel(d);
        result.message = "no control holds " + labels + " silent";
    }
    if (!run.unmuted.empty()) {
        std::string set;
        for (const std::string& change : run.unmuted) set += (set.empty() ? "" : "; ") + change;
        result.message += "; set for this run by --unmute: " + set;
    }
    return result;
}

}  // namespace audiocheck
