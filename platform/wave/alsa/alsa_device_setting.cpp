/*
 * Checks the device setting and turns it into a PCM name. A refused value fills only `error` and
 * leaves `pcm` as it was.
 */
#include "wave/alsa/alsa_device_setting.h"

#include <algorithm>

namespace tp::wave::alsa {

bool ReadAlsaDeviceSetting(const char* setting, std::string* pcm, std::string* error) {
    const std::string_view name = setting == nullptr ? std::string_view() : std::string_view(setting);
    if (name.empty()) {
        *pcm = "default";
        return true;
    }
    // Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or unsigned (above
    // 0x7E).
    const bool printable = std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (!printable || name.size() > kMaxDeviceNameBytes) {
        *error = "TESTPANEL_ALSA_DEVICE must be an ALSA PCM name of 1 to " + std::to_string(kMaxDeviceNameBytes) +
                 " printable ASCII characters (such as default or hw:0,0)";
        return false;
    }
    *pcm = std::string(name);
    return true;
}

}  // namespace tp::wave::alsa
