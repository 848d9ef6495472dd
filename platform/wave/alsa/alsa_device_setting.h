// TESTPANEL_ALSA_DEVICE: the ALSA PCM that is wave device 0.
#pragma once

#include <string>
#include <string_view>

namespace tp::wave::alsa {

// The longest PCM name taken; ALSA's own names ("default", "plughw:0,0",
// "hw:CARD=PCH,DEV=0") are far shorter.
inline constexpr std::size_t kMaxDeviceNameBytes = 255;

// The PCM name of a TESTPANEL_ALSA_DEVICE value: unset or empty is
// "default"; else 1 to kMaxDeviceNameBytes printable ASCII characters
// (space included). False with a one-line reason naming the setting.
bool ReadAlsaDeviceSetting(const char* setting, std::string* pcm, std::string* error);

}  // namespace tp::wave::alsa
