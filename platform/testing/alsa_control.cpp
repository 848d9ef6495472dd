#include "testing/alsa_control.h"

#include "wave/alsa/alsa_driver.h"
#include "wave/alsa/alsa_stream.h"

namespace tp::testing {

void StallNextAlsaPlaybackRound(unsigned ms) { wave::alsa::StallNextPlaybackRound(ms); }
void ResetAlsaNoDeviceNotice() { wave::alsa::ResetNoDeviceNotice(); }
std::string AlsaNoDeviceNotice() { return wave::alsa::kNoDeviceNotice; }

}  // namespace tp::testing
